/*
 * Drives the main window through a started program on temporary folders, with recording fakes in
 * place of prompts, sounds, process launching, startup registration, the tray and the windows a
 * command opens. Each test checks what the window asked those fakes for, not what a real dialog
 * did. The fixture constructor writes the data-folder file and an empty archiver file before
 * start(). It then builds the preset list, a catalog over its model and the schedule in that
 * order, because each takes the one before. The window is built lazily by window(), so a test can
 * change options, presets or the schedule first and the window sees them at its first show.
 */
#include "ui/mainwindow/MainWindow.h"

#include "backup/PresetList.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/Program.h"
#include "core/TextFiles.h"
#include "platform/fakes/FakeInstanceLock.h"
#include "platform/fakes/FakeSystemPaths.h"
#include "platform/fakes/RecordingProcessLauncher.h"
#include "platform/fakes/RecordingPrompts.h"
#include "platform/fakes/RecordingSoundPlayer.h"
#include "platform/fakes/RecordingStartupRegistration.h"
#include "scheduler/PresetCatalog.h"
#include "scheduler/Schedule.h"
#include "ui/mainwindow/PresetViewModel.h"
#include "ui/tray/RecordingTrayIcon.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <optional>

namespace stowline::ui {
namespace {

// Records which window a command asked for.
class RecordingOpeners final : public WindowOpeners {
public:
    // Each override appends one tagged string to opened, so a test can compare the whole ordered
    // list of requests with a single QStringList; enum arguments are cast to int, so a settings
    // request for tab 1 reads "settings:1".
    void openSchedulerWindow(const QString& name) override { opened << "scheduler:" + name; }
    void showHelpTopic(const QString& topic) override { opened << "help:" + topic; }
    void openSettings(SettingsTab tab) override {
        opened << QStringLiteral("settings:%1").arg(static_cast<int>(tab));
    }
    void openPresetEditor(const QString& name, PresetEditorPage page) override {
        opened << QStringLiteral("editor:%1:%2").arg(name).arg(static_cast<int>(page));
    }
    void openRestore(const QString& name) override { opened << "restore:" + name; }
    void openFolderWatchers() override { opened << QStringLiteral("watchers"); }
    void createShortcut(const QString& name) override { opened << "shortcut:" + name; }
    void showBinWindow(BinWindow window) override {
        opened << QStringLiteral("bin:%1").arg(static_cast<int>(window));
    }
    void openWebPage() override { opened << QStringLiteral("web"); }
    QStringList opened;
};

// Adapts the preset list model to the scheduler's catalog, so the schedule reads names and writes
// run texts straight into the same model the window shows; lastRunText goes through QList::value,
// so a row out of range yields the empty text of a default entry instead of failing.
class ModelCatalog final : public scheduler::PresetCatalog {
public:
    explicit ModelCatalog(backup::PresetListModel& model) : model_(model) {}
    QStringList presetNames() const override { return model_.presetNames(); }
    void setNextRunText(int row, const QString& text) override { model_.setNextRunText(row, text); }
    QString lastRunText(int row) const override { return model_.entries().value(row).lastRunText; }
    void setLastRunText(int row, const QString& text) override { model_.setLastRunText(row, text); }

private:
    // Held by reference: the model must outlive the catalog, which the fixture keeps by declaring
    // presets before catalog, so catalog is destroyed first.
    backup::PresetListModel& model_;
};

class ClosingAnswer final : public core::ExitConfirmation {
public:
    // Always answers Close and counts the calls, so a test can tell whether a close got as far as
    // the exit question; asked stays 0 when the window refuses the close earlier.
    core::ExitChoice confirmExit(const core::MessageTable&) override {
        ++asked;
        return core::ExitChoice::Close;
    }
    int asked = 0;
};

class NoChooser final : public core::DataFolderChooser {
public:
    // Returns an empty path for any setup.
    QString chooseDataFolder(const core::DataFolderSetup&) override { return {}; }
};

// A started program on temporary folders with three presets, and its main window.
class MainWindowTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so root exists before paths reads its path and
    // every fake passed to program is built before it; the clock is fixed at 2016-03-08 08:00,
    // which is a Tuesday, and the log test depends on that.
    MainWindowTest()
        : paths(root.path()), clock(QDateTime(QDate(2016, 3, 8), QTime(8, 0))),
          program(core::ProgramServices{lock, paths, prompts, sound, clock, chooser, exitAnswer,
                                        registration},
                  {}, QSize(1280, 1024)) {
        const QString data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(paths.program);
        QDir().mkpath(data);
        // The data-folder file lists the data folder's path and must exist before start();
        // EXPECT_TRUE is used below because a fatal ASSERT cannot be used in a constructor.
        core::writeTextLinesAtomically(paths.program + QStringLiteral("/swlinfo.dat"), {data});
        // One archiver path under the program folder, created as an empty file.
        paths.archivers = {paths.program + QStringLiteral("/stowarc")};
        core::writeTextLinesAtomically(paths.archivers.first(), {});
        EXPECT_TRUE(program.start());
        // Lets the close tests see whether closing ended the program.
        QObject::connect(&program, &core::Program::finished, [this] { finished = true; });
        // Built only after start(), because it takes folders, options, messages and the log from
        // the started program.
        presets.emplace(program.folders(), program.options(), program.messages(), program.log(),
                        prompts);
        // Mail and Docs share a last-run time and Photos has a later one; the sort tests rely on
        // this tie.
        presets->model().replaceEntries({
            {QStringLiteral("Mail"), QString(), QStringLiteral("2016.03.01 02:00:00 "), {}, {}},
            {QStringLiteral("Docs"), QString(), QStringLiteral("2016.03.01 02:00:00 "), {}, {}},
            {QStringLiteral("Photos"), QString(), QStringLiteral("2016.03.05 02:00:00 "), {}, {}},
        });
        // The schedule takes the catalog by reference, so the catalog has to be in place first.
        catalog.emplace(presets->model());
        schedule.emplace(program.folders(), program.log(), program.messages(), *catalog);
    }

    // The first call builds and shows the window; later calls return the same one, and resetting
    // window_ makes the next call build a fresh window from the current options.
    MainWindow& window() {
        if (!window_) {
            window_.emplace(MainWindowServices{program, *presets, *schedule, clock, prompts,
                                               launcher, openers, tray,
                                               [this] {
                                                   // The run hook counts runs and calls duringRun if a
                                                   // test set one, so a test can act while the window
                                                   // treats a run as in progress.
                                                   ++runs;
                                                   if (duringRun)
                                                       duringRun();
                                               },
                                               [this](const QString& name) { verified << name; }});
            window_->showAtStart();
        }
        return *window_;
    }
    // Found by object name, so the tests depend on the window naming its widgets and actions;
    // findChild returns null when no child has that name.
    QTreeView* presetView() { return window().findChild<QTreeView*>(QStringLiteral("list")); }
    QAction* action(const char* name) {
        return window().findChild<QAction*>(QString::fromLatin1(name));
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(presetView(), static_cast<Qt::Key>(key), modifiers);
    }
    // Reads column 0 of the model the view shows rather than the source model, so the order
    // reflects the window's current sort.
    QStringList viewOrder() {
        QStringList names;
        QAbstractItemModel* model = presetView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }
    // The leading newline is part of the message text the recording prompts store.
    QString selectAPreset() const { return QStringLiteral("\nPlease select a preset first."); }

    // Declared first because paths is built from its path.
    QTemporaryDir root;
    platform::FakeSystemPaths paths;
    core::ManualClock clock;
    platform::FakeInstanceLock lock;
    platform::RecordingPrompts prompts;
    platform::RecordingSoundPlayer sound;
    platform::RecordingStartupRegistration registration;
    platform::RecordingProcessLauncher launcher;
    NoChooser chooser;
    ClosingAnswer exitAnswer;
    // Declared after every fake it is given, so they are built before it and destroyed after it.
    core::Program program;
    // Optional because these can only be made in the constructor body, after program.start().
    std::optional<backup::PresetList> presets;
    std::optional<ModelCatalog> catalog;
    std::optional<scheduler::Schedule> schedule;
    RecordingOpeners openers;
    RecordingTrayIcon tray;
    // Run from inside the run hook; empty by default.
    std::function<void()> duringRun;
    int runs = 0;
    QStringList verified; // the presets whose drill the window asked for
    bool finished = false;
    // Declared last so the window is destroyed before the services it was given.
    std::optional<MainWindow> window_;
};

// An empty list tells a first-time user what to do, and its button makes a new preset.
TEST_F(MainWindowTest, AnEmptyListOffersANewBackup) {
    // Emptied before the first window() call so the window's first show already sees an empty
    // list.
    presets->model().replaceEntries({});
    window();
    auto* prompt = window().findChild<QLabel*>(QStringLiteral("emptylistprompt"));
    auto* button = window().findChild<QPushButton*>(QStringLiteral("newbackupbutton"));
    ASSERT_TRUE(prompt && button);
    EXPECT_TRUE(prompt->isVisibleTo(presetView()));
    // The button's centre falls inside the list's viewport, so the button is drawn over the list.
    EXPECT_TRUE(presetView()->viewport()->rect().contains(
        button->mapTo(presetView()->viewport(), button->rect().center())));
    button->click();
    ASSERT_FALSE(openers.opened.isEmpty());
    EXPECT_TRUE(openers.opened.last().startsWith(QStringLiteral("editor:")))
        << openers.opened.last().toStdString();

    // Refilling the model hides the prompt without rebuilding the window.
    presets->model().replaceEntries(
        {{QStringLiteral("Docs"), QString(), QStringLiteral("2016.03.01 02:00:00 "), {}, {}}});
    EXPECT_FALSE(prompt->isVisibleTo(presetView()));
}

TEST_F(MainWindowTest, WithoutSelectionKeysDoNothingButToolbarButtonsAsk) {
    window();
    presetView()->setFocus();
    // With nothing selected, none of these keys may show a message, ask a question, open a window
    // or start a run.
    for (int key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F2, Qt::Key_Delete, Qt::Key_F7, Qt::Key_F3,
                    Qt::Key_Return, Qt::Key_Space})
        press(key);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_TRUE(openers.opened.isEmpty());
    EXPECT_EQ(runs, 0);

    for (const char* button : {"ToolButton23", "ToolButton9", "ToolButton4", "ToolButton5",
                               "ToolButton6", "ToolButton2", "ToolButton3", "ToolButton20"}) {
        // Cleared per button so each toolbar action must show exactly the one select-a-preset
        // message.
        prompts.messages.clear();
        action(button)->trigger();
        EXPECT_EQ(prompts.messages, QStringList{selectAPreset()}) << button;
    }
    EXPECT_TRUE(openers.opened.isEmpty());
    EXPECT_EQ(runs, 0);
}

TEST_F(MainWindowTest, ContextMenuEnablesItsItemsBesidesTheLastOnlyWithASelection) {
    auto* menu = window().findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    const auto enabledItems = [&] {
        QList<bool> enabled;
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                enabled << item->isEnabled();
        return enabled;
    };
    // First pass has no selection, second pass selects Docs; without a selection exactly one item
    // is enabled and it is the last one, and with one every item is enabled.
    for (const QString& selected : {QString(), QStringLiteral("Docs")}) {
        if (!selected.isEmpty())
            presets->model().select(selected);
        emit presetView()->customContextMenuRequested(QPoint(5, 5));
        const QList<bool> enabled = enabledItems();
        EXPECT_EQ(enabled.count(true), selected.isEmpty() ? 1 : enabled.size())
            << selected.toStdString();
        EXPECT_TRUE(enabled.last());
        // Hidden between passes so the second request opens the menu again and re-evaluates the
        // items.
        menu->hide();
    }
}

TEST_F(MainWindowTest, KeysActOnTheSelectionUnlessAltOrCtrlIsHeldAlone) {
    presets->model().select(QStringLiteral("Docs"));
    window();
    presetView()->setFocus();
    // Alt alone and Ctrl alone suppress the keys; none of these three may act.
    press(Qt::Key_F4, Qt::AltModifier);
    press(Qt::Key_F7, Qt::ControlModifier);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(openers.opened.isEmpty());
    EXPECT_EQ(runs, 0);

    // Expected trace: Alt+Ctrl+F4 opens editor page 0 for Docs, F7 the scheduler, Shift+F1 help,
    // and Return and Space each start a run, giving runs 2.
    press(Qt::Key_F4, Qt::AltModifier | Qt::ControlModifier);
    press(Qt::Key_F7);
    press(Qt::Key_F1, Qt::ShiftModifier);
    press(Qt::Key_Return);
    press(Qt::Key_Space);
    EXPECT_EQ(openers.opened,
              (QStringList{QStringLiteral("editor:Docs:0"), QStringLiteral("scheduler:Docs"),
                           QStringLiteral("help:index.htm")}));
    EXPECT_EQ(runs, 2);
}

TEST_F(MainWindowTest, SelectionFollowsTheViewAndRestoreNeedsADeliveryHistory) {
    window();
    // Column 1 is chosen to show that the selection follows the current row whichever column was
    // clicked.
    presetView()->setCurrentIndex(presetView()->model()->index(2, 1));
    const QString selected = presets->model().selectedPreset();
    EXPECT_EQ(selected, viewOrder().at(2));
    // With no history file for the preset, restore does not open.
    action("Restore1")->trigger();
    EXPECT_TRUE(openers.opened.isEmpty());
    // An empty .hst file named after the preset in the presets folder is enough for restore to
    // open.
    core::writeTextLinesAtomically(program.folders().presets + '/' + selected + ".hst", {});
    action("Restore1")->trigger();
    EXPECT_EQ(openers.opened, QStringList{"restore:" + selected});
}

TEST_F(MainWindowTest, DescendingSortKeepsEqualRowsByNameAscending) {
    window();
    QHeaderView* header = presetView()->header();
    // Set beforehand to check that a header click turns it off.
    program.options().lt3 = true;
    emit header->sectionClicked(2);
    EXPECT_FALSE(program.options().lt3);
    EXPECT_EQ(program.options().lvc, 2);
    // Descending on column 2: Photos has the later time so it leads, and the tied Docs and Mail
    // stay in name order in both directions.
    EXPECT_EQ(viewOrder(), (QStringList{"Photos", "Docs", "Mail"}));
    emit header->sectionClicked(2);
    EXPECT_EQ(viewOrder(), (QStringList{"Docs", "Mail", "Photos"}));
}

TEST_F(MainWindowTest, TrayClickShowsTheFirstEntriesUnlessBalloonsAreOff) {
    // Five entries, 9 to 13 March, so the balloon has more than it shows.
    for (int i = 0; i < 5; ++i) {
        scheduler::tschopt entry;
        entry.date = QDateTime(QDate(2016, 3, 9 + i), QTime(2, 0));
        entry.presname = QStringLiteral("Docs");
        schedule->insert(entry);
    }
    program.options().son = true;
    window();
    emit tray.clicked();
    ASSERT_EQ(tray.balloons.size(), 1);
    EXPECT_EQ(tray.balloons[0].title, QStringLiteral("Stowline - Scheduler"));
    // Only the first three entries are listed, then "..."; the trailing empty piece comes from a
    // final "\r\n".
    EXPECT_EQ(tray.balloons[0].text.split(QStringLiteral("\r\n")),
              (QStringList{"2016.03.09 02:00:00 - Docs", "2016.03.10 02:00:00 - Docs",
                           "2016.03.11 02:00:00 - Docs", "...", ""}));
    EXPECT_EQ(tray.balloons[0].milliseconds, 3000);

    // With dtb set a click shows no balloon, so the count stays 1.
    program.options().dtb = true;
    emit tray.clicked();
    EXPECT_EQ(tray.balloons.size(), 1);
    ASSERT_TRUE(window().isVisible());
    // Each double-click toggles visibility.
    emit tray.doubleClicked();
    EXPECT_FALSE(window().isVisible());
    emit tray.doubleClicked();
    EXPECT_TRUE(window().isVisible());
}

TEST_F(MainWindowTest, AWindowAsWideAsTheScreenRestoresCentredAfterMaximize) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Nearly as wide as the screen; after maximize and restore the test expects the window at
    // 620×440 and centred on the available area.
    window().setGeometry(screen.left(), screen.top() + 20, screen.width() - 10, 300);
    window().showMaximized();
    QCoreApplication::processEvents();
    window().showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(window().geometry().size(), QSize(620, 440));
    EXPECT_EQ(window().geometry().center(), screen.center());

    // A window clearly narrower than the screen keeps its own size through maximize and restore.
    window().setGeometry(screen.left() + 10, screen.top() + 20, 400, 300);
    window().showMaximized();
    QCoreApplication::processEvents();
    window().showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(window().geometry().size(), QSize(400, 300));
}

TEST_F(MainWindowTest, ClosingIsRefusedDuringARunAndHidesWithHideInsteadOfClose) {
    presets->model().select(QStringLiteral("Docs"));
    // Inside the run hook: OperationScope marks the program busy and Docs is set as the running
    // preset, so every attempt below happens while the run is in progress.
    duringRun = [this] {
        core::OperationScope busy(program.flags());
        program.log().setCurrentPresetName(QStringLiteral("Docs"));
        window().close();
        action("Exit1")->trigger();
        // The running preset cannot be renamed, deleted or edited meanwhile.
        for (const char* item : {"Rename1", "Delete1", "Archivingoptions1"})
            action(item)->trigger();
    };
    action("Run1")->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(exitAnswer.asked, 0);
    // Exactly three copies of the running message and no questions are expected from those
    // attempts.
    EXPECT_EQ(prompts.messages,
              QStringList(3, QStringLiteral("\nThis preset is running at the moment; please wait "
                                            "until it has finished.")));
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_TRUE(openers.opened.isEmpty());

    // With hic set, closing only hides and the program does not finish.
    program.options().hic = true;
    window().close();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(finished);

    program.options().hic = false;
    window().showMainWindow();
    // Set just before the close so the saved place can be checked; QRect takes x, y, width,
    // height, so px2 and py2 hold 700 and 460.
    window().setGeometry(40, 50, 700, 460);
    window().close();
    // The close asks the exit question once, ends the program and hides the tray icon.
    EXPECT_EQ(exitAnswer.asked, 1);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(tray.shown);
    const core::topt& options = program.options();
    EXPECT_EQ(QRect(options.px1, options.py1, options.px2, options.py2), QRect(40, 50, 700, 460));
}

TEST_F(MainWindowTest, StartsWhereItWasLeftOrAtTheDefaultPlace) {
    core::topt& options = program.options();
    // With px1 at 5000 the saved place is not used and the window opens at 30,30 with 640×480.
    options.px1 = 5000;
    options.py1 = 60;
    options.px2 = 500;
    options.py2 = 300;
    EXPECT_EQ(window().geometry(), QRect(30, 30, 640, 480));
    // Dropping the window makes the next window() call build a new one that reads the changed
    // options.
    window_.reset();
    options.px1 = 20;
    EXPECT_EQ(window().geometry(), QRect(20, 60, 500, 300));
}

TEST_F(MainWindowTest, MinimizingHidesToTheTrayUnlessStandardMinimizeIsOn) {
    // By default minimizing hides the window; with smz set it stays visible.
    window().showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window().isVisible());
    program.options().smz = true;
    window().showMainWindow();
    window().showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window().isVisible());
}

TEST_F(MainWindowTest, AdminPasswordGuardsProtectedCommands) {
    program.options().sgp = QStringLiteral("Secret");
    program.options().sps = true;
    window();
    // One row per way of answering the password question; an empty typed list means the question
    // was cancelled.
    const struct {
        const char* name;
        QStringList typed;
        QStringList opened;
        QStringList errors;
    } cases[] = {
        {"right", {QStringLiteral("Secret")}, {QStringLiteral("settings:1")}, {}},
        {"wrong", {QStringLiteral("secret")}, {}, {QStringLiteral("\nIncorrect password.")}},
        {"cancelled", {}, {}, {}},
    };
    for (const auto& c : cases) {
        openers.opened.clear();
        prompts.errors.clear();
        prompts.questions.clear();
        // The recording prompts answer text questions from this list.
        prompts.textAnswers = c.typed;
        action("Interface1")->trigger();
        EXPECT_EQ(prompts.questions, QStringList{QStringLiteral("Enter admin password")}) << c.name;
        EXPECT_EQ(openers.opened, c.opened) << c.name;
        EXPECT_EQ(prompts.errors, c.errors) << c.name;
    }

    // Showing the hidden window from the tray asks too; hiding never does.
    program.options().spa = true;
    prompts.questions.clear();
    // Hiding is done directly so only the two showing attempts below reach the password question.
    window().hideMainWindow();
    prompts.textAnswers = {QStringLiteral("wrong")};
    emit tray.doubleClicked();
    EXPECT_FALSE(window().isVisible());
    prompts.textAnswers = {QStringLiteral("Secret")};
    emit tray.doubleClicked();
    EXPECT_TRUE(window().isVisible());
    // The third double-click hides and asks nothing, so exactly two questions were asked.
    emit tray.doubleClicked();
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(prompts.questions.size(), 2);
}

TEST_F(MainWindowTest, FirstShowReportsReadinessAndALogClickShowsTheDetails) {
    window();
    program.log().WriteError(QStringLiteral("Docs: lost [!]"));
    auto* log = window().findChild<QListView*>(QStringLiteral("loglist"));
    const int rows = log->model()->rowCount();
    ASSERT_GE(rows, 2);
    // The readiness line is second to last because the error just written is the last row.
    EXPECT_TRUE(log->model()->index(rows - 2, 0).data().toString().endsWith("SWL is ready now."));
    emit log->clicked(log->model()->index(rows - 1, 0));
    // The detail text says "today (on Tuesday)" because the fixture clock stands on Tuesday
    // 2016-03-08.
    EXPECT_EQ(prompts.errors,
              QStringList{
                  QStringLiteral("Docs: lost  [!]\r\n\r\nThe event occurred today (on Tuesday).")});
}

TEST_F(MainWindowTest, VerifyLastBackupDrillsTheSelectedPresetWhenNothingElseRuns) {
    presets->model().select(QStringLiteral("Docs"));
    window();
    program.flags().OperationInProgress = true;
    action("Verifylastbackup2")->trigger();
    EXPECT_TRUE(verified.isEmpty());
    program.flags().OperationInProgress = false;
    action("Verifylastbackup2")->trigger();
    action("Verifylastbackup1")->trigger();
    EXPECT_EQ(verified, (QStringList{QStringLiteral("Docs"), QStringLiteral("Docs")}));
}

TEST_F(MainWindowTest, TheLanguageFileNamesWindowItemsAndColumnHeadings) {
    QFile language(paths.program + QStringLiteral("/Deutsch.lng"));
    ASSERT_TRUE(language.open(QIODevice::WriteOnly));
    language.write("[FORMS]\r\nForm1=Sicherungen\r\nForm1ListColumn2=Naechster Lauf\r\n"
                   "Form1Run1=Starten\r\nForm1PopupMenu1=unused\r\n");
    language.close();
    // Set before the first window() call so the window reads the language file when it is built;
    // column 0 has no entry in the file and keeps its built-in heading.
    program.options().lng = QStringLiteral("Deutsch.lng");
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Sicherungen"));
    EXPECT_EQ(action("Run1")->text(), QStringLiteral("Starten"));
    QAbstractItemModel* model = presetView()->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Preset"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Naechster Lauf"));
}

TEST_F(MainWindowTest, LogCommandsExportAndOpenTheArchiversLog) {
    const QString exported = root.filePath(QStringLiteral("exported.txt"));
    // Replaces the save dialog, so the export goes to a known path without user input.
    window().setExportFileChooser([&] { return exported; });
    action("ToolButton12")->trigger();
    EXPECT_EQ(core::readTextLines(exported), program.log().model().lines());
    // A folder that cannot be made fails the export visibly.
    core::writeTextLinesAtomically(root.filePath(QStringLiteral("blocker")), {});
    window().setExportFileChooser([&] { return root.filePath(QStringLiteral("blocker/log.txt")); });
    action("Exportlogtoatextfile1")->trigger();
    EXPECT_EQ(prompts.errors.size(), 1);

    const QString archiverLog = program.folders().inData(QStringLiteral("winrar.log"));
    // The archiver log does not exist yet, so this only shows a message.
    action("ViewWinRARlog1")->trigger();
    EXPECT_EQ(prompts.messages,
              QStringList{QStringLiteral("\nFile \"winrar.log\" doesn't exist, possibly no WinRAR "
                                         "errors have occurred yet.")});
    core::writeTextLinesAtomically(archiverLog, {QStringLiteral("error")});
    action("ToolButton18")->trigger();
    // The launcher records a detached start as the path followed by "| (detached)".
    EXPECT_EQ(launcher.started, QStringList{archiverLog + QStringLiteral("| (detached)")});
    // Marked unstartable, so the next launch fails and shows the cannot-execute error.
    launcher.unstartable << archiverLog;
    action("ToolButton18")->trigger();
    EXPECT_EQ(prompts.errors.last(), QStringLiteral("\nCannot execute command."));
}

TEST_F(MainWindowTest, BinWindowsOpenOnlyWhenTheirVerbIsEnabled) {
    window();
    core::topt& options = program.options();
    options.obk = false;
    options.obr = true;
    // With obk off, Keeper1 only shows the disabled message; with obr on, Recycle1 opens bin
    // window 2 and sets obt to 2.
    action("Keeper1")->trigger();
    action("Recycle1")->trigger();
    EXPECT_EQ(prompts.messages,
              QStringList{QStringLiteral("\nSWL-Keeper is disabled. Please enable it in the "
                                         "settings window first.")});
    EXPECT_EQ(openers.opened, QStringList{QStringLiteral("bin:2")});
    EXPECT_EQ(options.obt, 2);
    // Off1 sets obt back to 0.
    action("Off1")->trigger();
    EXPECT_EQ(options.obt, 0);
}

TEST_F(MainWindowTest, AbortButtonAndRunProgressReachTheProgramAndTheTray) {
    // Button1 sets the program's AbortRequested flag.
    window().findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(program.flags().AbortRequested);
    // The progress text is appended to the tray tooltip after a newline, and empty progress leaves
    // the bare title.
    window().showRunProgress(QStringLiteral("Docs: 40%"));
    EXPECT_EQ(tray.toolTip, QStringLiteral("Stowline\nDocs: 40%"));
    window().showRunProgress(QString());
    EXPECT_EQ(tray.toolTip, QStringLiteral("Stowline"));
}

TEST_F(MainWindowTest, AFailedRunMarksTheTrayListAndStatusBarUntilTheNextGoodRun) {
    window().showRunProgress(QStringLiteral("Docs: 40%"));
    EXPECT_FALSE(tray.warning);
    backup::PresetListModel& model = presets->model();
    const QDateTime end(QDate(2016, 3, 8), QTime(2, 0, 9));
    // Docs fails and Mail is aborted, so both count as failed and the tray shows its warning.
    model.recordRunOutcome(QStringLiteral("Docs"),
                           {backup::RunResult::Failed,
                            end,
                            {},
                            2,
                            QStringLiteral("Docs: FTP - Can't connect to server. [!]")});
    model.recordRunOutcome(
        QStringLiteral("Mail"),
        {backup::RunResult::Aborted, end, {}, 1, QStringLiteral("Aborted. [!]")});
    EXPECT_TRUE(tray.warning);
    // The presets in the order the list shows them.
    QStringList failed = viewOrder();
    failed.removeAll(QStringLiteral("Photos"));
    EXPECT_EQ(tray.toolTip.toStdString(),
              ("Stowline\nDocs: 40%\nLast run failed: " + failed.join(", ")).toStdString());
    // The status bar shows the most recently recorded outcome, which is Mail's.
    EXPECT_EQ(window().findChild<QLabel*>(QStringLiteral("lastResultLabel"))->text(),
              QStringLiteral("Last run: Mail - Aborted (1 error(s)), 2016.03.08 02:00:09"));

    QAbstractItemModel* shown = presetView()->model();
    const int docs = int(viewOrder().indexOf(QStringLiteral("Docs")));
    const QModelIndex result = shown->index(docs, backup::PresetListModel::LastResultColumn);
    EXPECT_EQ(shown->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Last result"));
    EXPECT_EQ(result.data().toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(result.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Can't connect")));
    EXPECT_FALSE(result.data(Qt::DecorationRole).value<QIcon>().isNull());

    // "Show log" in the tray menu shows the window with the last error line in view.
    program.log().WriteError(QStringLiteral("Docs: FTP - Can't connect to server."));
    program.log().WriteLog(QStringLiteral("later"));
    window().hideMainWindow();
    QAction* showLog = window().findChild<QAction*>(QStringLiteral("showLog"));
    ASSERT_TRUE(showLog);
    EXPECT_TRUE(tray.menu->actions().contains(showLog));
    EXPECT_EQ(showLog->text(), QStringLiteral("Show log"));
    showLog->trigger();
    EXPECT_TRUE(window().isVisible());
    const QListView* log = window().findChild<QListView*>(QStringLiteral("loglist"));
    EXPECT_TRUE(log->currentIndex().data().toString().endsWith(
        QStringLiteral("Docs: FTP - Can't connect to server. [!]")));

    // The next good run of each clears it.
    for (const char* name : {"Docs", "Mail"})
        model.recordRunOutcome(QString::fromLatin1(name),
                               {backup::RunResult::Succeeded, end, end, 0, {}});
    EXPECT_FALSE(tray.warning);
    EXPECT_EQ(tray.toolTip, QStringLiteral("Stowline\nDocs: 40%"));
}

// A stale preset and a missed run are marked in the list and the tray, and cleared with
// the marks.
TEST_F(MainWindowTest, StaleAndMissedPresetsAreMarkedInTheListAndTheTray) {
    window(); // the window sorts the list: rows are looked up after it
    backup::PresetListModel& model = presets->model();
    const auto row = [&](const char* name) { return model.findPreset(QString::fromLatin1(name)); };
    const QDateTime end(QDate(2016, 3, 8), QTime(2, 0, 9));
    model.recordRunOutcome(QStringLiteral("Docs"), {backup::RunResult::Succeeded, end, end, 0, {}});
    // Docs is marked stale after a success, with 3 days as the limit, and Mail gets a missed run
    // due at 01:00.
    model.setStale(row("Docs"), true, 3);
    model.setMissedRun(row("Mail"), QDateTime(QDate(2016, 3, 8), QTime(1, 0)));
    EXPECT_TRUE(tray.warning);
    // Each mark adds its own line to the tooltip.
    EXPECT_EQ(tray.toolTip.toStdString(), "Stowline\nNo successful run for too long: Docs\n"
                                          "Missed a scheduled run: Mail");

    QAbstractItemModel* shown = presetView()->model();
    const auto resultOf = [&](const char* name) {
        return shown->index(int(viewOrder().indexOf(QString::fromLatin1(name))),
                            backup::PresetListModel::LastResultColumn);
    };
    // A stale preset shows "Stale" before its last result.
    EXPECT_EQ(resultOf("Docs").data().toString(), "Stale, Succeeded");
    EXPECT_TRUE(resultOf("Docs")
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith("Docs: no successful run for more than 3 day(s)."));
    EXPECT_EQ(resultOf("Mail").data().toString(), "Missed run");
    EXPECT_EQ(resultOf("Mail").data(Qt::ToolTipRole).toString(),
              "A scheduled run did not happen; it was due 2016.03.08 01:00:00.");

    // Clearing both marks removes the warning and leaves Mail's result column empty, since Mail
    // has no recorded outcome.
    model.setStale(row("Docs"), false, 3);
    model.setMissedRun(row("Mail"), {});
    EXPECT_FALSE(tray.warning);
    EXPECT_EQ(tray.toolTip, QStringLiteral("Stowline"));
    EXPECT_EQ(resultOf("Mail").data().toString(), "");
}

// The picture's lower-left pixel at (0,7) is magenta, and so is (3,3); the expected result is that
// every pixel of that colour turns transparent, not only the corner one.
TEST(PresetViewModel, ListsPicturesWithTheirLowerLeftColourTransparent) {
    QTemporaryDir folder;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setPixelColor(0, 7, Qt::magenta);
    image.setPixelColor(3, 3, Qt::magenta);
    const QString picture = folder.filePath(QStringLiteral("Docs.bmp"));
    ASSERT_TRUE(image.save(picture));

    backup::PresetListModel source;
    PresetViewModel icons;
    // The tester checks the proxy's model rules on every change and stops the test on the first
    // breach.
    QAbstractItemModelTester tester(&icons, QAbstractItemModelTester::FailureReportingMode::Fatal);
    icons.setSourceModel(&source);
    source.replaceEntries({{QStringLiteral("Docs"), {}, {}, picture, {}},
                           {QStringLiteral("Mail"), {}, {}, folder.filePath("missing.bmp"), {}}});
    // Sorted descending by name, so Mail is row 0 and Docs row 1.
    source.sort(0, Qt::DescendingOrder);

    const QPixmap docs = icons.index(1, 0).data(Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(docs.isNull());
    const QImage shown = docs.toImage();
    EXPECT_EQ(shown.pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::blue));
    // Mail's picture is missing, so it has no icon; pictures appear only in column 0.
    EXPECT_FALSE(icons.index(0, 0).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(icons.index(1, 1).data(Qt::DecorationRole).isValid());
    // The result column has an icon only once an outcome is set.
    EXPECT_FALSE(icons.index(1, 3).data(Qt::DecorationRole).isValid()) << "no result, no icon";
    source.setOutcome(1, {backup::RunResult::Failed, {}, {}, 1, {}});
    EXPECT_FALSE(icons.index(1, 3).data(Qt::DecorationRole).value<QIcon>().isNull());
}

} // namespace
} // namespace stowline::ui
