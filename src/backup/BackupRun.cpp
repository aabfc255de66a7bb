/*
 * Carries out one backup run of the selected preset, from loading its settings to deleting its
 * temporary folder. RunPreset resets the error counting and checks the archiver file, and
 * runSelected then calls loadPreset, prepareTarget, archive (with its optional test) and deliver,
 * which ends in finish. Any step that fails or is aborted returns early after cleaning up. Error
 * lines are counted from the event log model's rowsInserted signal while counting_ is set, and
 * outcome turns the counts and flags into the result the finished signal carries. Run folders are
 * listed in swl.rfl while they exist, so that ReportLeftRunFolders can report or remove the ones
 * an earlier run left behind.
 */
#include "backup/BackupRun.h"

#include "backup/ArchiverProgress.h"
#include "backup/LocalCopies.h"
#include "backup/PresetFields.h"
#include "backup/PresetFiles.h"
#include "backup/PresetList.h"
#include "backup/RestorePlan.h"
#include "backup/RunDeliveries.h"
#include "backup/RunFolderRecord.h"
#include "backup/WinRarCommandLine.h"
#include "core/Clock.h"
#include "core/ControlCharacters.h"
#include "core/EnvironmentText.h"
#include "core/EventLog.h"
#include "core/EventWait.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProcessWait.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/CommandLineSplit.h"
#include "platform/PathText.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "platform/SleepInhibitor.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

namespace stowline::backup {

namespace {
// Run folder names are exactly this many capital letters A to Z, both when drawn and when checked.
constexpr int kRunFolderLetters = 8;
constexpr std::chrono::milliseconds kDeliveryWakeUp{100};
} // namespace

// 500 gives "500b". 1536 gives 1.5, which qRound64 rounds to "2K". 1048575 rounds up to "1,024K"
// in a locale with grouping, and 3145728 gives "3.0M". Separators follow the default locale.
QString sizeText(qint64 bytes) {
    const QLocale locale;
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char('b');
    if (bytes < 1048576)
        return locale.toString(qRound64(bytes / 1024.0)) + QLatin1Char('K');
    return locale.toString(bytes / 1048576.0, 'f', 1) + QLatin1Char('M');
}

BackupRun::BackupRun(RunServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)),
      progress_(services_.clock, services_.messages) {
    // A single shot, so each start allows one timeout for that run.
    Optimer.setSingleShot(true);
    connect(&Optimer, &QTimer::timeout, this, &BackupRun::operationTimedOut);
    // Every line the run and its steps write reaches the list (runs happen only in the
    // instance that shows it), whichever part of the program writes it.
    connect(&services_.log.model(), &QAbstractItemModel::rowsInserted, this,
            &BackupRun::countErrorLine);
}

void BackupRun::countErrorLine(const QModelIndex&, int first, int last) {
    // Lines written while no run is counting, and lines past the end of the model's list, are
    // ignored.
    if (!counting_)
        return;
    const QStringList& lines = services_.log.model().lines();
    for (int row = first; row <= last && row < lines.size(); ++row) {
        const QString& line = lines.at(row);
        if (!core::EventLog::isErrorMessage(line))
            continue;
        // Only the first error line is kept, as the text after its first "] ".
        if (errorLines_++ == 0)
            firstError_ = line.section(QLatin1String("] "), 1);
    }
}

bool BackupRun::isRunFolderName(const QString& name) {
    // "KQJZMXAB" passes; "kqjzmxab", "ABC" or "ABCDEFG1" do not.
    return name.size() == kRunFolderLetters &&
           std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

QString BackupRun::drawRunFolderName() const {
    QString name;
    for (int i = 0; i < kRunFolderLetters; ++i)
        name += QChar(u'A' + QRandomGenerator::global()->bounded(26));
    return name;
}

void BackupRun::operationTimedOut() {
    // Setting AbortRequested makes the waits on the archiver, the external programs and the
    // deliveries end, and each of those paths then cleans up.
    services_.deliveries.abortClients();
    services_.log.WritePresetError(services_.messages.text(u"operationtimeout"));
    services_.flags.AbortRequested = true;
}

void BackupRun::RunPreset() {
    const QString name = services_.presets.model().selectedPreset();
    counting_ = true;
    errorLines_ = 0;
    firstError_.clear();
    // Counting stops on every way out, including the early return for an empty name.
    const auto countingOver = qScopeGuard([this] { counting_ = false; });
    archivingReached_ = false;
    aborted_ = false;
    warned_ = false;
    // starting is sent before the archiver check, so a run that finds no archiver still sends both
    // starting and finished.
    if (!name.isEmpty())
        emit starting(name);
    if (!QFileInfo(services_.options.pwi).isFile()) {
        services_.log.WriteError(services_.messages.text(u"winrarnotfound"));
    } else {
        // With no preset selected and an archiver present, nothing runs and neither signal is
        // sent.
        if (name.isEmpty())
            return;
        runSelected(name);
    }
    // A preset that cannot run because the archiver is gone has failed all the same.
    if (!name.isEmpty())
        emit finished(name, outcome());
}

RunOutcome BackupRun::outcome() const {
    RunOutcome outcome;
    outcome.finished = services_.clock.now();
    outcome.errorLines = errorLines_;
    outcome.firstError = firstError_;
    // A stale AbortRequested from before archiving does not count, because archive clears it;
    // aborted_ is set by logAborted on any abort path.
    if (aborted_ || (archivingReached_ && services_.flags.AbortRequested))
        outcome.result = RunResult::Aborted;
    else if (errorLines_ > 0)
        outcome.result = RunResult::Failed;
    else if (warned_)
        outcome.result = RunResult::SucceededWithWarnings;
    else
        outcome.result = RunResult::Succeeded;
    // lastSuccess is stamped only when needsAttention reports no need for the result.
    if (!needsAttention(outcome.result))
        outcome.lastSuccess = outcome.finished;
    return outcome;
}

void BackupRun::runSelected(const QString& name) {
    // Each run starts from a fresh RunState, so busy flags, file lists and the run folder of the
    // previous run are gone.
    run_ = RunState();
    run_.CurrentPresetName = name;
    run_.Optimer = &Optimer;
    run_.progress = &progress_;
    progress_.reset();
    // However the run ends, there is no progress to show any more.
    const auto runOver = qScopeGuard([this] { progress_.finishRun(); });
    services_.log.setCurrentPresetName(name);
    // The last run time is recorded before the preset is loaded, so a preset that fails to load is
    // still stamped.
    if (services_.recordLastRun)
        services_.recordLastRun(name, services_.clock.now());

    if (!loadPreset())
        return;
    emit runStarted(name);
    // From here on every way out of the run ends the operation.
    const core::OperationScope operation(services_.flags);
    const bool sleepHeld = holdOffSleep();
    // Declared after the operation scope, so sleep is allowed again before the operation ends.
    const auto letSleep = qScopeGuard([&] {
        if (sleepHeld)
            sleepInhibitor_->release();
    });
    if (!prepareTarget() || !archive())
        return;
    // With dra the archiver has only been started, so the program after the run starts at once and
    // the delivery steps are skipped.
    if (run_.preset.dra) {
        // The archiver writes straight into the destination and keeps running alone.
        if (runProgramAround(programAfter(run_.preset)) == ProgramResult::Done)
            services_.indicator.showIdle();
        return;
    }
    deliver();
}

bool BackupRun::holdOffSleep() {
    if (!sleepInhibitor_)
        return false;
    // With no inhibitor it returns false without logging. A failure is logged only the first time
    // for this object.
    if (sleepInhibitor_->inhibit(core::formatMessage(services_.messages.text(u"sleepheldoffwhy"),
                                                     {run_.CurrentPresetName})))
        return true;
    if (!sleepFailureLogged_)
        services_.log.WriteLog(core::formatMessage(services_.messages.text(u"sleepnotheldoff"),
                                                   {sleepInhibitor_->errorString()}));
    sleepFailureLogged_ = true;
    return false;
}

bool BackupRun::loadPreset() {
    // Defaults go in first, and LoadPreset then fills in what the store has for this preset.
    SetPresetDefaults(run_.preset);
    services_.store.LoadPreset(run_.CurrentPresetName, run_.preset);
    const tarcopt& preset = run_.preset;
    run_.expandedDestination = core::ExpandEnvironmentText(preset.dir);

    // A preset with none of ctf, cdw, ftp, smt, s3t or rct set has nothing to deliver, so it is
    // refused before any folder is made.
    if (!preset.ctf && !preset.cdw && !preset.ftp && !preset.smt && !preset.s3t && !preset.rct) {
        services_.log.WritePresetError(services_.messages.text(u"notasksforpreset"));
        return false;
    }
    run_.archiveName = core::ExpandEnvironmentText(preset.nam);
    if (!isPlainArchiveName(run_.archiveName)) {
        services_.log.WritePresetError(
            core::formatMessage(services_.messages.text(u"archivenamenotplain"),
                                {core::withVisibleControlCharacters(run_.archiveName)}));
        return false;
    }
    // When ctf is the only task and dra is off, the destination is made here. With dra and ctf it
    // is made in prepareTarget instead.
    const bool folderTaskOnly = preset.ctf && !preset.dra && !preset.cdw && !preset.ftp &&
                                !preset.smt && !preset.s3t && !preset.rct;
    if (folderTaskOnly && !QDir().mkpath(run_.expandedDestination)) {
        services_.log.WritePresetError(services_.messages.text(u"cantcreatedestfolder"));
        return false;
    }
    return true;
}

bool BackupRun::prepareTarget() {
    const tarcopt& preset = run_.preset;
    const QString switches = BuildWinRarSwitches(preset, run_.CurrentPresetName, services_.folders);
    // The busy flags start cleared; the delivery starts set them, and deliver waits until all four
    // are clear again.
    run_.FtpBusy = false;
    run_.SmtpBusy = false;
    run_.S3Busy = false;
    run_.RcloneBusy = false;

    QString target = run_.expandedDestination;
    if (!preset.dra) {
        // The stripped folder is written back into the options, so "/tmp/swl/" becomes "/tmp/swl"
        // and the run folder "/tmp/swl/KQJZMXAB".
        services_.options.pte = platform::withoutTrailingSeparator(services_.options.pte);
        run_.runFolder = services_.options.pte + QLatin1Char('/') + drawRunFolderName();
        if (!QDir().mkpath(run_.runFolder)) {
            services_.log.WritePresetError(services_.messages.text(u"cantcreatetempfolder"));
            return false;
        }
        // Recorded before anything is written into it, so a run that never reaches cleanUp leaves
        // the folder listed for ReportLeftRunFolders.
        runFolderRecord().add(run_.runFolder);
        target = run_.runFolder;
    }
    parameters_ = BuildWinRarParameters(switches, run_.CurrentPresetName, target, run_.archiveName,
                                        services_.folders);
    if (preset.dra && preset.ctf && !QDir().mkpath(run_.expandedDestination)) {
        services_.log.WritePresetError(services_.messages.text(u"cantcreatedestfolder"));
        return false;
    }
    return true;
}

bool BackupRun::archive() {
    const tarcopt& preset = run_.preset;
    // Clearing the abort flag here, before archivingReached_ is set, keeps an earlier request from
    // marking this run as aborted.
    services_.flags.AbortRequested = false;
    archivingReached_ = true;
    Optimer.stop();
    // twr is in minutes, so 30 gives 1800000 ms; 0 leaves the run without a timeout.
    if (services_.options.twr != 0)
        Optimer.start(services_.options.twr * 60000);
    run_.RunFileList.clear();
    services_.indicator.showRunning();

    if (runProgramAround(programBefore(preset)) != ProgramResult::Done)
        return false;

    // A debug.flg file in the data folder makes the run show the archiver's command line before it
    // starts.
    if (QFileInfo::exists(services_.folders.inData(QStringLiteral("debug.flg"))))
        services_.prompts.showMessage(QLatin1Char('\n') + parameters_);

    const auto archiverNotStarted = [this] {
        services_.log.WriteError(services_.messages.text(u"errorrunningwinrar"));
        return false;
    };
    if (preset.dra) {
        // In direct archiving the archiver writes into the destination on its own: it must
        // outlive this run and the program, so it is never a child this run could end.
        if (!services_.launcher.startDetached(services_.options.pwi, parameters_, preset.hid))
            return archiverNotStarted();
        services_.log.WritePresetLog(services_.messages.text(u"directraringstarted"));
        return true;
    }
    progress_.begin(RunProgress::Phase::Archiving);
    ArchiverProgress follower(progress_, run_.runFolder);
    const platform::PassedDescriptor pipe = follower.descriptorForArchiver();
    std::unique_ptr<platform::RunningProcess> archiver =
        pipe.fd >= 0
            ? services_.launcher.startPassing(services_.options.pwi, parameters_, preset.hid, pipe)
            : services_.launcher.start(services_.options.pwi, parameters_, preset.hid);
    if (!archiver)
        return archiverNotStarted();
    follower.archiverStarted();
    services_.log.WritePresetLog(services_.messages.text(u"winrarstarted"));

    // An abort, including the timeout, stops the archiver before the run folder is cleaned up.
    if (core::waitForProgram(*archiver, services_.flags) != core::WaitOutcome::Finished) {
        archiver->terminate();
        endAborted();
        return false;
    }
    follower.archiverFinished();
    // Each run appends to the archiver's log; it is kept as short as the event log.
    services_.log.shortenArchiverLog();
    progress_.end(RunProgress::Phase::Archiving);
    const int exitCode = archiver->exitCode();
    if (exitCode == 255) {
        services_.log.WritePresetError(services_.messages.text(u"winrarcanceledbyuser"));
    } else if (exitCode == 1 && services_.options.cie) {
        warned_ = true;
        services_.log.WritePresetLog(services_.messages.text(u"winrarwarning"));
    } else if (exitCode != 0) {
        services_.log.WritePresetError(core::formatMessage(services_.messages.text(u"winrarerror"),
                                                           {QString::number(exitCode)}));
        cleanUp();
        return false;
    }
    // The timeout covers archiving only; it is started again nowhere else in this run.
    Optimer.stop();
    reportArchives();
    return testArchiveBeforeDelivery();
}

bool BackupRun::testArchiveBeforeDelivery() {
    const tarcopt& preset = run_.preset;
    const bool bundled = QFileInfo(services_.options.pwi).fileName() == QLatin1String("stowarc");
    // The test runs only when tst is set, the archiver file is named "stowarc" and the run made
    // files.
    if (!preset.tst || !bundled || run_.RunFileList.isEmpty())
        return true;
    // The archive's name ("x.zip" also for its volumes "x.zip.001", ...): the archiver
    // finds the volumes itself, and reads a volume named on its own as a whole archive.
    static const QRegularExpression volume(QStringLiteral("^(.+\\.zip)(\\.\\d{3,})?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString first = run_.RunFileList.first();
    // For ["x.zip.001", "x.zip.002"] the test gets "x.zip". A file list with no ".zip" name tests
    // its first file as it is.
    for (const QString& name : std::as_const(run_.RunFileList))
        if (const QRegularExpressionMatch match = volume.match(name); match.hasMatch()) {
            first = match.captured(1);
            break;
        }
    QString parameters = QStringLiteral("t");
    if (preset.pas && !preset.pwd.isEmpty())
        parameters += QLatin1Char(' ') +
                      platform::QuoteCommandLineArgument(QLatin1String("-hp") + preset.pwd);
    parameters += QLatin1Char(' ') + platform::QuoteCommandLineArgument(run_.runFilePath(first));
    // The tester always starts hidden, and an abort while it runs ends the run like an aborted
    // archiver.
    std::unique_ptr<platform::RunningProcess> tester =
        services_.launcher.start(services_.options.pwi, parameters, true);
    if (!tester) {
        services_.log.WriteError(services_.messages.text(u"errorrunningwinrar"));
        cleanUp();
        return false;
    }
    if (core::waitForProgram(*tester, services_.flags) != core::WaitOutcome::Finished) {
        tester->terminate();
        endAborted();
        return false;
    }
    if (tester->exitCode() != 0) {
        services_.log.WritePresetError(core::formatMessage(
            services_.messages.text(u"archivetestfailed"), {QString::number(tester->exitCode())}));
        cleanUp();
        return false;
    }
    services_.log.WritePresetLog(services_.messages.text(u"archivetested"));
    return true;
}

void BackupRun::reportArchives() {
    qint64 total = 0;
    // Files only, by name, so RunFileList holds the archives in name order without subfolders.
    const QFileInfoList files =
        QDir(run_.runFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : files) {
        run_.RunFileList << file.fileName();
        total += file.size();
    }
    // From here on RemoveRunFolder keeps any archive that no destination received.
    run_.archivesMade = true;
    recordStoredRoots();
    const int count = static_cast<int>(run_.RunFileList.size());
    services_.log.WritePresetLog(core::formatMessage(
        services_.messages.text(count < 2 ? u"winrardonefile" : u"winrardonefiles"),
        {QString::number(count), sizeText(total)}));
}

void BackupRun::recordStoredRoots() {
    // Where the stored paths of this run's archives start, so that a restore can put
    // files back where they came from. Losing it costs only that convenience: a restore
    // then asks for a folder, so a failure here is not the run's failure.
    const QString& name = run_.CurrentPresetName;
    const std::optional<QStringList> include =
        core::readTextLines(services_.store.presetFilePath(name, QStringLiteral(".inc")));
    const QString indexPath = services_.store.presetFilePath(name, QStringLiteral(".rts"));
    const QList<StoredRoot> roots = storedRoots(run_.preset.fld, include.value_or(QStringList()));
    const QStringList index = core::readTextLines(indexPath).value_or(QStringList());
    // withRoots merges the roots of this run's files into the existing index, which is written as
    // a whole so a failed write leaves the old one.
    core::writeTextLinesAtomically(indexPath, withRoots(index, run_.RunFileList, roots));
}

void BackupRun::deliver() {
    const tarcopt& preset = run_.preset;
    // Burning the disc runs to its end inside this call, between the progress phase's begin and
    // end.
    if (preset.cdw) {
        progress_.begin(RunProgress::Phase::Disc);
        services_.deliveries.burnDisc(run_);
        progress_.end(RunProgress::Phase::Disc);
    }
    if (services_.flags.AbortRequested) {
        endAborted();
        return;
    }
    // Dialling is needed only with des set and at least one of smt, ftp, s3t or rct.
    if (services_.options.des && (preset.smt || preset.ftp || preset.s3t || preset.rct)) {
        services_.deliveries.dialUp(run_);
        // The step has logged the request and hung up what it was dialling.
        if (services_.flags.AbortRequested) {
            cleanUp();
            logAborted();
            return;
        }
    }
    if (preset.smt)
        services_.deliveries.startEmailDelivery(run_);
    if (preset.ftp)
        services_.deliveries.startFtpDelivery(run_);
    if (preset.s3t)
        services_.deliveries.startS3Delivery(run_);
    if (preset.rct)
        services_.deliveries.startRcloneDelivery(run_);

    // Deliveries report through events.
    const bool busyPolling = services_.options.cms;
    core::waitProcessingEvents(
        [this] { return !run_.FtpBusy && !run_.SmtpBusy && !run_.S3Busy && !run_.RcloneBusy; },
        core::WaitRules()
            .wakeUpEvery(kDeliveryWakeUp)
            .pausingEachTurn(!busyPolling)
            .endingOnAbort(services_.flags));
    Optimer.stop();
    if (services_.flags.AbortRequested) {
        services_.deliveries.abortDeliveries(run_);
        cleanUp();
        logAborted();
        return;
    }
    // A connection that was up before the run is never hung up.
    if (services_.options.des && services_.options.dha && run_.DialConnectionOk && run_.DialedByUs)
        services_.deliveries.hangUp(run_);

    if (preset.ctf) {
        // LocalCopies gets cleanUp to call on its own failure paths; a false CopyStep ends the run
        // without finish.
        LocalCopies copies(services_, run_, [this] { cleanUp(); });
        if (!copies.CopyStep())
            return;
    }
    finish();
}

void BackupRun::finish() {
    // Aborted has been cleaned up in endAborted, so only Done goes on to cleanUp and the last
    // line.
    if (runProgramAround(programAfter(run_.preset)) != ProgramResult::Done)
        return;
    cleanUp();
    logEnd();
}

void BackupRun::logEnd() {
    const int errors = errorLines_;
    if (errors == 0) {
        services_.log.WritePresetLog(services_.messages.text(u"doneword"));
        return;
    }
    // A run that wrote error lines on the way must not end in a line that reads as
    // success: its last line says how many there were (not counting itself).
    counting_ = false;
    services_.log.WritePresetError(core::formatMessage(
        services_.messages.text(u"finishedwitherrors"), {QString::number(errors)}));
}

void BackupRun::logAborted() {
    aborted_ = true;
    services_.log.WriteError(services_.messages.text(u"aborted"));
}

BackupRun::ProgramResult BackupRun::runProgramAround(const ProgramAroundRun& program) {
    // A disabled entry or an empty file name counts as done, so the run goes on.
    if (!program.enabled || program.file.isEmpty())
        return ProgramResult::Done;
    // "Sync" starts the program and goes on at once; the clear setting waits for it.
    services_.log.WritePresetLog(
        services_.messages.text(program.startOnly ? u"syncexecution" : u"asyncexecution") +
        QLatin1Char(' ') + program.file);
    // The log shows the file as set, and the expanded text is what starts.
    const QString file = core::ExpandEnvironmentText(program.file);
    if (program.startOnly) {
        // The program goes on by itself; it is no longer ours to wait for or to end.
        if (services_.launcher.startDetached(file, program.parameters, program.hidden))
            return ProgramResult::Done;
        return failedToStartProgram();
    }
    std::unique_ptr<platform::RunningProcess> running =
        services_.launcher.start(file, program.parameters, program.hidden);
    if (!running)
        return failedToStartProgram();
    // Waiting ends early on an abort, and the program is then terminated before the run is cleaned
    // up.
    if (core::waitForProgram(*running, services_.flags) != core::WaitOutcome::Finished) {
        running->terminate();
        endAborted();
        return ProgramResult::Aborted;
    }
    return ProgramResult::Done;
}

BackupRun::ProgramResult BackupRun::failedToStartProgram() {
    services_.log.WriteError(services_.messages.text(u"cannotexecuteexternal"));
    return ProgramResult::Failed;
}

void BackupRun::endAborted() {
    // The request line goes to the log first, then cleanup, then the aborted line, which also sets
    // aborted_ for the outcome.
    services_.log.WriteLog(services_.messages.text(u"abortrequested"));
    cleanUp();
    logAborted();
}

RunFolderRecord BackupRun::runFolderRecord() const {
    // A new record object on each call, always on swl.rfl in the data folder.
    return RunFolderRecord(services_.folders.inData(QStringLiteral("swl.rfl")));
}

void BackupRun::ReportLeftRunFolders() {
    for (const QString& path : runFolderRecord().takeAll()) {
        QDir folder(path);
        // Only a folder of the run folders' shape is touched, whatever the list says.
        if (!isRunFolderName(folder.dirName()) || !folder.exists())
            continue;
        // A folder that still holds any file, hidden or in a subfolder, is reported and kept; an
        // empty one is removed with its empty subfolders.
        if (QDirIterator(path, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories)
                .hasNext()) {
            services_.log.WriteError(
                core::formatMessage(services_.messages.text(u"runfolderleftbehind"), {path}));
        } else {
            folder.removeRecursively();
        }
    }
}

void BackupRun::cleanUp() {
    // Also resets the indicator, so every early exit that cleans up shows the program idle again.
    RemoveRunFolder();
    services_.indicator.showIdle();
}

void BackupRun::RemoveRunFolder() {
    const QString cantDelete = services_.messages.text(u"cantdeltempfile");
    QDir folder(run_.runFolder);
    bool keptAny = false;
    // A direct-archiving run has no run folder, so only the record step below is skipped too.
    if (!run_.runFolder.isEmpty() && folder.exists()) {
        for (const QFileInfo& file :
             folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            // An archive that reached no destination is never deleted.
            if (run_.archivesMade && run_.RunFileList.contains(file.fileName()) &&
                !run_.deliveredFiles.contains(file.fileName())) {
                services_.log.WritePresetError(services_.messages.text(u"undeliveredarchivekept") +
                                               file.filePath());
                keptAny = true;
                continue;
            }
            if (!QFile::remove(file.filePath()))
                services_.log.WritePresetError(cantDelete);
        }
        // Folders are work folders the archiver left behind when it was stopped.
        for (const QFileInfo& sub :
             folder.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!QDir(sub.filePath()).removeRecursively())
                services_.log.WritePresetError(cantDelete);
        // The folder itself stays when an undelivered archive was kept in it.
        if (!keptAny && !folder.rmdir(run_.runFolder))
            services_.log.WritePresetError(cantDelete);
    }
    // The record drops the folder even when it is kept, so a kept folder is not reported as left
    // behind later.
    if (!run_.runFolder.isEmpty())
        runFolderRecord().remove(run_.runFolder);
}

} // namespace stowline::backup
