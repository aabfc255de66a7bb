#pragma once

#include "platform/linux/XdgHelpViewer.h"
#include "ui/WindowOpeners.h"
#include "ui/bin/BinDropWindow.h"
#include "ui/folderwatchers/FolderWatcherWindow.h"
#include "ui/help/HelpTopics.h"
#include "ui/preseteditor/PresetEditor.h"
#include "ui/restore/DesktopOpener.h"
#include "ui/scheduler/SchedulerWindow.h"
#include "ui/settings/SettingsCommands.h"
#include "ui/skins/SkinApplier.h"

#include "backup/PresetFiles.h"
#include "protocols/CurlDriver.h"
#include "ui/shortcut/ShortcutDialog.h"

#include <functional>
#include <memory>

namespace stowline::core {
class Program;
}

namespace stowline::shell {
class BinArchives;
class FolderWatchers;
} // namespace stowline::shell

namespace stowline::platform {
class ProcessLauncher;
class SoundPlayer;
class StartupRegistration;
} // namespace stowline::platform

namespace stowline::ui {
class MainWindow;
}

namespace stowline::backup {
class PresetList;
class PresetStore;
} // namespace stowline::backup

namespace stowline::app {

// The windows the main window's commands open, made when first asked for. Everything
// they use comes in through the constructor; only the main window, which is made with
// this as its openers, is handed over afterwards (attachMainWindow).
class DesktopWindows final : public ui::WindowOpeners {
public:
    struct Services {
        core::Program& program;
        scheduler::Schedule& schedule;
        scheduler::PresetCatalog& presets;
        backup::PresetList& presetList;
        const core::Clock& clock;
        platform::Prompts& prompts;
        platform::ProcessLauncher& launcher;
        platform::SoundPlayer& sound;
        platform::StartupRegistration& startup;
        // The folder watchers and the SWL-BIN archives of the first instance.
        shell::FolderWatchers& watchers;
        shell::BinArchives& archives;
        // The settings dialog's commands.
        ui::RemoteAccessControl& remote;
        ui::DialupControl& dialup;
        ui::BinArchiveCleaning& binCleaning;
        // Whether `name` is the preset that is running now.
        std::function<bool(const QString& name)> isRunning;
        std::function<ui::DiscRecording()> discRecording;
    };

    explicit DesktopWindows(Services services);
    ~DesktopWindows() override;
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // The main window, once made: minimizing the scheduler window hides it, and the
    // skin (swl.ocs is loaded here; skins go off without it) dresses it.
    void attachMainWindow(ui::MainWindow& mainWindow);
    // The preset list was rebuilt: the scheduler window's preset field follows.
    void presetListRebuilt();

    void openSchedulerWindow(const QString& presetName) override;
    void openPresetEditor(const QString& presetName, ui::PresetEditorPage page) override;
    void showHelpTopic(const QString& topic) override { help_.ShowHelpTopic(topic); }
    void openWebPage() override { help_.showProjectPage(); }
    void openRestore(const QString& presetName) override;
    // The file manager's "Restore previous version...": the restore window of the preset
    // that backs `path` up, searching for it.
    void openRestoreSearch(const QString& path);
    void openSettings(ui::SettingsTab tab) override;
    // The skin of every window; the SWL-BIN drop window attaches itself here.
    ui::SkinApplier& skins() { return skins_; }
    void openFolderWatchers() override;
    void createShortcut(const QString& presetName) override;
    // Shows or hides the SWL-BIN window after the options obt, obk and obr.
    void showBinWindow(ui::BinWindow window) override;
    // The SWL-BIN window, for skins to paint; nothing until it was shown once.
    ui::BinDropWindow* binWindow() { return binWindow_.get(); }

private:
    void openRestoreWindow(const QString& presetName, const QString& search);
    ui::SchedulerWindow& schedulerWindow();
    void applySkinToMainWindow();
    // What the settings dialog asks of the other windows: captions in another language,
    // and the options it changed taking effect.
    void changeCaptions(const QString& language);
    void applyOptions();
    core::Program& program() { return services_.program; }

    Services services_;
    platform::XdgHelpViewer viewer_;
    ui::HelpTopics help_;
    std::unique_ptr<ui::SchedulerWindow> schedulerWindow_;
    ui::SkinApplier skins_;
    ui::MainWindow* mainWindow_ = nullptr;
    // The preset files the preset editor and the restore window read and write; the
    // restore window's FTP connections and archive opening.
    backup::PresetStore presetStore_;
    protocols::CurlDriver restoreDriver_;
    ui::XdgDesktopOpener restoreOpener_;
    std::unique_ptr<ui::FolderWatcherWindow> folderWatcherWindow_;
    std::unique_ptr<ui::ShortcutDialog> shortcutDialog_;
    std::unique_ptr<ui::BinDropWindow> binWindow_;
};

} // namespace stowline::app
