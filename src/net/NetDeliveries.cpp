/*
 * Runs the network post-actions of a backup run (e-mail, FTP, S3, rclone) and owns the one retry
 * timer they share. Each delivery gets a callback that records its retry mode, marks the run
 * RetryWaiting and starts the timer. retrytimerTimer later resumes that delivery or, while an
 * abort is requested, only aborts its client. The FTP, S3 and rclone starts first process events
 * until the deliveries before them are no longer busy, so they go out one after another in that
 * order. abortDeliveries uses the same timer as the abort grace period.
 */
#include "net/NetDeliveries.h"

#include "backup/RunState.h"
#include "core/EventLog.h"
#include "core/EventWait.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "net/DeliveryCommon.h"

namespace stowline::net {

namespace {
// How often a start re-checks the busy flags of the deliveries before it.
constexpr std::chrono::milliseconds kDeliveryWakeUp{100};
// How often the abort wait re-checks AbortRequested during the grace period.
constexpr std::chrono::milliseconds kGracePeriodWakeUp{300};
} // namespace

// Each callback names its delivery's mode, so the shared timer knows which delivery to resume.
NetDeliveries::NetDeliveries(DeliveryServices services, backup::RunDeliveries& others,
                             DeliverySettings settings, QObject* parent)
    : QObject(parent), services_(services), others_(others), settings_(settings),
      email_(services, settings, [this](int ms) { scheduleRetry(RetryMode::Email, ms); }),
      ftp_(services, settings, [this](int ms) { scheduleRetry(RetryMode::Ftp, ms); }),
      s3_(services, settings, [this](int ms) { scheduleRetry(RetryMode::S3, ms); }),
      rclone_(services, settings, [this](int ms) { scheduleRetry(RetryMode::Rclone, ms); }) {
    retrytimer.setSingleShot(true);
    connect(&retrytimer, &QTimer::timeout, this, &NetDeliveries::retrytimerTimer);
}

// A delivery is skipped only when option des is set and the run's dial-up connection did not come
// up. It then logs skipLine as a preset error.
bool NetDeliveries::skippedWithoutDialup(backup::RunState& run, const char16_t* skipLine) {
    if (!services_.options.des || run.DialConnectionOk)
        return false;
    // Without the connection the delivery would go out over whatever link happens to be up.
    services_.log.WritePresetError(services_.messages.text(skipLine));
    return true;
}

// E-mail goes first and waits for no other delivery.
void NetDeliveries::startEmailDelivery(backup::RunState& run) {
    run_ = &run;
    run.RetryWaiting = false;
    if (skippedWithoutDialup(run, u"smtpskipnodualup"))
        return;
    email_.start(run);
}

void NetDeliveries::startFtpDelivery(backup::RunState& run) {
    run_ = &run;
    if (skippedWithoutDialup(run, u"ftpskipnodialup"))
        return;
    // With option cms set, the wait does not pause between turns.
    const bool busyPolling = services_.options.cms;
    // Events are processed during the wait, so the e-mail delivery's completions and retry timer
    // still run until SmtpBusy clears or an abort is requested.
    core::waitProcessingEvents([&run] { return !run.SmtpBusy; },
                               core::WaitRules()
                                   .wakeUpEvery(kDeliveryWakeUp)
                                   .pausingEachTurn(!busyPolling)
                                   .endingOnAbort(services_.flags));
    // Cleared only after the wait, since a retry of the earlier delivery may have set it
    // meanwhile.
    run.RetryWaiting = false;
    // An abort is served by the run's wait, with its grace period.
    if (services_.flags.AbortRequested)
        return;
    ftp_.start(run);
}

void NetDeliveries::startS3Delivery(backup::RunState& run) {
    run_ = &run;
    if (skippedWithoutDialup(run, u"s3skipnodialup"))
        return;
    const bool busyPolling = services_.options.cms;
    // S3 waits for both e-mail and FTP.
    core::waitProcessingEvents([&run] { return !run.SmtpBusy && !run.FtpBusy; },
                               core::WaitRules()
                                   .wakeUpEvery(kDeliveryWakeUp)
                                   .pausingEachTurn(!busyPolling)
                                   .endingOnAbort(services_.flags));
    run.RetryWaiting = false;
    // An abort is served by the run's wait, with its grace period.
    if (services_.flags.AbortRequested)
        return;
    s3_.start(run);
}

void NetDeliveries::startRcloneDelivery(backup::RunState& run) {
    run_ = &run;
    if (skippedWithoutDialup(run, u"rcloneskipnodialup"))
        return;
    const bool busyPolling = services_.options.cms;
    // rclone waits for all three earlier deliveries.
    core::waitProcessingEvents([&run] { return !run.SmtpBusy && !run.FtpBusy && !run.S3Busy; },
                               core::WaitRules()
                                   .wakeUpEvery(kDeliveryWakeUp)
                                   .pausingEachTurn(!busyPolling)
                                   .endingOnAbort(services_.flags));
    run.RetryWaiting = false;
    if (services_.flags.AbortRequested)
        return;
    rclone_.start(run);
}

void NetDeliveries::abortClients() {
    rclone_.abortClient();
    s3_.abortClient();
    ftp_.abortClient();
    email_.abortClient();
}

// The order matters. Clients are aborted, then the grace timer starts, and this call blocks until
// retrytimerTimer clears AbortRequested before each delivery ends. This wait cannot end on the
// abort flag, since clearing that flag is what it waits for.
void NetDeliveries::abortDeliveries(backup::RunState& run) {
    run_ = &run;
    abortClients();
    services_.log.WriteLog(services_.messages.text(u"abortreq10"));
    // The timer ends the grace period by clearing AbortRequested; until then every
    // completion that arrives only aborts its client.
    RetryMode_ = RetryMode::AbortGrace;
    // Starting the timer here replaces any pending retry, whose mode was overwritten just above.
    retrytimer.start(settings_.abortGracePeriod);
    const bool busyPolling = services_.options.cms;
    core::waitProcessingEvents(
        [this] { return !services_.flags.AbortRequested; },
        core::WaitRules().wakeUpEvery(kGracePeriodWakeUp).pausingEachTurn(!busyPolling));
    ftp_.endAborted();
    email_.endAborted();
    s3_.endAborted();
    rclone_.endAborted();
}

// There is one timer: a second call before it fires replaces the first call's mode and delay.
void NetDeliveries::scheduleRetry(RetryMode mode, int milliseconds) {
    RetryMode_ = mode;
    if (run_)
        run_->RetryWaiting = true;
    retrytimer.start(milliseconds);
}

void NetDeliveries::retrytimerTimer() {
    retrytimer.stop();
    if (run_)
        run_->RetryWaiting = false;
    // Ending the grace period clears AbortRequested, which releases the wait in abortDeliveries.
    if (RetryMode_ == RetryMode::AbortGrace) {
        services_.flags.AbortRequested = false;
        return;
    }
    // A retry that comes due during an abort only aborts the waiting delivery's client. FTP serves
    // as the fallback for any mode not named.
    if (services_.flags.AbortRequested) {
        if (RetryMode_ == RetryMode::Email)
            email_.abortClient();
        else if (RetryMode_ == RetryMode::S3)
            s3_.abortClient();
        else if (RetryMode_ == RetryMode::Rclone)
            rclone_.abortClient();
        else
            ftp_.abortClient();
        return;
    }
    if (RetryMode_ == RetryMode::Email)
        email_.resumeAfterPause();
    else if (RetryMode_ == RetryMode::S3)
        s3_.resumeAfterPause();
    else if (RetryMode_ == RetryMode::Rclone)
        rclone_.resumeAfterPause();
    else
        ftp_.resumeAfterPause();
}

} // namespace stowline::net
