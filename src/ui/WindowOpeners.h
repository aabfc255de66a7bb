#pragma once

#include <QString>

namespace stowline::ui {

// The tabs of the settings dialog, in the order of its pages.
enum class SettingsTab {
    General,
    Interface,
    RemoteAccess,
    Dialup,
    ErrorManagement,
    Security,
    Appearance,
    SwlBin
};

// The page of the preset editor a command opens.
enum class PresetEditorPage { General, FileLists };

// The SWL-BIN drop window to show (the option obt).
enum class BinWindow { Off, Keeper, Recycle };

// The windows that the main window's commands open but that live elsewhere (each in its
// own folder beside this file). The main window has done its checks (selection, admin
// password) before it calls these.
class WindowOpeners {
public:
    virtual ~WindowOpeners() = default;

    // The scheduler window, for `presetName` or, when empty, for the whole schedule.
    virtual void openSchedulerWindow(const QString& presetName) = 0;
    // The manual at `topic` ("index.htm").
    virtual void showHelpTopic(const QString& topic) = 0;
    virtual void openSettings(SettingsTab tab) = 0;
    // The preset editor for `presetName` (backup::kNewPresetMarker for a new preset).
    virtual void openPresetEditor(const QString& presetName, PresetEditorPage page) = 0;
    // The restore window; called only when the preset's delivery history exists.
    virtual void openRestore(const QString& presetName) = 0;
    virtual void openFolderWatchers() = 0;
    virtual void createShortcut(const QString& presetName) = 0;
    virtual void showBinWindow(BinWindow window) = 0;
    // The maker's web page.
    virtual void openWebPage() = 0;
};

} // namespace stowline::ui
