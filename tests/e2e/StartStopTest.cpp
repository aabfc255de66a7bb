/*
 * End-to-end checks that start the built program in a sandbox of folders and watch its process,
 * standard error, log and data files. The first test starts one instance and waits for its ready
 * line. It then starts a second instance, which must refuse and exit non-zero, stops the first
 * with SIGTERM, and reads its log and its scrambled options file. The second test loops over cases
 * that each plant a FIFO or an oversized file where the program reads one, and expects an error
 * line while start-up still reaches ready. The third points the program at a data folder that is
 * missing and expects it to quit at once.
 */
#include "ProgramRun.h"

#include "core/Options.h"
#include "core/StoredText.h"
#include "core/TextFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace stowline::e2e;

namespace {

// Matches a line that holds only a bracketed timestamp and one space, as the last log line at
// shutdown must; anchored at both ends, so any message text after the timestamp fails it.
const QRegularExpression
    kTimeStampOnly(QStringLiteral(R"(^\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\] $)"));

TEST(StartStop, HeadlessStartSecondInstanceRefusalAndSigtermShutdown) {
    ProgramSandbox sandbox;
    // The data folder has to exist first, or the program ends at its write test, as the last test
    // in this file shows.
    QDir().mkpath(sandbox.dataFolder());
    QProcess first;
    sandbox.start(first);
    // Waits on the log, not the process; standard error is printed only if the ready line never
    // appears.
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")))
        << first.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(sandbox.dataFolder() + QStringLiteral("/swl.run")));

    QProcess second;
    sandbox.start(second);
    // The second instance must quit by itself, within 15 seconds.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("SWL is already running!"));
    // The refusal must leave the first instance running.
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    // SIGTERM must end the program with a normal exit and code 0, so it is handled as a shutdown
    // rather than ending the process abruptly.
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    const QStringList lines = sandbox.logLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("] Please check the settings!")));
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral("] SWL started, loading settings. (v.3.01 [2016.03.15]).")));
    // The shutdown lines are counted from the end, so any number of lines between start and
    // shutdown is allowed.
    EXPECT_TRUE(lines[lines.size() - 3].endsWith(QStringLiteral("] Windows is shutting down.")));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("] SWL halts.")));
    // On failure the offending line is printed.
    EXPECT_TRUE(kTimeStampOnly.match(lines.last()).hasMatch()) << lines.last().toStdString();

    // The options were written on the way out, every line scrambled.
    const QStringList options =
        stowline::core::readTextLines(sandbox.dataFolder() + QStringLiteral("/swl.opt"))
            .value_or(QStringList());
    ASSERT_FALSE(options.isEmpty());
    // Option lines are stored scrambled, so DecodeStoredText turns them back before comparing;
    // value(1) yields an empty string if there is only one line, which fails the check instead of
    // reading past the end.
    EXPECT_EQ(stowline::core::DecodeStoredText(options.first()), QStringLiteral("ver 0"));
    EXPECT_EQ(stowline::core::DecodeStoredText(options.value(1)), QStringLiteral("son 1"));
}

TEST(StartStop, FilesThatAreNotSmallRegularFilesAreErrorLinesAndNeverHoldTheStart) {
    // Opened like files, a FIFO held the start for good (SIGTERM ignored) and a huge
    // language file cost gigabytes. Skins, which need a display, are tried on Xvfb.
    using stowline::core::topt;
    // One refused file: arrange plants it in a fresh sandbox, refused is its path and reason is
    // the text after the colon in the expected log line.
    struct Case {
        const char* name;
        QString refused; // relative to the sandbox
        std::function<void(BackupSandbox&)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"options file is a FIFO", "data/swl.opt",
         [](BackupSandbox& s) { makeFifo(s.dataFolder() + QStringLiteral("/swl.opt")); },
         "it is not a regular file"},
        {"schedule file is a FIFO", "data/swl.sch",
         [](BackupSandbox& s) { makeFifo(s.dataFolder() + QStringLiteral("/swl.sch")); },
         "it is not a regular file"},
        {"language file is a FIFO", "program/Fifo.lng",
         [](BackupSandbox& s) {
             makeFifo(s.programFolder() + QStringLiteral("/Fifo.lng"));
             // The options must name the language file, or the program does not read it.
             s.changeOptions([](topt& o) { o.lng = QStringLiteral("Fifo.lng"); });
         },
         "it is not a regular file"},
        {"language file of 8 MB", "program/Large.lng",
         [](BackupSandbox& s) {
             QFile file(s.programFolder() + QStringLiteral("/Large.lng"));
             // An ASSERT inside the lambda returns only from the lambda, so a failed open leaves
             // the case running without the file.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[STRINGS]\r\nswlisreadynow=Bereit.\r\n");
             // 8 << 20 is 8,388,608 semicolons after a valid header, so only the size can make the
             // program refuse the file.
             file.write(QByteArray(8 << 20, ';'));
             file.close();
             s.changeOptions([](topt& o) { o.lng = QStringLiteral("Large.lng"); });
         },
         "it is larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox per case keeps one case's FIFO or large file away from the next.
        BackupSandbox sandbox;
        ASSERT_TRUE(sandbox.settle());
        c.arrange(sandbox);
        // The log may already hold ready lines, so the count is taken first and the wait is for
        // one more.
        const int readyBefore = sandbox.logMessages().count(QStringLiteral("SWL is ready now."));

        QProcess program;
        sandbox.start(program, {QStringLiteral("/hide")});
        QDeadlineTimer deadline(20000);
        // Polls every 100 ms for up to 20 seconds; SIGTERM follows whether the ready line came or
        // the deadline passed.
        while (sandbox.logMessages().count(QStringLiteral("SWL is ready now.")) == readyBefore &&
               !deadline.hasExpired())
            QThread::msleep(100);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(15000);
        // A process that ignores SIGTERM is killed so it does not outlive the case, while ended
        // still records the failure.
        if (!ended)
            program.kill();
        EXPECT_TRUE(ended);

        const QStringList messages = sandbox.logMessages();
        // Exactly one new ready line: the start went on despite the refused file.
        EXPECT_EQ(messages.count(QStringLiteral("SWL is ready now.")), readyBefore + 1)
            << messages.join('\n').toStdString();
        // For the FIFO options case this is "Cannot read " plus the sandbox path of data/swl.opt,
        // then ": it is not a regular file".
        const QString expected = QStringLiteral("Cannot read ") + sandbox.path(c.refused) +
                                 QStringLiteral(": ") + QLatin1String(c.reason);
        // The schedule file is read twice at the start, and says so each time.
        EXPECT_GE(messages.filter(expected).size(), 1) << messages.join('\n').toStdString();
        // The first matching line must carry the error marker at its end.
        EXPECT_TRUE(messages.filter(expected).value(0).endsWith(QStringLiteral(" [!]")));
    }
}

TEST(StartStop, DataFolderThatDoesNotExistEndsWithTheWriteTestMessage) {
    ProgramSandbox sandbox; // swlinfo.dat names a folder that was never made
    QProcess program;
    sandbox.start(program);
    // Without a data folder the program has to stop by itself, with a non-zero code.
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(
        program.readAllStandardError().contains("is not writeable under this user account."));
    // The program must not create the missing folder.
    EXPECT_FALSE(QFile::exists(sandbox.dataFolder()));
}

} // namespace
