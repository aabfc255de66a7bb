#include "app/Application.h"
#include "app/DesktopWindows.h"
#include "app/HeadlessAnswers.h"
#include "app/RunIndicators.h"
#include "app/SettingsAdapters.h"
#include "backup/RunNotification.h"
#include "core/Clock.h"
#include "core/MessageTable.h"
#include "core/Program.h"
#include "platform/HeadlessPrompts.h"
#include "platform/linux/FileInstanceLock.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/LinuxSystemPaths.h"
#include "platform/linux/PosixSignalNotifier.h"
#include "platform/linux/ProcessSoundPlayer.h"
#include "platform/linux/QProcessLauncher.h"
#include "platform/linux/UserServiceManager.h"
#include "platform/linux/XdgStartupRegistration.h"
#include "shell/BinItemChannel.h"
#include "ui/DataFolderDialog.h"
#include "ui/ExitConfirmationBox.h"
#include "ui/WidgetPrompts.h"
#include "ui/locate/ArchiverLocatingPrompts.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/tray/SystemTrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace stowline;

namespace {

// Qt aborts when it finds no display; a program started from a service, a timer or
// an SSH session must run all the same.
void chooseOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool runsWithoutDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The answers of a person at the desk, or their defaults when nobody is there.
struct Interaction {
    explicit Interaction(bool headless) {
        if (headless) {
            prompts = std::make_unique<platform::HeadlessPrompts>();
            dataFolderChooser = std::make_unique<app::HeadlessDataFolderChooser>();
            exitConfirmation = std::make_unique<app::HeadlessExitConfirmation>();
        } else {
            prompts = std::make_unique<ui::WidgetPrompts>();
            dataFolderChooser = std::make_unique<ui::DataFolderDialogChooser>();
            exitConfirmation = std::make_unique<ui::ExitConfirmationBox>();
        }
    }
    std::unique_ptr<platform::Prompts> prompts;
    std::unique_ptr<core::DataFolderChooser> dataFolderChooser;
    std::unique_ptr<core::ExitConfirmation> exitConfirmation;
};

// The main window and the windows it opens, made once the presets are listed.
struct DesktopSession {
    void open(app::Application& stowline, const core::Clock& clock, platform::Prompts& prompts,
              platform::ProcessLauncher& launcher, ui::TrayIcon& tray, platform::SoundPlayer& sound,
              platform::StartupRegistration& startup) {
        core::Program& program = stowline.program();
        remoteCommands = std::make_unique<app::RemoteAccessCommands>(stowline.remoteAccess());
        dialupCommands = std::make_unique<app::DialupCommands>(stowline.dialup());
        binCleaning = std::make_unique<app::BinCleaningCommands>(stowline.binArchives());
        windows = std::make_unique<app::DesktopWindows>(app::DesktopWindows::Services{
            .program = program,
            .schedule = stowline.schedule(),
            .presets = stowline.presetCatalog(),
            .presetList = stowline.presets(),
            .clock = clock,
            .prompts = prompts,
            .launcher = launcher,
            .sound = sound,
            .startup = startup,
            .watchers = stowline.folderWatchers(),
            .archives = stowline.binArchives(),
            .remote = *remoteCommands,
            .dialup = *dialupCommands,
            .binCleaning = *binCleaning,
            .isRunning =
                [&stowline](const QString& name) {
                    return stowline.program().flags().OperationInProgress &&
                           stowline.run().state().CurrentPresetName == name;
                },
            .discRecording =
                [&stowline] {
                    ui::DiscRecording recording;
                    // A busy engine lists no recorders, but it is writing a disc right now.
                    recording.available = stowline.discEngine().busy();
                    for (const disc::Recorder& recorder : stowline.discEngine().recorders())
                        if (recorder.writer)
                            recording.recorders << recorder.address;
                    recording.available = recording.available || !recording.recorders.isEmpty();
                    return recording;
                },
        });
        mainWindow = std::make_unique<ui::MainWindow>(ui::MainWindowServices{
            .program = program,
            .presets = stowline.presets(),
            .schedule = stowline.schedule(),
            .clock = clock,
            .prompts = prompts,
            .launcher = launcher,
            .openers = *windows,
            .tray = tray,
            .runPreset = [&stowline] { stowline.run().RunPreset(); },
            .verifyPreset = [&stowline](const QString& name) { stowline.verifyPreset(name); },
        });
        ui::MainWindow* window = mainWindow.get();
        // "Restore previous version..." of the file managers.
        QObject::connect(
            &stowline.binItems(), &shell::BinItemReceiver::itemReceived, window,
            [opened = windows.get()](const QString& text) {
                if (text.startsWith(QLatin1Char('V')))
                    opened->openRestoreSearch(text.mid(1));
            },
            // After the sender has its answer: the window is modal.
            Qt::QueuedConnection);
        windows->showBinWindow(ui::BinWindow::Off);
        // Bound to the main window, which goes first at the end of the program.
        app::DesktopWindows* opened = windows.get();
        QObject::connect(&stowline.presets(), &backup::PresetList::listRebuilt, window,
                         [opened] { opened->presetListRebuilt(); });
        backup::RunProgress& progress = stowline.run().progress();
        QObject::connect(&progress, &backup::RunProgress::changed, window,
                         [window, &progress] { window->showRunProgress(progress.text()); });
        stowline.setMainWindow(window);
        windows->attachMainWindow(*window);
        notifyFinishedRuns(stowline, clock, *window);
    }

    // Finished runs are told to the desktop as the options choose, also while the window
    // is hidden; "Show log" shows the window, "Run again" puts the preset on the schedule.
    void notifyFinishedRuns(app::Application& stowline, const core::Clock& clock,
                            ui::MainWindow& window) {
        notifier = std::make_unique<platform::FreedesktopNotifier>(QDBusConnection::sessionBus());
        core::Program& program = stowline.program();
        notices = std::make_unique<backup::RunNotices>(
            *notifier, program.options(), program.messages(),
            [&window](const QString&) { window.showLog(); },
            [&stowline, &clock](const QString& name) {
                scheduler::tschopt entry;
                entry.date = clock.now();
                entry.presname = name;
                stowline.schedule().AddScheduleEntry(entry);
            });
        backup::RunNotices* sender = notices.get();
        stowline.setStaleHandler(
            [sender](const QString& name, int days) { sender->presetStale(name, days); });
        QObject::connect(&stowline.presets().model(), &backup::PresetListModel::runFinished,
                         &window, [sender](const QString& name, const backup::RunOutcome& outcome) {
                             sender->runFinished(name, outcome);
                         });
    }

    // Declared first, so that the main window, which uses them, goes before them.
    std::unique_ptr<app::RemoteAccessCommands> remoteCommands;
    std::unique_ptr<app::DialupCommands> dialupCommands;
    std::unique_ptr<app::BinCleaningCommands> binCleaning;
    std::unique_ptr<app::DesktopWindows> windows;
    std::unique_ptr<ui::MainWindow> mainWindow;
    std::unique_ptr<platform::FreedesktopNotifier> notifier;
    std::unique_ptr<backup::RunNotices> notices;
};

} // namespace

int main(int argc, char* argv[]) {
    // A file-manager verb: hand the items to the running instance and end, without a
    // window and without touching the program's files. An item refused or not taken (no
    // instance runs) is said on standard error and ends the process with exit code 1.
    if (argc >= 2 && shell::isBinItemCall({QString::fromLocal8Bit(argv[1])})) {
        QCoreApplication forwarder(argc, argv);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        const core::MessageTable messages;
        const QStringList errors = shell::forwardBinItems(arguments, messages);
        for (const QString& error : errors)
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return errors.isEmpty() ? 0 : 1;
    }
    chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("stowline"));
    QApplication::setApplicationDisplayName(QStringLiteral("SWL for WinRAR"));
    QApplication::setQuitOnLastWindowClosed(false);

    const bool headless = runsWithoutDisplay();
    Interaction interaction(headless);
    // With a display, start-up asks for a missing archiver in the locate window.
    std::unique_ptr<ui::ArchiverLocatingPrompts> locating;
    if (!headless)
        locating =
            std::make_unique<ui::ArchiverLocatingPrompts>(*interaction.prompts, QDir::rootPath());
    platform::Prompts& startPrompts = locating ? *locating : *interaction.prompts;
    platform::FileInstanceLock instanceLock(QStringLiteral("SWL_SECOND_INSTANCE"));
    platform::LinuxSystemPaths paths;
    platform::ProcessSoundPlayer sound;
    core::SystemClock clock;
    platform::PosixSignalNotifier sessionNotifier;
    platform::SystemctlUserServiceManager userServices;
    platform::XdgStartupRegistration startupRegistration(
        QApplication::applicationFilePath(), platform::XdgStartupRegistration::userConfigHome(),
        userServices);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const QScreen* screen = QGuiApplication::primaryScreen();
    platform::QProcessLauncher launcher;
    // With a display the program has a tray icon and a main window; without one it runs
    // the same way with neither.
    std::unique_ptr<ui::SystemTrayIcon> tray;
    if (!headless)
        tray = std::make_unique<ui::SystemTrayIcon>();
    app::TrayRunIndicator runIndicator(tray.get());
    app::Application stowline({instanceLock, paths, startPrompts, sound, clock,
                               *interaction.dataFolderChooser, *interaction.exitConfirmation,
                               startupRegistration},
                              launcher, runIndicator, arguments, screen ? screen->size() : QSize());
    core::Program& program = stowline.program();
    if (locating)
        locating->setProgram(&program);
    // A second start brings the running program's window up.
    if (!headless)
        program.setShowFirstInstance(&app::askFirstInstanceToShow);
    DesktopSession desktop;
    const auto openWindows = [&] {
        if (tray)
            desktop.open(stowline, clock, *interaction.prompts, launcher, *tray, sound,
                         startupRegistration);
    };
    if (!stowline.start(openWindows))
        return stowline.exitCode();

    QObject::connect(&sessionNotifier, &platform::SessionNotifier::sessionEnding, &program,
                     &core::Program::sessionEnding);
    QObject::connect(&program, &core::Program::finished, &application, &QApplication::exit);
    // The window reports its first activation itself when it is shown.
    if (desktop.mainWindow)
        desktop.mainWindow->showAtStart();
    else if (!program.flags().SecondInstance)
        QTimer::singleShot(0, &program, &core::Program::mainWindowActivated);
    return application.exec();
}
