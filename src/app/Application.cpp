/*
 * Builds every part of the running program from the services, launcher and indicator it is given,
 * and wires them together. The constructor hands shared pieces, program_'s flags, options, log and
 * messages, store_ and curl_, to the parts; connectParts then links their signals, so that
 * finished runs update the results file, reports, staleness and missed runs, scheduler ticks
 * re-check presets and the metrics file, and savingState flushes and saves before the end. start()
 * brings the program up in a fixed order and adds the first instance's shell parts;
 * askFirstInstanceToShow lets a second instance raise the first one's window.
 */
#include "app/Application.h"

#include "backup/PresetFields.h"
#include "core/Clock.h"
#include "core/EnvironmentText.h"
#include "core/EventWait.h"
#include "platform/SystemPaths.h"
#include "scheduler/CommandLine.h"
#include "shell/FileManagerVerbs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <optional>

namespace stowline::app {

namespace {
// How long the end of the program waits for run reports still going out.
constexpr std::chrono::seconds kReportsAtExitLimit{60};
} // namespace

Application::Application(core::ProgramServices services, platform::ProcessLauncher& launcher,
                         backup::RunIndicator& indicator, QStringList arguments, QSize screen)
    : services_(services), program_(services, std::move(arguments), screen),
      store_(program_.folders(), program_.messages(), services.clock, services.prompts),
      presets_(program_.folders(), program_.options(), program_.messages(), program_.log(),
               services.prompts),
      staleness_(
          presets_.model(), program_.log(), program_.messages(),
          [this](const QString& name) {
              // The staleness check gets the preset's nsd by loading it afresh; a preset that
              // cannot be loaded gives 0.
              backup::tarcopt preset;
              return store_.LoadPreset(name, preset) ? preset.nsd : 0;
          },
          [this](const QString& name, int days) {
              // Without a handler set, a stale preset is passed over here.
              if (staleHandler_)
                  staleHandler_(name, days);
          }),
      unavailable_(program_.log(), program_.messages()),
      discStep_(disc::DiscStepServices{program_.flags(), program_.messages(), program_.log(),
                                       services.prompts, store_, discEngine_}),
      dialupConnections_([] { return QDBusConnection::systemBus(); }),
      dialup_(net::DialupServices{program_.flags(), program_.options(), program_.messages(),
                                  program_.log(), services.prompts, dialupConnections_},
              discDeliveries_),
      deliveries_(net::DeliveryServices{program_.flags(), program_.folders(), program_.options(),
                                        program_.messages(), program_.log(), services.clock, store_,
                                        curl_},
                  dialup_),
      reports_(program_.flags(), program_.options(), program_.messages(), program_.log(),
               services.clock, curl_),
      runReports_(program_.options(), program_.messages(), program_.log(), curl_),
      run_(backup::RunServices{
          program_.flags(), program_.folders(), program_.options(), program_.messages(),
          program_.log(), services.clock, services.prompts, launcher, presets_, store_, deliveries_,
          indicator,
          [this](const QString& name, const QDateTime& start) { recordLastRun(name, start); }}),
      discFetcher_(program_.messages(), noFetcher_),
      ftpFetcher_(net::DeliveryServices{program_.flags(), program_.folders(), program_.options(),
                                        program_.messages(), program_.log(), services.clock, store_,
                                        curl_},
                  discFetcher_),
      drill_(backup::DrillServices{
          program_.flags(), program_.messages(), program_.log(), store_, launcher, ftpFetcher_,
          [this] { return bundledArchiver(); },
          [this] { return program_.options().pte + QStringLiteral("/stowline-verify"); }}),
      catalog_(presets_.model()),
      schedule_(program_.folders(), program_.log(), program_.messages(), catalog_),
      host_(program_, presets_.model(), run_, reports_,
            [this](const QString& name) { verifyPreset(name); }),
      scheduleUpdates_(QString::fromLatin1(scheduler::kScheduleEventName)),
      scheduleAnnouncer_(QString::fromLatin1(scheduler::kScheduleEventName)),
      showRequests_(QString::fromLatin1(kShowWindowEventName)),
      engine_(scheduler::SchedulerServices{schedule_, program_.flags(), program_.options(),
                                           program_.log(), program_.messages(), services.clock,
                                           host_, power_, launcher, scheduleUpdates_}),
      remote_(remote::RemoteServices{program_.flags(), program_.folders(), program_.options(),
                                     program_.messages(), program_.log(), services.clock, schedule_,
                                     presets_.model(), store_, power_}),
      metricsFile_(program_.options(), program_.log(), program_.messages(),
                   [this] { return remote::metricsText(remote_.site().status()); }),
      watchers_(shell::WatcherServices{
          program_.folders(), program_.log(), program_.messages(), services.clock, schedule_,
          [this](const QString& preset) { return foldersWrittenByRun(preset); }}),
      bins_(shell::BinServices{program_.folders(), program_.options(), program_.messages(),
                               program_.log(), services.prompts, launcher}) {
    // Signals are connected only once every member is built.
    connectParts();
}

Application::~Application() {
    // The log outlives the mailer it would report through.
    program_.log().setErrorReportSender({});
}

void Application::connectParts() {
    run_.setSleepInhibitor(&sleepInhibitor_);
    QObject::connect(&run_, &backup::BackupRun::runStarted, &watchers_,
                     &shell::FolderWatchers::presetRunStarted);
    QObject::connect(&run_, &backup::BackupRun::finished, &watchers_,
                     [this](const QString& preset) { watchers_.presetRunEnded(preset); });
    remote_.site().setProgressSource([this] { return run_.progress().text(); });
    // Until the destructor clears it, the log sends its error reports through reports_.
    program_.log().setErrorReportSender(
        [this](const QString& line) { return reports_.SendErrorReport(line); });
    using backup::PresetList;
    QObject::connect(&run_, &backup::BackupRun::starting, &runReports_,
                     [this](const QString& name) {
                         runReports_.runStarting();
                         missedRuns_.runStarting(name);
                     });
    QObject::connect(&run_, &backup::BackupRun::finished, &presets_,
                     [this](const QString& name, const backup::RunOutcome& outcome) {
                         // The outcome is stored in swl.res and the model before the run report
                         // goes out, and staleness and missed runs are re-checked after, at the
                         // clock's current time.
                         recordRunOutcome(name, outcome);
                         runReports_.runFinished(name, outcome);
                         staleness_.refresh();
                         checkPresets(services_.clock.now());
                     });
    // A report still going out when the program ends is sent first: a run followed by
    // /exit (a scheduled night, a command line) must not lose it. Bounded by the mail
    // time-outs, so a dead server cannot hold the end up for long.
    QObject::connect(&program_, &core::Program::savingState, &runReports_, [this] {
        // Runs events until runReports_ is idle, but for no more than kReportsAtExitLimit (60 s).
        core::waitProcessingEvents([this] { return runReports_.idle(); },
                                   core::WaitRules().endAfter(kReportsAtExitLimit));
    });
    // On every scheduler tick the presets' staleness and missed runs are re-checked and the
    // metrics file is given the time.
    QObject::connect(&engine_, &scheduler::SchedulerEngine::ticked, &presets_,
                     [this](const QDateTime& now) {
                         checkPresets(now);
                         metricsFile_.tick(now);
                     });
    // Any change to the preset model asks for a metrics write; queueMetricsWrite folds a burst of
    // them into one.
    QObject::connect(&presets_.model(), &QAbstractItemModel::dataChanged, &presets_,
                     [this] { queueMetricsWrite(); });
    QObject::connect(&presets_.model(), &QAbstractItemModel::modelReset, &presets_,
                     [this] { queueMetricsWrite(); });
    QObject::connect(&engine_, &scheduler::SchedulerEngine::entrySkipped, &presets_,
                     [this](const QString& presname, const QDateTime& dueAt) {
                         missedRuns_.entrySkipped(presname, dueAt);
                     });
    // After the preset list is rebuilt, last runs and stored outcomes are loaded into the new
    // rows, then the schedule is refreshed and staleness re-checked.
    QObject::connect(&presets_, &PresetList::listRebuilt, &presets_, [this] {
        schedule_.LoadLastRuns();
        loadRunOutcomes();
        schedule_.RefreshSchedule();
        staleness_.refresh();
    });
    // A deleted preset's schedule entries go with it.
    QObject::connect(&presets_, &PresetList::presetDeleted, &presets_,
                     [this](const QString& name) { schedule_.removeEntriesFor(name); });
    QObject::connect(&showRequests_, &platform::LocalSocketEventListener::signalled, &program_,
                     [this] {
                         showRequests_.tryConsume();
                         host_.showMainWindow();
                     });
    // Entries another instance handed over are looked at without waiting for the timer.
    QObject::connect(&scheduleUpdates_, &platform::LocalSocketEventListener::signalled, &engine_,
                     &scheduler::SchedulerEngine::tickSoon);
    // A connection the program still holds is hung up before it ends.
    QObject::connect(&program_, &core::Program::savingState, &dialup_, &net::Dialup::Disconnected);
    // Qt calls the slots of savingState in the order they were connected: first the wait for run
    // reports, then the hang-up, then this one, and endShell last, connected later in startShell.
    QObject::connect(&program_, &core::Program::savingState, &program_, [this] {
        // Refusals counted in the last minute are not lost at the end.
        remote_.site().flushRefusalCounts();
        engine_.stop();
        schedule_.SaveSchedule();
    });
}

// The pte folder and the data folder always, and the preset's dir with its environment text
// expanded only when the preset can be loaded.
QStringList Application::foldersWrittenByRun(const QString& presetName) {
    backup::tarcopt preset;
    backup::SetPresetDefaults(preset);
    QStringList folders{program_.options().pte, program_.folders().data};
    if (store_.LoadPreset(presetName, preset))
        folders << core::ExpandEnvironmentText(preset.dir);
    return folders;
}

// A preset not in the model is ignored; otherwise its last-run text is set from the start time and
// the last runs are saved at once.
void Application::recordLastRun(const QString& presetName, const QDateTime& start) {
    const int row = presets_.model().findPreset(presetName);
    if (row < 0)
        return;
    presets_.model().setLastRunText(row, backup::formatHistoryStamp(start));
    schedule_.SaveLastRuns();
}

backup::RunResultsFile Application::runResultsFile() const {
    // swl.res in the data folder; a new object is made on each call.
    return backup::RunResultsFile(program_.folders().inData(QStringLiteral("swl.res")));
}

void Application::recordRunOutcome(const QString& presetName, const backup::RunOutcome& outcome) {
    QString error;
    // record gives back the outcome it stored, which may differ from the one passed, and the model
    // shows that one; the model is updated even when saving failed, after the error is logged with
    // the file's path.
    const backup::RunOutcome stored =
        runResultsFile().record(presetName, outcome, presets_.model().presetNames(), &error);
    if (!error.isEmpty())
        program_.log().WriteError(core::formatMessage(program_.messages().text(u"filecannotsave"),
                                                      {runResultsFile().path(), error}));
    presets_.model().recordRunOutcome(presetName, stored);
}

QString Application::bundledArchiver() {
    // The archiver the runs use when it is the bundled one, else the one the program
    // ships (the last candidate of the platform's search).
    const QString& chosen = program_.options().pwi;
    if (QFileInfo(chosen).fileName() == QLatin1String("stowarc"))
        return chosen;
    // value(size - 1) takes the last candidate; with no candidates the index is -1 and value
    // returns an empty string.
    return services_.paths.archiverCandidates().value(services_.paths.archiverCandidates().size() -
                                                      1);
}

// Skipped while an operation is in progress, and a drill that gives RunResult::None records
// nothing.
void Application::verifyPreset(const QString& presetName) {
    if (program_.flags().OperationInProgress)
        return;
    const backup::RunOutcome outcome = drill_.verify(presetName, services_.clock.now());
    if (outcome.result == backup::RunResult::None)
        return;
    // Results are keyed by the lowercased name; drillReplacesResult decides from the drill's
    // result and the stored one whether the drill's outcome is recorded.
    const backup::RunResult stored = runResultsFile().read().value(presetName.toLower()).result;
    if (backup::drillReplacesResult(outcome.result, stored))
        recordRunOutcome(presetName, outcome);
}

void Application::checkPresets(const QDateTime& now) {
    // Each row's missed-run state is recomputed for the same now, looked up by the entry's name.
    staleness_.check(now);
    backup::PresetListModel& model = presets_.model();
    for (int row = 0; row < model.rowCount(); ++row)
        model.setMissedRun(row, missedRuns_.missedRun(model.entries().at(row).name, now));
}

void Application::queueMetricsWrite() {
    // Nothing is queued when the mtf option is empty, or when a write is already queued.
    if (metricsWriteQueued_ || program_.options().mtf.isEmpty())
        return;
    metricsWriteQueued_ = true;
    // The write runs in a later pass of the event loop, so ten model changes in one pass give one
    // write; the flag is cleared first, so a change during the write queues another.
    QTimer::singleShot(0, &presets_, [this] {
        metricsWriteQueued_ = false;
        metricsFile_.write(services_.clock.now());
    });
}

void Application::loadRunOutcomes() {
    const QHash<QString, backup::RunOutcome> outcomes = runResultsFile().read();
    backup::PresetListModel& model = presets_.model();
    // Outcome keys are lowercased names; a row with none stored gets a default-constructed
    // outcome.
    for (int row = 0; row < model.rowCount(); ++row)
        model.setOutcome(row, outcomes.value(model.entries().at(row).name.toLower()));
}

// Order: the program itself, the first instance's listeners, left-run-folder report and remote
// server, then the schedule and presets, the windows, the command line, and only when the command
// line keeps the program running, the scheduler and shell. Returns false only when
// program_.start() fails.
bool Application::start(const std::function<void()>& openWindows) {
    if (!program_.start())
        return false;
    // Only the first instance listens for schedule updates and show requests; a failed listen is
    // logged, not fatal.
    if (!program_.flags().SecondInstance && !scheduleUpdates_.listen())
        program_.log().WriteError(program_.messages().text(u"cannotlistenforschedule") +
                                  scheduleUpdates_.errorString());
    if (!program_.flags().SecondInstance && !showRequests_.listen())
        program_.log().WriteError(program_.messages().text(u"cannotlistenforshow") +
                                  showRequests_.errorString());
    if (!program_.flags().SecondInstance)
        run_.ReportLeftRunFolders();
    // remote_ starts only when the rae option is set.
    if (!program_.flags().SecondInstance && program_.options().rae)
        remote_.start();
    schedule_.LoadSchedule();
    presets_.ScanPresets();
    if (openWindows && !program_.flags().SecondInstance)
        openWindows();
    // "/SHOW" from a second instance reaches the window at once, also while the
    // scheduler, which carries out the schedule's entries, is off.
    std::optional<platform::LocalSocketEventSender> showRequest;
    if (program_.flags().SecondInstance &&
        program_.arguments().contains(QStringLiteral("/SHOW"), Qt::CaseInsensitive)) {
        // The sender lives until start returns, through the command line below.
        showRequest.emplace(QString::fromLatin1(kShowWindowEventName));
        showRequest->signal();
    }
    // The command line is carried out after the presets and schedule are loaded; unless it asks to
    // keep running, neither the scheduler nor the shell starts.
    const scheduler::CommandLineOutcome outcome = scheduler::CarryOutCommandLine(
        program_.arguments(), {schedule_, program_.flags(), program_.options(), program_.log(),
                               program_.messages(), services_.clock, host_, scheduleAnnouncer_});
    if (outcome == scheduler::CommandLineOutcome::KeepRunning) {
        engine_.start();
        if (!program_.flags().SecondInstance)
            startShell();
    }
    return true;
}

// First instance only: the file-manager verbs while the program runs, the channel their
// processes hand items over, and the folder watchers.
void Application::startShell() {
    const core::topt& options = program_.options();
    // Each error RegisterBinVerbs returns is written to the log.
    for (const QString& error :
         shell::RegisterBinVerbs(shell::userVerbFolders(), QCoreApplication::applicationFilePath(),
                                 options.obk, options.obr, true))
        program_.log().WriteError(error);
    if (!binItems_.listen())
        program_.log().WriteError(program_.messages().text(u"cannotlistenforbinitems") +
                                  binItems_.errorString());
    // Items received from the verbs' processes are queued into the bin archives.
    QObject::connect(&binItems_, &shell::BinItemReceiver::itemReceived, &bins_,
                     &shell::BinArchives::QueueBinItem);
    watchers_.LoadWatcherTasks();
    watchers_.ApplyWatcherTasks();
    QObject::connect(&program_, &core::Program::savingState, &program_, [this] { endShell(); });
}

void Application::endShell() {
    watchers_.stopAll();
    // The verbs would start a program that is not there to take the items.
    for (const QString& error : shell::WithdrawBinVerbs(shell::userVerbFolders()))
        program_.log().WriteError(error);
}

// Returns false when the signal cannot be sent; otherwise it spends half a second in a local event
// loop before returning true.
bool askFirstInstanceToShow() {
    platform::LocalSocketEventSender sender(QString::fromLatin1(kShowWindowEventName));
    if (!sender.signal())
        return false;
    // Held a moment, so that the first instance reads the request before the connection
    // goes.
    QEventLoop hold;
    QTimer::singleShot(std::chrono::milliseconds(500), &hold, &QEventLoop::quit);
    hold.exec();
    return true;
}

} // namespace stowline::app
