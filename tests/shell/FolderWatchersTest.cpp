/*
 * Tests FolderWatchers, which watches folders on behalf of watcher tasks and, on a change of a
 * kind a task turns on, schedules that task's preset and then keeps quiet for an inactive delay.
 * WatchedTree gives each test its own temporary data folder with the preset Docs, a small tree to
 * watch, and a ManualClock starting at noon. startWatching turns on the first task unless its
 * saved copy already is, saves it, and applies the tasks. The tests make real file-system changes,
 * let events run, and read the outcome from the log's notifier lines and the schedule's entries.
 */
#include "shell/FolderWatchers.h"
#include "SchedulerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace stowline;
using namespace stowline::scheduler::testing;
using shell::FolderWatchers;

namespace {

void writeFile(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    // Appends, so each call changes the file's size and contents even when it already exists.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << qPrintable(path);
    file.write(bytes);
}

// A program's state on a temporary data folder with the preset Docs, and a tree to watch.
class WatchedTree {
public:
    WatchedTree() {
        // The tree starts with a file at its top and one in a subfolder, so both levels can be
        // changed.
        QDir().mkpath(tree() + QStringLiteral("/sub"));
        writeFile(tree() + QStringLiteral("/a.txt"));
        writeFile(tree() + QStringLiteral("/sub/b.txt"));
    }

    QString tree() const { return root_.filePath(QStringLiteral("tree")); }

    // Slot 1 watches the tree for the kinds `edit` turns on, unless swl.snt already
    // has it enabled (a restart).
    std::unique_ptr<FolderWatchers>
    startWatching(const std::function<void(shell::tsnopt&)>& edit = {}) {
        auto watchers = std::make_unique<FolderWatchers>(
            shell::WatcherServices{state_.folders, state_.log, state_.messages, state_.clock,
                                   state_.schedule, ownFolders_});
        // Loads the saved tasks; on a restart the first one is already enabled, and the edits
        // below are skipped.
        watchers->LoadWatcherTasks();
        shell::WatcherTaskArray tasks = watchers->tasks();
        // tasks[0] is the task the tests check as isWatching(1).
        shell::tsnopt& task = tasks[0];
        if (!task.enabled) {
            task.enabled = true;
            task.name = QStringLiteral("Docs watch");
            task.preset = QStringLiteral("Docs");
            task.folder = tree();
            task.subfolders = true;
            // All change kinds start off, so only those `edit` turns on can trigger.
            task.cfn = task.cdn = task.csz = task.clw = task.cat = false;
            if (edit)
                edit(task);
            watchers->setTasks(tasks);
            // Saved before applying, so a later FolderWatchers made on the same folder finds the
            // task as enabled.
            watchers->SaveWatcherTasks();
        }
        watchers->ApplyWatcherTasks();
        return watchers;
    }

    QStringList notifierLines() {
        return state_.logMessages().filter(QStringLiteral("SHELL NOTIFIER"));
    }
    QStringList addedLines() { return state_.logMessages().filter(QStringLiteral("Added")); }
    // Lets the watcher read what the kernel reported.
    static void settle(int milliseconds = 300) {
        // Waits while events run so the watcher can read what the kernel reported.
        processEventsUntil([] { return false; }, milliseconds);
    }

    QTemporaryDir root_;
    std::function<QStringList(const QString& preset)> ownFolders_;
    // Declared after root_ because it is built from root_.path(); the ManualClock stays at noon
    // until a test moves it.
    InstanceState state_{root_.path(), {QStringLiteral("Docs")}, at(18, 12)};
};

// Each test gets a fresh WatchedTree through the fixture.
class FolderWatchersTest : public ::testing::Test, public WatchedTree {};

} // namespace

TEST_F(FolderWatchersTest, EachKindOfChangeSchedulesThePresetOnce) {
    struct Case {
        const char* name;
        std::function<void(shell::tsnopt&)> kind;
        std::function<void(const QString& tree)> change;
    };
    const Case cases[] = {
        {"file written", [](shell::tsnopt& t) { t.csz = true; },
         [](const QString& tree) { writeFile(tree + QStringLiteral("/sub/b.txt"), "more"); }},
        {"folder created", [](shell::tsnopt& t) { t.cdn = true; },
         [](const QString& tree) { QDir().mkdir(tree + QStringLiteral("/sub/new")); }},
        {"file renamed", [](shell::tsnopt& t) { t.cfn = true; },
         [](const QString& tree) {
             QFile::rename(tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/c.txt"));
         }},
        {"attribute changed", [](shell::tsnopt& t) { t.cat = true; },
         [](const QString& tree) {
             ::chmod(QFile::encodeName(tree + QStringLiteral("/sub/b.txt")).constData(), 0600);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own tree and state, so one case's quiet period cannot silence the
        // next.
        WatchedTree watched;
        auto watchers = watched.startWatching(c.kind);
        c.change(watched.tree());
        ASSERT_TRUE(processEventsUntil([&] { return !watched.notifierLines().isEmpty(); }));
        // The run is scheduled ten seconds after the clock's noon.
        EXPECT_EQ(watched.notifierLines(),
                  QStringList{QStringLiteral("SHELL NOTIFIER: task \"Docs watch\" schedules "
                                             "\"Docs\" to 2016.03.18 12:00:10 .")});
        // Quiet for the inactive delay: later changes are not reported.
        c.change(watched.tree());
        writeFile(watched.tree() + QStringLiteral("/sub/b.txt"), "again");
        settle();
        EXPECT_EQ(watched.notifierLines().size(), 1);
        // One "Added" line and one Docs entry: the schedule got the preset exactly once.
        EXPECT_EQ(watched.addedLines().size(), 1);
        EXPECT_EQ(watched.state_.presnames(), QStringList{QStringLiteral("Docs")});
    }
}

TEST_F(FolderWatchersTest, ChangesOfOtherKindsStaySilent) {
    auto watchers = startWatching([](shell::tsnopt& t) { t.cdn = true; });
    // Only folder creation is on, so changing a file and creating a new file must both stay
    // silent.
    writeFile(tree() + QStringLiteral("/sub/b.txt"), "more");
    writeFile(tree() + QStringLiteral("/sub/new.txt"));
    settle();
    EXPECT_TRUE(notifierLines().isEmpty());
}

TEST_F(FolderWatchersTest, QuietPeriodOutlastsARestartAndEndsOnTime) {
    auto watchers = startWatching([](shell::tsnopt& t) { t.csz = true; });
    writeFile(tree() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 1; }));
    EXPECT_EQ(state_.presnames(), QStringList{QStringLiteral("Docs")});

    // Destroying the watchers and making new ones stands for a restart; the task and its quiet
    // period come back from what was saved.
    watchers.reset();
    // 12:59 is still inside the quiet period that began at noon.
    state_.clock.set(at(18, 12, 59));
    watchers = startWatching();
    writeFile(tree() + QStringLiteral("/a.txt"));
    settle();
    EXPECT_EQ(notifierLines().size(), 1);

    // At 13:00 the quiet period is over, and the new report schedules ten seconds later.
    state_.clock.set(at(18, 13, 0));
    writeFile(tree() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 2; }));
    EXPECT_TRUE(notifierLines().last().endsWith(u"2016.03.18 13:00:10 ."));
}

TEST_F(FolderWatchersTest, WithoutInactiveDelayEveryReportSchedules) {
    auto watchers = startWatching([](shell::tsnopt& t) {
        t.csz = true;
        // With no inactive delay there is no quiet period, so the second write reports again.
        t.inactiveDelay = 0;
    });
    writeFile(tree() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 1; }));
    writeFile(tree() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 2; }));
}

TEST_F(FolderWatchersTest, ThePresetsOwnWritesNeverTriggerItsWatcher) {
    // The run writes into its destination and its temporary folder, both in the watched
    // tree; the data folder holds the whole tree and must not silence it.
    const QString destination = tree() + QStringLiteral("/backups");
    // The temporary folder lies inside the tree but is named through a link outside it, so the
    // watcher must resolve it to the folder it points to.
    const QString linkToTemporary = root_.filePath(QStringLiteral("temp-link"));
    QDir().mkpath(tree() + QStringLiteral("/temp/run-1"));
    ASSERT_TRUE(QFile::link(tree() + QStringLiteral("/temp"), linkToTemporary));
    QStringList askedFor;
    // root_ holds the whole tree; naming it among a preset's own folders must not silence the
    // tree.
    ownFolders_ = [&](const QString& preset) {
        askedFor << preset;
        return QStringList{destination, linkToTemporary, root_.path()};
    };
    auto watchers = startWatching([](shell::tsnopt& t) {
        t.cfn = t.cdn = t.csz = true;
        t.inactiveDelay = 0;
    });

    // Created after the watch began, and its writes must still count as the preset's own.
    QDir().mkpath(destination + QStringLiteral("/copies")); // made after the start
    writeFile(destination + QStringLiteral("/docs.zip"));
    writeFile(destination + QStringLiteral("/copies/docs-1.zip"));
    writeFile(tree() + QStringLiteral("/temp/run-1/docs.zip"));
    settle();
    EXPECT_TRUE(notifierLines().isEmpty()) << notifierLines().join('\n').toStdString();
    // The watcher asked for the folders of the task's preset by name.
    EXPECT_TRUE(askedFor.contains(QStringLiteral("Docs")));

    // While the preset runs, any change is its own; so are those read only after its end.
    for (const bool readDuringTheRun : {true, false}) {
        SCOPED_TRACE(readDuringTheRun ? "read during the run" : "still queued at its end");
        // A change made between presetRunStarted and presetRunEnded counts as the run's own,
        // whether it is read before or after the run's end.
        watchers->presetRunStarted(QStringLiteral("Docs"));
        writeFile(tree() + QStringLiteral("/a.txt"));
        if (readDuringTheRun)
            settle();
        watchers->presetRunEnded(QStringLiteral("Docs"));
        settle();
        EXPECT_TRUE(notifierLines().isEmpty());
    }

    // Anyone else's change still counts.
    writeFile(tree() + QStringLiteral("/a.txt"));
    // Exactly one report: the earlier, ignored changes left nothing behind to report later.
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 1; }));
    settle();
    EXPECT_EQ(notifierLines().size(), 1);
}

TEST_F(FolderWatchersTest, SubfoldersMadeLaterAreWatchedToo) {
    auto watchers = startWatching([](shell::tsnopt& t) {
        t.cfn = true;
        t.inactiveDelay = 0;
    });
    // Made in one go: the inner folders exist before their parent's watch is added.
    QDir().mkpath(tree() + QStringLiteral("/sub/x/y/z"));
    settle();
    // Counts what the folder creation itself reported, so only a report from the deep file is
    // waited for.
    const qsizetype before = notifierLines().size();
    writeFile(tree() + QStringLiteral("/sub/x/y/z/deep.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() > before; }));
}

TEST_F(FolderWatchersTest, WithoutSubfoldersOnlyTheFolderItselfCounts) {
    auto watchers = startWatching([](shell::tsnopt& t) {
        t.cfn = true;
        // With subfolders off only the tree's own top level is watched.
        t.subfolders = false;
    });
    writeFile(tree() + QStringLiteral("/sub/inner.txt"));
    settle();
    EXPECT_TRUE(notifierLines().isEmpty());
    writeFile(tree() + QStringLiteral("/top.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 1; }));
}

TEST_F(FolderWatchersTest, FolderThatCannotBeWatchedIsReported) {
    const QString missing = root_.filePath(QStringLiteral("missing"));
    auto watchers = startWatching([&](shell::tsnopt& t) {
        t.cfn = true;
        t.folder = missing;
    });
    // A folder that does not exist cannot be watched, and the task is reported as not watching.
    EXPECT_FALSE(watchers->isWatching(1));
    const QStringList errors = state_.logMessages().filter(QStringLiteral("[!]"));
    // Exactly one "[!]" line, naming the task and the folder, followed by the reason.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(
        QStringLiteral("SHELL NOTIFIER: task \"Docs watch\" cannot watch the folder \"%1\": ")
            .arg(missing)))
        << qPrintable(errors.first());
}

TEST_F(FolderWatchersTest, DisablingATaskStopsItsWatcher) {
    auto watchers = startWatching([](shell::tsnopt& t) { t.cfn = true; });
    ASSERT_TRUE(watchers->isWatching(1));
    shell::WatcherTaskArray tasks = watchers->tasks();
    tasks[0].enabled = false;
    watchers->setTasks(tasks);
    // Applying the edited tasks stops the disabled task's watch.
    watchers->ApplyWatcherTasks();
    EXPECT_FALSE(watchers->isWatching(1));
    writeFile(tree() + QStringLiteral("/new.txt"));
    settle();
    EXPECT_TRUE(notifierLines().isEmpty());
}

TEST_F(FolderWatchersTest, MissingPresetIsRejectedButTheQuietPeriodStarts) {
    auto watchers = startWatching([](shell::tsnopt& t) {
        t.cfn = true;
        // A preset the catalog does not hold.
        t.preset = QStringLiteral("Gone");
    });
    writeFile(tree() + QStringLiteral("/new.txt"));
    ASSERT_TRUE(processEventsUntil([&] { return notifierLines().size() == 1; }));
    // The report is logged but nothing is added to the schedule.
    EXPECT_TRUE(state_.schedule.isEmpty());
    // The quiet period still starts: with the delay as loaded, it runs to 13:00, one hour after
    // the noon report; the formatted date ends in a space.
    EXPECT_EQ(scheduler::FormatScheduleDate(watchers->tasks()[0].inactiveTill),
              u"2016.03.18 13:00:00 ");
}
