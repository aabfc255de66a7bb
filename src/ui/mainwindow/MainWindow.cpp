/*
 * Builds the main window around the preset list and the event log, and routes menu items, toolbar
 * buttons and command keys through one command table. The constructor's order matters: setupUi
 * creates the named actions, setUpMenus builds the context menu that bindCommand inspects, and
 * defineCommands binds each table row by object name to carryOut, which checks for a selected
 * preset before calling the handler. The selection lives in the preset model, and
 * mirrorModelSelection copies it into the view while mirroringSelection_ stops the view's change
 * from feeding back. The window-state, tray and placement handlers share keepHiddenAtStart_,
 * shownOnce_ and frameAfterMaximize_, and fields of s_.program.options() steer layout, passwords
 * and hiding.
 */
#include "ui/mainwindow/MainWindow.h"

#include "backup/PresetList.h"
#include "backup/PresetListModel.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Language.h"
#include "core/Program.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "scheduler/Schedule.h"
#include "ui/FormCaptions.h"
#include "ui/mainwindow/EmptyListPrompt.h"
#include "ui/mainwindow/LogLineDelegate.h"
#include "ui/mainwindow/MainWindowRules.h"
#include "ui/mainwindow/PresetViewModel.h"
#include "ui/tray/ProgramIcon.h"
#include "ui/tray/TrayIcon.h"

#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <array>
#include <cstdio>

namespace stowline::ui {

namespace {
// How long showTrayBalloon keeps the balloon up; 3000 ms is three seconds.
constexpr int kBalloonMilliseconds = 3000;
// The result column has no stored width of its own.
constexpr int kResultColumnWidth = 110;
// The form name handed to ChangeLang, which looks up the window's captions under it.
constexpr const char* kWindowName = "Form1";
// The help topic that showManual opens.
constexpr const char* kManualTopic = "index.htm";
// bindCommand treats an action whose object name starts with this as a toolbar button, so its
// missing-selection case shows a message.
constexpr const char* kToolbarPrefix = "ToolButton";
} // namespace

// One row of the command table; bindCommand copies it into commands_, and the triggers and keys
// reach it by index.
struct MainWindow::Command {
    // Menu items and toolbar buttons: object names in the window, blank-separated.
    const char* items;
    // Up to two command keys; an unused slot stays 0, which bindCommand skips, so {} means "no
    // key".
    std::array<int, 2> keys;
    // When true, carryOut refuses the command while the preset model has no selected preset.
    bool needsSelection;
    // Called on this window by carryOut once the selection check passes.
    void (MainWindow::*handler)();
};

// All services are references or callables held in s_, so the objects behind them must outlive the
// window.
MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), s_(std::move(services)), ui_(std::make_unique<Ui::MainWindow>()) {
    // Must come first: findChild in bindCommand and every ui_ member used below need the objects
    // created here.
    ui_->setupUi(this);
    setWindowIcon(programIcon(false));
    // The default export chooser is a save dialog in the data folder filtered to *.txt;
    // setExportFileChooser can replace it, and exportLog reads it through this member only.
    exportFileChooser_ = [this] {
        return QFileDialog::getSaveFileName(this, QString(), s_.program.folders().data,
                                            QStringLiteral("*.txt"));
    };
    setUpViews();
    // Has to run before defineCommands: bindCommand decides ContextMenu origin by looking into
    // presetMenu_.
    setUpMenus();
    defineCommands();
    fillShortcutBar();
    // Runs after the menus, toolbar and shortcut bar exist, so it can reach the objects built
    // above; the list's column captions come from the Form1ListColumn entry.
    ChangeLang(*this, QString::fromLatin1(kWindowName), s_.program.folders().program,
               s_.program.options().lng, {{}, {{QStringLiteral("Form1ListColumn"), ui_->list}}});
    // This button's caption is set apart from ChangeLang, from the message table.
    ui_->sendabortrequest->setText(s_.program.messages().text(u"sendabortrequest"));

    s_.tray.setMenu(trayMenu_);
    connect(&s_.tray, &TrayIcon::clicked, this, &MainWindow::showTrayBalloon);
    showLogAction_->setText(s_.program.messages().text(u"showlogword"));
    connect(showLogAction_, &QAction::triggered, this, &MainWindow::showLog);
    backup::PresetListModel& presets = s_.presets.model();
    connect(&presets, &backup::PresetListModel::runFinished, this, &MainWindow::showFinishedRun);
    // Any change to preset rows or a model reset recomputes the tray warning and tool tip.
    connect(&presets, &QAbstractItemModel::dataChanged, this, &MainWindow::showResultsInTray);
    connect(&presets, &QAbstractItemModel::modelReset, this, &MainWindow::showResultsInTray);
    // Fills the tray's state once for the presets already loaded before any signal arrives.
    showResultsInTray();
    connect(&s_.tray, &TrayIcon::doubleClicked, this, &MainWindow::toggleShowHide);
    // When the program saves its state, the window's normal frame is written into the options
    // first.
    connect(&s_.program, &core::Program::savingState, this, &MainWindow::storePlacement);
    connect(&s_.program, &core::Program::hideToTrayRequested, this, &MainWindow::hideToTray);
    // The tray icon is taken off the screen when the program finishes.
    connect(&s_.program, &core::Program::finished, this, [this] { s_.tray.setShown(false); });

    // Placement before applyOptions, so layOutLists in applyOptions works on the window's start-up
    // size.
    applyPlacement();
    applyOptions();
}

MainWindow::~MainWindow() = default;

void MainWindow::setUpViews() {
    backup::PresetListModel& model = s_.presets.model();
    // A proxy between the preset model and the list view; mirrorModelSelection indexes it with the
    // model's selected row.
    presetView_ = new PresetViewModel(this);
    presetView_->setSourceModel(&model);
    ui_->list->setModel(presetView_);
    // An empty list says what to do first; its button is the New command.
    connect(new EmptyListPrompt(*ui_->list), &EmptyListPrompt::newBackupRequested, ui_->New1,
            &QAction::trigger);
    // One row at a time: the model keeps a single selected preset, and the view only mirrors it.
    ui_->list->setSelectionMode(QAbstractItemView::SingleSelection);
    ui_->list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets eventFilter take Return, Enter, Space and command keys typed in the preset list.
    ui_->list->installEventFilter(this);
    QHeaderView* header = ui_->list->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    // A header click sorts through the model and the options, then the view's selection is put
    // back on the preset, which may have moved to another row.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        s_.presets.model().sortByHeaderClick(column, s_.program.options());
        mirrorModelSelection();
    });
    // The view tells the model which preset is chosen by the name in column 0. Changes made by
    // mirrorModelSelection itself, and invalid indexes, are ignored so the two don't loop.
    connect(ui_->list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (mirroringSelection_ || !current.isValid())
                    return;
                s_.presets.model().select(
                    current.siblingAtColumn(0).data(Qt::DisplayRole).toString());
            });
    // Any change of the model's selection, a reset or a new layout puts the view's selection and
    // sort indicator back in step.
    connect(&model, &backup::PresetListModel::selectionChanged, this,
            &MainWindow::mirrorModelSelection);
    connect(&model, &QAbstractItemModel::modelReset, this, &MainWindow::mirrorModelSelection);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &MainWindow::mirrorModelSelection);
    // A double click runs a preset only when one is selected; an empty area does nothing.
    connect(ui_->list, &QAbstractItemView::doubleClicked, this, [this] {
        if (!selectedPreset().isEmpty())
            runSelected();
    });
    connect(ui_->list, &QWidget::customContextMenuRequested, this,
            &MainWindow::openPresetContextMenu);

    core::LogListModel& log = s_.program.log().model();
    ui_->loglist->setModel(&log);
    // The delegate draws log lines; applyOptions and setErrorLineColours set its colouring later.
    logDelegate_ = new LogLineDelegate(ui_->loglist);
    ui_->loglist->setItemDelegate(logDelegate_);
    ui_->loglist->installEventFilter(this);
    connect(ui_->loglist, &QAbstractItemView::clicked, this, &MainWindow::showLogLineDetails);
    // New log lines and a reload keep the newest line in view.
    connect(&log, &QAbstractItemModel::rowsInserted, this, &MainWindow::scrollLogToEnd);
    connect(&log, &QAbstractItemModel::modelReset, this, &MainWindow::scrollLogToEnd);
    // The log model may ask for a given line to be shown at the top of the list.
    connect(&log, &core::LogListModel::scrollToLineRequested, this, [this](int row) {
        ui_->loglist->scrollTo(s_.program.log().model().index(row),
                               QAbstractItemView::PositionAtTop);
    });

    // Stretch factor 1 gives the progress text the spare width; the result label and abort button
    // stay at the right as permanent widgets.
    statusBar()->addWidget(ui_->progressLabel, 1);
    statusBar()->addPermanentWidget(ui_->lastResultLabel);
    statusBar()->addPermanentWidget(ui_->Button1);
    connect(ui_->Button1, &QPushButton::clicked, this, &MainWindow::requestAbort);
    // The shortcut bar starts hidden; F11 toggles it, and eventFilter hides it again once the
    // mouse enters it.
    ui_->ToolBar2->hide();
    ui_->ToolBar2->installEventFilter(this);
}

void MainWindow::setUpMenus() {
    // The tray menu: show/hide, show log, scheduler, then Exit after a separator; setSettingsOpen
    // disables all of its items.
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("mainmenu"));
    showLogAction_ = new QAction(this);
    showLogAction_->setObjectName(QStringLiteral("showLog"));
    trayMenu_->addActions({ui_->ShowHide1, showLogAction_, ui_->Scheduler2});
    trayMenu_->addSeparator();
    trayMenu_->addAction(ui_->Exit2);

    // The preset list's context menu. New2 must stay the last item: openPresetContextMenu enables
    // or disables every item before it by the selection and leaves the last one alone.
    presetMenu_ = new QMenu(this);
    presetMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    presetMenu_->addActions({ui_->Run2, ui_->Archivingoptions2, ui_->Editincludeexcludelists2,
                             ui_->Duplicate2, ui_->Rename2, ui_->Delete2, ui_->Schedule1,
                             ui_->Createashortcut2, ui_->Restore2, ui_->Verifylastbackup2});
    presetMenu_->addSeparator();
    presetMenu_->addAction(ui_->New2);

    // Toolbar pictures come from the current style's standard icons, not from files.
    const QStyle* style = this->style();
    const std::initializer_list<std::pair<QAction*, QStyle::StandardPixmap>> icons = {
        {ui_->ToolButton23, QStyle::SP_MediaPlay},
        {ui_->ToolButton7, QStyle::SP_FileIcon},
        {ui_->ToolButton9, QStyle::SP_FileDialogDetailedView},
        {ui_->ToolButton4, QStyle::SP_FileDialogNewFolder},
        {ui_->ToolButton5, QStyle::SP_FileLinkIcon},
        {ui_->ToolButton6, QStyle::SP_TrashIcon},
        {ui_->ToolButton2, QStyle::SP_FileDialogContentsView},
        {ui_->ToolButton3, QStyle::SP_DesktopIcon},
        {ui_->ToolButton20, QStyle::SP_DialogResetButton},
        {ui_->ToolButton8, QStyle::SP_FileDialogListView},
        {ui_->ToolButton21, QStyle::SP_DirOpenIcon},
        {ui_->ToolButton1, QStyle::SP_ComputerIcon},
        {ui_->ToolButton12, QStyle::SP_DialogSaveButton},
        {ui_->ToolButton16, QStyle::SP_ArrowDown},
        {ui_->ToolButton17, QStyle::SP_DialogDiscardButton},
        {ui_->ToolButton18, QStyle::SP_MessageBoxWarning},
        {ui_->ToolButton10, QStyle::SP_DialogHelpButton},
        {ui_->ToolButton11, QStyle::SP_DriveNetIcon},
    };
    for (const auto& [action, pixmap] : icons)
        action->setIcon(style->standardIcon(pixmap));
}

void MainWindow::defineCommands() {
    using W = MainWindow;
    // Each row lists the object names that trigger it, its keys, whether a selected preset is
    // needed, and its handler. Keys must not repeat across rows, since keyCommands_ keeps one row
    // per key and a later insert replaces an earlier one. The F11 row has no items, so only its
    // key reaches it.
    const Command table[] = {
        {"Run1 ToolButton23 Run2", {}, true, &W::runSelected},
        {"New1 ToolButton7 New2", {Qt::Key_Insert}, false, &W::newPreset},
        {"Archivingoptions1 ToolButton9 Archivingoptions2",
         {Qt::Key_F4},
         true,
         &W::editArchivingOptions},
        {"Editincludeexcludelists1 Editincludeexcludelists2", {}, true, &W::editFileLists},
        {"Duplicate1 ToolButton4 Duplicate2", {Qt::Key_F5}, true, &W::duplicatePreset},
        {"Rename1 ToolButton5 Rename2", {Qt::Key_F2, Qt::Key_F6}, true, &W::renamePreset},
        {"Delete1 ToolButton6 Delete2", {Qt::Key_Delete, Qt::Key_F8}, true, &W::deletePreset},
        {"Scheduling1 ToolButton2 Schedule1", {Qt::Key_F7}, true, &W::schedulePreset},
        {"Createashortcut1 ToolButton3 Createashortcut2", {}, true, &W::createShortcut},
        {"Restore1 ToolButton20 Restore2", {Qt::Key_F3}, true, &W::restorePreset},
        {"Verifylastbackup1 Verifylastbackup2", {}, true, &W::verifySelected},
        {"Scheduler1 Scheduler2 ToolButton8", {}, false, &W::openScheduler},
        {"Settings1 General1 ToolButton1",
         {Qt::Key_F9},
         false,
         &W::openSettings<SettingsTab::General>},
        {"Interface1", {}, false, &W::openSettings<SettingsTab::Interface>},
        {"RemoteAccess1", {}, false, &W::openSettings<SettingsTab::RemoteAccess>},
        {"Dialup1", {}, false, &W::openSettings<SettingsTab::Dialup>},
        {"Errormanagement1", {}, false, &W::openSettings<SettingsTab::ErrorManagement>},
        {"Security1", {}, false, &W::openSettings<SettingsTab::Security>},
        {"Appearance1", {}, false, &W::openSettings<SettingsTab::Appearance>},
        {"SWLBIN1", {}, false, &W::openSettings<SettingsTab::SwlBin>},
        {"Exportlogtoatextfile1 ToolButton12", {}, false, &W::exportLog},
        {"Truncatelog1 ToolButton16", {}, false, &W::truncateLog},
        {"Clearlogallrecords1 ToolButton17", {}, false, &W::clearLog},
        {"ViewWinRARlog1 ToolButton18", {}, false, &W::viewArchiverLog},
        {"Manual1 ToolButton10", {Qt::Key_F1}, false, &W::showManual},
        {"ShowHide1", {}, false, &W::toggleShowHide},
        {"Exit1 Exit2", {Qt::Key_F10}, false, &W::exitProgram},
        {"sendabortrequest", {}, false, &W::requestAbort},
        {"", {Qt::Key_F11}, false, &W::toggleShortcutBar},
        {"ShellNotifier1 ToolButton21", {}, false, &W::openFolderWatchers},
        {"Off1", {}, false, &W::hideBinWindow},
        {"Keeper1", {}, false, &W::showKeeperWindow},
        {"Recycle1", {}, false, &W::showRecycleWindow},
        {"Homepage1 ToolButton11", {}, false, &W::openWebPage},
    };
    for (const Command& command : table)
        bindCommand(command);
}

void MainWindow::bindCommand(const Command& command) {
    // The triggers capture the row's position, not a reference, because appending to commands_ may
    // move its elements; at(index) finds the row wherever it now lives.
    const qsizetype index = commands_.size();
    commands_.append(command);
    for (const QString& name :
         QString::fromLatin1(command.items).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A name with no matching QAction stops a debug build at the assert and is skipped in a
        // release build.
        auto* action = findChild<QAction*>(name);
        Q_ASSERT(action);
        if (!action)
            continue;
        // For example, ToolButton5 gives Toolbar, Rename2 (in presetMenu_) gives ContextMenu, and
        // Rename1 gives Menu.
        const Origin origin = name.startsWith(QLatin1String(kToolbarPrefix)) ? Origin::Toolbar
                              : presetMenu_->actions().contains(action)      ? Origin::ContextMenu
                                                                             : Origin::Menu;
        connect(action, &QAction::triggered, this,
                [this, index, origin] { carryOut(commands_.at(index), origin); });
    }
    // Rename's {F2, F6} maps both keys to its row, index 5 counting from 0; Run's {} adds nothing.
    for (int key : command.keys)
        if (key != 0)
            keyCommands_.insert(key, index);
}

void MainWindow::carryOut(const Command& command, Origin origin) {
    // A command that needs no preset always runs; one that needs a preset runs only when the model
    // has one selected.
    if (command.needsSelection && selectedPreset().isEmpty()) {
        // The keys and the disabled items of the context menu do nothing.
        if (origin == Origin::Toolbar || origin == Origin::Menu)
            s_.prompts.showMessage(QLatin1Char('\n') +
                                   s_.program.messages().text(u"selectapreset"));
        return;
    }
    (this->*command.handler)();
}

bool MainWindow::handleCommandKey(int key, Qt::KeyboardModifiers modifiers) {
    // A key that is not in the table, or one whose modifiers commandKeysAllowed rejects, goes back
    // to the caller unhandled.
    const auto found = keyCommands_.constFind(key);
    if (found == keyCommands_.constEnd() || !commandKeysAllowed(modifiers))
        return false;
    carryOut(commands_.at(*found), Origin::Key);
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Keys the table does not handle get Qt's normal key handling.
    if (!handleCommandKey(event->key(), event->modifiers()))
        QMainWindow::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Entering the shortcut bar with the mouse hides it; false lets the Enter event go on.
    if (watched == ui_->ToolBar2 && event->type() == QEvent::Enter) {
        ui_->ToolBar2->hide();
        return false;
    }
    // Only key presses in the two lists are filtered here; everything else goes to the base class.
    if (event->type() != QEvent::KeyPress || (watched != ui_->list && watched != ui_->loglist))
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool runKey =
        key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    // In the preset list, Return, Enter and Space run the selected preset. They are consumed even
    // when nothing runs, so the view does not act on them itself.
    if (watched == ui_->list && runKey) {
        if (commandKeysAllowed(key->modifiers()) && !selectedPreset().isEmpty())
            runSelected();
        return true;
    }
    // Any other key in either list is consumed only when it is a command key that was carried out.
    return handleCommandKey(key->key(), key->modifiers());
}

QString MainWindow::selectedPreset() const {
    return s_.presets.model().selectedPreset();
}

void MainWindow::mirrorModelSelection() {
    // A negative row means the model has no selection, so the view's selection is cleared.
    const int row = s_.presets.model().selectedRow();
    QItemSelectionModel* selection = ui_->list->selectionModel();
    // Set while the view is changed here, so the currentRowChanged handler does not send the same
    // selection back to the model.
    mirroringSelection_ = true;
    if (row < 0) {
        selection->clear();
    } else {
        const QModelIndex index = presetView_->index(row, 0);
        // ClearAndSelect with Rows selects the whole row and makes it current, so the view's
        // highlight matches the model.
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ui_->list->scrollTo(index);
    }
    mirroringSelection_ = false;
    const core::topt& options = s_.program.options();
    // The sort indicator follows the options. Column 0 reads lt1, column 1 reads lt2, and any
    // other column reads lt3; with lvc 2 and lt3 false the indicator shows descending on column 2.
    const int column = options.lvc;
    const bool ascending = column == 0 ? options.lt1 : column == 1 ? options.lt2 : options.lt3;
    ui_->list->header()->setSortIndicator(column,
                                          ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool MainWindow::adminPasswordAccepted(bool protectedByOption) {
    // An option that is off lets the command through without asking.
    if (!protectedByOption)
        return true;
    const core::MessageTable& messages = s_.program.messages();
    QString typed;
    // Cancelling the prompt refuses quietly; only a wrong password shows an error.
    if (!s_.prompts.askText(messages.text(u"enteradminpassword"), QString(), typed, true))
        return false;
    // The typed text must match sgp exactly.
    if (typed != s_.program.options().sgp) {
        s_.prompts.showError(QLatin1Char('\n') + messages.text(u"incorrectpassword"));
        return false;
    }
    return true;
}

bool MainWindow::refusedWhileRunning(const QString& presetName) {
    // Refuses only when an operation is running and the log's current preset is the one named;
    // other presets can still be edited during a run.
    if (!s_.program.flags().OperationInProgress ||
        s_.program.log().currentPresetName() != presetName)
        return false;
    s_.prompts.showMessage(QLatin1Char('\n') + s_.program.messages().text(u"presetisrunningnow"));
    return true;
}

void MainWindow::runSelected() {
    // Does nothing while any operation is in progress; the runPreset service picks the selected
    // preset itself.
    if (!s_.program.flags().OperationInProgress)
        s_.runPreset();
}

void MainWindow::verifySelected() {
    if (!s_.program.flags().OperationInProgress)
        s_.verifyPreset(selectedPreset());
}

void MainWindow::newPreset() {
    // The editor opens only when the preset list accepted a new preset, under the new-preset
    // marker name rather than a real name.
    if (s_.presets.NewPreset())
        s_.openers.openPresetEditor(QString::fromLatin1(backup::kNewPresetMarker),
                                    PresetEditorPage::General);
}

void MainWindow::editArchivingOptions() {
    // Same editor as New, on its General page, but refused while this preset is the one running.
    if (!refusedWhileRunning(selectedPreset()))
        s_.openers.openPresetEditor(selectedPreset(), PresetEditorPage::General);
}

void MainWindow::editFileLists() {
    if (!refusedWhileRunning(selectedPreset()))
        s_.openers.openPresetEditor(selectedPreset(), PresetEditorPage::FileLists);
}

void MainWindow::duplicatePreset() {
    // Duplicate has no running check, unlike rename and delete.
    s_.presets.DuplicatePreset();
}

void MainWindow::renamePreset() {
    if (!refusedWhileRunning(selectedPreset()))
        s_.presets.RenamePreset();
}

void MainWindow::deletePreset() {
    if (!refusedWhileRunning(selectedPreset()))
        s_.presets.DeletePreset();
}

void MainWindow::schedulePreset() {
    // The scheduler for one preset is behind the sph option's password.
    if (adminPasswordAccepted(s_.program.options().sph))
        s_.openers.openSchedulerWindow(selectedPreset());
}

void MainWindow::createShortcut() {
    // Creating a shortcut is behind the spm option's password.
    if (adminPasswordAccepted(s_.program.options().spm))
        s_.openers.createShortcut(selectedPreset());
}

void MainWindow::restorePreset() {
    const QString name = selectedPreset();
    // Restore opens only if <presets folder>/<name>.hst exists, for "Docs" the file Docs.hst;
    // otherwise nothing happens and no message is shown.
    if (QFileInfo::exists(s_.program.folders().presets + QLatin1Char('/') + name +
                          QStringLiteral(".hst")))
        s_.openers.openRestore(name);
}

void MainWindow::openScheduler() {
    // The same scheduler window as schedulePreset, with an empty name, behind the same sph
    // password.
    if (adminPasswordAccepted(s_.program.options().sph))
        s_.openers.openSchedulerWindow(QString());
}

// One instantiation per settings tab in the command table; every tab shares the sps password.
template <SettingsTab tab> void MainWindow::openSettings() {
    if (adminPasswordAccepted(s_.program.options().sps))
        s_.openers.openSettings(tab);
}

void MainWindow::exportLog() {
    // An empty path, as when the dialog is cancelled, exports nothing.
    const QString path = exportFileChooser_();
    if (path.isEmpty())
        return;
    QString error;
    // The log reports its own error text, which is shown after a leading newline like the other
    // messages.
    if (!s_.program.log().ExportTo(path, &error))
        s_.prompts.showError(QLatin1Char('\n') + error);
}

void MainWindow::truncateLog() {
    s_.program.log().TruncateLog();
}

void MainWindow::clearLog() {
    // Clearing gets the prompts, so the log itself asks whatever it needs before deleting.
    s_.program.log().DeleteAllRecords(s_.prompts);
}

void MainWindow::viewArchiverLog() {
    const core::MessageTable& messages = s_.program.messages();
    // The archiver log is looked for in the data folder; a missing file gets a message instead of
    // a failed launch.
    const QString path = s_.program.folders().inData(QStringLiteral("winrar.log"));
    if (!QFileInfo::exists(path)) {
        s_.prompts.showMessage(QLatin1Char('\n') + messages.text(u"nowinrarlogfile"));
        return;
    }
    // The file is handed to startDetached with no arguments, and a failed start shows an error.
    if (!s_.launcher.startDetached(path, QString(), false))
        s_.prompts.showError(QLatin1Char('\n') + messages.text(u"cannotexecutecommand"));
}

void MainWindow::showManual() {
    s_.openers.showHelpTopic(QString::fromLatin1(kManualTopic));
}

void MainWindow::exitProgram() {
    // The program decides whether and how to close; the window only asks.
    s_.program.requestClose();
}

void MainWindow::requestAbort() {
    // Only a flag is set; the running operation has to notice it.
    s_.program.flags().AbortRequested = true;
}

void MainWindow::toggleShortcutBar() {
    ui_->ToolBar2->setVisible(!ui_->ToolBar2->isVisible());
}

void MainWindow::openFolderWatchers() {
    s_.openers.openFolderWatchers();
}

void MainWindow::hideBinWindow() {
    // obt is set to 0 with Off, 1 with Keeper and 2 with Recycle below.
    s_.program.options().obt = 0;
    s_.openers.showBinWindow(BinWindow::Off);
}

void MainWindow::showKeeperWindow() {
    core::topt& options = s_.program.options();
    // The Keeper window opens only while obk is set; otherwise a message says none is enabled and
    // obt keeps its value.
    if (!options.obk) {
        s_.prompts.showMessage(QLatin1Char('\n') + s_.program.messages().text(u"nokeeperenabled"));
        return;
    }
    options.obt = 1;
    s_.openers.showBinWindow(BinWindow::Keeper);
}

void MainWindow::showRecycleWindow() {
    core::topt& options = s_.program.options();
    // The same check as the Keeper window, on obr.
    if (!options.obr) {
        s_.prompts.showMessage(QLatin1Char('\n') + s_.program.messages().text(u"norecycleenabled"));
        return;
    }
    options.obt = 2;
    s_.openers.showBinWindow(BinWindow::Recycle);
}

void MainWindow::openWebPage() {
    s_.openers.openWebPage();
}

void MainWindow::fillShortcutBar() {
    // Each label shows the key in bold and the action's caption, for example "<b>F2</b> Rename".
    // The key names here are only text and do not bind anything; keyCommands_ does that.
    const std::initializer_list<std::pair<const char*, QAction*>> keys = {
        {"F1", ui_->Manual1},           {"F2", ui_->Rename1},    {"F3", ui_->Restore1},
        {"F4", ui_->Archivingoptions1}, {"F5", ui_->Duplicate1}, {"F7", ui_->Scheduling1},
        {"F8", ui_->Delete1},           {"F9", ui_->Settings1},  {"F10", ui_->Exit1},
    };
    for (const auto& [key, action] : keys) {
        auto* label = new QLabel(ui_->ToolBar2);
        QString text = action->text();
        // The ampersands that mark a mnemonic are removed, and the section before a tab is kept,
        // so a caption "Re&name\tF2" becomes "Rename".
        text.remove(QLatin1Char('&'));
        label->setText(QStringLiteral("<b>%1</b> %2  ")
                           .arg(QLatin1String(key), text.section(QLatin1Char('\t'), 0, 0)));
        ui_->ToolBar2->addWidget(label);
    }
}

void MainWindow::openPresetContextMenu(const QPoint& position) {
    const QList<QAction*> items = presetMenu_->actions();
    const bool selected = !selectedPreset().isEmpty();
    // Every item but the last, New2, follows the selection; the separator in between is switched
    // too, which has no visible effect.
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
        items[i]->setEnabled(selected);
    // The position comes in viewport coordinates and is mapped to screen coordinates for the
    // popup.
    presetMenu_->popup(ui_->list->viewport()->mapToGlobal(position));
}

void MainWindow::showLogLineDetails(const QModelIndex& index) {
    // The clicked line's text, the current time and the message table decide whether an error box
    // or a plain message shows it.
    const LogLineDetails details = logLineDetails(index.data(Qt::DisplayRole).toString(),
                                                  s_.clock.now(), s_.program.messages());
    if (details.isError)
        s_.prompts.showError(details.text);
    else
        s_.prompts.showMessage(details.text);
}

void MainWindow::showTrayBalloon() {
    const core::topt& options = s_.program.options();
    // dtb set turns the balloon off entirely.
    if (options.dtb)
        return;
    const core::MessageTable& messages = s_.program.messages();
    // The balloon text depends on son, the schedule's entries, and whether a run is going on with
    // which preset.
    s_.tray.showBalloon(trayBalloonTitle(messages),
                        trayBalloonText(options.son, s_.schedule.entries(),
                                        s_.program.flags().OperationInProgress,
                                        s_.program.log().currentPresetName(), messages),
                        kBalloonMilliseconds);
}

void MainWindow::showAtStart() {
    // The tray icon is put up again first, whether or not the window is shown.
    refreshTrayIcon();
    if (!keepHiddenAtStart_) {
        // Showing leads to the first showEvent, which reports the program ready.
        showMainWindow();
        return;
    }
    // A program started hidden may stay so for weeks: its log is shortened and its
    // readiness reported now all the same, as without a display.
    QTimer::singleShot(0, &s_.program, &core::Program::mainWindowActivated);
}

void MainWindow::showMainWindow() {
    // The minimized flag is cleared first, so a window minimized before hiding comes back at its
    // normal size.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // raise and activateWindow bring it in front and give it focus when it is already shown.
    raise();
    activateWindow();
}

void MainWindow::hideMainWindow() {
    // Also read by showAtStart: a hide before the start keeps the window hidden there.
    keepHiddenAtStart_ = true;
    hide();
    // With a tray icon the way back is on screen, so nothing is written.
    if (s_.tray.available())
        return;
    // Nothing on the screen leads back to the window: say where the program is.
    const QString where = s_.program.messages().text(u"hiddenwithouttray");
    s_.program.log().WriteLog(where);
    std::fprintf(stderr, "stowline: %s\n", qPrintable(where));
}

void MainWindow::hideToTray() {
    // Without a notification area the window goes to the taskbar instead.
    if (s_.tray.available())
        hideMainWindow();
    else
        showMinimized();
}

void MainWindow::refreshTrayIcon() {
    // Hiding and showing again puts the icon back, for instance after it has disappeared from the
    // tray.
    s_.tray.setShown(false);
    s_.tray.setShown(true);
}

void MainWindow::toggleShowHide() {
    // Hiding never asks for the password; showing asks when the spa option is on.
    if (isVisible())
        hideMainWindow();
    else if (adminPasswordAccepted(s_.program.options().spa))
        showMainWindow();
}

void MainWindow::showRunProgress(const QString& text) {
    ui_->progressLabel->setText(text);
    // The tray tool tip includes the progress text, so it is rebuilt as well.
    showResultsInTray();
}

void MainWindow::showResultsInTray() {
    const QList<backup::PresetEntry>& entries = s_.presets.model().entries();
    // The tray shows a warning when any preset needs attention, is stale, or has a valid
    // missedRun.
    const QStringList attention = backup::presetsNeedingAttention(entries);
    const QStringList stale = backup::stalePresets(entries);
    QStringList missed;
    for (const backup::PresetEntry& entry : entries)
        if (entry.missedRun.isValid())
            missed << entry.name;
    s_.tray.setWarning(!attention.isEmpty() || !stale.isEmpty() || !missed.isEmpty());
    s_.tray.setToolTip(
        trayToolTip(ui_->progressLabel->text(), attention, &s_.program.messages(), stale, missed));
}

void MainWindow::showFinishedRun(const QString& presetName, const backup::RunOutcome& outcome) {
    ui_->lastResultLabel->setText(
        backup::finishedRunSummary(presetName, outcome, s_.program.messages()));
    const bool bad = backup::needsAttention(outcome.result);
    // A result that needs attention is drawn bold red; any other result clears the style, so a red
    // label does not outlast a good run.
    ui_->lastResultLabel->setStyleSheet(bad ? QStringLiteral("color: #c62828; font-weight: bold")
                                            : QString());
    ui_->lastResultLabel->setToolTip(backup::runResultToolTip(outcome, s_.program.messages()));
    showResultsInTray();
}

void MainWindow::showLog() {
    // A visible window shows the log without a password; a hidden one asks only when spa is on.
    if (!isVisible() && !adminPasswordAccepted(s_.program.options().spa))
        return;
    showMainWindow();
    const QStringList& lines = s_.program.log().model().lines();
    for (qsizetype row = lines.size() - 1; row >= 0; --row) {
        if (core::EventLog::isErrorMessage(lines.at(row))) {
            const QModelIndex index = s_.program.log().model().index(int(row));
            ui_->loglist->setCurrentIndex(index);
            ui_->loglist->scrollTo(index, QAbstractItemView::PositionAtCenter);
            return;
        }
    }
    scrollLogToEnd();
}

void MainWindow::setSettingsOpen(bool open) {
    // Every tray menu item, Exit included, is turned off while the settings are open and on again
    // after.
    for (QAction* action : trayMenu_->actions())
        action->setEnabled(!open);
}

void MainWindow::setErrorLineColours(const QColor& background, const QColor& text) {
    logDelegate_->setErrorColours(background, text);
    // The viewport is repainted so lines already drawn take the new colours.
    ui_->loglist->viewport()->update();
}

void MainWindow::setExportFileChooser(std::function<QString()> chooser) {
    exportFileChooser_ = std::move(chooser);
}

void MainWindow::applyOptions() {
    const core::topt& options = s_.program.options();
    // dit set hides the main toolbar.
    ui_->ToolBar1->setVisible(!options.dit);
    const auto setFontSize = [](QWidget* view, int size) {
        // A size of 0 or below keeps the view's current font.
        if (size <= 0)
            return;
        QFont font = view->font();
        font.setPointSize(size);
        view->setFont(font);
    };
    setFontSize(ui_->list, options.pfs);
    setFontSize(ui_->loglist, options.lfs);
    logDelegate_->setColouring(options.ske);
    // Resetting the view makes it redraw its lines with the new colouring.
    ui_->loglist->reset();
    s_.presets.model().applySortOptions(options);
    // Lays out the lists again, since plh and acw may have changed.
    layOutLists();
}

void MainWindow::applyPlacement() {
    QList<QRect> screens;
    // availableGeometry leaves out taskbars and docks, so startupPlacement works with the usable
    // part of each screen.
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    // The stored frame is the window's normal geometry, as storePlacement writes it.
    setGeometry(startupPlacement(s_.program.options(), screens));
}

void MainWindow::storePlacement() {
    core::topt& options = s_.program.options();
    // normalGeometry is the frame a maximized or minimized window would return to, so that frame
    // is stored, not the screen-filling one.
    const QRect frame = normalGeometry();
    options.px1 = frame.left();
    options.py1 = frame.top();
    // px2 and py2 receive the width and height, not a right or bottom edge.
    options.px2 = frame.width();
    options.py2 = frame.height();
}

void MainWindow::layOutLists() {
    const core::topt& options = s_.program.options();
    // The split between the preset list and the log comes from the central widget's size and plh.
    const ListPlacement placement = listPlacement(ui_->centralwidget->size(), options.plh);
    ui_->list->setGeometry(placement.presetList);
    ui_->loglist->setGeometry(placement.logList);
    QHeaderView* header = ui_->list->header();
    // With acw on, the four column widths are computed again from the list's width on every
    // layout, so they follow each resize.
    if (options.acw) {
        const std::array<int, 4> widths =
            automaticColumnWidths(placement.presetList.width(), width());
        for (int column = 0; column < int(widths.size()); ++column)
            header->resizeSection(column, widths[column]);
    } else if (!columnWidthsApplied_) {
        // The stored widths are applied once; the person's own widths stay afterwards.
        header->resizeSection(0, options.c1w);
        header->resizeSection(1, options.c2w);
        header->resizeSection(2, options.c3w);
        // The result column gets its fixed width next to the three stored widths.
        header->resizeSection(backup::PresetListModel::LastResultColumn, kResultColumnWidth);
        columnWidthsApplied_ = true;
    }
    scrollLogToEnd();
}

void MainWindow::scrollLogToEnd() {
    ui_->loglist->scrollToBottom();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Resizing the window lays the two lists out again.
    layOutLists();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Every show lays out again; only the first one reports the program ready, once.
    layOutLists();
    if (shownOnce_)
        return;
    shownOnce_ = true;
    s_.program.mainWindowActivated();
    scrollLogToEnd();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMaximized = change->oldState().testFlag(Qt::WindowMaximized);
    if (isMaximized() && !wasMaximized) {
        const QScreen* screen = this->screen();
        // On becoming maximized, restoredFrameAfterMaximize may name a frame for the later restore
        // or give nothing; without a screen nothing is kept.
        frameAfterMaximize_ =
            screen ? restoredFrameAfterMaximize(normalGeometry(), screen->availableGeometry())
                   : std::nullopt;
    } else if (wasMaximized && !isMaximized() && !isMinimized() && frameAfterMaximize_) {
        // On leaving the maximized state, but not for a minimize, the kept frame is applied and
        // used once.
        setGeometry(*frameAfterMaximize_);
        frameAfterMaximize_.reset();
    }
    // With smz off and a tray available, a minimize turns into a hide; without a tray the window
    // stays minimized on the taskbar.
    if (isMinimized() && !s_.program.options().smz && s_.tray.available()) {
        // Minimizing hides the window to the tray instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hideMainWindow();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Always ignored: the window never closes by itself here, either hiding or asking the program
    // to close.
    event->ignore();
    // With hic set, closing hides to the tray, or minimizes when there is no tray.
    if (s_.program.options().hic) {
        hideToTray();
        return;
    }
    s_.program.requestClose();
}

} // namespace stowline::ui
