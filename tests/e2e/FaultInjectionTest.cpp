// Faults injected into the real programs: killed at every state-file commit and at
// sampled points of a run, a full destination, a crashing or hanging archiver and a data
// folder that turns read-only. After each, the state files must be whole and no archive
// that was made may be gone.
#include "FaultInjection.h"
#include "ProgramRun.h"

#include "QtPrinters.h"
#include "SmallFileSystem.h"

#include "core/Options.h"
#include "core/TextFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace stowline;
using namespace stowline::e2e;
using stowline::testing::SmallFileSystem;

namespace {

const QString kNotes = QStringLiteral("sub/notes.txt");
// The preset's archives: its name, then the time of the run.
const QString kArchives = QStringLiteral("docs*.zip");

// At most this many kill points per system call: every call when there are fewer,
// evenly spread calls otherwise.
constexpr int kKillPoints = 12;

// The step is calls / kKillPoints rounded down, and at least 1. So 5 calls give the points 1 to 5;
// 30 calls step by 2 and give 1, 3, …, 29; 0 calls give no points at all, and the loop over them
// does nothing.
QList<int> killPoints(int calls) {
    QList<int> points;
    for (int point = 1; point <= calls; point += std::max(1, calls / kKillPoints))
        points << point;
    return points;
}

// A file that cannot be opened reads as an empty array. In the outcome comparisons a missing
// preset file therefore equals an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_* inside a void helper returns only from this helper when it fails. The failure is
// recorded, but the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The generator has the fixed seed 11, so every call with the same size gives the same bytes. A
// test can compare an archive member with a fresh call instead of keeping the original. Random
// bytes do not compress, so the archive stays about as large as the data.
QByteArray incompressible(qsizetype bytes) {
    QByteArray content(bytes, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(content.data()),
                                   content.size() / sizeof(quint32));
    return content;
}

// Every archive named `name` under `folder` and its subfolders.
QStringList archivesNamed(const QString& folder, const QString& name) {
    // QDir::Hidden lets names that begin with a dot match too. The filter is a wildcard such as
    // kArchives, and matches are collected from every subfolder as full paths.
    QStringList found;
    for (QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        found << it.next();
    return found;
}

// InTime is any normal exit, whatever its exit code. Killed is a crash exit, which under strace
// comes from the kill signal. TimedOut means the wait ran out.
enum class Ending { InTime, Killed, TimedOut };

// Runs `command` (a program and its arguments, mostly under strace) in the sandbox to its
// end. Under strace, a killed program ends strace with the same signal.
Ending runCommand(const ProgramSandbox& sandbox, const QStringList& command,
                  int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(tracedEnvironment(sandbox));
    process.start(command.first(), command.mid(1));
    // Only the exit status is checked, so a program that exits with an error still counts as
    // InTime.
    if (process.waitForFinished(timeoutMs))
        return process.exitStatus() == QProcess::CrashExit ? Ending::Killed : Ending::InTime;
    // On a time-out the process is killed and waited for, so the QProcess is not destroyed while
    // it still runs. A command that fails to start also lands here, because waitForFinished
    // returns false at once.
    process.kill();
    process.waitForFinished();
    return Ending::TimedOut;
}

// Counts the runs a kill point ended early; a suite whose kill points never hit the
// program tests nothing.
struct KillCount {
    int killed = 0;
    // It adds one for each Killed ending and returns false only for TimedOut.
    // ASSERT_TRUE(kills(...)) therefore stops a test only when a traced run hangs.
    bool operator()(Ending ending) {
        killed += ending == Ending::Killed ? 1 : 0;
        return ending != Ending::TimedOut;
    }
};

// Removing first and then recreating leaves the folder existing and empty, whether or not it
// existed before.
void emptyFolder(const QString& path) {
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// An archiver stand-in: a shell script in the sandbox.
QString archiverScript(const ProgramSandbox& sandbox, const QString& body) {
    // Every script is written to the same archiver.sh, so a second call replaces the first. An
    // empty path is returned when the file cannot be opened for writing.
    const QString path = sandbox.path(QStringLiteral("archiver.sh"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\n" + body.toUtf8());
    script.close();
    // Owner-only read, write and execute are enough for the program to launch the script as its
    // archiver.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The last argument of the archiver's command line that names the archive.
const QString kArchiveOfCommandLine =
    QStringLiteral("for arg; do case \"$arg\" in a|-*|@*) ;; *) archive=\"$arg\";; esac; done\n");

class KillDuringRun : public ::testing::TestWithParam<const char*> {};

// Each instance kills the program at sampled calls of one system call (the parameter) during a
// backup of the Docs preset. After each kill it checks the state files and every archive that was
// reported.
TEST_P(KillDuringRun, LeavesWholeStateFilesAndKeepsEveryArchiveMade) {
    const QString syscall = QString::fromLatin1(GetParam());
    BackupSandbox sandbox(kNotes);
    ASSERT_TRUE(sandbox.settle());
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    const QStringList command{QStringLiteral(STOWLINE_BINARY), QStringLiteral("/hide"),
                              QStringLiteral("Docs"), QStringLiteral("/exit")};
    // One whole run first, so that the histories and swl.las exist and get rewritten.
    ASSERT_EQ(runCommand(sandbox, command), Ending::InTime);
    ASSERT_EQ(archivesNamed(sandbox.destination(), kArchives).size(), 1);

    // The calls are counted in a separate, unkilled traced run of the same command. The kill
    // points range from 1 up to that count.
    const int calls = callsOfBusiestProcess(sandbox, syscall, command);
    ASSERT_GT(calls, 0) << "strace saw no " << syscall.toStdString();
    KillCount kills;
    for (const int point : killPoints(calls)) {
        SCOPED_TRACE(QStringLiteral("killed at %1 call %2 of %3")
                         .arg(syscall)
                         .arg(point)
                         .arg(calls)
                         .toStdString());
        // The destination and the run folder are emptied first. Any archive found afterwards then
        // comes from this kill point alone.
        emptyFolder(sandbox.destination());
        emptyFolder(sandbox.path(QStringLiteral("tmp")));
        // The content differs for each point (point 7 writes "run 7\n"). A matching archive member
        // proves that the archive was made by this run and not by an earlier one.
        const QByteArray content = QStringLiteral("run %1\n").arg(point).toUtf8();
        writeAll(sandbox.source() + QLatin1Char('/') + kNotes, content);
        // The log length is taken before the run, so runLines below holds only this run's
        // messages.
        const qsizetype linesBefore = sandbox.logLines().size();

        ASSERT_TRUE(kills(runCommand(sandbox, killedAtCall(syscall, point) + command)));

        EXPECT_EQ(damagedStateFiles(sandbox.dataFolder()), QStringList());
        // What lies in the destination under an archive's name is a whole archive.
        for (const QString& archive :
             QDir(sandbox.destination()).entryList({kArchives}, QDir::Files))
            EXPECT_TRUE(archiveListing(sandbox.destination() + QLatin1Char('/') + archive))
                << archive.toStdString();
        // An archive the log reported as made is in the destination or kept in the run
        // folder.
        const QStringList runLines = sandbox.logMessages().mid(linesBefore);
        // An archive is required to survive only once the log says the archiver finished. A kill
        // before that line leaves nothing that must be kept.
        if (runLines.filter(QStringLiteral("Docs: WinRAR - Done (")).isEmpty())
            continue;
        // The archive may sit in the destination or in the run folder ("tmp"). kept turns true as
        // soon as one archive in either place holds this point's content.
        bool kept = false;
        for (const QString& archive :
             archivesNamed(sandbox.destination(), kArchives) +
                 archivesNamed(sandbox.path(QStringLiteral("tmp")), kArchives))
            kept = kept || archiveMember(archive, kNotes) == content;
        EXPECT_TRUE(kept) << runLines.join('\n').toStdString();
        // The next start finds everything readable and leaves it so.
        ASSERT_TRUE(sandbox.settle());
        EXPECT_EQ(damagedStateFiles(sandbox.dataFolder()), QStringList());
    }
    // At least one kill point has to end a run early; otherwise strace never matched the call and
    // the suite checked nothing.
    EXPECT_GT(kills.killed, 0);
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, KillDuringRun,
                         ::testing::Values("rename", "linkat", "unlink", "fdatasync", "write"));

// The copy is made to cross file systems by mounting a 16 MiB file system over the destination.
// This needs root, so without it the test is skipped.
TEST(FaultInjection, KilledWhileCopyingToAnotherFileSystemLeavesNoTornArchive) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    BackupSandbox sandbox(kNotes);
    SmallFileSystem destination(sandbox.destination(), 16 * 1024 * 1024);
    ASSERT_TRUE(destination.mounted());
    // Two MiB of incompressible data give the archive, and so the copy, real content to move.
    writeAll(sandbox.source() + QStringLiteral("/sub/big.bin"), incompressible(2 * 1024 * 1024));
    ASSERT_TRUE(sandbox.settle());
    // Without a time in its name the archive's partial copy has a name known beforehand.
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(), {QStringLiteral("dtf=")});
    // The partial copy's path is passed as onPath. Only calls on that file count, so each kill
    // hits the cross-file-system copy and not some other write.
    const QString partialCopy = sandbox.destination() + QStringLiteral("/.docs.zip.part");
    const QStringList command{QStringLiteral(STOWLINE_BINARY), QStringLiteral("/hide"),
                              QStringLiteral("Docs"), QStringLiteral("/exit")};
    KillCount kills;
    // The copy across file systems: the kernel copy, its flush and its naming.
    for (const QString& syscall :
         {QStringLiteral("sendfile"), QStringLiteral("fsync"), QStringLiteral("renameat2")}) {
        SCOPED_TRACE(syscall.toStdString());
        // Each system call is killed at its first call on the partial copy. The destination is not
        // emptied between the three rounds.
        ASSERT_TRUE(kills(runCommand(sandbox, killedAtCall(syscall, 1, partialCopy) + command)));
        for (const QString& archive :
             QDir(sandbox.destination()).entryList({kArchives}, QDir::Files))
            EXPECT_TRUE(archiveListing(sandbox.destination() + QLatin1Char('/') + archive))
                << archive.toStdString();
        // The archive is kept in the run folder, and the next run delivers anew.
        EXPECT_EQ(archivesNamed(sandbox.path(QStringLiteral("tmp")), kArchives).size(), 1);
        // The run folder is cleared after each round, so the next round's count of kept archives
        // starts from zero again.
        emptyFolder(sandbox.path(QStringLiteral("tmp")));
    }
    // All three kills must hit, which requires each of the three calls to happen on the partial
    // copy.
    EXPECT_EQ(kills.killed, 3);
    // A final unkilled run must deliver. Its big.bin is compared with a fresh incompressible() of
    // the same size, which gives the same bytes because of the fixed seed.
    ASSERT_EQ(runCommand(sandbox, command), Ending::InTime);
    const QStringList delivered = archivesNamed(sandbox.destination(), kArchives);
    ASSERT_FALSE(delivered.isEmpty());
    EXPECT_EQ(archiveMember(delivered.last(), QStringLiteral("big.bin")),
              incompressible(2 * 1024 * 1024));
}

class KillDuringLogShortening : public ::testing::TestWithParam<const char*> {};

// The log is seeded with 3000 lines, and the test expects a start with lsz = 100 to shorten it. A
// kill at any sampled call must leave either the old log or the shortened one.
TEST_P(KillDuringLogShortening, LeavesTheOldOrTheShortenedLog) {
    const QString syscall = QString::fromLatin1(GetParam());
    BackupSandbox sandbox;
    ASSERT_TRUE(sandbox.settle());
    sandbox.changeOptions([](core::topt& options) { options.lsz = 100; });
    QStringList longLog;
    // Each line carries its index, so the first and last lines differ. A log cut from the front
    // keeps the last line but loses the first.
    for (int line = 0; line < 3000; ++line)
        longLog << QStringLiteral("[2026.01.01 10:00:00] Line %1 of an old log.").arg(line);
    const QString log = sandbox.dataFolder() + QStringLiteral("/swl.log");
    const QStringList command{QStringLiteral(STOWLINE_BINARY), QStringLiteral("/hide"),
                              QStringLiteral("/exit")};
    // The long log is written before counting, so the counted run shortens the same log that the
    // killed runs will meet.
    ASSERT_TRUE(core::writeTextLinesAtomically(log, longLog));
    const int calls = callsOfBusiestProcess(sandbox, syscall, command);
    ASSERT_GT(calls, 0) << "strace saw no " << syscall.toStdString();
    KillCount kills;
    for (const int point : killPoints(calls)) {
        SCOPED_TRACE(QStringLiteral("killed at %1 call %2").arg(syscall).arg(point).toStdString());
        // The log is rewritten before each point, because the previous killed run may already have
        // shortened it.
        ASSERT_TRUE(core::writeTextLinesAtomically(log, longLog));
        ASSERT_TRUE(kills(runCommand(sandbox, killedAtCall(syscall, point) + command)));
        EXPECT_EQ(damagedStateFiles(sandbox.dataFolder()), QStringList());
        // A torn or empty log turns into an empty list here and fails the ASSERT below.
        const QStringList lines = wholeLines(log).value_or(QStringList());
        // Either the old log (and what was added to it) or the last lines of it.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first() == longLog.first() || lines.contains(longLog.last()))
            << lines.first().toStdString();
    }
    EXPECT_GT(kills.killed, 0);
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, KillDuringLogShortening,
                         ::testing::Values("rename", "write", "fdatasync"));

// The preset tool is run with the data folder, the preset name and three key=value changes, and is
// killed at sampled calls of four system calls.
TEST(FaultInjection, PresetWritesKilledAtEveryCommitLeaveTheOldOrTheNewFiles) {
    BackupSandbox sandbox;
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    const QString presets = sandbox.dataFolder() + QStringLiteral("/presets/");
    const QStringList files{QStringLiteral("Docs.pst"), QStringLiteral("Docs.inc"),
                            QStringLiteral("Docs.exc")};
    // These are the preset files' contents before any change. They are restored before every kill
    // point, so each point starts from the same files.
    QList<QByteArray> before;
    for (const QString& file : files)
        before << readAll(presets + file);
    const QStringList command{QStringLiteral(SWLPRESET_BINARY), sandbox.dataFolder(),
                              QStringLiteral("Docs"),           QStringLiteral("nam=changed"),
                              QStringLiteral("inc=/srv/other"), QStringLiteral("exc=*.tmp")};
    QList<QList<QByteArray>> outcomes;
    KillCount kills;
    for (const QString& syscall : {QStringLiteral("rename"), QStringLiteral("write"),
                                   QStringLiteral("fdatasync"), QStringLiteral("linkat")}) {
        for (const int point : killPoints(callsOfBusiestProcess(sandbox, syscall, command))) {
            for (qsizetype index = 0; index < files.size(); ++index)
                writeAll(presets + files.at(index), before.at(index));
            ASSERT_TRUE(kills(runCommand(sandbox, killedAtCall(syscall, point) + command)));
            QList<QByteArray> outcome;
            for (const QString& file : files)
                outcome << readAll(presets + file);
            // Outcomes are only collected inside the loop. The new contents are known only after
            // the whole run below, so the comparison waits until then.
            outcomes << outcome;
        }
    }
    ASSERT_GT(kills.killed, 0);
    // This unkilled run leaves the new files; they are read back as after in the loop below.
    ASSERT_EQ(runCommand(sandbox, command), Ending::InTime);
    for (const QList<QByteArray>& outcome : std::as_const(outcomes)) {
        for (qsizetype index = 0; index < files.size(); ++index) {
            const QByteArray after = readAll(presets + files.at(index));
            // Each file is judged on its own. An outcome with the old Docs.pst and the new
            // Docs.inc passes, because each file separately is old or new.
            EXPECT_TRUE(outcome.at(index) == before.at(index) || outcome.at(index) == after)
                << files.at(index).toStdString() << ": " << outcome.at(index).toStdString();
        }
    }
}

TEST(FaultInjection, AFullDestinationFailsTheCopyAndKeepsTheArchive) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    // The 256 KiB source is incompressible and the destination file system holds only 64 KiB, so
    // the archive cannot fit and the copy must fail.
    BackupSandbox sandbox(QStringLiteral("big.bin"), incompressible(256 * 1024));
    SmallFileSystem destination(sandbox.destination(), 64 * 1024);
    ASSERT_TRUE(destination.mounted());
    ASSERT_TRUE(sandbox.settle());
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    QProcess program;
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}));

    const QStringList messages = sandbox.logMessages();
    // Exactly one COPY error line must appear. The \d+ stands for the run's time in the archive
    // name.
    EXPECT_EQ(
        messages
            .filter(QRegularExpression(QStringLiteral(
                R"(^Docs: COPY - Cannot write docs-\d+\.zip to the specified location\. \[!\]$)")))
            .size(),
        1)
        << messages.join('\n').toStdString();
    // No partial archive is left in the destination...
    EXPECT_EQ(QDir(sandbox.destination()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // ...and the archive stays in the run folder, whole, where the log says.
    const QStringList kept = archivesNamed(sandbox.path(QStringLiteral("tmp")), kArchives);
    // The run folder must keep exactly one archive, and its big.bin must be byte-equal to the
    // source data.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(archiveMember(kept.first(), QStringLiteral("big.bin")), incompressible(256 * 1024));
    EXPECT_EQ(messages.filter(QStringLiteral("The undelivered archive is kept in ")).size(), 1);
    EXPECT_EQ(damagedStateFiles(sandbox.dataFolder()), QStringList());
}

TEST(FaultInjection, ACrashingArchiverIsReportedAndItsPartialArchiveRemoved) {
    BackupSandbox sandbox;
    ASSERT_TRUE(sandbox.settle());
    // The script takes the archive path from its command line, writes 4096 random bytes to
    // "$archive.zip" and then sends SIGSEGV to itself. This leaves a partial archive behind for
    // the program to deal with.
    const QString archiver =
        archiverScript(sandbox, kArchiveOfCommandLine +
                                    QStringLiteral("head -c 4096 /dev/urandom > \"$archive.zip\"\n"
                                                   "kill -SEGV $$\n"));
    sandbox.changeOptions([&](core::topt& options) { options.pwi = archiver; });
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    QProcess program;
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}));

    const QStringList messages = sandbox.logMessages();
    // Exactly one WinRAR error line is expected and no Done line. Neither the destination nor the
    // run folder may keep the partial archive.
    EXPECT_EQ(messages.filter(QStringLiteral("Docs: WinRAR - Error ")).size(), 1)
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("Docs: WinRAR - Done")).isEmpty());
    EXPECT_EQ(QDir(sandbox.destination()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(archivesNamed(sandbox.path(QStringLiteral("tmp")), kArchives), QStringList());
    EXPECT_EQ(damagedStateFiles(sandbox.dataFolder()), QStringList());
}

TEST(FaultInjection, AnArchiverHangingPastTheTimeOutIsEndedAndReported) {
    BackupSandbox sandbox;
    ASSERT_TRUE(sandbox.settle());
    // The script writes its own process ID here. After the run the test can check whether that
    // process still exists.
    const QString pidFile = sandbox.path(QStringLiteral("archiver.pid"));
    // Deaf to SIGTERM: the run has to end it harder.
    const QString archiver =
        archiverScript(sandbox, kArchiveOfCommandLine +
                                    QStringLiteral("echo $$ > '%1'\n"
                                                   "trap '' TERM\n"
                                                   "head -c 4096 /dev/urandom > \"$archive.zip\"\n"
                                                   "while :; do sleep 1; done\n")
                                        .arg(pidFile));
    // twr is set to 1 together with an archiver that never ends. The run must log the time-out and
    // abort line, so the wait below is 120 s.
    sandbox.changeOptions([&](core::topt& options) {
        options.pwi = archiver;
        options.twr = 1;
    });
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    QProcess program;
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}, 120000));

    const QStringList messages = sandbox.logMessages();
    EXPECT_TRUE(messages.contains(QStringLiteral("Docs: Operation timeout, aborting. [!]")))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("Aborted. [!]")))
        << messages.join('\n').toStdString();
    // A missing or unreadable pid file gives an empty string, which converts to 0 and fails the
    // ASSERT that follows.
    const qint64 archiverPid = core::readFirstLine(pidFile).value_or(QString()).toLongLong();
    ASSERT_GT(archiverPid, 0);
    // On Linux, /proc/<pid> exists only while that process ID is in use, so its absence means the
    // archiver was ended.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(archiverPid)))
        << "the archiver still runs";
    EXPECT_EQ(archivesNamed(sandbox.path(QStringLiteral("tmp")), kArchives), QStringList());
    EXPECT_EQ(QDir(sandbox.destination()).entryList(QDir::Files), QStringList());
}

// The data folder gets its own small file system, which can be remounted read-only while the
// program runs. This needs root.
TEST(FaultInjection, ADataFolderTurningReadOnlyMidRunIsReportedOnceAndLosesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    BackupSandbox sandbox(kNotes, "keep me\n");
    SmallFileSystem data(sandbox.dataFolder(), 16 * 1024 * 1024);
    ASSERT_TRUE(data.mounted());
    ASSERT_TRUE(sandbox.settle());
    // The archiver waits until the data folder has turned read-only, then does its work.
    const QString go = sandbox.path(QStringLiteral("go"));
    // The script polls for the file go every 0.1 s and then exec's the bundled archiver with the
    // same arguments. Nothing is archived until the test allows it.
    const QString archiver = archiverScript(
        sandbox, QStringLiteral("while [ ! -e '%1' ]; do sleep 0.1; done\nexec '%2' \"$@\"\n")
                     .arg(go, QStringLiteral(STOWARC_BINARY)));
    sandbox.changeOptions([&](core::topt& options) { options.pwi = archiver; });
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    QProcess program;
    // The program is started rather than run to its end, because the test must act in the middle
    // of the run.
    sandbox.start(program, {"/hide", "Docs", "/exit"});
    // The Started line is still written to the log before the remount. After this line the data
    // folder turns read-only, and only then is the archiver released.
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: WinRAR - Started.")));
    ASSERT_TRUE(data.remountReadOnly());
    // Writing an empty file creates go, which ends the script's wait loop.
    writeAll(go, {});
    ASSERT_TRUE(program.waitForFinished(60000));

    // The archive reached its destination, whole.
    const QStringList delivered = archivesNamed(sandbox.destination(), kArchives);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(archiveMember(delivered.first(), kNotes), "keep me\n");
    // The log that could no longer be written is reported once, on the terminal.
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // The phrase must appear exactly once on standard error, however many log writes fail after
    // the remount.
    EXPECT_EQ(errors.count(QStringLiteral("the event log")), 1) << errors.toStdString();
    EXPECT_EQ(damagedStateFiles(sandbox.dataFolder()), QStringList());
}

} // namespace
