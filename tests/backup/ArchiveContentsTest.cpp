/*
 * Tests reading archive listings, showing them as a tree, matching search queries against stored
 * paths, and searching several backups one after another. The fixture builds a small source tree
 * in a fresh temporary folder and packs it with the archiver at STOWARC_PATH through QProcess.
 * readArchiveListing reads the result, and ArchiveTreeModel shows it once it is given the listing
 * through setListing. BackupSearch reads each source through a ListingCache and reports through
 * three signals: found for each matching entry, failed with the position of a source it cannot
 * read, and finished with a flag that is true when the search was cancelled. SearchResultsModel
 * fills itself from found.
 */
#include "backup/ArchiveListing.h"
#include "backup/ArchiveTreeModel.h"
#include "backup/BackupSearch.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

// Creates the parent folders first, because QFile cannot open a file in a folder that does not
// exist. A failed ASSERT_TRUE here leaves only this helper, not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Packs `folder`'s contents with the bundled archiver; extra switches such as volumes or
// a password.
bool pack(const QString& archive, const QString& folder, const QStringList& switches = {}) {
    // The archiver runs inside `folder` and is given "*", so entries are stored relative to it, as
    // "letters/tuesday.txt", which is the form the tree and search expectations use.
    QProcess archiver;
    archiver.setWorkingDirectory(folder);
    archiver.start(QStringLiteral(STOWARC_PATH),
                   QStringList{QStringLiteral("a"), QStringLiteral("-r"), QStringLiteral("-inul")} +
                       switches + QStringList{archive, QStringLiteral("*")});
    // If the archiver is still running after 60 s, waitForFinished returns false and the pack
    // counts as failed whatever the exit code would have been.
    return archiver.waitForFinished(60000) && archiver.exitCode() == 0;
}

// The rows of a tree, depth first: "indent name size".
QStringList treeLines(const QAbstractItemModel& model, const QModelIndex& parent = {},
                      const QString& indent = {}) {
    // Folder rows have empty size text, so a folder line ends in a space, as in "letters ". Each
    // level down adds two spaces of indent.
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex name = model.index(row, ArchiveTreeModel::NameColumn, parent);
        lines << indent + name.data().toString() + u' ' +
                     model.index(row, ArchiveTreeModel::SizeColumn, parent).data().toString();
        lines << treeLines(model, name, indent + QStringLiteral("  "));
    }
    return lines;
}

// Each test gets its own QTemporaryDir, which holds the four source files under "src/".
class ArchiveContentsTest : public ::testing::Test {
protected:
    ArchiveContentsTest() {
        writeBytes(source(QStringLiteral("letters/tuesday.txt")), "Dear Sir");
        writeBytes(source(QStringLiteral("letters/old/monday.txt")), "Madam,");
        writeBytes(source(QStringLiteral("notes.txt")), "n");
        // Incompressible, so that 100 KB volumes split the archive.
        QByteArray noise(300 * 1024, '\0');
        // With a fixed seed the random bytes are the same on every run. 300 * 1024 = 307200 bytes,
        // the size the tree must show for noise.bin.
        QRandomGenerator random(38);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>(random.bounded(256));
        writeBytes(source(QStringLiteral("data/noise.bin")), noise);
    }
    // With no name this gives the "src/" folder itself, which pack uses as its working directory.
    QString source(const QString& name = {}) const {
        return dir.filePath(QStringLiteral("src/") + name);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(ArchiveContentsTest, TreeShowsFoldersFirstWithSizesForPlainSplitAndEncryptedArchives) {
    struct Case {
        const char* name;
        QStringList switches;
        QString listed; // the path the window has for the delivery
        bool encrypted;
    };
    const Case cases[] = {
        {"one file", {}, QStringLiteral("plain.zip"), false},
        {"volumes, named by the archive",
         {QStringLiteral("-v100k")},
         QStringLiteral("split.zip"),
         false},
        {"volumes, named by the first",
         {QStringLiteral("-v100k")},
         QStringLiteral("split2.zip.001"),
         false},
        {"a password", {QStringLiteral("-psecret")}, QStringLiteral("locked.zip"), true},
    };
    for (const Case& c : cases) {
        // For "split2.zip.001" the archiver is given "split2.zip" while the listing is read from
        // the first volume's name. For the other cases remove() changes nothing.
        const QString archive = path(QString(c.listed).remove(QStringLiteral(".001")));
        ASSERT_TRUE(pack(archive, source(), c.switches)) << c.name;
        const ArchiveListing listing = readArchiveListing(path(c.listed));
        ASSERT_TRUE(listing.error.isEmpty()) << c.name << ' ' << listing.error.toStdString();
        EXPECT_EQ(listing.encrypted, c.encrypted) << c.name;
        // 300 KB that does not compress, split into 100 KB volumes, must give at least three
        // parts.
        if (c.switches.contains(QStringLiteral("-v100k")))
            EXPECT_GE(archiveParts(path(c.listed)).size(), 3) << c.name;

        ArchiveTreeModel model;
        // The tester checks the model's consistency on every change and stops the test at the
        // first breach.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setListing(std::make_shared<ArchiveListing>(listing));
        // At each level folders come before files ("data" and "letters" before "notes.txt", "old"
        // before "tuesday.txt"). Sizes are the byte counts of the written texts: "Madam," is 6 and
        // "Dear Sir" is 8.
        EXPECT_EQ(treeLines(model),
                  (QStringList{"data ", "  noise.bin 307200", "letters ", "  old ",
                               "    monday.txt 6", "  tuesday.txt 8", "notes.txt 1"}))
            << c.name;
        const QModelIndex monday = model.indexOfPath(QStringLiteral("letters/old/monday.txt"));
        EXPECT_EQ(monday.data(ArchiveTreeModel::PathRole).toString(), "letters/old/monday.txt");
        EXPECT_FALSE(monday.data(ArchiveTreeModel::FolderRole).toBool());
        // Row 0 is the folder "data". Even a folder row must show a modification time.
        EXPECT_FALSE(model.index(0, ArchiveTreeModel::ModifiedColumn).data().toString().isEmpty());
    }
}

// There are three ways to fail: bytes that are no archive, a file that does not exist, and a real
// archive whose end is missing.
TEST_F(ArchiveContentsTest, UnreadableArchivesSayWhy) {
    writeBytes(path(QStringLiteral("not.zip")), "this is no archive at all, not even close to one");
    EXPECT_FALSE(readArchiveListing(path(QStringLiteral("not.zip"))).error.isEmpty());
    EXPECT_FALSE(readArchiveListing(path(QStringLiteral("gone.zip"))).error.isEmpty());
    ASSERT_TRUE(pack(path(QStringLiteral("cut.zip")), source()));
    QFile cut(path(QStringLiteral("cut.zip")));
    // Cutting the last 30 bytes must give an error and no items, not a partial list.
    ASSERT_TRUE(cut.resize(cut.size() - 30));
    const ArchiveListing listing = readArchiveListing(cut.fileName());
    EXPECT_FALSE(listing.error.isEmpty());
    EXPECT_TRUE(listing.items.isEmpty());
}

TEST(BackupSearchRule, NamesPartsAndAbsolutePathsMatch) {
    struct Case {
        const char* stored;
        const char* query;
        bool matches;
    };
    // Plain queries match any part of the stored path, ignoring case. An absolute query matches
    // when its tail is the stored path. A folder query matches entries below it only at a whole
    // folder boundary, so "xletters" and "tuesday.txt.bak" do not match.
    const Case cases[] = {
        {"letters/tuesday.txt", "tuesday", true},
        {"letters/tuesday.txt", "TUESDAY.TXT", true},
        {"letters/tuesday.txt", "ters/tue", true},
        {"letters/tuesday.txt", "wednesday", false},
        {"letters/tuesday.txt", "", false},
        // An absolute path: stored relative to any folder above it.
        {"letters/tuesday.txt", "/home/ann/letters/tuesday.txt", true},
        {"home/ann/letters/tuesday.txt", "/home/ann/letters/tuesday.txt", true},
        {"tuesday.txt", "/home/ann/letters/tuesday.txt", true},
        // A folder: everything stored below it.
        {"letters/tuesday.txt", "/home/ann/letters/", true},
        {"letters/tuesday.txt", "/home/ann/letters", true},
        {"letters/tuesday.txt", "/home/ann/mail/tuesday", false},
        {"xletters/tuesday.txt", "/home/ann/letters", false},
        {"letters/tuesday.txt.bak", "/home/ann/letters/tuesday.txt", false},
        {"letters/tuesday.txt", "/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathMatches(QString::fromUtf8(c.stored), QString::fromUtf8(c.query)), c.matches)
            << c.stored << " / " << c.query;
}

// Three backups: the letter changes between the first two, then disappears.
TEST_F(ArchiveContentsTest, SearchStreamsEveryVersionWithTheBackupsThatHoldIt) {
    // b1 holds "Dear Sir" (8 bytes), b2 and b3 hold "Dear Madam" (10 bytes), and b4 has no letter
    // at all.
    ASSERT_TRUE(pack(path(QStringLiteral("b1.zip")), source()));
    writeBytes(source(QStringLiteral("letters/tuesday.txt")), "Dear Madam");
    ASSERT_TRUE(pack(path(QStringLiteral("b2.zip")), source()));
    ASSERT_TRUE(pack(path(QStringLiteral("b3.zip")), source()));
    QFile::remove(source(QStringLiteral("letters/tuesday.txt")));
    ASSERT_TRUE(pack(path(QStringLiteral("b4.zip")), source()));
    // Sources are newest first. missing.zip is never made and sits at position 3, which is the
    // number failed must carry.
    const QList<SearchSource> sources{
        {QStringLiteral("2016.03.04 10:00:00 "), QStringLiteral("4-COPY"), path("b4.zip")},
        {QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("4-COPY"), path("b3.zip")},
        {QStringLiteral("2016.03.02 10:00:00 "), QStringLiteral("1-CD"), path("b2.zip")},
        {QStringLiteral("2016.03.01 10:00:00 "), QStringLiteral("4-COPY"), path("missing.zip")},
        {QStringLiteral("2016.02.28 10:00:00 "), QStringLiteral("4-COPY SIZE"), path("b1.zip")},
    };
    ListingCache cache;
    BackupSearch search(cache);
    SearchResultsModel results;
    QAbstractItemModelTester tester(&results,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QObject::connect(&search, &BackupSearch::found, &results, &SearchResultsModel::add);
    QSignalSpy found(&search, &BackupSearch::found);
    QSignalSpy failed(&search, &BackupSearch::failed);
    QSignalSpy finished(&search, &BackupSearch::finished);
    // The model is given the sources before the search starts, so its rows can refer to them.
    results.clear(sources);
    search.start(sources, QStringLiteral("tuesday"));
    ASSERT_TRUE(finished.wait(30000));
    // false means the search ran to its end rather than being cancelled.
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    // Three matches: b3, b2 and b1. b4 no longer holds the letter.
    EXPECT_EQ(found.size(), 3);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), 3);

    QStringList rows;
    for (int row = 0; row < results.rowCount(); ++row) {
        QStringList cells;
        for (const int column : {SearchResultsModel::PathColumn, SearchResultsModel::BackupColumn,
                                 SearchResultsModel::SizeColumn, SearchResultsModel::HeldByColumn})
            cells << results.index(row, column).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    // b3 and b2 hold the same 10-byte letter, so they form one row: it shows the newer backup and
    // lists both holders, joined by "; ". b1's 8-byte letter has a row of its own. The backup
    // column shows the label without its trailing space.
    EXPECT_EQ(rows, (QStringList{"letters/tuesday.txt | 2016.03.03 10:00:00 | 10 | 2016.03.03 "
                                 "10:00:00 4-COPY; 2016.03.02 10:00:00 1-CD",
                                 "letters/tuesday.txt | 2016.02.28 10:00:00 | 8 | 2016.02.28 "
                                 "10:00:00 4-COPY"}));

    // Read again only when an archive changed.
    const SharedListing first = cache.cached(path("b3.zip"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.listing(path("b3.zip")), first);
    QFile::remove(path("b3.zip"));
    ASSERT_TRUE(pack(path(QStringLiteral("b3.zip")), dir.filePath(QStringLiteral("src/data"))));
    EXPECT_EQ(cache.cached(path("b3.zip")), nullptr);
    EXPECT_NE(cache.listing(path("b3.zip")), first);
}

TEST_F(ArchiveContentsTest, ACancelledSearchStopsAndSaysSo) {
    ASSERT_TRUE(pack(path(QStringLiteral("b1.zip")), source()));
    QList<SearchSource> sources;
    // 2000 copies of one archive keep the search busy long enough to cancel it after the first
    // match.
    for (int i = 0; i < 2000; ++i)
        sources << SearchSource{QStringLiteral("2016.03.04 10:00:00 "), QStringLiteral("4-COPY"),
                                path(QStringLiteral("b1.zip"))};
    ListingCache cache;
    BackupSearch search(cache);
    QSignalSpy found(&search, &BackupSearch::found);
    QSignalSpy finished(&search, &BackupSearch::finished);
    search.start(sources, QStringLiteral("txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty(); }, 30000));
    search.cancel();
    ASSERT_TRUE(finished.wait(30000));
    // true means the search was cancelled, and fewer than 2000 matches show it stopped early.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_LT(found.size(), 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search.isRunning(); }, 10000));
}

} // namespace
} // namespace stowline::backup
