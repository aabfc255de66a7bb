// The real program and the bundled archiver, delivering to pyftpdlib and aiosmtpd on
// 127.0.0.1 and mailing its reports there.
#include "ProgramRun.h"

#include "FtpSmtpServers.h"
#include "QtPrinters.h"

#include "core/MessageTable.h"
#include "core/OptionsFile.h"
#include "core/TextFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace stowline;
using namespace stowline::e2e;
using protocols::test::FtpServer;
using protocols::test::SmtpServer;

namespace {

// A settled sandbox with a 64K file to back up, whose stored settings a test can change.
struct NetSandbox : BackupSandbox {
    // Every test gets a 64 KiB file of 'n' bytes to back up. A failed settle is recorded with
    // EXPECT, and construction carries on.
    NetSandbox() : BackupSandbox(QStringLiteral("notes.txt"), QByteArray(64 * 1024, 'n')) {
        EXPECT_TRUE(settle());
    }

    // A preset file that is missing or unreadable reads as an empty list.
    QStringList presetFile(const QString& name) const {
        return core::readTextLines(dataFolder() + QStringLiteral("/presets/") + name)
            .value_or(QStringList());
    }
    // The messages logged from the last line equal to `start` on.
    QStringList runMessages(const QString& start) const {
        const QStringList messages = logMessages();
        // When no line equals start, lastIndexOf returns -1 and mid(-1) returns the whole log.
        return messages.mid(messages.lastIndexOf(start));
    }
};

// Errors are not checked: an unreadable archive, or no bsdtar, gives an empty list.
QStringList listArchive(const QString& path) {
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), path});
    bsdtar.waitForFinished();
    return QString::fromUtf8(bsdtar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The files in a folder and its subfolders, relative to it.
QStringList filesUnder(const QString& folder) {
    // Paths are relative to folder, so an FTP upload appears as "up/<archive>", and hidden files
    // count too.
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// One run with both FTP and SMTP enabled must mail and upload the same archive. The run is
// expected to log in a set order and record both deliveries in the history.
TEST(NetDelivery, OneRunUploadsAndMailsTheRealArchive) {
    NetSandbox sandbox;
    FtpServer ftp;
    SmtpServer smtp;
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                      {"ctf=0", "ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=secret", "ffo=up",
                       "smt=1", "sse=" + smtp.address(), "sfr=backup@example.org",
                       "sto=admin@example.org"});

    QProcess program;
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}, 60000));
    EXPECT_EQ(program.exitCode(), 0);

    // The archive name carries the run's date stamp: take it from the FTP folder.
    const QStringList uploads = ftp.files(QStringLiteral("up"));
    ASSERT_EQ(uploads.size(), 1) << sandbox.logMessages().join('\n').toStdString();
    const QString archive = uploads.first();
    const QStringList messages =
        sandbox.runMessages(QStringLiteral("Docs: Called by the scheduler."));
    const QStringList expectedInOrder{
        "Docs: WinRAR - Done (1 file, 64K).",
        "Docs: SMTP - Connecting to " + smtp.address() + ".",
        "Docs: SMTP - Successfully sent: " + archive,
        "Docs: SMTP - Disconnected.",
        "Docs: FTP - Connecting to " + ftp.address() + ".",
        "Docs: FTP - Changing folder to \"up\".",
        "Docs: FTP - Trying to upload \"" + archive + "\".",
        "Docs: FTP - Successfully uploaded \"" + archive + "\".",
        "Docs: FTP - Disconnected.",
        "Docs: Done.",
    };
    // Each line is searched from where the previous one was found, so the order is checked and not
    // just presence. Lines at 3 and then 7 move at to 7. A missing line gives -1, fails EXPECT_GE
    // and leaves at where it was.
    qsizetype at = 0;
    for (const QString& line : expectedInOrder) {
        const qsizetype found = messages.indexOf(line, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << messages.join('\n').toStdString();
        at = std::max(found, at);
    }
    // A "[!]" anywhere in this run's messages marks an error or warning line, so none may appear.
    EXPECT_FALSE(messages.join('\n').contains(QLatin1String("[!]")))
        << messages.join('\n').toStdString();

    // Both peers hold the same archive, and it is the real one.
    const QByteArray uploaded = ftp.file("up/" + archive);
    ASSERT_EQ(smtp.messageCount(), 1);
    // The mail's attachment must be byte-equal to the uploaded file. bsdtar then has to list
    // notes.txt in it.
    EXPECT_EQ(smtp.attachment(1, archive), uploaded);
    const QStringList entries = listArchive(ftp.root() + "/up/" + archive);
    EXPECT_TRUE(entries.join('\n').contains(QStringLiteral("notes.txt")))
        << entries.join(' ').toStdString();

    // The histories gained their lines, and the run folder is gone.
    const QString history = sandbox.presetFile(QStringLiteral("Docs.hst")).join('\n');
    EXPECT_TRUE(history.contains("\t2-SMTP\tadmin@example.org/" + archive))
        << history.toStdString();
    EXPECT_TRUE(history.contains("\t3-FTP SIZE\t" + ftp.address() + "/up/" + archive))
        << history.toStdString();
    // The run folder must have no subfolders left once the run delivered.
    EXPECT_EQ(QDir(sandbox.path(QStringLiteral("tmp")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// The uploads go into the preset's folder or nowhere: a missing folder is made, level by
// level; one the server does not let the account make fails the delivery with an error
// line naming it, the archive is kept and the cleaner records nothing.
TEST(NetDelivery, UploadsLandInThePresetFolderOrTheDeliveryFails) {
    struct Case {
        const char* name;
        QStringList serverArguments;
        QString folder;
        bool delivered;
    };
    // The third case starts the server with --no-mkdir, so the folder "new/deeper" cannot be made.
    const Case cases[] = {
        {"folder exists", {}, "up", true},
        {"missing, made level by level", {}, "new/deeper", true},
        {"missing, the server refuses to make it", {"--no-mkdir"}, "new/deeper", false},
    };
    // Each case gets a fresh sandbox and server, so its log, files and uploads belong to it alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetSandbox sandbox;
        FtpServer ftp(c.serverArguments);
        sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                          {"ctf=0", "ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=secret",
                           "ffo=" + c.folder, "fco=1", "fcv=3"});

        QProcess program;
        ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}, 60000));
        const QStringList messages =
            sandbox.runMessages(QStringLiteral("Docs: Called by the scheduler."));
        const QString log = messages.join('\n');
        const QStringList kept = filesUnder(sandbox.path(QStringLiteral("tmp")));
        const QStringList everywhere = filesUnder(ftp.root());
        const QString lgf = sandbox.presetFile(QStringLiteral("Docs.lgf")).join('\n');

        if (c.delivered) {
            // Exactly one file may exist anywhere under the FTP root, so nothing landed outside
            // the preset's folder.
            ASSERT_EQ(everywhere.size(), 1) << log.toStdString();
            const QString uploaded = everywhere.first();
            EXPECT_TRUE(uploaded.startsWith(c.folder + '/')) << uploaded.toStdString();
            // The archive name is the part after "<folder>/". For "new/deeper/docs-1.zip" the
            // folder has 10 characters, so mid(11) gives "docs-1.zip".
            const QString archive = uploaded.mid(c.folder.size() + 1);
            EXPECT_TRUE(log.contains("Docs: FTP - Successfully uploaded \"" + archive + "\"."))
                << log.toStdString();
            EXPECT_FALSE(log.contains(QLatin1String("[!]"))) << log.toStdString();
            EXPECT_TRUE(lgf.contains(archive)) << lgf.toStdString();
            EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
        } else {
            EXPECT_TRUE(everywhere.isEmpty()) << everywhere.join(' ').toStdString();
            EXPECT_FALSE(log.contains(QLatin1String("Successfully uploaded"))) << log.toStdString();
            // The error line must be a 550 that names the folder in quotes and ends with "[!]".
            // The folder is escaped, so its slash matches literally.
            const QRegularExpression error("^Docs: FTP - Error 550 .*\\(folder \"" +
                                           QRegularExpression::escape(c.folder) +
                                           "\" cannot be entered or made\\) \\[!\\]$");
            EXPECT_EQ(messages.filter(error).size(), 1) << log.toStdString();
            EXPECT_TRUE(log.contains(QLatin1String("Docs: The undelivered archive is kept in ")))
                << log.toStdString();
            // A failed delivery keeps exactly one archive in the run folder and adds nothing to
            // Docs.lgf.
            EXPECT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
            EXPECT_TRUE(lgf.isEmpty()) << lgf.toStdString();
        }
    }
}

// An upload counts as delivered only once the server's copy is checked with the strongest
// check the server offers; a copy that fails it is deleted and the attempt retried, and
// after the last attempt the delivery fails with an error line naming the check. A server
// without any check gets its uploads recorded as unverified, with one warning line, or
// read back when the preset asks for it. The same against proftpd, whose mod_digest is a
// hash implementation nobody here wrote, with a second writer that truncates each copy.
TEST(NetDelivery, UploadsCountOnlyOnceTheServerCopyPassesTheStrongestCheck) {
    // Cases are listed positionally in field order. failedChecks and faultAt take their defaults
    // when left out.
    struct Case {
        const char* name;
        QString checks; // what the server offers (ftp_server.py --checks); "proftpd": proftpd
        QString fault;  // how the server damages the file or its answer; empty: it does not
        bool readBack;
        QString checkName;    // the check as the log names it; empty: none made
        QString command;      // the command that asks the server; empty: none
        QString tag;          // the check in the delivery history; empty: not delivered
        int failedChecks = 0; // error lines about a copy that does not match
        QString faultAt = QStringLiteral("0");
    };
    const QString hash = QStringLiteral("HASH SHA-256");
    // Cases that never deliver expect 2 mismatch lines. The retry case passes --fault-at 1 to the
    // server, expects 1 mismatch and then delivery, and is recorded as SHA-256.
    const Case cases[] = {
        {"HASH, good", "hash", "", false, hash, "HASH", "SHA-256"},
        {"HASH, truncated", "hash", "truncate-stored", false, hash, "HASH", "", 2},
        {"HASH, flipped byte", "hash", "flip-stored", false, hash, "HASH", "", 2},
        {"HASH, lying", "hash", "lie-check", false, hash, "HASH", "", 2},
        {"HASH, first copy bad, the retry good", "hash", "flip-stored", false, hash, "HASH",
         "SHA-256", 1, "1"},
        {"XSHA256, good", "xsha256", "", false, "XSHA256", "XSHA256", "SHA-256"},
        {"XSHA256, truncated", "xsha256", "truncate-stored", false, "XSHA256", "XSHA256", "", 2},
        {"XSHA256, flipped byte", "xsha256", "flip-stored", false, "XSHA256", "XSHA256", "", 2},
        {"XSHA256, lying", "xsha256", "lie-check", false, "XSHA256", "XSHA256", "", 2},
        {"XMD5, good", "xmd5", "", false, "XMD5", "XMD5", "MD5"},
        {"XMD5, truncated", "xmd5", "truncate-stored", false, "XMD5", "XMD5", "", 2},
        {"XMD5, flipped byte", "xmd5", "flip-stored", false, "XMD5", "XMD5", "", 2},
        {"XMD5, lying", "xmd5", "lie-check", false, "XMD5", "XMD5", "", 2},
        {"SIZE, good", "size", "", false, "SIZE", "SIZE", "SIZE"},
        {"SIZE, truncated", "size", "truncate-stored", false, "SIZE", "SIZE", "", 2},
        // The size cannot tell: what the server says is recorded, with how little it proves.
        {"SIZE, flipped byte", "size", "flip-stored", false, "SIZE", "SIZE", "SIZE"},
        {"SIZE, lying", "size", "lie-check", false, "SIZE", "SIZE", "", 2},
        {"nothing, good", "none", "", false, "", "", "UNVERIFIED"},
        {"nothing, truncated", "none", "truncate-stored", false, "", "", "UNVERIFIED"},
        {"nothing, flipped byte", "none", "flip-stored", false, "", "", "UNVERIFIED"},
        {"nothing, lying", "none", "lie-check", false, "", "", "UNVERIFIED"},
        {"nothing, read back, good", "none", "", true, "read back", "RETR", "READBACK"},
        {"nothing, read back, truncated", "none", "truncate-stored", true, "read back", "RETR", "",
         2},
        {"nothing, read back, flipped byte", "none", "flip-stored", true, "read back", "RETR", "",
         2},
        {"nothing, read back, lying", "none", "lie-check", true, "read back", "RETR", "READBACK"},
        {"proftpd, good", "proftpd", "", false, hash, "HASH", "SHA-256"},
        {"proftpd, truncated", "proftpd", "truncate-stored", false, hash, "HASH", "", 2},
    };
    // One sandbox serves every case. Each case adds its own preset, Check1, Check2 and so on, so
    // histories, .lgf files and log runs do not mix.
    NetSandbox sandbox;
    sandbox.changeOptions([](core::topt& options) {
        options.fre = true;
        options.fti = 1;
        options.fin = 1;
    });
    int number = 0;
    // The server parameter is generic, so the same checks run against FtpServer and ProftpdServer.
    const auto check = [&](const Case& c, const auto& ftp) {
        const QString preset = QStringLiteral("Check%1").arg(++number);
        sandbox.addPreset(preset, sandbox.source(),
                          {"ctf=0", "ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=secret",
                           "ffo=up", "fco=1", "fcv=3", c.readBack ? "frb=1" : "frb=0"});

        QProcess program;
        ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", preset, "/exit"}, 60000));
        const QStringList messages = sandbox.runMessages(preset + ": Called by the scheduler.");
        const QString log = messages.join('\n');
        const QRegularExpression trying(QRegularExpression::escape(preset) +
                                        ": FTP - Trying to upload \"([^\"]+)\"\\.");
        // The archive name is captured from the "Trying to upload" line. When that line is missing
        // the capture is empty and the case stops.
        const QString archive = trying.match(log).captured(1);
        ASSERT_FALSE(archive.isEmpty()) << log.toStdString();
        const QString history = sandbox.presetFile(preset + ".hst").join('\n');
        const QString lgf = sandbox.presetFile(preset + ".lgf").join('\n');
        const QString uploaded =
            QStringLiteral("%1: FTP - Successfully uploaded \"%2\".").arg(preset, archive);

        // The fixed part, up to "check: ", is escaped. After it, any reason may follow before the
        // closing ")." and "[!]".
        const QRegularExpression mismatch(
            "^" +
            QRegularExpression::escape(preset + ": FTP - The server's copy of \"" + archive +
                                       "\" does not match what was sent (" + c.checkName +
                                       " check: ") +
            ".*\\)\\. \\[!\\]$");
        EXPECT_EQ(messages.filter(mismatch).size(), c.failedChecks) << log.toStdString();
        const QString unverified = preset + ": FTP - Warning: the server offers no way to check";
        // The no-check warning must appear exactly once when the case expects no check, and never
        // otherwise.
        EXPECT_EQ(messages.filter(unverified).size(), c.checkName.isEmpty() ? 1 : 0)
            << log.toStdString();
        // The server's command log must hold the check command on the archive: bare, as
        // "up/<name>" or as "/up/<name>".
        if (!c.command.isEmpty())
            EXPECT_FALSE(ftp.commands()
                             .filter(QRegularExpression("^" + c.command + " (/?up/)?" +
                                                        QRegularExpression::escape(archive) + "$"))
                             .isEmpty())
                << ftp.commands().join('\n').toStdString();

        // A non-empty tag means the case expects delivery. The history line then carries that tag,
        // and the FTP folder holds only the archive, with no leftover bad copies.
        if (!c.tag.isEmpty()) {
            EXPECT_TRUE(messages.contains(uploaded)) << log.toStdString();
            if (!c.checkName.isEmpty())
                EXPECT_TRUE(messages.contains(QStringLiteral("%1: FTP - The server's copy of "
                                                             "\"%2\" matches what was sent (%3).")
                                                  .arg(preset, archive, c.checkName)))
                    << log.toStdString();
            EXPECT_TRUE(
                history.contains("\t3-FTP " + c.tag + "\t" + ftp.address() + "/up/" + archive))
                << history.toStdString();
            EXPECT_TRUE(lgf.contains(archive)) << lgf.toStdString();
            EXPECT_EQ(ftp.files(QStringLiteral("up")), QStringList{archive});
        } else {
            EXPECT_FALSE(messages.contains(uploaded)) << log.toStdString();
            EXPECT_FALSE(history.contains(QLatin1String("3-FTP"))) << history.toStdString();
            EXPECT_FALSE(lgf.contains(archive)) << lgf.toStdString();
            // The copy that failed its check is gone, the archive is kept here.
            EXPECT_EQ(ftp.files(QStringLiteral("up")), QStringList()) << log.toStdString();
            EXPECT_TRUE(log.contains(preset + ": The undelivered archive is kept in "))
                << log.toStdString();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.checks == QLatin1String("proftpd")) {
            // A missing proftpd counts as a failure and is not skipped; the loop goes on with the
            // next case.
            if (!protocols::test::ProftpdServer::available()) {
                ADD_FAILURE() << "proftpd is missing: scripts/setup.sh unpacks it";
                continue;
            }
            // Only the truncating case asks ProftpdServer for its second writer.
            const protocols::test::ProftpdServer ftp(c.fault == QLatin1String("truncate-stored"));
            check(c, ftp);
            continue;
        }
        QStringList serverArguments{"--checks", c.checks};
        // Fault arguments are passed only when the case has a fault, together with the point given
        // by faultAt.
        if (!c.fault.isEmpty())
            serverArguments << "--fault" << c.fault << "--fault-at" << c.faultAt;
        const FtpServer ftp(serverArguments);
        check(c, ftp);
    }
}

TEST(NetDelivery, ErrorLineIsReportedByMailAndAFailedReportDoesNotStopTheProgram) {
    NetSandbox sandbox;
    SmtpServer smtp;
    // A plain file named blocker makes "blocker/dest" impossible to create as a folder. Every run
    // of the preset therefore logs the destination error.
    QFile blocker(sandbox.path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    sandbox.addPreset(QStringLiteral("Broken"), sandbox.source(),
                      {QStringLiteral("dir=") + sandbox.path(QStringLiteral("blocker/dest"))});
    const QString error = QStringLiteral("Broken: Error creating destination folder. [!]");

    // Both passes share one sandbox and log. runMessages then picks the lines from the last
    // scheduler call, which belong to the current pass.
    for (const bool serverUp : {true, false}) {
        SCOPED_TRACE(serverUp ? "server up" : "server down");
        sandbox.changeOptions([&](core::topt& options) {
            options.ser = true;
            options.ssr = serverUp
                              ? smtp.address()
                              : QStringLiteral("127.0.0.1:%1").arg(protocols::test::closedPort());
            options.sfm = QStringLiteral("swl@example.org");
            options.sto = QStringLiteral("admin@example.org");
            options.erp = false; // one report per error line, as older data folders have it
        });
        QProcess program;
        ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Broken", "/exit"}, 90000));

        const QStringList messages =
            sandbox.runMessages(QStringLiteral("Broken: Called by the scheduler."));
        // The outcome line must come after the error line. Exactly one mail arrives over both
        // passes, because the pass with the server down sends none.
        const qsizetype errorAt = messages.indexOf(error);
        const QString outcome = serverUp ? "Error report has been sent to admin@example.org"
                                         : "FAILED TO SEND ERROR REPORT TO admin@example.org";
        EXPECT_GT(messages.indexOf(outcome), errorAt) << messages.join('\n').toStdString();
        EXPECT_GE(errorAt, 0);
        EXPECT_TRUE(messages.contains(QStringLiteral("SWL halts.")));
    }
    ASSERT_EQ(smtp.messageCount(), 1) << sandbox.logMessages().join('\n').toStdString();
    // The one mail's text must contain the error line itself.
    EXPECT_TRUE(smtp.message(1)["text"].toString().contains(error))
        << QJsonDocument(smtp.message(1)).toJson().toStdString();
}

// The one report of a failed run is sent before the program ends, also when /exit comes
// right after the run.
TEST(NetDelivery, ARunReportGoesOutBeforeTheProgramEnds) {
    NetSandbox sandbox;
    SmtpServer smtp;
    QFile blocker(sandbox.path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    sandbox.addPreset(QStringLiteral("Broken"), sandbox.source(),
                      {QStringLiteral("dir=") + sandbox.path(QStringLiteral("blocker/dest"))});
    // With erp on, a single report of the failed run must arrive, with a subject that names the
    // preset.
    sandbox.changeOptions([&](core::topt& options) {
        options.ser = true;
        options.erp = true;
        options.ssr = smtp.address();
        options.sfm = QStringLiteral("swl@example.org");
        options.sto = QStringLiteral("admin@example.org");
    });
    QProcess program;
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Broken", "/exit"}, 90000));
    ASSERT_EQ(smtp.messageCount(), 1) << sandbox.logMessages().join('\n').toStdString();
    EXPECT_EQ(smtp.message(1)["subject"].toString(), QStringLiteral("Stowline: Broken failed"));
    EXPECT_TRUE(smtp.message(1)["text"].toString().contains(
        QStringLiteral("Broken: Error creating destination folder. [!]")));
}

TEST(NetDelivery, SendLogMailsTheHoursAskedFor) {
    NetSandbox sandbox;
    SmtpServer smtp;
    sandbox.changeOptions([&](core::topt& options) {
        options.ssr = smtp.address();
        options.sfm = QStringLiteral("swl@example.org");
        options.sto = QStringLiteral("admin@example.org");
    });

    QProcess program;
    // /SENDLOG(48) is given on the command line between /hide and /exit.
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "/SENDLOG(48)", "/exit"}, 60000));

    const QStringList messages = sandbox.logMessages();
    const qsizetype asked =
        messages.indexOf(QStringLiteral("/SENDLOG requested log for 48 hours."));
    EXPECT_GE(asked, 0) << messages.join('\n').toStdString();
    // The success line must come after the request line.
    EXPECT_GT(messages.indexOf(QStringLiteral("Log report was successfully sent.")), asked);
    ASSERT_EQ(smtp.messageCount(), 1);
    const QJsonObject mail = smtp.message(1);
    EXPECT_EQ(mail["subject"].toString(), QStringLiteral("SWL log file for 48 hours."));
    // The earlier start's lines are in the mail.
    EXPECT_TRUE(mail["text"].toString().contains(QStringLiteral("SWL is ready now.")))
        << mail["text"].toString().toStdString();
}

} // namespace
