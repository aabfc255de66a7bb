/*
 * Builds and opens the desktop windows the main window's commands ask for, each from the services
 * handed to the constructor. The scheduler, folder watcher, shortcut and SWL-BIN windows are made
 * on first use and kept, so later calls reuse the same instance. The preset editor and settings
 * dialog are built anew on each call and run with exec, and the restore window is opened anew each
 * time. Work that touches the main window skips it until attachMainWindow has stored it. The
 * settings dialog calls back into changeCaptions and applyOptions, which update the windows
 * already made.
 */
#include "app/DesktopWindows.h"

#include "backup/PresetFiles.h"
#include "backup/PresetList.h"
#include "backup/RestorePlan.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/OptionsFile.h"
#include "core/Program.h"
#include "core/skins/Skin.h"
#include "ui/FormCaptions.h"
#include "ui/locate/LocateArchiverDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/SettingsRules.h"

#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/CommandLineSplit.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "scheduler/PresetCatalog.h"
#include "shell/FileManagerVerbs.h"
#include "shell/Shortcuts.h"
#include "ui/restore/RestoreWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace stowline::app {

// help_, skins_ and presetStore_ reach program() through services_, so services_ must be set
// first; members initialise in declaration order, and services_ is declared first.
DesktopWindows::DesktopWindows(Services services)
    : services_(std::move(services)),
      help_(program().folders().program, viewer_, services_.prompts, program().messages()),
      skins_(program().folders().program),
      presetStore_(program().folders(), program().messages(), services_.clock, services_.prompts),
      restoreOpener_([this](const QString& archive, const QString& folder) {
          // Logs the "openedfolderinstead" message, filled in with the archive and folder the
          // opener reports.
          program().log().WriteLog(core::formatMessage(
              program().messages().text(u"openedfolderinstead"), {archive, folder}));
      }) {}

DesktopWindows::~DesktopWindows() = default;

// Nothing to update when the scheduler window was never opened.
void DesktopWindows::presetListRebuilt() {
    if (schedulerWindow_)
        schedulerWindow_->refreshPresetNames();
}

// schedulerWindow() builds the window on the first call.
void DesktopWindows::openSchedulerWindow(const QString& presetName) {
    schedulerWindow().open(presetName);
}

void DesktopWindows::openRestore(const QString& presetName) {
    openRestoreWindow(presetName, {});
}

void DesktopWindows::openRestoreSearch(const QString& path) {
    // Pairs each preset name with the lines of its .inc file; a file that cannot be read counts as
    // an empty list rather than stopping the search.
    QList<std::pair<QString, QStringList>> includes;
    for (const QString& name : services_.presets.presetNames())
        includes << std::pair{
            name, core::readTextLines(presetStore_.presetFilePath(name, QStringLiteral(".inc")))
                      .value_or(QStringList())};
    // An empty name means no preset's include lines cover `path`, so no restore window opens.
    const QString presetName = backup::presetHolding(path, includes);
    if (presetName.isEmpty()) {
        services_.prompts.showMessage(QLatin1Char('\n') +
                                      QStringLiteral("No preset backs up %1.").arg(path));
        return;
    }
    openRestoreWindow(presetName, path);
}

void DesktopWindows::openRestoreWindow(const QString& presetName, const QString& search) {
    const core::Folders& folders = program().folders();
    // A fresh set of services for each window: no FTP settings, the extractor is stowarc in the
    // program folder, and folder choice uses a dialog with no parent.
    ui::RestoreServices restore{
        .store = presetStore_,
        .options = program().options(),
        .messages = program().messages(),
        .prompts = services_.prompts,
        .help = help_,
        .opener = restoreOpener_,
        .driver = restoreDriver_,
        .dataFolder = folders.data,
        .programFolder = folders.program,
        .languageName = program().options().lng,
        .ftp = {},
        .extractor = folders.inProgram(QStringLiteral("stowarc")),
        .chooseFolder =
            [](const QString& caption, const QString& start) {
                return QFileDialog::getExistingDirectory(nullptr, caption, start);
            },
        .log = [this](const QString& line) { program().log().WriteLog(line); },
    };
    // openRestore passes an empty search, so only openRestoreSearch opens the window already
    // looking for a path.
    ui::RestoreWindow::open(restore, presetName, nullptr, search);
}

ui::SchedulerWindow& DesktopWindows::schedulerWindow() {
    // Language and skin are applied only when the window is created; later language changes reach
    // it through changeCaptions.
    if (!schedulerWindow_) {
        schedulerWindow_ = std::make_unique<ui::SchedulerWindow>(ui::SchedulerWindowServices{
            services_.schedule, services_.presets, program().options(), program().log(),
            program().messages(), services_.clock, services_.prompts, help_, [this] {
                // Minimizing the scheduler window hides the main window to the tray, but only once
                // attachMainWindow has stored it.
                if (mainWindow_)
                    mainWindow_->hideToTray();
            }});
        schedulerWindow_->changeLang(program().folders().program, program().options().lng);
        skins_.attach(*schedulerWindow_, ui::SkinnedWindow::Scheduler);
    }
    return *schedulerWindow_;
}

void DesktopWindows::openPresetEditor(const QString& presetName, ui::PresetEditorPage page) {
    backup::PresetList& list = services_.presetList;
    // The list callbacks capture the preset list by reference, so the editor sees the live names
    // and can trigger a rescan after saving.
    ui::PresetEditor editor(
        ui::PresetEditorServices{program().folders(), program().messages(), program().flags(),
                                 services_.prompts, services_.launcher, presetStore_,
                                 [&list] { return list.model().presetNames(); },
                                 [&list] { list.ScanPresets(); }, services_.discRecording,
                                 [this](const QString& topic) { help_.ShowHelpTopic(topic); },
                                 program().folders().program, program().options().lng},
        presetName);
    // When no isRunning callback is set, the preset is treated as not running; a failed load
    // returns without showing the editor.
    if (!editor.load(services_.isRunning && services_.isRunning(presetName)))
        return;
    if (page == ui::PresetEditorPage::FileLists)
        editor.showTab(ui::EditorTab::FileLists);
    editor.exec();
}

void DesktopWindows::attachMainWindow(ui::MainWindow& mainWindow) {
    mainWindow_ = &mainWindow;
    const QString skinFile = core::currentSkinPath(program().folders().data);
    // Kept by the skins for later pictures: holds the program, which outlives them.
    const auto writeReadError = [program = &program()](const QString& path, const QString& reason) {
        program->log().WriteLog(core::fileReadError(program->messages(), path, reason));
    };
    skins_.setPictureRefusal(writeReadError);
    // Without the skin file, the ske option is switched off in memory, so skins stay off.
    if (QFileInfo::exists(skinFile)) {
        QString reason;
        const core::tskin skin = core::LoadSkin(skinFile, &reason);
        // A load that reports a reason is logged, yet the returned skin is still applied below.
        if (!reason.isEmpty())
            writeReadError(skinFile, reason);
        skins_.setSkin(skin, program().options().ske);
    } else
        program().options().ske = false;
    skins_.attach(mainWindow, ui::SkinnedWindow::Main);
    applySkinToMainWindow();
}

void DesktopWindows::applySkinToMainWindow() {
    if (!mainWindow_)
        return;
    // The colours change only when the skin gives both a background and a text colour; otherwise
    // the error line keeps its current colours.
    if (const auto background = skins_.errorLineBackground(), text = skins_.errorLineText();
        background && text)
        mainWindow_->setErrorLineColours(*background, *text);
    mainWindow_->applyOptions();
}

void DesktopWindows::changeCaptions(const QString& language) {
    const QString& programFolder = program().folders().program;
    // The captions come from the "Form1" section; the extra entry maps "Form1ListColumn" to the
    // widget named "list".
    if (mainWindow_)
        ui::ChangeLang(*mainWindow_, QStringLiteral("Form1"), programFolder, language,
                       {{},
                        {{QStringLiteral("Form1ListColumn"),
                          mainWindow_->findChild<QWidget*>(QStringLiteral("list"))}}});
    if (schedulerWindow_)
        schedulerWindow_->changeLang(programFolder, language);
}

void DesktopWindows::applyOptions() {
    applySkinToMainWindow();
    const core::topt& options = program().options();
    // The bin window follows the options only after the main window is attached.
    if (mainWindow_)
        showBinWindow(ui::binWindowFor(options));
    // The verbs follow obk and obr at once.
    for (const QString& error :
         shell::RegisterBinVerbs(shell::userVerbFolders(), QCoreApplication::applicationFilePath(),
                                 options.obk, options.obr, true))
        program().log().WriteError(error);
}

void DesktopWindows::openSettings(ui::SettingsTab tab) {
    core::Program& program = services_.program;
    ui::SettingsServices services{
        .options = program.options(),
        .messages = program.messages(),
        .log = program.log(),
        .prompts = services_.prompts,
        .sound = services_.sound,
        .startup = services_.startup,
        .skins = skins_,
        .programFolder = program.folders().program,
        .dataFolder = program.folders().data,
        .showHelp = [this](const QString& topic) { help_.ShowHelpTopic(topic); },
        .saveOptions =
            [&program](const core::topt& options, QString& error) {
                // On failure, `error` receives the "filecannotsave" message with the options file
                // path and the reason filled in, and the dialog learns of it through the false
                // return.
                QString reason;
                if (core::SaveOptions(options, program.folders().data, {}, &reason))
                    return true;
                error =
                    core::formatMessage(program.messages().text(u"filecannotsave"),
                                        {core::optionsFilePath(program.folders().data), reason});
                return false;
            },
        .changeWindowCaptions = [this](const QString& language) { changeCaptions(language); },
        .optionsApplied = [this] { applyOptions(); },
        .remote = &services_.remote,
        .dialup = &services_.dialup,
        .binCleaning = &services_.binCleaning,
        .locateArchiver =
            [this, &program](QWidget* parent) {
                // Searches from the file system root for the rar or stowarc archivers; a cancelled
                // dialog yields an empty string.
                ui::LocateArchiverDialog locate(
                    program.messages(), services_.prompts, QDir::rootPath(),
                    {QStringLiteral("rar"), QStringLiteral("stowarc")}, parent);
                locate.changeLang(program.folders().program, program.options().lng);
                return locate.exec() == QDialog::Accepted ? locate.result() : QString();
            },
    };
    // The main window is marked as having settings open for as long as the dialog exists.
    if (mainWindow_)
        mainWindow_->setSettingsOpen(true);
    {
        // The inner scope destroys the dialog, and the services moved into it, before the
        // settings-open mark is cleared.
        ui::SettingsDialog dialog(std::move(services), tab, mainWindow_);
        dialog.exec();
    }
    if (mainWindow_)
        mainWindow_->setSettingsOpen(false);
}

namespace {

// A folder dialog with no parent, shared by the folder watcher window and, with an empty start
// folder, the shortcut dialog.
QString chooseFolder(const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(nullptr, title, start);
}

} // namespace

void DesktopWindows::openFolderWatchers() {
    if (!folderWatcherWindow_)
        folderWatcherWindow_ =
            std::make_unique<ui::FolderWatcherWindow>(ui::FolderWatcherWindowServices{
                services_.watchers, program().messages(), services_.clock, services_.prompts,
                [this] { return services_.presets.presetNames(); }, chooseFolder});
    // Captions are reapplied on every open, because the language may have changed since the window
    // was made.
    folderWatcherWindow_->changeLang(program().folders().program, program().options().lng);
    folderWatcherWindow_->openTasks();
}

void DesktopWindows::createShortcut(const QString& presetName) {
    if (!shortcutDialog_)
        shortcutDialog_ = std::make_unique<ui::ShortcutDialog>(ui::ShortcutDialogServices{
            program().messages(), services_.prompts, QCoreApplication::applicationFilePath(),
            [this] { return services_.presets.presetNames(); },
            [](const QString& title) { return chooseFolder(title, QString()); },
            [this](const QString& topic) { help_.ShowHelpTopic(topic); }, shell::applicationsFolder,
            shell::desktopFolder});
    // Captions are reapplied on every open, as for the folder watcher window.
    shortcutDialog_->changeLang(program().folders().program, program().options().lng);
    shortcutDialog_->openFor(presetName);
}

void DesktopWindows::showBinWindow(ui::BinWindow) {
    // The options obt, obk and obr decide which window shows.
    const core::topt& options = program().options();
    // The parameter is ignored; the three options alone decide which window shows, and no value
    // means none does.
    const std::optional<shell::BinKind> kind =
        shell::shownBinWindow(options.obt, options.obk, options.obr);
    if (!kind) {
        // Hiding keeps the window object, so showing it again later reuses it.
        if (binWindow_)
            binWindow_->hide();
        return;
    }
    if (!binWindow_) {
        // Built once; clicking opens the archive of the kind now shown, with the pwi option.
        binWindow_ =
            std::make_unique<ui::BinDropWindow>(services_.archives, [this](shell::BinKind shown) {
                // As the restore window opens an archive: the desktop's application, a
                // windowed archiver, or the folder that holds it.
                restoreOpener_.openArchive(shell::binArchivePath(program().options(), shown),
                                           program().options().pwi);
            });
        // The skin's main-window picture replaces the plain face while skins are on.
        binWindow_->setBackgroundPainter(
            [this](QPainter& painter, const QRect& area, shell::BinKind shown) {
                // The picture is null when skins are off or the skin has none for this window, and
                // then the plain face is drawn instead.
                const QImage picture =
                    skins_.enabled() ? skins_.picture(ui::SkinnedWindow::Bin) : QImage();
                if (picture.isNull())
                    return ui::paintPlainBinFace(painter, area, shown);
                ui::drawSkinPicture(painter, area.size(), picture,
                                    skins_.pictureStyle(ui::SkinnedWindow::Bin));
            });
        // The window is placed in the corner only when it is created, so later calls do not move
        // it.
        binWindow_->placeInCorner();
    }
    binWindow_->setKind(*kind);
    binWindow_->show();
}

} // namespace stowline::app
