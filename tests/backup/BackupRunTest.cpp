/*
 * Tests a full backup run through RunFixture. Each test adds and saves a preset, puts a fake
 * archiver in place with a chosen exit code (and optionally a running time), and calls RunPreset.
 * The test then checks what the run leaves behind: the event log lines, the files in the
 * destination and in the temp folder, the OperationInProgress flag, and the outcome recorded per
 * preset. A fake clock, fake deliveries, prompts and a recording sleep inhibitor stand in for the
 * system, so runs can be spread over days and their side effects read back.
 */
#include "RunFixture.h"

#include "QtPrinters.h"
#include "platform/fakes/RecordingSleepInhibitor.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stowline;
using namespace stowline::backup;
using namespace stowline::backup::testing;

namespace {

// One archiver exit code. tolerateWarnings goes to options.cie, delivered says whether
// backup-1.zip must reach the destination, and result is the expected RunResult.
struct ExitCodeCase {
    const char* name;
    int exitCode;
    bool tolerateWarnings;
    QStringList expected; // log lines after "WinRAR - Started."
    bool delivered;
    RunResult result;
};

class ArchiverExitCodeTest : public ::testing::TestWithParam<ExitCodeCase> {};

TEST_P(ArchiverExitCodeTest, JudgesTheExitCodeAndDeliversOnlyUsableArchives) {
    const ExitCodeCase& c = GetParam();
    RunFixture f;
    f.addPreset(QStringLiteral("Docs"));
    f.savePreset();
    f.useFakeArchiver(c.exitCode);
    f.options.cie = c.tolerateWarnings;

    f.run.RunPreset();

    QStringList messages = f.logMessages();
    // Only the lines after the start line are compared, since the ones before it depend on the
    // preset setup, not on the exit code.
    const qsizetype started = messages.indexOf(QStringLiteral("Docs: WinRAR - Started."));
    ASSERT_GE(started, 0) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.mid(started + 1), c.expected);
    EXPECT_EQ(f.destinationFiles(), c.delivered ? QStringList{"backup-1.zip"} : QStringList{});
    EXPECT_TRUE(f.leftInTemp().isEmpty()) << "run folder left behind";
    EXPECT_FALSE(f.flags.OperationInProgress);
    EXPECT_FALSE(f.indicator.running);
    ASSERT_EQ(f.outcomes.size(), 1);
    const auto& [name, outcome] = f.outcomes.first();
    EXPECT_EQ(name, QStringLiteral("Docs"));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.finished, f.clock.now());
    // lastSuccess is set only when the result does not need attention.
    EXPECT_EQ(outcome.lastSuccess.isValid(), !needsAttention(c.result));
    // Example, the cancelled case: two lines carry "[!]"; dropping the closing "Finished" line
    // leaves one error line, which is also firstError. With no error lines, value(0) gives an
    // empty string.
    QStringList errors = c.expected.filter(QStringLiteral("[!]"));
    // The closing line counts the error lines before it, not itself.
    errors.removeIf([](const QString& line) { return line.contains(QLatin1String("Finished")); });
    EXPECT_EQ(outcome.errorLines, errors.size());
    EXPECT_EQ(outcome.firstError, errors.value(0));
}

// "2K" is the 2048-byte archive the fake archiver writes.
const QStringList kDelivered = {"Docs: WinRAR - Done (1 file, 2K).",
                                "Docs: COPY - Successfully copied backup-1.zip.", "Docs: Done."};

// The case name is used as the test's suffix, as in
// "Codes/ArchiverExitCodeTest.Judges…/fatal_error".
INSTANTIATE_TEST_SUITE_P(
    Codes, ArchiverExitCodeTest,
    ::testing::Values(
        ExitCodeCase{"success", 0, false, kDelivered, true, RunResult::Succeeded},
        ExitCodeCase{"warning_tolerated", 1, true,
                     QStringList{"Docs: WinRAR reported a warning (non-critical)."} + kDelivered,
                     true, RunResult::SucceededWithWarnings},
        ExitCodeCase{"warning_as_error",
                     1,
                     false,
                     {"Docs: WinRAR - Error 1 (see WinRAR log for details). [!]"},
                     false,
                     RunResult::Failed},
        ExitCodeCase{"fatal_error",
                     2,
                     false,
                     {"Docs: WinRAR - Error 2 (see WinRAR log for details). [!]"},
                     false,
                     RunResult::Failed},
        // The run goes on with what the archiver left, but it must not end in "Done.".
        ExitCodeCase{"cancelled_by_user",
                     255,
                     false,
                     {"Docs: WinRAR - Canceled by the user. [!]",
                      "Docs: WinRAR - Done (1 file, 2K).",
                      "Docs: COPY - Successfully copied backup-1.zip.",
                      "Docs: Finished with 1 error(s). [!]"},
                     true,
                     RunResult::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupRun, SleepIsHeldOffWhileARunIsUnderWayAndAMissingLogindIsSaidOnce) {
    RunFixture f;
    f.addPreset(QStringLiteral("Docs"));
    f.savePreset();
    f.useFakeArchiver(0, 1);
    platform::RecordingSleepInhibitor sleep;
    f.run.setSleepInhibitor(&sleep);
    bool heldWhileArchiving = false;
    // The timer can only fire inside RunPreset, so it reads the inhibitor while the fake archiver
    // is still running.
    QTimer::singleShot(300, [&] { heldWhileArchiving = sleep.held; });

    f.run.RunPreset();
    EXPECT_TRUE(heldWhileArchiving);
    EXPECT_FALSE(sleep.held);
    // One hold, released once, and the reason names the preset.
    EXPECT_EQ(sleep.releases, 1);
    EXPECT_EQ(sleep.reasons, QStringList{"Backup Docs running"});

    // Without logind the runs go on; the log says so once, not once per run.
    sleep.available = false;
    f.useFakeArchiver(0);
    f.run.RunPreset();
    f.run.RunPreset();
    const QStringList messages = f.logMessages();
    EXPECT_EQ(messages.filter(QStringLiteral("cannot be kept awake")).size(), 1);
    // Three "Done." lines: the run above plus the two without logind. So the warning line appears
    // once across two runs.
    EXPECT_EQ(messages.count(QStringLiteral("Docs: Done.")), 3)
        << messages.join('\n').toStdString();
}

TEST(BackupRun, AbortWhileArchivingEndsTheArchiverAndLeavesNoRunFolder) {
    RunFixture f;
    f.addPreset(QStringLiteral("Docs"));
    f.savePreset();
    f.useFakeArchiver(0, 30);
    // The archiver would run much longer than 10 s. Passing the 10 s bound shows the abort ended
    // it rather than waiting for it.
    QTimer::singleShot(300, [&] { f.flags.AbortRequested = true; });

    QElapsedTimer elapsed;
    elapsed.start();
    f.run.RunPreset();

    EXPECT_LT(elapsed.elapsed(), 10000);
    const QStringList messages = f.logMessages();
    EXPECT_EQ(messages.mid(messages.size() - 2), QStringList({"Abort requested.", "Aborted. [!]"}));
    EXPECT_TRUE(f.leftInTemp().isEmpty());
    EXPECT_TRUE(f.destinationFiles().isEmpty());
    EXPECT_FALSE(f.flags.OperationInProgress);
    ASSERT_EQ(f.outcomes.size(), 1);
    EXPECT_EQ(f.outcomes.first().second.result, RunResult::Aborted);
    EXPECT_FALSE(f.outcomes.first().second.lastSuccess.isValid());
}

TEST(BackupRun, NothingSelectedNoTaskAndMissingArchiver) {
    RunFixture f;
    f.useFakeArchiver(0);
    f.run.RunPreset();
    // With no preset selected the run writes nothing and records no outcome.
    EXPECT_TRUE(f.logMessages().isEmpty()) << "no preset selected: silence";

    // ctf is cleared, so the preset has no task and is refused.
    f.addPreset(QStringLiteral("Idle")).ctf = false;
    f.savePreset();
    f.run.RunPreset();
    EXPECT_EQ(
        f.logMessages(),
        QStringList({"Idle: SWL - there are no tasks for this preset, operation canceled. [!]"}));
    EXPECT_EQ(f.lastRuns, QStringList({"Idle"}));
    EXPECT_FALSE(f.flags.OperationInProgress);

    // pwi points at a path with no archiver in it.
    f.options.pwi = f.root().filePath(QStringLiteral("no-archiver"));
    f.run.RunPreset();
    EXPECT_EQ(f.logMessages().last(), QStringLiteral("WinRAR is not found. Check paths. [!]"));

    // Neither a preset without tasks nor a missing archiver may pass for a result-less run.
    ASSERT_EQ(f.outcomes.size(), 2) << "no outcome without a selected preset";
    for (const auto& [name, outcome] : f.outcomes) {
        EXPECT_EQ(name, QStringLiteral("Idle"));
        EXPECT_EQ(outcome.result, RunResult::Failed);
        EXPECT_EQ(outcome.errorLines, 1);
    }
    EXPECT_EQ(f.outcomes.last().second.firstError,
              QStringLiteral("WinRAR is not found. Check paths. [!]"));
}

TEST(BackupRun, SizeTextUsesBytesKilobytesAndMegabytes) {
    // The en_US locale fixes the group separator and decimal point; the system locale is restored
    // afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Below 1024 sizes are in bytes. Whole kilobytes are used up to 1047552 = 1023 * 1024, which
    // gives "1,023K". From 1 MiB on there is one decimal: 3145728 is exactly 3 MiB, giving "3.0M",
    // and 1536 MiB plus 52429 bytes is about 1536.05 MiB, which rounds to "1,536.1M".
    const std::pair<qint64, const char*> cases[] = {{0, "0b"},
                                                    {1023, "1023b"},
                                                    {1024, "1K"},
                                                    {3 * 2048, "6K"},
                                                    {1047552, "1,023K"},
                                                    {3145728, "3.0M"},
                                                    {1048576LL * 1536 + 52429, "1,536.1M"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(sizeText(bytes), QString::fromLatin1(text)) << bytes;
    QLocale::setDefault(QLocale::system());
}

TEST(BackupRun, CopyCleanerCountModeKeepsTheEarlierRunsBelowTheLimit) {
    RunFixture f;
    tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
    // Count mode (ccm 0) with a limit of 2: after four runs only the two newest copies stay.
    preset.cco = true;
    preset.ccm = 0;
    preset.ccv = 2;
    f.savePreset();
    f.useFakeArchiver(0);
    for (int i = 0; i < 4; ++i) {
        f.clock.advanceSeconds(60);
        f.run.RunPreset();
    }
    EXPECT_EQ(f.destinationFiles(), QStringList({"backup-3.zip", "backup-4.zip"}));
    EXPECT_TRUE(f.logMessages().contains(
        QStringLiteral("Docs: COPY - Cleaner deleted %1/backup-2.zip.").arg(f.destination())));
    const QStringList history = core::readTextLines(f.tree.preset("Docs.lgc")).value();
    // Each entry in the copy history includes one empty line, so two empty lines mean two entries.
    // The newest entry comes first, with its file name on the second line.
    EXPECT_EQ(history.count(QString()), 2) << "two entries left in the copy history";
    EXPECT_EQ(history.value(1), QStringLiteral("backup-4.zip"));
}

TEST(BackupRun, CopyCleanerAgeModeKeepsTheRunsOfTheLastDays) {
    RunFixture f;
    tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
    preset.cco = true;
    // Age mode (ccm 1) with a limit of 7 days. Runs happen on days 0, 5 and 10.
    preset.ccm = 1;
    preset.ccv = 7;
    f.savePreset();
    f.useFakeArchiver(0);
    for (int day : {0, 5, 5}) {
        f.clock.advanceDays(day);
        f.run.RunPreset();
    }
    // Day 10: the run of day 0 is older than 7 days, the run of day 5 is not.
    EXPECT_EQ(f.destinationFiles(), QStringList({"backup-2.zip", "backup-3.zip"}));
}

TEST(BackupRun, AnArchiveThatCannotBeCopiedIsKeptAndTheLogSaysWhere) {
    RunFixture f;
    f.addPreset(QStringLiteral("Docs"));
    f.savePreset();
    f.useFakeArchiver(0);
    QDir().mkpath(f.destination());
    // A file already named backup-1.zip in the destination, which the run has no permission to
    // overwrite.
    writeBytes(f.destination() + QStringLiteral("/backup-1.zip"), "older copy");

    f.run.RunPreset();

    EXPECT_EQ(readBytes(f.destination() + QStringLiteral("/backup-1.zip")), "older copy");
    const QStringList messages = f.logMessages();
    const QString keptLine =
        messages.filter(QStringLiteral("The undelivered archive is kept in ")).value(0);
    ASSERT_FALSE(keptLine.isEmpty()) << messages.join('\n').toStdString();
    // Adding 8 skips "kept in " and chopped(4) drops the closing " [!]", leaving the path. That
    // path must hold the fake archiver's 2048-byte archive.
    const QString keptPath =
        keptLine.mid(keptLine.indexOf(QLatin1String("kept in ")) + 8).chopped(4);
    EXPECT_EQ(QFileInfo(keptPath).size(), 2048) << keptPath.toStdString();
    EXPECT_TRUE(messages.contains(
        "Docs: COPY - File backup-1.zip already exists, no permission to overwrite. [!]"));
    EXPECT_TRUE(
        messages.contains("Docs: COPY - Cannot write backup-1.zip to the specified location. [!]"));
    EXPECT_FALSE(f.flags.OperationInProgress);
}

TEST(BackupRun, EmptyingTheDestinationUsesTheArchiverMaskRule) {
    const struct {
        const char* mask;
        QStringList left;
    } cases[] = {
        {"*.*", {"backup-1.zip"}}, // every name, also "README" without a dot
        {"*.txt", {"README", "backup-1.zip", "keep.TXT", "old1.zip"}}, // case-sensitive
        {"old?.zip", {"README", "backup-1.zip", "keep.TXT", "notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        RunFixture f;
        tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
        preset.efl = true;
        preset.ems = QString::fromLatin1(c.mask);
        f.savePreset();
        f.useFakeArchiver(0);
        QDir().mkpath(f.destination());
        for (const char* name : {"README", "notes.txt", "keep.TXT", "old1.zip"})
            writeBytes(f.destination() + '/' + name, "older");

        f.run.RunPreset();

        EXPECT_EQ(f.destinationFiles(), c.left);
    }
}

TEST(BackupRun, ArchivesNoStepDeliveredAreKept) {
    RunFixture f;
    tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
    // The copy task is off and FTP is on. The fake delivery records the call but delivers nothing.
    preset.ctf = false;
    preset.ftp = true;
    f.savePreset();
    f.useFakeArchiver(0);

    f.run.RunPreset();

    EXPECT_EQ(f.deliveries.calls, QStringList({"ftp"}));
    // Keeping the archive is an error line, so the run does not end in "Done.".
    EXPECT_EQ(f.logMessages().last(), QStringLiteral("Docs: Finished with 1 error(s). [!]"));
    EXPECT_EQ(f.outcomes.last().second.result, RunResult::Failed);
    EXPECT_EQ(f.leftInTemp().size(), 1) << "the run folder with the undelivered archive stays";
}

TEST(BackupRun, ProgramBeforeSyncStartsOnlyWhileTheClearSettingWaits) {
    for (bool startOnly : {false, true}) {
        SCOPED_TRACE(startOnly ? "sync: started, not waited for" : "not sync: waited for");
        RunFixture f;
        const QString marker = f.root().filePath(QStringLiteral("marker"));
        tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
        // eba runs /bin/sh before archiving: it sleeps 2 s, then creates the marker. With ebs set,
        // the log says "Sync execution:" but the run does not wait, so the marker does not exist
        // yet when the run ends. Without ebs, the run waits and the marker exists.
        preset.eba = true;
        preset.ebs = startOnly;
        preset.ebh = true;
        preset.ebe = QStringLiteral("/bin/sh");
        preset.ebp = QStringLiteral("-c \"sleep 2; touch '%1'\"").arg(marker);
        f.savePreset();
        f.useFakeArchiver(0);

        f.run.RunPreset();

        EXPECT_EQ(QFile::exists(marker), !startOnly);
        EXPECT_TRUE(
            f.logMessages().contains(QStringLiteral("Docs: %1  /bin/sh")
                                         .arg(startOnly ? "Sync execution:" : "Async execution:")));
        EXPECT_EQ(f.logMessages().last(), QStringLiteral("Docs: Done."));
    }
}

TEST(BackupRun, ArchiveNamesThatAreNotPlainFileNamesAreRefusedBeforeAnythingStarts) {
    // %HOME%x and the variables set here show that names are checked after environment variables
    // are expanded.
    qputenv("STOWLINE_TEST_SUBFOLDER", "sub/inner");
    // A line break would split the name's lines in the event log and the histories.
    qputenv("STOWLINE_TEST_TWO_LINES", "a\nb");
    // Each bad name is tried in both normal and direct mode. The only log line must be the
    // refusal, with no "runs" folder and nothing left in temp.
    for (const char* name :
         {"sub/inner", "../escape", ".hidden", "..", "%STOWLINE_TEST_SUBFOLDER%", "%HOME%x", "",
          "a\tb", "backup\x7f", "x%STOWLINE_TEST_TWO_LINES%.zip"}) {
        for (const bool direct : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "nam \"" << name << "\"" << (direct ? ", direct" : ""));
            RunFixture f;
            tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
            preset.nam = QString::fromUtf8(name);
            preset.dra = direct;
            f.savePreset();
            f.useFakeArchiver(0);

            f.run.RunPreset();

            const QStringList messages = f.logMessages();
            ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
            EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Docs: The archive name \"")));
            EXPECT_TRUE(messages.first().endsWith(QStringLiteral("operation canceled. [!]")));
            EXPECT_FALSE(messages.first().contains(QLatin1Char('\n')));
            EXPECT_FALSE(QFile::exists(f.root().filePath(QStringLiteral("runs"))))
                << "the archiver never started";
            EXPECT_TRUE(f.leftInTemp().isEmpty());
            EXPECT_FALSE(f.flags.OperationInProgress);
        }
    }
    qunsetenv("STOWLINE_TEST_SUBFOLDER");
    qunsetenv("STOWLINE_TEST_TWO_LINES");
}

TEST(BackupRun, HistoriesThatCannotBeWrittenAreErrorLinesNamingTheFile) {
    RunFixture f;
    tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
    preset.cco = true;
    preset.ccv = 3;
    f.savePreset();
    f.useFakeArchiver(0);
    // A folder where a history file belongs can be neither read nor replaced.
    for (const char* history : {"Docs.lgc", "Docs.hst"})
        ASSERT_TRUE(QDir().mkpath(f.tree.preset(history)));

    f.run.RunPreset();

    const QStringList messages = f.logMessages();
    for (const char* history : {"Docs.lgc", "Docs.hst"})
        EXPECT_TRUE(messages.contains(QStringLiteral("Docs: Cannot write the history file %1. [!]")
                                          .arg(f.tree.preset(history))))
            << messages.join('\n').toStdString();
    EXPECT_EQ(f.destinationFiles(), QStringList({"backup-1.zip"})) << "the copy itself is made";
    EXPECT_EQ(messages.last(), QStringLiteral("Docs: Finished with 2 error(s). [!]"));
}

TEST(BackupRun, RunFoldersLeftByAnEndedProgramAreReportedOnceAndKept) {
    RunFixture f;
    // swl.rfl lists run folders. One holds an archive and must be reported and kept; one holds
    // only an empty .work and is removed; one no longer exists and is ignored; the last lies
    // outside pte and must stay untouched.
    const QString withArchive = f.options.pte + QStringLiteral("/ABCDEFGH");
    const QString empty = f.options.pte + QStringLiteral("/IJKLMNOP");
    const QString vanished = f.options.pte + QStringLiteral("/QRSTUVWX");
    // A list edited by hand never makes the start-up remove other folders.
    const QString foreign = f.root().filePath(QStringLiteral("empty-but-not-ours"));
    ASSERT_TRUE(QDir().mkpath(foreign + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(withArchive + QStringLiteral("/.work")));
    writeBytes(withArchive + QStringLiteral("/docs.zip"), "the only copy");
    ASSERT_TRUE(QDir().mkpath(empty + QStringLiteral("/.work")));
    ASSERT_TRUE(core::writeTextLinesAtomically(f.folders.inData(QStringLiteral("swl.rfl")),
                                               {withArchive, empty, vanished, foreign}));

    // Calling this twice must still give one message.
    f.run.ReportLeftRunFolders();
    f.run.ReportLeftRunFolders();

    EXPECT_EQ(f.logMessages(),
              QStringList({QStringLiteral("An earlier run ended with the program and left the "
                                          "folder %1; its files are kept there. [!]")
                               .arg(withArchive)}));
    EXPECT_EQ(readBytes(withArchive + QStringLiteral("/docs.zip")), "the only copy");
    EXPECT_FALSE(QFileInfo::exists(empty)) << "a folder with nothing in it is removed";
    EXPECT_TRUE(QFileInfo::exists(foreign + QStringLiteral("/sub")));
}

TEST(BackupRun, RunFolderIsListedOnlyWhileTheRunUsesIt) {
    RunFixture f;
    f.addPreset(QStringLiteral("Docs"));
    f.savePreset();
    f.useFakeArchiver(0, 1);
    const QString record = f.folders.inData(QStringLiteral("swl.rfl"));
    QStringList listedWhileArchiving;
    // The record is read mid-run, while the fake archiver is still working. It must name exactly
    // one folder under pte, and the file must be gone afterwards.
    QTimer::singleShot(
        300, [&] { listedWhileArchiving = core::readTextLines(record).value_or(QStringList()); });

    f.run.RunPreset();

    ASSERT_EQ(listedWhileArchiving.size(), 1);
    EXPECT_TRUE(listedWhileArchiving.first().startsWith(f.options.pte + QLatin1Char('/')));
    EXPECT_FALSE(QFile::exists(record));
}

TEST(BackupRun, DebugFlagShowsTheParameterStringInAMessageBoxFirst) {
    RunFixture f;
    f.addPreset(QStringLiteral("Docs"));
    f.savePreset();
    f.useFakeArchiver(0);
    // The presence of debug.flg in the data folder is what triggers the prompt.
    writeBytes(f.folders.inData(QStringLiteral("debug.flg")), "");

    f.run.RunPreset();

    ASSERT_EQ(f.prompts.messages.size(), 1);
    // The parameter string starts with the add command "a" and names the backup archive.
    EXPECT_TRUE(f.prompts.messages.first().startsWith(QStringLiteral("\n a ")));
    EXPECT_TRUE(f.prompts.messages.first().contains(QStringLiteral("/backup")));
    EXPECT_EQ(f.logMessages().last(), QStringLiteral("Docs: Done."));
}

TEST(BackupRun, DirectArchivingStartsTheArchiverAndEndsAtOnce) {
    RunFixture f;
    tarcopt& preset = f.addPreset(QStringLiteral("Docs"));
    preset.dra = true;
    f.savePreset();
    f.useFakeArchiver(0, 1);

    QElapsedTimer elapsed;
    elapsed.start();
    f.run.RunPreset();

    // The fake archiver runs for longer than 1 s, so finishing in under 1 s proves the run did not
    // wait.
    EXPECT_LT(elapsed.elapsed(), 1000) << "the run does not wait for the archiver";
    EXPECT_EQ(f.logMessages().last(),
              QStringLiteral(
                  "Docs: WinRAR - Started (direct raring mode, expect no further notifications)."));
    EXPECT_FALSE(f.flags.OperationInProgress);
    EXPECT_TRUE(f.leftInTemp().isEmpty()) << "no run folder in direct archiving";
    // The archiver goes on by itself and writes straight into the destination.
    QDeadlineTimer deadline(15000);
    // The test polls for up to 15 s, until the archiver has written the full 2048 bytes straight
    // into the destination.
    while (f.madeFile(QStringLiteral("backup-1.zip")).size() < 2048 && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(f.destinationFiles(), QStringList({"backup-1.zip"}));
}

} // namespace
