// The restore drill of the real program: one run delivers a password-protected archive in
// volumes to a copy folder, to pyftpdlib on 127.0.0.1 and to a disc image file; each case
// damages one delivery and runs /VERIFY, which tests the newest delivery of each kind as a
// whole.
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

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void replaceFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

TEST(RestoreDrill, FindsDamagedAndMissingDeliveriesAndVerifiesGoodOnes) {
    QByteArray content(200 * 1024, Qt::Uninitialized);
    QRandomGenerator(35).fillRange(reinterpret_cast<quint32*>(content.data()),
                                   content.size() / sizeof(quint32));
    BackupSandbox sandbox(QStringLiteral("data.bin"), content);
    ASSERT_TRUE(sandbox.settle());
    const FtpServer ftp({"--lifetime", "600"});
    const QString image = sandbox.path(QStringLiteral("disc.iso"));
    // Volumes of 100K: a delivery is two or three files, fetched and tested as one archive.
    const auto storePreset = [&](const QString& ftpPassword) {
        sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                          {"ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=" + ftpPassword,
                           "ffo=up", "cdw=1", "cdr=stdio:" + image, "cne=1", "cdv=1", "pas=1",
                           "pwd=geheim", "vol=100k"});
    };
    storePreset(QStringLiteral("secret"));
    QProcess backup;
    ASSERT_TRUE(sandbox.runToEnd(backup, {"/hide", "Docs", "/exit"}, 90000));
    const QStringList volumes = QDir(sandbox.destination()).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(volumes.size(), 2) << sandbox.logMessages().join('\n').toStdString();
    ASSERT_TRUE(volumes.first().endsWith(QLatin1String(".zip.001")))
        << volumes.first().toStdString();
    const QString archive = volumes.first().chopped(4);
    const QString copies = sandbox.destination() + '/';
    const QString uploads = ftp.root() + "/up/";
    QList<QByteArray> volumeBytes;
    for (const QString& volume : volumes) {
        volumeBytes << contentOf(copies + volume);
        ASSERT_EQ(contentOf(uploads + volume), volumeBytes.last()) << volume.toStdString();
    }
    const QByteArray imageBytes = contentOf(image);
    // Where the volumes' data lies in the image: the truncation cuts the last of them.
    qsizetype lastAt = -1;
    qsizetype lastSize = 0;
    for (const QByteArray& bytes : volumeBytes) {
        const qsizetype at = imageBytes.indexOf(bytes.left(4096));
        ASSERT_GT(at, 0);
        if (at > lastAt) {
            lastAt = at;
            lastSize = bytes.size();
        }
    }
    const auto restoreAll = [&] {
        for (qsizetype i = 0; i < volumes.size(); ++i) {
            replaceFile(copies + volumes.at(i), volumeBytes.at(i));
            replaceFile(uploads + volumes.at(i), volumeBytes.at(i));
        }
        replaceFile(image, imageBytes);
        storePreset(QStringLiteral("secret"));
    };

    struct Case {
        const char* name;
        std::function<void()> damage;
        QString copy; // the verdict of each kind
        QString ftp;
        QString disc;
    };
    const QString verified = QStringLiteral("verified");
    const QString unreadable = QStringLiteral("Warning: unreadable, not checked");
    const Case cases[] = {
        {"all good", [] {}, verified, verified, verified},
        // Not a verdict on the archive: a warning, and the stored result stays good.
        {"the FTP log-in refused", [&] { storePreset(QStringLiteral("wrong")); }, verified,
         unreadable, verified},
        {"one flipped byte in the copy's entry data",
         [&] {
             QByteArray flipped = volumeBytes.first();
             flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
             replaceFile(copies + volumes.first(), flipped);
         },
         "DAMAGED", verified, verified},
        {"the first FTP volume gone", [&] { QFile::remove(uploads + volumes.first()); }, verified,
         "MISSING", verified},
        {"the disc image truncated",
         [&] { replaceFile(image, imageBytes.left(lastAt + lastSize / 2)); }, verified, verified,
         "DAMAGED"},
        {"the disc image gone", [&] { QFile::remove(image); }, verified, verified, "MISSING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreAll();
        c.damage();

        QProcess drill;
        ASSERT_TRUE(sandbox.runToEnd(drill, {"/hide", "/VERIFY(Docs)", "/exit"}, 90000));
        const QStringList all = sandbox.logMessages();
        const QStringList messages =
            all.mid(all.lastIndexOf("/VERIFY(Docs): Called by the scheduler."));
        const QString log = messages.join('\n');
        const auto verdictLine = [&](const QString& kind, const QString& where,
                                     const QString& verdict) {
            const QString start = "Docs: VERIFY - " + kind + ' ' + where + ": " + verdict;
            const QStringList found = messages.filter(QRegularExpression(
                '^' + QRegularExpression::escape(start) +
                (verdict == verified     ? QStringLiteral(", every entry opens .*\\.$")
                 : verdict == unreadable ? QStringLiteral(" \\(.*\\)\\.$")
                                         : QStringLiteral(" \\(.*\\)\\. \\[!\\]$"))));
            EXPECT_EQ(found.size(), 1) << start.toStdString() << '\n' << log.toStdString();
        };
        verdictLine("COPY", copies + archive, c.copy);
        verdictLine("FTP", ftp.address() + "/up/" + archive, c.ftp);
        verdictLine("CD", "stdio:" + image + ":/" + archive, c.disc);

        // Only a drill that found damage is kept as the preset's result, with its first
        // error line; a good drill does not hide it.
        const auto isError = [&](const QString& verdict) {
            return verdict != verified && verdict != unreadable;
        };
        const bool failed = isError(c.copy) || isError(c.ftp) || isError(c.disc);
        const QString results = core::readTextLines(sandbox.dataFolder() + "/swl.res")
                                    .value_or(QStringList())
                                    .join('\n');
        EXPECT_EQ(results.contains(QLatin1String("<R>failed</R>")), failed)
            << results.toStdString();
        if (failed)
            EXPECT_TRUE(results.contains(QLatin1String("<E>Docs: VERIFY - ")))
                << results.toStdString();
        if (c.ftp == unreadable)
            EXPECT_TRUE(results.contains(QLatin1String("<R>warnings</R>")))
                << results.toStdString();
        // Nothing the drill fetched is left behind.
        EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("tmp/stowline-verify"))));
    }
}

} // namespace
