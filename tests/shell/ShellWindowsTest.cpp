/*
 * Drives the folder watcher window, the shortcut dialog and the bin drop window against real shell
 * objects, a recording prompt fake and a temporary folder. The tests check what reaches stored
 * state, queues, logs and prompts rather than widget internals. Each test builds its own fixture,
 * so nothing is shared between tests. Widgets are reached by object name through findChild, so the
 * tests depend on those names.
 */
#include "SchedulerTestSupport.h"
#include "platform/fakes/RecordingPrompts.h"
#include "shell/BinArchives.h"
#include "shell/FolderWatchers.h"
#include "ui/bin/BinDropWindow.h"
#include "ui/folderwatchers/FolderWatcherWindow.h"
#include "ui/shortcut/ShortcutDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stowline;
using namespace stowline::scheduler::testing;

namespace {

// Members are built in declaration order: root must exist before state takes its path, and state,
// prompts and watchers must exist before window, which is given them at construction.
struct WatcherWindowFixture {
    // The body runs after every member, the window included, is built. It enables slots 1 and 2
    // with the Docs preset over the same tree folder, saves them and applies them, so each test
    // starts with both slots watching.
    WatcherWindowFixture() {
        QDir().mkpath(root.filePath(QStringLiteral("tree")));
        shell::WatcherTaskArray tasks = watchers.tasks();
        for (int slot : {1, 2}) {
            // Slots count from 1 while the array counts from 0, so slot 2 lands at index 1; the
            // tests read slot 2 back as [1].
            shell::tsnopt& task = tasks[std::size_t(slot - 1)];
            task.enabled = true;
            task.preset = QStringLiteral("Docs");
            task.folder = root.filePath(QStringLiteral("tree"));
        }
        watchers.setTasks(tasks);
        // Saving puts the tasks where LoadWatcherTasks reads them in the tests; applying
        // afterwards is what makes isWatching(2) true in the unticking test.
        watchers.SaveWatcherTasks();
        watchers.ApplyWatcherTasks();
    }
    QTemporaryDir root;
    InstanceState state{root.path(), {QStringLiteral("Docs")}, at(18, 12)};
    platform::RecordingPrompts prompts;
    shell::FolderWatchers watchers{
        {state.folders, state.log, state.messages, state.clock, state.schedule}};
    // The window is offered only the Docs preset, and the second callback returns an empty string
    // whatever it is given.
    ui::FolderWatcherWindow window{{watchers, state.messages, state.clock, prompts,
                                    [] { return QStringList{QStringLiteral("Docs")}; },
                                    [](const QString&, const QString&) { return QString(); }}};
};

} // namespace

// The window must not write back the slot copy it loaded on opening. Slot 2 is triggered after
// openTasks while slot 1 is shown, and after OK the stored slot 2 must still hold the quiet-period
// end that the trigger set.
TEST(FolderWatcherWindow, TaskFiringInAnotherSlotIsNotWrittenBackStale) {
    WatcherWindowFixture f;
    f.window.openTasks();
    // The test depends on openTasks showing slot 1 first, so that the triggered slot is not the
    // one on screen.
    ASSERT_EQ(f.window.selectedSlot(), 1);
    // Slot 2 fires while slot 1 is shown; OK must keep its new quiet period.
    f.watchers.WatcherTriggered(2);
    f.window.accept();
    EXPECT_EQ(
        scheduler::FormatScheduleDate(shell::LoadWatcherTasks(f.state.folders)[1].inactiveTill),
        u"2016.03.18 13:00:00 ");
}

// The same steps run once with Cancel and once with OK, each pass with a fresh fixture. The
// trigger at the fixture's start time sets a quiet period, the clock then moves on, and Reactivate
// is pressed. Cancel must leave the end the trigger set, while OK must move it to the clock's new
// time, as the two expected strings show.
TEST(FolderWatcherWindow, ReactivateIsUndoneByCancelAndKeptByOk) {
    for (const bool confirm : {false, true}) {
        WatcherWindowFixture f;
        f.watchers.WatcherTriggered(1);
        f.state.clock.set(at(18, 12, 30));
        f.window.openTasks();
        f.window.findChild<QPushButton*>(QStringLiteral("reactivate"))->click();
        if (confirm)
            f.window.accept();
        else
            f.window.reject();
        EXPECT_EQ(scheduler::FormatScheduleDate(f.watchers.tasks()[0].inactiveTill),
                  confirm ? u"2016.03.18 12:30:00 " : u"2016.03.18 13:00:00 ")
            << (confirm ? "OK" : "Cancel");
    }
}

// Row 1 of the task list is the second task, slot 2. After OK its watcher must have stopped and
// the stored task at index 1 must be disabled.
TEST(FolderWatcherWindow, UntickingATaskAndOkStopsItsWatcher) {
    WatcherWindowFixture f;
    f.window.openTasks();
    ASSERT_TRUE(f.watchers.isWatching(2));
    auto* list = f.window.findChild<QListWidget*>(QStringLiteral("tasklist"));
    list->item(1)->setCheckState(Qt::Unchecked);
    f.window.accept();
    EXPECT_FALSE(f.watchers.isWatching(2));
    EXPECT_FALSE(shell::LoadWatcherTasks(f.state.folders)[1].enabled);
}

namespace {

// The last two callbacks put the dialog's two destination folders inside root, so created files
// stay in the temporary directory. They capture this and read root only when called.
struct ShortcutFixture {
    QTemporaryDir root;
    core::MessageTable messages;
    platform::RecordingPrompts prompts;
    ui::ShortcutDialog dialog{
        {messages, prompts, QStringLiteral("/usr/bin/stowline"),
         [] {
             return QStringList{QStringLiteral("Docs"), QStringLiteral("Photos")};
         },
         [](const QString&) { return QString(); }, [](const QString&) {},
         [this] { return root.filePath(QStringLiteral("applications")); },
         [this] { return root.filePath(QStringLiteral("Desktop")); }}};

    // findChild gives null when no child has that name, and the callers use the result directly.
    template <typename T> T* child(const char* name) {
        return dialog.findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

// The item list is built from two presets, the hide option and a final command, and destination
// index 2 is chosen, which gives two paths. Calling create twice must return the same paths. The
// items must keep /hide first and the final command last, both files must exist under the expected
// name, and no error may be shown.
TEST(ShortcutDialog, CreatingTwiceMakesTheSameShortcutInBothPlaces) {
    ShortcutFixture f;
    f.dialog.openFor(QStringLiteral("Docs"));
    f.child<QPushButton>("addpreset")->click();
    f.child<QComboBox>("presetchoice")->setCurrentText(QStringLiteral("Photos"));
    f.child<QPushButton>("addpreset")->click();
    f.child<QCheckBox>("hideoption")->setChecked(true);
    f.child<QCheckBox>("finaloption")->setChecked(true);
    f.child<QComboBox>("finalaction")->setCurrentText(QStringLiteral("/shutdown"));
    f.child<QComboBox>("destination")->setCurrentIndex(2);

    const QStringList first = f.dialog.create();
    const QStringList second = f.dialog.create();
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.dialog.items(),
              (QStringList{QStringLiteral("/hide"), QStringLiteral("Docs"),
                           QStringLiteral("Photos"), QStringLiteral("/shutdown")}));
    ASSERT_EQ(first.size(), 2);
    for (const QString& path : first) {
        EXPECT_TRUE(path.endsWith(u"/SWL - HIDE, Docs, Photos, SHUTDOWN.desktop"));
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_TRUE(f.prompts.errors.isEmpty());
}

TEST(ShortcutDialog, EmptyListAndWriteFailuresAreReported) {
    ShortcutFixture f;
    f.dialog.openFor(QStringLiteral("Docs"));
    // With no item in the list, create returns nothing and shows exactly one error.
    EXPECT_TRUE(f.dialog.create().isEmpty());
    EXPECT_EQ(f.prompts.errors, QStringList{QStringLiteral("\nPlease add at least one preset.")});

    QFile blocker(f.root.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    f.child<QPlainTextEdit>("itemlist")->setPlainText(QStringLiteral("Docs"));
    // The folder passed here lies under an ordinary file, so it cannot be created. Writing fails,
    // create returns nothing and a second error is added.
    EXPECT_TRUE(f.dialog.create(blocker.fileName() + QStringLiteral("/inside")).isEmpty());
    ASSERT_EQ(f.prompts.errors.size(), 2);
    EXPECT_TRUE(f.prompts.errors.last().startsWith(u"\nCannot write the shortcut"));
}

TEST(BinDropWindow, DroppedFilesJoinTheQueueOfTheKindShown) {
    QTemporaryDir root;
    // Neither presets nor the clock time matter to this window, so the list is empty and the time
    // is the current one.
    InstanceState state(root.path(), {}, QDateTime::currentDateTime());
    platform::RecordingPrompts prompts;
    platform::RecordingProcessLauncher launcher;
    shell::BinArchives archives(
        {state.folders, state.options, state.messages, state.log, prompts, launcher});
    std::optional<shell::BinKind> opened;
    ui::BinDropWindow window(archives, [&opened](shell::BinKind kind) { opened = kind; });
    window.setKind(shell::BinKind::Recycle);

    // droppedPaths keeps only local-file URLs, so the https URL is dropped and the space in the
    // path survives.
    EXPECT_EQ(ui::BinDropWindow::droppedPaths({QUrl::fromLocalFile(QStringLiteral("/a b/c")),
                                               QUrl(QStringLiteral("https://example.org/x"))}),
              QStringList{QStringLiteral("/a b/c")});
    // A name holding a line break is refused with an error line; the others go on.
    window.dropItems({QStringLiteral("/home/u/one"), QStringLiteral("/home/u/readme\n*"),
                      QStringLiteral("/home/u/two")});
    EXPECT_EQ(archives.queued(shell::BinKind::Recycle),
              (QStringList{QStringLiteral("/home/u/one"), QStringLiteral("/home/u/two")}));
    EXPECT_EQ(state.logMessages().filter(QStringLiteral("control character")).size(), 1);
    // Drops go only to the kind set with setKind, so the Keeper queue stays empty.
    EXPECT_TRUE(archives.queued(shell::BinKind::Keeper).isEmpty());

    // A skin paints the face through the hook.
    std::optional<shell::BinKind> painted;
    window.setBackgroundPainter(
        [&painted](QPainter&, const QRect&, shell::BinKind kind) { painted = kind; });
    // grab renders the widget into a pixmap, which runs its paint path and so calls the installed
    // painter with the shown kind.
    window.grab();
    EXPECT_EQ(painted, shell::BinKind::Recycle);
    // Of the three argument combinations checked, only (2, false, true) yields a window kind, and
    // that kind is Recycle.
    EXPECT_EQ(shell::shownBinWindow(1, false, true), std::nullopt);
    EXPECT_EQ(shell::shownBinWindow(2, false, true), shell::BinKind::Recycle);
    EXPECT_EQ(shell::shownBinWindow(0, true, true), std::nullopt);
}

// The language file's FORMS keys of both windows: the folder watcher window's browse
// hint and the shortcut dialog's destination choices, addressed by position.
TEST(ShellWindows, CaptionsComeFromTheLanguageFile) {
    QTemporaryDir program;
    QFile language(program.filePath(QStringLiteral("Test.lng")));
    ASSERT_TRUE(language.open(QIODevice::WriteOnly));
    // Keys use CRLF line ends. The watcher window reads its title and the bgetpath tooltip under
    // the shellnotifierform prefix, and the dialog reads its title under Form10. Destination keys
    // count from 1, so shortcutdest2 names combo item 1.
    language.write("[FORMS]\r\nshellnotifierform=Ordnerwächter\r\n"
                   "shellnotifierformbgetpath=Ordner wählen\r\nForm10=Verknüpfung\r\n"
                   "Form10shortcutdest2=Schreibtisch\r\n");
    language.close();

    WatcherWindowFixture watcher;
    watcher.window.changeLang(program.path(), QStringLiteral("Test.lng"));
    EXPECT_EQ(watcher.window.windowTitle(), QStringLiteral("Ordnerwächter"));
    EXPECT_EQ(watcher.window.findChild<QWidget*>(QStringLiteral("bgetpath"))->toolTip(),
              QStringLiteral("Ordner wählen"));

    ShortcutFixture shortcut;
    shortcut.dialog.changeLang(program.path(), QStringLiteral("Test.lng"));
    EXPECT_EQ(shortcut.dialog.windowTitle(), QStringLiteral("Verknüpfung"));
    EXPECT_EQ(shortcut.child<QComboBox>("destination")->itemText(1),
              QStringLiteral("Schreibtisch"));
}
