/*
 * Uploads a run's archives to an S3 bucket as a chain of asynchronous requests, then optionally
 * removes older uploads. start checks the run's files and the preset's account, and
 * uploadCurrentOrFinish puts one archive at a time. Each completion comes back through
 * requestDone, which dispatches to putDone, listDone or deleteDone, and each of those either
 * issues the next request or ends. After the last upload, with s3o set, the cleaner selects old
 * names, the prefix is listed once, and only names whose key appears in that listing are deleted,
 * one request at a time. finish and the given-up and aborted hooks call recordUploads, which
 * writes the sent names to the cleaner history at most once per start.
 */
#include "net/S3Delivery.h"

#include "backup/RunState.h"
#include "core/EnvironmentText.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "net/DeliveryCommon.h"

namespace stowline::net {

using protocols::S3Request;

namespace {
// putDone treats these HTTP statuses as not worth retrying. deleteDone also accepts 404 as a
// success, because the object is gone either way.
constexpr int kStatusForbidden = 403;
constexpr int kStatusNotFound = 404;
} // namespace

// s3e, s3r, s3b and s3c are trimmed. s3a, s3s and s3p are passed unchanged, so any surrounding
// spaces stay part of those values.
protocols::S3Account s3Account(const backup::tarcopt& preset) {
    return {preset.s3e.trimmed(), preset.s3r.trimmed(), preset.s3b.trimmed(), preset.s3a,
            preset.s3s,           preset.s3p,           preset.s3c.trimmed()};
}

QString s3KeyPrefix(const backup::tarcopt& preset) {
    QString prefix = core::ExpandEnvironmentText(preset.s3k);
    // Leading slashes are stripped after expansion so the prefix joins names as a relative key:
    // "/backups/" becomes "backups/", and with the name "docs.zip" the key is "backups/docs.zip".
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    return prefix;
}

// Gives the retry machine the run's S3Busy flag, three message keys and the S3 progress phase. The
// client and the cleaner take the driver, presets folder and clock from services.
S3Delivery::S3Delivery(DeliveryServices services, DeliverySettings settings,
                       ScheduleRetry scheduleRetry, QObject* parent)
    : RetryingDelivery(services, settings, std::move(scheduleRetry), &backup::RunState::S3Busy,
                       {u"s3tryingagain", u"s3cancelnomoreretr", u"s3cancelnoreit"},
                       backup::RunProgress::Phase::S3, parent),
      client_(services.driver),
      cleaner_(services.folders.presets, services.clock, backup::CleanerHistory::S3) {
    client_.setTimeoutSeconds(settings_.ftpReplySeconds);
    // count() is divided by 1000 to give whole seconds, so a count of 90500 becomes 90 and the
    // fraction is dropped.
    client_.setStallSeconds(static_cast<int>(settings_.stallWatchdog.count() / 1000));
    client_.setPartBytes(settings_.s3PartBytes);
    client_.setListPageKeys(settings_.s3ListPageKeys);
    // With an empty setting the client is not given any certificate file.
    if (!settings_.trustedCertificate.isEmpty())
        client_.setTrustedCertificate(settings_.trustedCertificate);
    // Every request's completion goes through requestDone, which keeps the put, list and delete
    // steps in sequence.
    connect(&client_, &protocols::S3Client::requestDone, this, &S3Delivery::requestDone);
    connect(&client_, &protocols::S3Client::progress, this,
            [this](qint64 bytes) { reportProgress(bytes); });
}

void S3Delivery::start(backup::RunState& run) {
    run_ = &run;
    // A run without files is a preset error rather than an empty success.
    if (run.RunFileList.isEmpty()) {
        presetError(text(u"s3nofiles"));
        return;
    }
    const protocols::S3Account account = s3Account(run.preset);
    // The endpoint, the bucket and both keys are required; the other account fields may be empty
    // here.
    if (account.endpoint.isEmpty() || account.bucket.isEmpty() || account.accessKey.isEmpty() ||
        account.secretKey.isEmpty()) {
        presetError(text(u"s3settingsmissing"));
        return;
    }
    client_.setAccount(account);
    prefix_ = s3KeyPrefix(run.preset);
    // S3Busy is raised only after both checks pass, so the early returns above leave it unchanged.
    run.S3Busy = true;
    restartOperationTimer(run, services_.options.tft, settings_.minute);
    beginAttempts();
    // Per-run flags and the error text are reset before the first request, so the previous run's
    // recorded flag or error cannot carry into this one.
    uploadsRecorded_ = false;
    lastOk_ = true;
    lastError_.clear();
    presetLog(text(u"s3connectingto") + client_.objectUrl(prefix_) + QLatin1Char('.'));
    uploadCurrentOrFinish();
}

// A retry resumes at currentFile_, so files already uploaded are not sent again. Only lastOk_ is
// reset; lastError_ keeps the old text until a new failure overwrites it.
void S3Delivery::connectAgain() {
    presetLog(text(u"s3connectingto") + client_.objectUrl(prefix_) + QLatin1Char('.'));
    lastOk_ = true;
    uploadCurrentOrFinish();
}

void S3Delivery::sendQuit() {
    // HTTP has no session to close, so the quit completes at once. It goes through a queued call,
    // so quitDone runs after the caller returns rather than inside it, and only when
    // takesCompletion(true) accepts it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (takesCompletion(true))
                quitDone();
        },
        Qt::QueuedConnection);
}

void S3Delivery::abortClient() {
    client_.abort();
}

void S3Delivery::endAborted() {
    RetryingDelivery::endAborted();
}

void S3Delivery::deliveryAborted() {
    // Both end hooks call keepUnsettled on the cleaner and record the uploads so far, as finish
    // does on success.
    cleaner_.keepUnsettled();
    recordUploads();
}

void S3Delivery::deliveryGivenUp() {
    cleaner_.keepUnsettled();
    recordUploads();
}

void S3Delivery::requestDone(S3Request request, int errorCode) {
    // A completion that takesCompletion(false) rejects is dropped. This class never issues Get, so
    // that case does nothing.
    if (!takesCompletion(false))
        return;
    switch (request) {
    case S3Request::Put:
        putDone(errorCode);
        break;
    case S3Request::List:
        listDone(errorCode);
        break;
    case S3Request::Delete:
        deleteDone(errorCode);
        break;
    case S3Request::Get:
        break;
    }
}

void S3Delivery::uploadCurrentOrFinish() {
    // Once currentFile_ passes the last file the uploads are over. With s3o off, the delivery ends
    // here.
    if (currentFile_ >= run_->RunFileList.size()) {
        if (!run_->preset.s3o) {
            finish();
            return;
        }
        // An s3m of 0 makes s3v the first limit given to select; any other s3m passes it as the
        // second. With s3v 5: s3m 0 gives select(name, 5, 0, …) and s3m 1 gives select(name, 0, 5,
        // …).
        const bool keepsCount = run_->preset.s3m == 0;
        const int limit = run_->preset.s3v;
        cleaner_.select(run_->CurrentPresetName, keepsCount ? limit : 0, keepsCount ? 0 : limit,
                        sentNames_);
        // When nothing is selected, no listing request is made.
        if (cleaner_.isEmpty()) {
            finish();
            return;
        }
        // One listing of the whole prefix serves every deletion that follows.
        client_.listAsync(prefix_);
        return;
    }
    const QString name = run_->RunFileList.at(currentFile_);
    presetLog(text(u"s3upload") + QStringLiteral(" \"") + name + QStringLiteral("\"."));
    // The object key is the prefix plus the bare file name; the local file comes from the run's
    // own path for that name.
    client_.putAsync(prefix_ + name, run_->runFilePath(name));
}

void S3Delivery::putDone(int errorCode) {
    // currentFile_ has not moved since the put was issued, so this is the file that request
    // carried.
    const QString name = run_->RunFileList.at(currentFile_);
    if (errorCode != 0) {
        lastOk_ = false;
        lastError_ = client_.errorMessage();
        presetError(core::formatMessage(text(u"s3cantupload"), {name, lastError_}));
        // A refused key or a missing bucket stays that way.
        failed(errorCode != kStatusForbidden && errorCode != kStatusNotFound);
        return;
    }
    // These steps run only on success. The client's check name is logged, the name joins
    // sentNames_ and deliveredFiles, and the delivery history gets the object URL with MD5 as its
    // check.
    presetLog(core::formatMessage(text(u"s3checkmatches"), {name, client_.checkName()}));
    presetLog(text(u"s3uploaded") + QStringLiteral(" \"") + name + QStringLiteral("\"."));
    sentNames_ << name;
    run_->deliveredFiles.insert(name);
    histories(services_).recordDelivery(run_->CurrentPresetName, backup::DeliveryKind::S3,
                                        client_.objectUrl(prefix_ + name), QStringLiteral("MD5"));
    // currentFile_ is advanced before the next put is issued, so it always names the file whose
    // put is outstanding.
    ++currentFile_;
    uploadCurrentOrFinish();
}

void S3Delivery::listDone(int errorCode) {
    // A failed listing does not undo the uploads. It logs an error, keeps the cleaner's names and
    // ends the delivery normally.
    if (errorCode != 0) {
        presetError(core::formatMessage(text(u"s3cleanercannotlist"), {client_.errorMessage()}));
        cleaner_.keepUnsettled();
        finish();
        return;
    }
    // The listing is kept so each cleaner name can be checked against it without another request.
    listedKeys_ = client_.listedKeys();
    deleteNextOldUpload();
}

void S3Delivery::deleteNextOldUpload() {
    // A name whose key is absent from the listing is settled without a request and the loop moves
    // on. The first listed name starts a delete and returns; its completion comes back through
    // deleteDone.
    while (!cleaner_.isEmpty()) {
        const QString name = cleaner_.first();
        if (listedKeys_.contains(prefix_ + name)) {
            presetLog(text(u"s3cleanerdelete") + name + QLatin1Char('.'));
            client_.deleteAsync(prefix_ + name);
            return;
        }
        presetLog(core::formatMessage(text(u"s3cleanergone"), {name}));
        cleaner_.firstSettled();
    }
    cleanerDone();
}

void S3Delivery::deleteDone(int errorCode) {
    const QString name = cleaner_.first();
    // A 404 counts as deleted. Any other error stops the cleaner for this run.
    if (errorCode != 0 && errorCode != kStatusNotFound) {
        presetError(
            core::formatMessage(text(u"s3cleanercannotdelete"), {name, client_.errorMessage()}));
        // The rest stays in the history for the next run.
        cleanerDone();
        return;
    }
    presetLog(text(u"s3cleanerdeleted") + name + QLatin1Char('.'));
    // Settling the first name before calling deleteNextOldUpload moves the cleaner to the next
    // name; otherwise the same key would be deleted again.
    cleaner_.firstSettled();
    deleteNextOldUpload();
}

void S3Delivery::cleanerDone() {
    cleaner_.keepUnsettled();
    finish();
}

void S3Delivery::finish() {
    recordUploads();
    sendFinalQuit();
}

void S3Delivery::recordUploads() {
    // uploadsRecorded_ keeps this to one write even when finish and an abort or give-up hook both
    // reach it. An empty list writes nothing and leaves the flag clear.
    if (uploadsRecorded_ || sentNames_.isEmpty())
        return;
    histories(services_).recordForCleaner(run_->CurrentPresetName, sentNames_,
                                          backup::CleanerHistory::S3);
    uploadsRecorded_ = true;
}

void S3Delivery::logDisconnected() {
    // lastOk_ reflects only the latest attempt, because start and connectAgain both reset it to
    // true.
    if (lastOk_)
        presetLog(text(u"s3finished"));
    else
        presetError(text(u"s3finishedwitherror") + lastError_);
}

} // namespace stowline::net
