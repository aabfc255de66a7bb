// The restore drill of the real program: one run delivers a password-protected archive to
// a copy folder, to pyftpdlib on 127.0.0.1 and to a disc image file; each case damages one
// delivery and runs /VERIFY, which tests the newest delivery of each kind as a whole.
#include "ProgramRun.h"

#include "FtpSmtpServers.h"
#include "QtPrinters.h"

#include "core/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace stowline;
using namespace stowline::e2e;
using protocols::test::FtpServer;

namespace {

// Returns an empty array when the file cannot be opened, so a missing delivery reads as empty
// instead of stopping the test here.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate drops any old tail when the new content is shorter. Since these are gtest fatal
// assertions inside a helper, a failure returns from this helper only, and the calling test goes
// on.
void replaceFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

TEST(RestoreDrill, FindsDamagedAndMissingDeliveriesAndVerifiesGoodOnes) {
    // Seed 35 makes the same 200 KiB every run. fillRange counts quint32 words, so 204800 / 4 =
    // 51200 words fill every byte.
    QByteArray content(200 * 1024, Qt::Uninitialized);
    QRandomGenerator(35).fillRange(reinterpret_cast<quint32*>(content.data()),
                                   content.size() / sizeof(quint32));
    BackupSandbox sandbox(QStringLiteral("data.bin"), content);
    ASSERT_TRUE(sandbox.settle());
    const FtpServer ftp({"--lifetime", "600"});
    const QString image = sandbox.path(QStringLiteral("disc.iso"));
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                      {"ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=secret", "ffo=up", "cdw=1",
                       "cdr=stdio:" + image, "cne=1", "cdv=1", "pas=1", "pwd=geheim"});
    QProcess backup;
    ASSERT_TRUE(sandbox.runToEnd(backup, {"/hide", "Docs", "/exit"}, 90000));
    const QStringList archives = QDir(sandbox.destination()).entryList(QDir::Files);
    // Exactly one archive in the destination. On failure the program's log is printed to show why.
    ASSERT_EQ(archives.size(), 1) << sandbox.logMessages().join('\n').toStdString();
    const QString archive = archives.first();
    const QString copy = sandbox.destination() + '/' + archive;
    const QString uploaded = ftp.root() + "/up/" + archive;
    const QByteArray copyBytes = contentOf(copy);
    const QByteArray imageBytes = contentOf(image);
    // The upload must match the copy byte for byte. That lets copyBytes serve as the sound content
    // for both deliveries in every case.
    ASSERT_EQ(contentOf(uploaded), copyBytes);
    // Where the archive's data lies in the image: the truncation cuts it in half.
    const qsizetype archiveAt = imageBytes.indexOf(copyBytes.left(4096));
    // indexOf gives -1 when the archive's first 4096 bytes are not found as they stand. The test
    // also requires the archive not to sit at offset 0 of the image.
    ASSERT_GT(archiveAt, 0);

    // One row per case: what it damages and the verdict expected for each delivery kind, either
    // "verified", "DAMAGED" or "MISSING".
    struct Case {
        const char* name;
        std::function<void()> damage;
        QString copy; // the verdict of each kind
        QString ftp;
        QString disc;
    };
    const QString verified = QStringLiteral("verified");
    const Case cases[] = {
        {"all good", [] {}, verified, verified, verified},
        {"one flipped byte in the copy",
         [&] {
             QByteArray flipped = copyBytes;
             // Flips the lowest bit of the middle byte. For a 1000-byte archive, byte 500 changes
             // and the size stays the same.
             flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
             replaceFile(copy, flipped);
         },
         "DAMAGED", verified, verified},
        {"the FTP file gone", [&] { QFile::remove(uploaded); }, verified, "MISSING", verified},
        {"the disc image truncated",
         [&] { replaceFile(image, imageBytes.left(archiveAt + copyBytes.size() / 2)); }, verified,
         verified, "DAMAGED"},
        {"the disc image gone", [&] { QFile::remove(image); }, verified, verified, "MISSING"},
    };
    // Every case first puts all three deliveries back from the saved bytes, so damage from an
    // earlier case never carries into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replaceFile(copy, copyBytes);
        replaceFile(uploaded, copyBytes);
        replaceFile(image, imageBytes);
        c.damage();

        QProcess drill;
        ASSERT_TRUE(sandbox.runToEnd(drill, {"/hide", "/VERIFY(Docs)", "/exit"}, 90000));
        const QStringList all = sandbox.logMessages();
        // The log keeps growing over all runs. Only messages from this drill's own scheduler line
        // onward are checked.
        const QStringList messages =
            all.mid(all.lastIndexOf("/VERIFY(Docs): Called by the scheduler."));
        const QString log = messages.join('\n');
        const auto verdictLine = [&](const QString& kind, const QString& where,
                                     const QString& verdict) {
            // A verified line must end in ", every entry opens … ." and a failed one in "
            // (reason). [!]". Exactly one such line per kind may appear.
            const QString start = "Docs: VERIFY - " + kind + ' ' + where + ": " + verdict;
            const QStringList found = messages.filter(QRegularExpression(
                '^' + QRegularExpression::escape(start) +
                (verdict == verified ? QStringLiteral(", every entry opens .*\\.$")
                                     : QStringLiteral(" \\(.*\\)\\. \\[!\\]$"))));
            EXPECT_EQ(found.size(), 1) << start.toStdString() << '\n' << log.toStdString();
        };
        verdictLine("COPY", copy, c.copy);
        verdictLine("FTP", ftp.address() + "/up/" + archive, c.ftp);
        // The disc delivery is named by the image path, a colon and the archive's path inside the
        // image.
        verdictLine("CD", "stdio:" + image + ":/" + archive, c.disc);

        // Only a drill that found damage is kept as the preset's result, with its first
        // error line; a good drill does not hide it.
        const bool failed = c.copy != verified || c.ftp != verified || c.disc != verified;
        // A missing results file reads as an empty text. In that case the check passes only for
        // the all-good case.
        const QString results = core::readTextLines(sandbox.dataFolder() + "/swl.res")
                                    .value_or(QStringList())
                                    .join('\n');
        EXPECT_EQ(results.contains(QLatin1String("<R>failed</R>")), failed)
            << results.toStdString();
        if (failed)
            EXPECT_TRUE(results.contains(QLatin1String("<E>Docs: VERIFY - ")))
                << results.toStdString();
        // Nothing the drill fetched is left behind.
        EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("tmp/stowline-verify"))));
    }
}

} // namespace
