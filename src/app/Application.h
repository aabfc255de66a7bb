#pragma once

#include "app/SchedulerAdapters.h"
#include "backup/BackupRun.h"
#include "backup/PresetFiles.h"
#include "backup/PresetList.h"
#include "backup/RestoreDrill.h"
#include "backup/Staleness.h"
#include "backup/UnavailableDeliveries.h"
#include "core/Program.h"
#include "disc/DiscDeliveries.h"
#include "disc/DiscImageFetcher.h"
#include "disc/IsoburnDiscEngine.h"
#include "net/Dialup.h"
#include "net/FtpArchiveFetcher.h"
#include "net/NetDeliveries.h"
#include "net/ReportMailer.h"
#include "net/RunReports.h"
#include "net/remote/MetricsFile.h"
#include "net/remote/RemoteAccess.h"
#include "platform/linux/LocalSocketNamedEvent.h"
#include "platform/linux/LogindSleepInhibitor.h"
#include "platform/linux/NetworkManagerDialup.h"
#include "platform/linux/SystemdPowerActions.h"
#include "protocols/CurlDriver.h"
#include "scheduler/MissedRuns.h"
#include "scheduler/Schedule.h"
#include "scheduler/SchedulerEngine.h"
#include "shell/BinArchives.h"
#include "shell/BinItemChannel.h"
#include "shell/FolderWatchers.h"

#include <functional>
#include <memory>

namespace stowline::platform {
class ProcessLauncher;
}

namespace stowline::app {

// The first instance's channel on which a second start asks it to show its main window,
// whatever the scheduler's state.
inline constexpr const char* kShowWindowEventName = "SWL_SHOW_WINDOW";

// Asks the running first instance to show its main window; false when none took it.
bool askFirstInstanceToShow();

// The program's parts, wired together: the program state and its start-up, the
// presets, the backup run and its deliveries, the error reports, the schedule and
// its tick.
class Application {
public:
    Application(core::ProgramServices services, platform::ProcessLauncher& launcher,
                backup::RunIndicator& indicator, QStringList arguments, QSize screen);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the start-up sequence; false when the process must end (exitCode()). The
    // first instance calls `openWindows` once the presets are listed and before the
    // command line is carried out, so that switches such as /hide find the main window.
    bool start(const std::function<void()>& openWindows = {});
    int exitCode() const { return program_.exitCode(); }
    core::Program& program() { return program_; }
    // Error reports and log e-mails ("/SENDLOG").
    net::ReportMailer& reports() { return reports_; }
    backup::PresetList& presets() { return presets_; }
    backup::BackupRun& run() { return run_; }
    // The restore drill of `presetName` ("/VERIFY"), its outcome kept in swl.res where
    // it found damage or replaces a result that needs no attention. Nothing happens while
    // another operation is in progress.
    void verifyPreset(const QString& presetName);
    scheduler::Schedule& schedule() { return schedule_; }
    scheduler::PresetCatalog& presetCatalog() { return catalog_; }
    // Told once per episode when a preset has gone too long without a successful run.
    void setStaleHandler(backup::StalenessWatch::StaleHandler handler) {
        staleHandler_ = std::move(handler);
    }
    // The main window the scheduler's show, hide and tray commands act on.
    void setMainWindow(ui::MainWindow* window) { host_.setMainWindow(window); }
    // The recorder list and drive information of the preset editor.
    disc::DiscEngine& discEngine() { return discEngine_; }
    // The dial-up commands of the settings dialog.
    net::Dialup& dialup() { return dialup_; }
    // The remote-control server (the settings dialog's start and stop).
    remote::RemoteAccess& remoteAccess() { return remote_; }
    // The folder watcher tasks (their window) and the SWL-BIN archives (the drop window
    // and the settings dialog's clean commands).
    shell::FolderWatchers& folderWatchers() { return watchers_; }
    shell::BinArchives& binArchives() { return bins_; }
    // Items the file-manager verbs hand over.
    shell::BinItemReceiver& binItems() { return binItems_; }

private:
    void connectParts();
    QStringList foldersWrittenByRun(const QString& presetName);
    void recordLastRun(const QString& presetName, const QDateTime& start);
    // The end of a run into swl.res and the preset list; the results of swl.res into a
    // newly built list.
    void recordRunOutcome(const QString& presetName, const backup::RunOutcome& outcome);
    void loadRunOutcomes();
    QString bundledArchiver();
    // The marks of the preset list that go with the clock: stale presets, missed runs.
    void checkPresets(const QDateTime& now);
    // The metrics text file follows a changed list once the change is complete.
    void queueMetricsWrite();
    backup::RunResultsFile runResultsFile() const;
    void startShell();
    void endShell();

    core::ProgramServices services_;
    core::Program program_;
    backup::PresetStore store_;
    backup::PresetList presets_;
    backup::StalenessWatch::StaleHandler staleHandler_;
    backup::StalenessWatch staleness_;
    protocols::CurlDriver curl_;
    // Every delivery step this build has; a step it lacks gets a clear error line.
    backup::UnavailableDeliveries unavailable_;
    disc::IsoburnDiscEngine discEngine_;
    disc::DiscStep discStep_;
    disc::DiscDeliveries discDeliveries_{discStep_, unavailable_};
    platform::NetworkManagerDialup dialupConnections_;
    net::Dialup dialup_;
    net::NetDeliveries deliveries_;
    net::ReportMailer reports_;
    net::RunReports runReports_;
    platform::LogindSleepInhibitor sleepInhibitor_{QDBusConnection::systemBus()};
    backup::BackupRun run_;
    // The restore drill reads FTP deliveries and disc image files back.
    disc::NoFetcher noFetcher_;
    disc::DiscImageFetcher discFetcher_;
    net::FtpArchiveFetcher ftpFetcher_;
    backup::RestoreDrill drill_;
    PresetListCatalog catalog_;
    scheduler::Schedule schedule_;
    ProgramSchedulerHost host_;
    platform::SystemdPowerActions power_;
    platform::LocalSocketEventListener scheduleUpdates_;
    platform::LocalSocketEventSender scheduleAnnouncer_;
    platform::LocalSocketEventListener showRequests_;
    scheduler::SchedulerEngine engine_;
    scheduler::MissedRuns missedRuns_{schedule_, program_.options()};
    remote::RemoteAccess remote_;
    remote::MetricsFile metricsFile_;
    bool metricsWriteQueued_ = false;
    shell::FolderWatchers watchers_;
    shell::BinArchives bins_;
    shell::BinItemReceiver binItems_;
};

} // namespace stowline::app
