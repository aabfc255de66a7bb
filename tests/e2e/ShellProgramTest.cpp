/*
 * Runs the real program hidden as a resident instance and checks its file-manager integration. The
 * checks cover verbs written on start and removed on SIGTERM, /SWL-KEEPER calls from separate
 * processes, and tasks in swl.snt that watch a folder. Keeper calls hand items to the running
 * instance, which archives them into SWL-BIN/keeper.rar in the data folder; bsdtar lists that
 * archive. Each test settles the sandbox first, so every line the program logs on start appears
 * once more in the log; that is why counts of 2 are awaited. run, waitFor and stop are the shared
 * helpers for outside tools, polling and shutdown.
 */
#include "ProgramRun.h"
#include "QtPrinters.h"

#include "core/Options.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace stowline::e2e;

namespace {

// Merged channels make the returned text hold standard error too. The exit code is written only
// when `code` is given. The wait is at most 30 s.
QString run(const QString& program, const QStringList& arguments, int* code = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (code)
        *code = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// Polls every 50 ms and returns false once the deadline passes with `done` still false. The
// default is 30 s.
bool waitFor(const std::function<bool()>& done, int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// SIGTERM, not SIGKILL, so the program shuts down by its own path. The tests then check the "SWL
// halts." line and that the verbs are gone.
void stop(QProcess& program) {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    program.waitForFinished(15000);
}

TEST(ShellProgram, TenKeeperCallsEndInOneArchiveAndTheVerbsLiveWithTheProgram) {
    BackupSandbox sandbox;
    ASSERT_TRUE(sandbox.settle());
    const QString home = sandbox.path(QStringLiteral("home"));
    const QString nautilus = home + QStringLiteral("/.local/share/nautilus/scripts/SWL-KEEPER");
    const QString dolphin =
        home + QStringLiteral("/.local/share/kio/servicemenus/stowline-swl-bin.desktop");
    const QString thunar = home + QStringLiteral("/.config/Thunar/uca.xml");

    // A second start after settle. It stays running while the keeper calls are made.
    QProcess first;
    sandbox.start(first, {"/hide"});
    // The settling start logged the same lines once already.
    const auto logged = [&sandbox](const char* line) {
        return sandbox.logMessages().count(QString::fromLatin1(line));
    };
    // Two, because the settling start already logged this line once.
    ASSERT_TRUE(waitFor([&] { return logged("SWL is ready now.") == 2; }));
    for (const QString& verb : {nautilus, dolphin, thunar})
        EXPECT_TRUE(QFile::exists(verb)) << qPrintable(verb);
    int code = -1;
    // desktop-file-validate must accept the service menu with exit code 0. Its output is printed
    // on failure.
    const QString validation = run(QStringLiteral("desktop-file-validate"), {dolphin}, &code);
    EXPECT_EQ(code, 0) << qPrintable(validation);

    QDir().mkpath(sandbox.path(QStringLiteral("items")));
    QStringList items;
    // Ten files whose names hold a space.
    for (int i = 0; i < 10; ++i) {
        items << sandbox.path(QStringLiteral("items/file %1.txt").arg(i));
        QFile file(items.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("item");
    }
    // All ten senders start before any is awaited, so their calls reach the instance close
    // together. QProcess cannot be copied or moved, hence unique_ptr.
    std::vector<std::unique_ptr<QProcess>> senders;
    for (const QString& item : items) {
        senders.push_back(std::make_unique<QProcess>());
        sandbox.start(*senders.back(), {"/SWL-KEEPER", item});
    }
    for (const auto& sender : senders) {
        ASSERT_TRUE(sender->waitForFinished(15000));
        EXPECT_EQ(sender->exitCode(), 0);
    }

    // One archiver call: "Done." (obn is on by default) comes once, on standard error
    // as nobody is at the desk.
    QString messages;
    // Standard error arrives in pieces and is collected until "Done." shows up.
    ASSERT_TRUE(waitFor([&] {
        first.waitForReadyRead(100);
        messages += QString::fromUtf8(first.readAllStandardError());
        return messages.contains(QStringLiteral("Done."));
    }));
    // Three more seconds, so a second "Done." from a second archiver call would be counted.
    QThread::msleep(3000);
    messages += QString::fromUtf8(first.readAllStandardError());
    EXPECT_EQ(messages.count(QStringLiteral("Done.")), 1) << qPrintable(messages);
    EXPECT_FALSE(QFile::exists(sandbox.dataFolder() + QStringLiteral("/swlbin-k.txt")));
    const QString listing =
        run(QStringLiteral("bsdtar"),
            {QStringLiteral("-tf"), sandbox.dataFolder() + QStringLiteral("/SWL-BIN/keeper.rar")});
    for (const QString& item : items)
        EXPECT_TRUE(listing.contains(item.mid(1))) << qPrintable(listing);

    stop(first);
    // Two, counting the settling start's own halt line.
    ASSERT_TRUE(waitFor([&] { return logged("SWL halts.") == 2; }));
    EXPECT_FALSE(QFile::exists(nautilus));
    EXPECT_FALSE(QFile::exists(dolphin));
    QFile actions(thunar);
    // The Thunar file may remain or be unreadable. It must just not mention stowline any more.
    EXPECT_FALSE(actions.open(QIODevice::ReadOnly) && actions.readAll().contains("stowline"));
}

TEST(ShellProgram, KeeperCallWithoutARunningProgramSaysSoAndFails) {
    BackupSandbox sandbox;
    ASSERT_TRUE(sandbox.settle());
    // Compared below: a failed call must add nothing to the log.
    const QStringList before = sandbox.logLines();
    QProcess sender;
    ASSERT_TRUE(sandbox.runToEnd(sender, {"/SWL-KEEPER", sandbox.source()}, 15000));
    // Exit code 1, with standard error saying "not running" and naming the item given.
    EXPECT_EQ(sender.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(sender.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("not running"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(sandbox.source())) << qPrintable(said);
    EXPECT_EQ(sandbox.logLines(), before);
    EXPECT_FALSE(QFile::exists(sandbox.dataFolder() + QStringLiteral("/SWL-BIN/keeper.rar")));
}

// Keeper calls as a user makes them, from a shell in ~/Downloads and on odd names: the
// archive gets exactly the items named, never a file of the same name elsewhere, nothing
// a line break or a wildcard in a name would add, and a link as the link.
TEST(ShellProgram, KeeperArchivesExactlyTheItemsNamed) {
    BackupSandbox sandbox;
    ASSERT_TRUE(sandbox.settle());
    const QString home = sandbox.path(QStringLiteral("home"));
    // A notes.txt both in home and in Downloads, and a file literally named "*", alongside other
    // files in docs that must not be picked up.
    for (const char* file : {"notes.txt", "readme", "Downloads/notes.txt", "docs/*", "docs/a.txt",
                             "docs/sub/b.txt", "target/t.txt"}) {
        const QString path = home + u'/' + QLatin1String(file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile created(path);
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
        created.write(file);
    }
    // "link" is a symbolic link to the target folder. It must be archived as the link, not as what
    // it points to.
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/target"), home + QStringLiteral("/link")));

    // Started from the desktop, the program works in the home folder.
    QProcess first;
    // The program runs in home while the first call comes from Downloads. A relative name must
    // resolve against the sender's folder, giving Downloads/notes.txt.
    first.setWorkingDirectory(home);
    sandbox.start(first, {"/hide"});
    ASSERT_TRUE(waitFor(
        [&] { return sandbox.logMessages().count(QStringLiteral("SWL is ready now.")) == 2; }));
    struct Call {
        QString workingFolder;
        QString item;
        int exitCode;
    };
    // From first to last: relative from Downloads, name holding a line break and '*' (refused,
    // exit 1), a file named "*" (only it, not a.txt or sub), and the link given relative to home.
    const Call calls[] = {
        {home + QStringLiteral("/Downloads"), QStringLiteral("notes.txt"), 0},
        {home, home + QStringLiteral("/readme\n*"), 1},
        {home, home + QStringLiteral("/docs/*"), 0},
        {home, QStringLiteral("link"), 0},
    };
    for (const Call& call : calls) {
        QProcess sender;
        sender.setWorkingDirectory(call.workingFolder);
        ASSERT_TRUE(sandbox.runToEnd(sender, {"/SWL-KEEPER", call.item}, 15000));
        const QString said = QString::fromLocal8Bit(sender.readAllStandardError());
        EXPECT_EQ(sender.exitCode(), call.exitCode) << qPrintable(call.item + u' ' + said);
        if (call.exitCode != 0) {
            EXPECT_TRUE(said.contains(QStringLiteral("control character"))) << qPrintable(said);
        }
    }
    const QString keeper = sandbox.dataFolder() + QStringLiteral("/SWL-BIN/keeper.rar");
    // Archive entries are expected without the leading '/', so the home path is stored from its
    // second character.
    const QString stored = home.mid(1);
    const QStringList expected{stored + QStringLiteral("/Downloads/notes.txt"),
                               stored + QStringLiteral("/docs/*"),
                               stored + QStringLiteral("/link")};
    QStringList listing;
    // The calls may be collected into one archiver call or into several.
    waitFor([&] {
        first.waitForReadyRead(100);
        first.readAllStandardError();
        listing = run(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), keeper})
                      .split(u'\n', Qt::SkipEmptyParts);
        listing.sort();
        return listing.size() >= expected.size();
    });
    // Half a second more, then a fresh listing, so an entry added late would show in the
    // comparison.
    QThread::msleep(500);
    listing = run(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), keeper})
                  .split(u'\n', Qt::SkipEmptyParts);
    listing.sort();
    EXPECT_EQ(listing, expected);
    EXPECT_TRUE(run(QStringLiteral("bsdtar"), {QStringLiteral("-tvf"), keeper})
                    .contains(QStringLiteral("link -> ") + home + QStringLiteral("/target")));
    // No item may have been refused by the instance's own log.
    EXPECT_EQ(sandbox.logMessages().filter(QStringLiteral("Item refused")), QStringList());
    stop(first);
}

TEST(ShellProgram, WatchedFolderChangeRunsThePresetOnceAndStaysQuietAfterARestart) {
    BackupSandbox sandbox;
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    ASSERT_TRUE(sandbox.settle());
    QFile tasks(sandbox.dataFolder() + QStringLiteral("/swl.snt"));
    ASSERT_TRUE(tasks.open(QIODevice::WriteOnly));
    // One enabled task, Watch, that runs preset Docs for changes in the source, subfolders
    // included. Lines end in CRLF.
    tasks.write(QStringLiteral("[TASK1]\r\nENABLED=1\r\nNAME=Watch\r\nPRESET=Docs\r\nFOLDER=%1\r\n"
                               "SUBFOLDERS=1\r\nEXECDELAY=1\r\n")
                    .arg(sandbox.source())
                    .toUtf8());
    tasks.close();
    // Counts log lines that start with `start`, taken literally.
    const auto count = [&sandbox](const QString& start) {
        return sandbox.logMessages()
            .filter(QRegularExpression(u'^' + QRegularExpression::escape(start)))
            .size();
    };
    // A failed ASSERT here returns from this lambda only.
    const auto change = [&sandbox] {
        QFile file(sandbox.source() + QStringLiteral("/sub/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed\n");
    };

    // Counts are taken over the whole log. A count still at 1 after the restart means the change
    // made after the restart scheduled nothing within 3 s.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start == 1 ? "first start" : "after a restart");
        QProcess program;
        sandbox.start(program, {"/hide"});
        ASSERT_TRUE(waitFor([&] {
            // The settling start logged one ready line, so start N is ready when there are N + 1.
            return sandbox.logMessages().count(QStringLiteral("SWL is ready now.")) == start + 1;
        }));
        change();
        if (start == 1) {
            ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done.")));
        } else {
            QThread::msleep(3000);
        }
        EXPECT_EQ(count(QStringLiteral("SHELL NOTIFIER: task \"Watch\" schedules \"Docs\" to ")),
                  1);
        EXPECT_EQ(count(QStringLiteral("SCHEDULER - Added: Docs @ ")), 1);
        stop(program);
    }
}

TEST(ShellProgram, AWatcherIsNeverTriggeredByItsOwnPresetsRun) {
    // With no quiet period, a run that writes where the watcher looks would start the
    // next run, and that one the next, without end.
    const struct {
        // `destinationIsTheWatchedFolder` picks whether the archive is written into the watched
        // folder itself or into its backups subfolder.
        const char* name;
        bool destinationIsTheWatchedFolder;
    } cases[] = {
        // Destination and temporary folder (with the run folder) inside the watched tree.
        {"destination and temporary folder inside", false},
        // No folder to pass over: only the time of the run tells its writes apart.
        {"destination is the watched folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackupSandbox sandbox;
        const QString watched = sandbox.source();
        const QString destination =
            c.destinationIsTheWatchedFolder ? watched : watched + QStringLiteral("/backups");
        // The archive holds sub/ only: never its own output.
        sandbox.addPreset(QStringLiteral("Docs"), sandbox.source() + QStringLiteral("/sub"),
                          {QStringLiteral("dir=") + destination});
        ASSERT_TRUE(sandbox.settle());
        // The temporary folder is also placed inside the watched tree, so the run's own work files
        // land where the watcher looks.
        sandbox.changeOptions([&](stowline::core::topt& options) {
            options.pte = watched + QStringLiteral("/temp");
        });
        QFile tasks(sandbox.dataFolder() + QStringLiteral("/swl.snt"));
        ASSERT_TRUE(tasks.open(QIODevice::WriteOnly));
        // Same task as in the test above, except both delay values are 0.
        tasks.write(QStringLiteral("[TASK1]\r\nENABLED=1\r\nNAME=Watch\r\nPRESET=Docs\r\n"
                                   "FOLDER=%1\r\nSUBFOLDERS=1\r\nEXECDELAY=0\r\n"
                                   "INACTIVEDELAY=0\r\n")
                        .arg(watched)
                        .toUtf8());
        tasks.close();

        QProcess program;
        sandbox.start(program, {"/hide"});
        ASSERT_TRUE(waitFor(
            [&] { return sandbox.logMessages().count(QStringLiteral("SWL is ready now.")) == 2; }));
        QFile file(sandbox.source() + QStringLiteral("/sub/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed\n");
        file.close();
        ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done.")));
        // Time for several more runs, had the first one triggered the next.
        QThread::msleep(5000);
        stop(program);

        const QStringList messages = sandbox.logMessages();
        // One notifier line and one "Docs: Done." mean the run's own writes scheduled no further
        // run.
        EXPECT_EQ(messages.filter(QStringLiteral("SHELL NOTIFIER: task \"Watch\"")).size(), 1)
            << messages.join('\n').toStdString();
        EXPECT_EQ(messages.count(QStringLiteral("Docs: Done.")), 1);
    }
}

} // namespace
