/*
 * Tests a table model built over delivery history lines. The model loads the lines, then marks
 * each row present, missing or untested in three refresh passes: one for local copies, one for
 * disc files found through a mount table, and one for uploads matched against a listing. It also
 * resolves rows to local archive paths. The fixture writes real files into a temporary directory
 * and points a fake mount table at one of them. A fatal-mode QAbstractItemModelTester watches the
 * model throughout, so any broken model contract aborts the test.
 */
#include "backup/DeliveryHistoryModel.h"

#include "platform/fakes/FixedMountTable.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

using platform::FixedMountTable;

void writeBytes(const QString& path, const QByteArray& bytes) {
    // Parent folders are created first, so nested names such as copies/new.zip can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT inside a void helper only returns from the helper, so a failed open does not stop
    // the calling constructor.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString line(const QString& stamp, const QString& kind, const QString& location) {
    // The fields are joined by tabs in the order stamp, kind, location, which is the delivery
    // history line layout.
    return stamp + u'\t' + kind + u'\t' + location;
}

// A copy that exists, one that is gone, a disc mounted from an image, and two uploads.
class DeliveryHistoryModelTest : public ::testing::Test {
protected:
    DeliveryHistoryModelTest() {
        writeBytes(path(QStringLiteral("copies/new.zip")), QByteArray(42, 'x'));
        writeBytes(path(QStringLiteral("disc/Docs.zip")), "disc");
        // The blank in the image path is escaped as \040, as in a Linux mount table. The history
        // line below names the image with a literal blank, so row 2 only shows as present if the
        // model unescapes it.
        mounts.table = QByteArray("/tmp/x\\040y.iso ") + path(QStringLiteral("disc")).toUtf8() +
                       " iso9660 ro 0 0\n";
        // Rows are newest first: 0 is an existing verified copy, 1 is a copy whose file was never
        // written, 2 is a disc file, and 3 and 4 are uploads.
        lines = {
            line(QStringLiteral("2016.03.05 10:00:00 "), QStringLiteral("4-COPY SHA-256"),
                 path(QStringLiteral("copies/new.zip"))),
            line(QStringLiteral("2016.03.04 10:00:00 "), QStringLiteral("4-COPY"),
                 path(QStringLiteral("copies/old.zip"))),
            line(QStringLiteral("2016.03.04 10:00:00 "), QStringLiteral("1-CD"),
                 QStringLiteral("stdio:/tmp/x y.iso:/Docs.zip")),
            line(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("3-FTP"),
                 QStringLiteral("host:21/up/Docs-a.zip")),
            line(QStringLiteral("2016.03.02 10:00:00 "), QStringLiteral("3-FTP"),
                 QStringLiteral("host:21/up/Docs-b.zip")),
        };
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Each row is rendered as its state text from column 0, a blank, then the size column's
    // display text, so one list comparison checks both.
    QStringList marks() const {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row, 0).data(Qt::AccessibleDescriptionRole).toString() + u' ' +
                         model.index(row, DeliveryHistoryModel::SizeColumn).data().toString();
        return shown;
    }

    QTemporaryDir dir;
    FixedMountTable mounts;
    DeliveryHistoryModel model{mounts};
    // Members are built in declaration order: mounts exists before the model takes it, and the
    // tester is built after the model and destroyed before it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QStringList lines;
};

TEST_F(DeliveryHistoryModelTest, RefreshesMarkWhatCanBeReadHere) {
    // Before any refresh every row is "untested" with an unknown size "?".
    ASSERT_TRUE(model.load(lines, false));
    EXPECT_EQ(marks(),
              (QStringList{"untested ?", "untested ?", "untested ?", "untested ?", "untested ?"}));
    model.refreshCopies();
    model.refreshDiscFiles();
    // The listing is matched without regard to case, so "DOCS-A.ZIP" marks row 3 present. Row 4
    // becomes missing because Docs-b.zip is not in the listing.
    model.markUploads({QStringLiteral("DOCS-A.ZIP"), QStringLiteral("other.zip")});
    EXPECT_EQ(marks(),
              (QStringList{"present 42", "missing n/a", "present ?", "present ?", "missing ?"}));
    EXPECT_EQ(model.localArchive(0), path(QStringLiteral("copies/new.zip")));
    EXPECT_EQ(model.localArchive(1), QString());
    EXPECT_EQ(model.localArchive(2), path(QStringLiteral("disc/Docs.zip")));
    // An upload is local only once downloaded.
    EXPECT_EQ(model.localArchive(3), QString());
    // A row index past the end resolves to an empty path.
    EXPECT_EQ(model.localArchive(7), QString());

    // The disc taken out, or no mount table at all.
    mounts.table = QByteArray();
    model.refreshDiscFiles();
    EXPECT_TRUE(marks()[2].startsWith("missing"));
    // With no table at all, the disc row no longer resolves to a local file.
    mounts.table.reset();
    EXPECT_EQ(model.localArchive(2), QString());
}

TEST_F(DeliveryHistoryModelTest, ADownloadStaysWithItsRowAcrossReloads) {
    ASSERT_TRUE(model.load(lines, false));
    // A downloaded file is attached to upload row 4, the oldest upload.
    model.setLocalCopy(4, path(QStringLiteral("copies/new.zip")));
    EXPECT_EQ(model.localArchive(4), path(QStringLiteral("copies/new.zip")));
    lines.prepend(line(QStringLiteral("2016.03.06 10:00:00 "), QStringLiteral("4-COPY"),
                       path(QStringLiteral("copies/newer.zip"))));
    // After one line is prepended, the upload sits at row 5 and still carries its download, so the
    // local copy follows the line rather than its index.
    ASSERT_TRUE(model.load(lines, false));
    EXPECT_EQ(model.rows().at(5).localCopy, path(QStringLiteral("copies/new.zip")));
    // An empty list fails to load and leaves the six rows already loaded.
    EXPECT_FALSE(model.load({}, false));
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_TRUE(model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Art")));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Art");
}

} // namespace
} // namespace stowline::backup
