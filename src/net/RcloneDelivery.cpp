/*
 * Runs the rclone post-action as a chain of child processes, each started by the end of the one
 * before. start checks the file list, the remote and the program. uploadCurrentOrFinish then
 * copies one file, copyDone verifies it with a one-way check over a one-name list, and checkDone
 * records it and moves on. After the last file, deleteNextOldUpload and cleanDone can delete old
 * uploads one by one. Every child's end goes through processFinished, which asks takesCompletion
 * of the shared retry machine whether the result still counts. Only one child exists at a time,
 * held in process_ with its step in step_.
 */
#include "net/RcloneDelivery.h"

#include "backup/RunState.h"
#include "core/EnvironmentText.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "net/DeliveryCommon.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace stowline::net {

namespace {
// Only the end of the child's output is kept, for the error line.
constexpr qsizetype kKeptOutputBytes = 16 * 1024;
// Bounds each wait for the child, after terminate and again after kill, so an abort can wait up to
// twice this long.
constexpr int kTerminateMilliseconds = 3000;
const QString kPackage = QStringLiteral("rclone");
} // namespace

// Copies every inherited variable except those whose names start with RCLONE_ or AWS_ and the four
// CA bundle names. For example, RCLONE_CONFIG and AWS_REGION are dropped while PATH is kept.
QProcessEnvironment rcloneEnvironment(const QProcessEnvironment& inherited) {
    QProcessEnvironment clean;
    static const QStringList kDropped{
        QStringLiteral("SSL_CERT_FILE"), QStringLiteral("SSL_CERT_DIR"),
        QStringLiteral("CURL_CA_BUNDLE"), QStringLiteral("REQUESTS_CA_BUNDLE")};
    for (const QString& name : inherited.keys()) {
        if (name.startsWith(QLatin1String("RCLONE_")) || name.startsWith(QLatin1String("AWS_")) ||
            kDropped.contains(name))
            continue;
        clean.insert(name, inherited.value(name));
    }
    return clean;
}

// A line counts only if it starts with '{' and mentions "stats", and bytes must be a JSON number.
// {"stats":{"bytes":2048}} gives 2048. A line that fails to parse yields an empty object, so it
// gives nullopt, as does a stats object without bytes.
std::optional<qint64> rcloneStatsBytes(const QByteArray& line) {
    if (!line.startsWith('{') || !line.contains("\"stats\""))
        return std::nullopt;
    const QJsonObject stats = QJsonDocument::fromJson(line).object().value(u"stats").toObject();
    const QJsonValue bytes = stats.value(u"bytes");
    if (!bytes.isDouble())
        return std::nullopt;
    // JSON numbers arrive as doubles; the cast drops any fraction.
    return static_cast<qint64>(bytes.toDouble());
}

// The base sets RcloneBusy on the run and uses the rclone texts and progress phase. The
// environment is filtered once here, from the system environment as it is at construction.
RcloneDelivery::RcloneDelivery(DeliveryServices services, DeliverySettings settings,
                               ScheduleRetry scheduleRetry, QObject* parent)
    : RetryingDelivery(services, settings, std::move(scheduleRetry), &backup::RunState::RcloneBusy,
                       {u"rclonetryingagain", u"rclonecancelnomoreretr", u"rclonecancelnoreit"},
                       backup::RunProgress::Phase::Rclone, parent),
      environment_(rcloneEnvironment(QProcessEnvironment::systemEnvironment())),
      cleaner_(services.folders.presets, services.clock, backup::CleanerHistory::Rclone) {}

// A child still running is cut off from this object's slots before kill, so its finished signal
// cannot call into a delivery being destroyed; the wait is bounded by kTerminateMilliseconds.
RcloneDelivery::~RcloneDelivery() {
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(kTerminateMilliseconds);
    }
}

// Each failed precondition logs an error and returns before RcloneBusy is set, so the run does not
// wait on this delivery.
void RcloneDelivery::start(backup::RunState& run) {
    run_ = &run;
    if (run.RunFileList.isEmpty()) {
        presetError(text(u"rclonenofiles"));
        return;
    }
    remote_ = core::ExpandEnvironmentText(run.preset.rcr).trimmed();
    if (remote_.isEmpty()) {
        presetError(text(u"rclonenoremote"));
        return;
    }
    const QString& wanted = settings_.rcloneProgram;
    // An absolute program path is used only if it is executable; anything else is looked up on
    // PATH. An empty result leads to the not-found error.
    program_ = QFileInfo(wanted).isAbsolute()
                   ? (QFileInfo(wanted).isExecutable() ? wanted : QString())
                   : QStandardPaths::findExecutable(wanted);
    if (program_.isEmpty()) {
        presetError(core::formatMessage(text(u"rclonenotfound"), {wanted, kPackage}));
        return;
    }
    // beginAttempts needs run_ and the file list for the progress total, and resets currentFile_
    // to 0 before the first upload starts.
    run.RcloneBusy = true;
    restartOperationTimer(run, services_.options.tft, settings_.minute);
    beginAttempts();
    uploadsRecorded_ = false;
    lastOk_ = true;
    lastError_.clear();
    presetLog(text(u"rcloneconnectingto") + remote_ + QLatin1Char('.'));
    uploadCurrentOrFinish();
}

// Called by the retry machine after the pause. currentFile_ still points at the file that failed,
// so files already checked are not copied again.
void RcloneDelivery::connectAgain() {
    presetLog(text(u"rcloneconnectingto") + remote_ + QLatin1Char('.'));
    lastOk_ = true;
    uploadCurrentOrFinish();
}

// Joins without doubling the separator: "r:" gives "r:a.zip", "r:dir/" gives "r:dir/a.zip", and
// "r:dir" also gives "r:dir/a.zip".
QString RcloneDelivery::destination(const QString& name) const {
    if (remote_.endsWith(QLatin1Char(':')) || remote_.endsWith(QLatin1Char('/')))
        return remote_ + name;
    return remote_ + QLatin1Char('/') + name;
}

// Starts one child for the given step, appending the preset's config path to every command when
// rcf is set. Standard input and output go to the null device, so only standard error, which
// carries the JSON log, is read. Assigning process_ destroys any previous object, and every caller
// reaches this after process_ was released or reset.
void RcloneDelivery::runRclone(Step step, const QStringList& arguments) {
    step_ = step;
    errorOutput_.clear();
    partialLine_.clear();
    QStringList all = arguments;
    const QString config = core::ExpandEnvironmentText(run_->preset.rcf).trimmed();
    if (!config.isEmpty())
        all << QStringLiteral("--config") << config;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program_);
    process_->setArguments(all);
    process_->setProcessEnvironment(environment_);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_.get(), &QProcess::readyReadStandardError, this, &RcloneDelivery::readProgress);
    connect(process_.get(), &QProcess::finished, this, &RcloneDelivery::processFinished);
    // A program that cannot start reports FailedToStart and emits no finished signal. Routing it
    // into processFinished ends the step the same way as a failed exit.
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processFinished();
    });
    process_->start();
}

// Splits standard error into lines. During Copy, a stats line updates the progress and is not
// kept; every other line goes to errorOutput_, trimmed to its last 16 KiB. An unfinished tail
// waits in partialLine_ for the next read, under the same cap, so output without newlines stays
// bounded.
void RcloneDelivery::readProgress() {
    if (!process_)
        return;
    partialLine_ += process_->readAllStandardError();
    qsizetype end = 0;
    while ((end = partialLine_.indexOf('\n')) >= 0) {
        const QByteArray line = partialLine_.left(end).trimmed();
        partialLine_.remove(0, end + 1);
        if (step_ == Step::Copy)
            if (const std::optional<qint64> bytes = rcloneStatsBytes(line)) {
                reportProgress(*bytes);
                continue;
            }
        errorOutput_ += line + '\n';
        if (errorOutput_.size() > kKeptOutputBytes)
            errorOutput_ = errorOutput_.right(kKeptOutputBytes);
    }
    if (partialLine_.size() > kKeptOutputBytes)
        partialLine_ = partialLine_.right(kKeptOutputBytes);
}

// The message of the last JSON entry at level error wins. A plain line is taken if it mentions
// ERROR or Failed, or if nothing is chosen yet. A JSON line at another level never replaces a
// choice. With nothing found, a start failure gives Qt's error string, and otherwise the exit code
// text is used.
QString RcloneDelivery::lastErrorLine() const {
    QString last;
    for (const QByteArray& line : (errorOutput_ + partialLine_).split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith('{')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value(u"level").toString() == QLatin1String("error"))
                last = entry.value(u"msg").toString().trimmed();
        } else if (line.contains("ERROR") || line.contains("Failed") || last.isEmpty()) {
            last = QString::fromUtf8(line.trimmed());
        }
    }
    if (last.isEmpty() && process_ && process_->error() == QProcess::FailedToStart)
        last = process_->errorString();
    return last.isEmpty() ? QStringLiteral("rclone ended with exit code %1")
                                .arg(process_ ? process_->exitCode() : -1)
                          : last;
}

// The rest of the output is read first so lastErrorLine sees the final lines. A step is ok only on
// a normal exit with code 0. step_ becomes None before the completion is handled, so a second call
// for the same child returns early.
void RcloneDelivery::processFinished() {
    if (!process_ || step_ == Step::None)
        return;
    readProgress();
    const bool ok = process_->error() != QProcess::FailedToStart &&
                    process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    const Step step = step_;
    step_ = Step::None;
    lastError_ = ok ? QString() : lastErrorLine();
    // The process object is still inside its own signal.
    process_->disconnect(this);
    // Ownership passes to the event loop and process_ is left null, ready for the next runRclone.
    process_.release()->deleteLater();
    // The deletion started by abortClient has no completion of its own, because the abort has
    // already decided the outcome.
    if (step == Step::AbortCleanup)
        return;
    // On an abort request this calls abortClient, which finds process_ null and does nothing more.
    if (!takesCompletion(false))
        return;
    switch (step) {
    case Step::Copy:
        copyDone(ok);
        break;
    case Step::Check:
        checkDone(ok);
        break;
    // The partial object's deletion result is ignored: the attempt counts as a failure worth a
    // retry either way.
    case Step::RemovePartial:
        lastOk_ = false;
        failed(true);
        break;
    case Step::Clean:
        cleanDone(ok);
        break;
    case Step::None:
    case Step::AbortCleanup:
        break;
    }
}

// Once the last file is done, the delivery finishes unless rco is set. If it is set, rcv goes to
// select's second argument when rcm is 0 and to its third otherwise, with 0 in the other, along
// with the names sent in this run.
void RcloneDelivery::uploadCurrentOrFinish() {
    if (currentFile_ >= run_->RunFileList.size()) {
        if (!run_->preset.rco) {
            finish();
            return;
        }
        const bool keepsCount = run_->preset.rcm == 0;
        const int limit = run_->preset.rcv;
        cleaner_.select(run_->CurrentPresetName, keepsCount ? limit : 0, keepsCount ? 0 : limit,
                        sentNames_);
        deleteNextOldUpload();
        return;
    }
    const QString name = run_->RunFileList.at(currentFile_);
    presetLog(text(u"rcloneupload") + QStringLiteral(" \"") + name + QStringLiteral("\"."));
    // rclone's own retries would hide failures from the retry rule of the options.
    runRclone(Step::Copy,
              {QStringLiteral("copyto"), run_->runFilePath(name), destination(name),
               QStringLiteral("--use-json-log"), QStringLiteral("-v"), QStringLiteral("--stats"),
               QStringLiteral("1s"), QStringLiteral("--retries"), QStringLiteral("1")});
}

// A failed copy logs the error, marks the attempt bad and deletes the destination object before
// failed is reached. A good copy is checked through a temporary file that lists only this name, so
// check compares just that file between runFolder and the remote. A list file that cannot be
// written counts as a failed check, which also deletes the copy.
void RcloneDelivery::copyDone(bool ok) {
    const QString name = run_->RunFileList.at(currentFile_);
    if (!ok) {
        presetError(core::formatMessage(text(u"rclonecantupload"), {name, lastError_}));
        lastOk_ = false;
        runRclone(Step::RemovePartial, {QStringLiteral("deletefile"), destination(name),
                                        QStringLiteral("--retries"), QStringLiteral("1")});
        return;
    }
    fileList_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/stowline-rclone-XXXXXX"));
    if (!fileList_->open() || fileList_->write(name.toUtf8() + '\n') < 0 || !fileList_->flush()) {
        lastError_ = fileList_->errorString();
        checkDone(false);
        return;
    }
    runRclone(Step::Check, {QStringLiteral("check"), QStringLiteral("--one-way"),
                            QStringLiteral("--files-from-raw"), fileList_->fileName(),
                            run_->runFolder, remote_});
}

// fileList_ is released first, since no path from here uses it again.
void RcloneDelivery::checkDone(bool ok) {
    fileList_.reset();
    const QString name = run_->RunFileList.at(currentFile_);
    if (!ok) {
        presetError(core::formatMessage(text(u"rclonecheckfailed"), {name, lastError_}));
        lastOk_ = false;
        // Nothing may take the copy for the backup.
        runRclone(Step::RemovePartial, {QStringLiteral("deletefile"), destination(name),
                                        QStringLiteral("--retries"), QStringLiteral("1")});
        return;
    }
    presetLog(core::formatMessage(text(u"rclonecheckmatches"), {name}));
    presetLog(text(u"rcloneuploaded") + QStringLiteral(" \"") + name + QStringLiteral("\"."));
    // sentNames_ feeds the cleaner history at the end, while the delivery history gets one entry
    // per checked file at once.
    sentNames_ << name;
    run_->deliveredFiles.insert(name);
    histories(services_).recordDelivery(run_->CurrentPresetName, backup::DeliveryKind::Rclone,
                                        destination(name), QStringLiteral("RCLONE-CHECK"));
    ++currentFile_;
    uploadCurrentOrFinish();
}

// Takes the selected old uploads from the front one at a time. When none remain, the unsettled
// entries are kept and the delivery finishes.
void RcloneDelivery::deleteNextOldUpload() {
    if (cleaner_.isEmpty()) {
        cleaner_.keepUnsettled();
        finish();
        return;
    }
    const QString name = cleaner_.first();
    presetLog(text(u"rclonecleanerdelete") + name + QLatin1Char('.'));
    runRclone(Step::Clean, {QStringLiteral("deletefile"), destination(name),
                            QStringLiteral("--retries"), QStringLiteral("1")});
}

// A failure whose text says "not found" or "doesn't exist" settles the entry like a deletion. Any
// other failure stops the cleaning and still finishes the delivery, with no retry.
void RcloneDelivery::cleanDone(bool ok) {
    const QString name = cleaner_.first();
    // A file that is not there any more is as good as deleted.
    const bool gone = lastError_.contains(QLatin1String("not found"), Qt::CaseInsensitive) ||
                      lastError_.contains(QLatin1String("doesn't exist"), Qt::CaseInsensitive);
    if (!ok && !gone) {
        presetError(core::formatMessage(text(u"rclonecleanercannotdelete"), {name, lastError_}));
        cleaner_.keepUnsettled();
        finish();
        return;
    }
    if (ok)
        presetLog(text(u"rclonecleanerdeleted") + name + QLatin1Char('.'));
    else
        presetLog(core::formatMessage(text(u"rclonecleanergone"), {name}));
    cleaner_.firstSettled();
    deleteNextOldUpload();
}

// Does nothing without a running step, or during the abort's own cleanup. It disconnects first so
// this child's end never reaches processFinished, then blocks for up to 3 s after terminate and 3
// s more after kill. An interrupted copy starts an AbortCleanup child to delete the partial
// object.
void RcloneDelivery::abortClient() {
    if (!process_ || step_ == Step::None || step_ == Step::AbortCleanup)
        return;
    const Step step = step_;
    step_ = Step::None;
    process_->disconnect(this);
    process_->terminate();
    if (!process_->waitForFinished(kTerminateMilliseconds)) {
        process_->kill();
        process_->waitForFinished(kTerminateMilliseconds);
    }
    process_.reset();
    fileList_.reset();
    if (step == Step::Copy && currentFile_ < run_->RunFileList.size())
        runRclone(Step::AbortCleanup,
                  {QStringLiteral("deletefile"), destination(run_->RunFileList.at(currentFile_)),
                   QStringLiteral("--retries"), QStringLiteral("1")});
}

// With no connection to close, the QUIT answer is simulated on a later event loop pass. Queuing
// keeps quitDone from running inside finish, its caller.
void RcloneDelivery::sendQuit() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (takesCompletion(true))
                quitDone();
        },
        Qt::QueuedConnection);
}

// Like a give-up, an abort keeps the unsettled cleaner entries and records what was already
// uploaded.
void RcloneDelivery::deliveryAborted() {
    cleaner_.keepUnsettled();
    recordUploads();
}

void RcloneDelivery::deliveryGivenUp() {
    cleaner_.keepUnsettled();
    recordUploads();
}

void RcloneDelivery::finish() {
    recordUploads();
    sendFinalQuit();
}

// uploadsRecorded_ limits this to once per delivery, whichever of finish, give-up or abort comes
// first; start resets it.
void RcloneDelivery::recordUploads() {
    if (uploadsRecorded_ || sentNames_.isEmpty())
        return;
    histories(services_).recordForCleaner(run_->CurrentPresetName, sentNames_,
                                          backup::CleanerHistory::Rclone);
    uploadsRecorded_ = true;
}

// lastOk_ is false after a failed copy or check in this attempt, so the end line carries the last
// error text.
void RcloneDelivery::logDisconnected() {
    if (lastOk_)
        presetLog(text(u"rclonefinished"));
    else
        presetError(text(u"rclonefinishedwitherror") + lastError_);
}

} // namespace stowline::net
