/*
 * Runs the disc post-action of a backup: burn selects the preset's recorder, waits for a disc,
 * fits the session (importing the last session, erasing when the preset asks or the disc is too
 * full), writes it, reloads the disc, optionally verifies it, and records each delivered file in
 * the history. Erase, write and verify run in the engine; runOperation processes events until an
 * engine signal clears engineBusy_, and engineResult_ carries the outcome. run_ is set only while
 * burn runs, so every helper assumes it is non-null.
 */
#include "disc/DiscStep.h"

#include "backup/HistoryRecorder.h"
#include "backup/RunState.h"
#include "core/EventLog.h"
#include "core/EventWait.h"
#include "core/MessageTable.h"
#include "core/ProgramState.h"
#include "disc/DiscEngine.h"
#include "disc/DiscTexts.h"
#include "platform/Prompts.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace stowline::disc {

namespace {
// The erase reports no progress: the bar bounces instead.
constexpr std::chrono::milliseconds kBounceTick{100};
// With the 100 ms tick the bar crosses its whole range in 20 ticks, two seconds each way.
constexpr int kBounceStep = 5;
} // namespace

DiscStep::DiscStep(DiscStepServices services, DiscSettings settings, QObject* parent)
    : QObject(parent), services_(services), settings_(settings) {
    DiscEngine& engine = services_.engine;
    // Both done signals only clear the busy flag and store success; runOperation polls these two
    // members to learn how the operation ended.
    connect(&engine, &DiscEngine::eraseDone, this, [this](bool failed) {
        engineBusy_ = false;
        engineResult_ = !failed;
    });
    connect(&engine, &DiscEngine::writeDone, this, [this](bool failed) {
        engineBusy_ = false;
        engineResult_ = !failed;
    });
    // Verify reports once per differing file and once at the end, so it needs its own handler
    // rather than a lambda like the two above.
    connect(&engine, &DiscEngine::verifyDone, this, &DiscStep::onVerifyDone);
}

QString DiscStep::text(QStringView key) const {
    return services_.messages.text(key);
}

void DiscStep::presetLog(QStringView key) {
    services_.log.WritePresetLog(text(key));
}

void DiscStep::presetError(const QString& message) {
    services_.log.WritePresetError(message);
}

void DiscStep::showProgress(int percent) {
    if (progress_)
        progress_(percent);
}

// The result of burnSteps is dropped because each failure is already in the preset log; the
// clean-up below runs on every path, abort included.
void DiscStep::burn(backup::RunState& run) {
    run_ = &run;
    burnSteps();
    unlockTray();
    showProgress(-1);
    services_.engine.releaseRecorder();
    run_ = nullptr;
}

bool DiscStep::burnSteps() {
    // An empty file list is an error and ends the step before the recorder is touched.
    if (run_->RunFileList.isEmpty()) {
        presetError(text(u"cdnofilestoprecess"));
        return false;
    }
    presetLog(u"cdstarted");
    // Both flags are reset for each burn because makeRoom reads them after eraseIfAsked has set
    // them.
    erased_ = false;
    eraseFailed_ = false;
    if (!openRecorder())
        return false;
    const std::optional<MediumInfo> medium = waitForDisc();
    // Short-circuit order: the write starts only after a usable disc was found and room was made
    // on it.
    return medium && makeRoom(*medium) && writeAndVerify();
}

bool DiscStep::openRecorder() {
    // A recorder that cannot be selected ends the step: going on would erase or write
    // whatever disc the engine had selected before.
    const QString address = run_->preset.cdr.trimmed();
    if (!services_.engine.selectRecorder(address)) {
        presetError(
            core::formatMessage(text(u"cdnorecorder"), {address, services_.engine.lastError()}));
        return false;
    }
    services_.engine.setCacheSize(run_->preset.cdb);
    return true;
}

std::optional<MediumInfo> DiscStep::waitForDisc() {
    // With preset.edc set the user is asked to insert a disc instead of the tray being cycled; an
    // abort requested during the prompt ends the step.
    if (run_->preset.edc) {
        services_.prompts.showMessage(QLatin1Char('\n') + text(u"insertcd"));
        if (services_.flags.AbortRequested)
            return std::nullopt;
    } else if (!cycleTray()) {
        return std::nullopt;
    }
    // readyChecks bounds the number of polls, and the zero duration sets no time limit (see
    // waitUntilReady).
    const Readiness readiness = waitUntilReady(settings_.readyChecks, {});
    if (readiness == Readiness::Aborted)
        return std::nullopt;
    if (readiness == Readiness::NotReady) {
        presetLog(u"cdnodiscindrive");
        return std::nullopt;
    }
    if (!settle())
        return std::nullopt;
    // The medium is logged before it is checked, so even an unusable disc shows its sizes in the
    // log.
    logMediumInfo();
    const MediumInfo medium = services_.engine.mediumInfo();
    // A disc that is neither writable nor erasable is treated as no disc at all.
    if (!medium.writable && !medium.erasable) {
        presetLog(u"cdnodiscindrive");
        return std::nullopt;
    }
    return medium;
}

bool DiscStep::makeRoom(const MediumInfo& medium) {
    const backup::tarcopt& preset = run_->preset;
    // The first layout imports the last session, so imageBlocks counts the files already on the
    // disc that the new session keeps.
    if (!prepareSession(true))
        return false;
    const qint64 imageBlocks = services_.engine.imageBlocks();
    // A session that would not fit even on an empty disc cannot be helped by erasing, so the step
    // ends before any erase.
    if (imageBlocks >= medium.totalBlocks) {
        presetLog(u"cdcantfitfiles");
        return false;
    }
    // Example: 300000 image blocks against 200000 free makes tooFull true; with neither preset.cef
    // nor preset.cer set, the step ends right below.
    const bool tooFull = imageBlocks > medium.freeBlocks;
    if (!preset.cef && !preset.cer && tooFull) {
        presetError(text(u"cdnotenoughspace"));
        return false;
    }
    // An erase is forced only when preset.cef is set and the disc is too full; preset.cer asks for
    // one in any case (see eraseIfAsked).
    if (!eraseIfAsked(medium, preset.cef && tooFull))
        return false;
    // eraseIfAsked returns true after a failed or timed-out erase and reports it through
    // eraseFailed_, so the write is skipped with its own log line.
    if (eraseFailed_) {
        presetLog(u"cdskipped");
        return false;
    }
    // Without an erase a session larger than the free space can only fail.
    if (!erased_ && tooFull) {
        presetError(text(u"cdnotenoughspace"));
        return false;
    }
    // erased_ is also set after a failed erase, but that case returned above, so here it means a
    // finished erase.
    if (!erased_)
        return true;
    // After an erase the tray is cycled so the engine sees the now empty disc; the wait is bounded
    // by reloadLimit rather than by a count of checks.
    const Readiness reloaded = reloadMedium();
    if (reloaded == Readiness::Aborted)
        return false;
    if (reloaded == Readiness::NotReady) {
        presetLog(u"cdnodiscindrive");
        return false;
    }
    // The disc is empty now: nothing to import.
    if (!prepareSession(false))
        return false;
    logMediumInfo();
    return true;
}

bool DiscStep::cycleTray() {
    // An image file has no tray; the engine renews its view of it by itself.
    if (services_.engine.isImageFile())
        return settle();
    // preset.cne keeps the tray shut and only waits; otherwise the tray is ejected, left open for
    // the settle time and loaded again, and the caller then waits for readiness.
    if (run_->preset.cne)
        return pause(settings_.settle);
    services_.engine.ejectMedium();
    if (!pause(settings_.settle))
        return false;
    services_.engine.loadMedium();
    return true;
}

bool DiscStep::settle() {
    // Nothing of an image file moves or spins up: there is nothing to wait for.
    if (services_.engine.isImageFile())
        return !services_.flags.AbortRequested;
    return pause(settings_.settle);
}

// The predicate never holds, so only the time limit or an abort ends the wait, and only an abort
// returns false.
bool DiscStep::pause(std::chrono::milliseconds duration) {
    const auto rules = core::WaitRules().endAfter(duration).endingOnAbort(services_.flags);
    return core::waitProcessingEvents([] { return false; }, rules) != core::WaitEnd::Aborted;
}

DiscStep::Readiness DiscStep::waitUntilReady(int checks, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    // check counts polls from 1; checks 0 sets no count limit and a zero limit no time limit, so
    // with both zero only readiness or an abort ends the loop. Example: checks 3 polls at most
    // three times with two readyPoll pauses between.
    for (int check = 1;; ++check) {
        if (services_.flags.AbortRequested)
            return Readiness::Aborted;
        if (services_.engine.isUnitReady())
            return Readiness::Ready;
        const bool outOfChecks = checks > 0 && check >= checks;
        const bool outOfTime = limit.count() > 0 && elapsed.elapsed() >= limit.count();
        if (outOfChecks || outOfTime)
            return Readiness::NotReady;
        if (!pause(settings_.readyPoll))
            return Readiness::Aborted;
    }
}

DiscStep::Readiness DiscStep::reloadMedium() {
    if (!cycleTray())
        return Readiness::Aborted;
    const Readiness readiness = waitUntilReady(0, settings_.reloadLimit);
    // A unit that became ready still gets the settle pause before it is used.
    if (readiness == Readiness::Ready && !settle())
        return Readiness::Aborted;
    return readiness;
}

void DiscStep::logMediumInfo() {
    const MediumInfo medium = services_.engine.mediumInfo();
    services_.log.WritePresetLog(
        core::formatMessage(text(u"cdmediainfo"),
                            {megabytesText(medium.totalBlocks), megabytesText(medium.freeBlocks)}));
}

// Every run file goes into the disc's root folder; with the import, a run file of the same name
// replaces the imported one.
bool DiscStep::prepareSession(bool importLastSession) {
    DiscEngine& engine = services_.engine;
    engine.clearFiles();
    for (const QString& name : run_->RunFileList)
        engine.addFile(QStringLiteral("/"), run_->runFilePath(name));
    // Either failure reports the engine's lastError and ends the step; prepareImage is not tried
    // when the import failed.
    if ((importLastSession && !engine.importLastSession()) || !engine.prepareImage()) {
        engineError();
        return false;
    }
    return true;
}

void DiscStep::engineError() {
    presetError(text(u"cderror") + services_.engine.lastError());
}

void DiscStep::lockTray() {
    services_.engine.lockTray();
    trayLocked_ = true;
}

// The engine is told to unlock only when this step locked the tray, so repeated calls on the
// clean-up paths send at most one unlock.
void DiscStep::unlockTray() {
    if (trayLocked_)
        services_.engine.unlockTray();
    trayLocked_ = false;
}

bool DiscStep::eraseIfAsked(const MediumInfo& medium, bool mustErase) {
    // A disc that cannot be erased is not an error here: the step goes on and makeRoom's
    // free-space check decides.
    if (!medium.erasable) {
        presetLog(u"cdnotrw");
        return true;
    }
    if (!run_->preset.cer && !mustErase)
        return true;
    // A disc with no sessions is already empty, so erased_ stays false and makeRoom reloads
    // nothing.
    if (medium.sessions == 0) {
        presetLog(u"cdnoneedtoerase");
        return true;
    }
    if (mustErase)
        presetLog(u"cdmusterase");
    presetLog(u"cderasing");
    DiscEngine& engine = services_.engine;
    // The engine's file list is cleared before erasing; makeRoom lays the session out again
    // afterwards.
    engine.clearFiles();
    lockTray();
    int bar = 0;
    int step = kBounceStep;
    const OperationEnd end =
        runOperation(engine.startErase(), settings_.eraseLimit, kBounceTick, [&] {
            // step reverses before a move would pass 0 or 100, so the bar runs 5, 10, ..., 100,
            // 95, ... and stays in range.
            if (bar + step > 100 || bar + step < 0)
                step = -step;
            bar += step;
            return bar;
        });
    showProgress(-1);
    // On abort stopOperation has already unlocked the tray and hidden the bar; returning false
    // ends the step without the eraseFailed_ message.
    if (end == OperationEnd::Aborted)
        return false;
    if (end == OperationEnd::Done && engineResult_) {
        services_.log.WritePresetLog(text(u"cderasecomplete") + QStringLiteral("OK."));
    } else {
        // A finished but failed erase logs the engine error here; a start failure or a timeout is
        // logged by reportFailedOperation, so each cause is logged once.
        if (end == OperationEnd::Done)
            engineError();
        reportFailedOperation(end);
        presetLog(u"cderaseerror");
        eraseFailed_ = true;
    }
    erased_ = true;
    unlockTray();
    return true;
}

// Done and Aborted need no message here: the callers report a failed Done themselves, and an abort
// ends the step without one.
void DiscStep::reportFailedOperation(OperationEnd end) {
    if (end == OperationEnd::NotStarted)
        engineError();
    else if (end == OperationEnd::TimedOut)
        presetError(text(u"cdtimeout"));
}

DiscStep::OperationEnd DiscStep::runOperation(bool started, std::chrono::milliseconds limit,
                                              std::chrono::milliseconds tick,
                                              const std::function<int()>& percent) {
    // A start failure never sets engineBusy_, since no signal will follow to clear it.
    if (!started)
        return OperationEnd::NotStarted;
    engineBusy_ = true;
    // Reset to false so that an operation ending without its done signal never reads as a success.
    engineResult_ = false;
    showProgress(0);
    QElapsedTimer elapsed;
    elapsed.start();
    while (engineBusy_) {
        const auto rules = core::WaitRules().endAfter(tick).endingOnAbort(services_.flags);
        // Each wait lasts at most one tick and ends early when the engine signal clears
        // engineBusy_, which also ends the loop.
        const core::WaitEnd end =
            core::waitProcessingEvents([this] { return !engineBusy_; }, rules);
        if (end == core::WaitEnd::Aborted) {
            stopOperation();
            return OperationEnd::Aborted;
        }
        if (end == core::WaitEnd::TimedOut) {
            // The limit is checked only after a tick, so a timeout is noticed up to one tick late:
            // with a 60 s limit and a 100 ms tick the step gives up between 60.0 and about 60.1 s.
            if (elapsed.elapsed() >= limit.count()) {
                stopOperation();
                return OperationEnd::TimedOut;
            }
            showProgress(percent());
        }
    }
    return OperationEnd::Done;
}

void DiscStep::stopOperation() {
    // The engine may still be reading the run's files: wait until it has let go of
    // them before the run goes on to clean up.
    services_.engine.abortOperation();
    core::waitUntil([this] { return !engineBusy_; }, settings_.stopLimit);
    // Forced false so the step goes on even when the engine has not signalled within stopLimit.
    engineBusy_ = false;
    unlockTray();
    showProgress(-1);
}

bool DiscStep::writeAndVerify() {
    DiscEngine& engine = services_.engine;
    const backup::tarcopt& preset = run_->preset;
    // The tray stays locked through the write; on abort stopOperation unlocks it, otherwise it is
    // unlocked before the reload below.
    lockTray();
    const MediumInfo medium = engine.mediumInfo();
    services_.log.WritePresetLog(text(u"cdburning") +
                                 burningSpeedText(medium.type, medium.currentWriteSpeed));
    const OperationEnd end =
        runOperation(engine.startWrite(), settings_.writeLimit, settings_.progressPoll, [&engine] {
            return progressPercent(engine.writtenBlocks(), engine.imageBlocks());
        });
    if (end == OperationEnd::Aborted)
        return false;
    unlockTray();
    const bool written = end == OperationEnd::Done && engineResult_;
    if (end == OperationEnd::Done && !written)
        engineError();
    reportFailedOperation(end);
    // The disc is reloaded even after a failed write; only an abort during the reload skips the
    // result lines.
    const Readiness reloaded = reloadMedium();
    if (reloaded == Readiness::Aborted)
        return false;
    showProgress(-1);
    if (!written) {
        services_.log.WritePresetLog(text(u"cdcomplete") + QStringLiteral("Error [!]"));
        return false;
    }
    services_.log.WritePresetLog(text(u"cdcomplete") + QStringLiteral("OK."));
    // Without preset.cdv every run file is recorded as delivered, none excluded, with the check
    // UNVERIFIED.
    if (!preset.cdv) {
        recordDeliveries({}, QStringLiteral("UNVERIFIED"));
        return true;
    }
    if (reloaded == Readiness::NotReady) {
        // Nothing verified, nothing recorded: the disc is not known to hold the files.
        presetLog(u"cdnodiscindrive");
        return false;
    }
    // Indices from an earlier verify are dropped, since onVerifyDone only adds to the set.
    failedVerify_.clear();
    services_.log.WritePresetLog(text(u"cdverifying") + QStringLiteral("..."));
    const OperationEnd verified = runOperation(
        engine.startVerify(), settings_.verifyLimit, settings_.progressPoll,
        [&engine] { return progressPercent(engine.verifiedAmount(), engine.verifyTotal()); });
    showProgress(-1);
    if (verified == OperationEnd::Aborted)
        return false;
    // A verify that could not start or timed out records nothing; a finished one records every
    // file but those reported as differing.
    if (verified != OperationEnd::Done) {
        reportFailedOperation(verified);
        return false;
    }
    recordDeliveries(failedVerify_, QStringLiteral("READBACK"));
    return true;
}

void DiscStep::onVerifyDone(bool failed, int index) {
    // The final signal (index -1) ends the wait in runOperation; per-file signals only log and
    // collect failures, and a file that matched is ignored.
    if (index < 0) {
        engineBusy_ = false;
        services_.log.WritePresetLog(
            failed ? QStringLiteral("CD - Verifying done, AT LEAST ONE FILE FAILED [!]")
                   : QStringLiteral("CD - Verifying done, all files are OK."));
        return;
    }
    if (!failed)
        return;
    failedVerify_.insert(index);
    services_.log.WritePresetLog(QStringLiteral("CD - VERIFY FAILED FOR ") +
                                 QFileInfo(services_.engine.verifiedFileName(index)).fileName() +
                                 QLatin1Char('.'));
}

void DiscStep::recordDeliveries(const QSet<int>& failedFiles, const QString& check) {
    backup::HistoryRecorder history(services_.store, services_.log, services_.messages);
    const QString address = run_->preset.cdr.trimmed();
    // A verify index is taken as a RunFileList index here, so a failed file is left out of both
    // the history and deliveredFiles.
    for (int i = 0; i < run_->RunFileList.size(); ++i) {
        if (failedFiles.contains(i))
            continue;
        const QString& name = run_->RunFileList[i];
        // The delivery is recorded under the trimmed recorder address, ":/" and the file name, for
        // example "/dev/sr0:/Docs.zip".
        history.recordDelivery(run_->CurrentPresetName, backup::DeliveryKind::Disc,
                               address + QStringLiteral(":/") + name, check);
        run_->deliveredFiles.insert(name);
    }
}

} // namespace stowline::disc
