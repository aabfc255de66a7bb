#pragma once

#include "net/FtpCleaner.h"
#include "net/RetryingDelivery.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>

#include <memory>

namespace stowline::backup {
struct RunState;
}

namespace stowline::net {

// The rclone post-action of a backup run: copies every archive of the run to the preset's
// rclone destination ("remote:path") with `rclone copyto`, checks each with
// `rclone check --one-way` (the hashes both sides have, else the sizes), runs the cleaner
// after the copies with `rclone deletefile` on names from its history (.lgr) and records
// the copies in the delivery history (.hst). Every step is one rclone child process; its
// end is the completion. A failed or aborted copy's partial object is deleted.
class RcloneDelivery final : public RetryingDelivery {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RcloneDelivery)
public:
    RcloneDelivery(DeliveryServices services, DeliverySettings settings,
                   ScheduleRetry scheduleRetry, QObject* parent = nullptr);
    ~RcloneDelivery() override;

    void start(backup::RunState& run);
    void abortClient() override;

private:
    enum class Step { None, Copy, Check, RemovePartial, Clean, AbortCleanup };

    bool clientConnected() const override { return false; }
    void sendQuit() override;
    void connectAgain() override;
    void logDisconnected() override;
    void deliveryGivenUp() override;
    void deliveryAborted() override;

    void runRclone(Step step, const QStringList& arguments);
    void processFinished();
    void readProgress();
    void uploadCurrentOrFinish();
    void copyDone(bool ok);
    void checkDone(bool ok);
    void deleteNextOldUpload();
    void cleanDone(bool ok);
    void finish();
    void recordUploads();
    QString destination(const QString& name) const;
    QString lastErrorLine() const;

    QString program_;
    QProcessEnvironment environment_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QTemporaryFile> fileList_;
    Step step_ = Step::None;
    QByteArray errorOutput_; // the child's log lines, bounded
    QByteArray partialLine_;
    FtpCleaner cleaner_;
    QString remote_;
    bool uploadsRecorded_ = false;
    bool lastOk_ = false;
    QString lastError_;
};

// The environment rclone runs in: the program's, without the variables that configure
// rclone behind the preset's back (RCLONE_*, the AWS_* of its S3 backend, CA bundles).
QProcessEnvironment rcloneEnvironment(const QProcessEnvironment& inherited);

// The bytes copied so far in one line of `rclone --use-json-log` output, if it is a
// statistics line.
std::optional<qint64> rcloneStatsBytes(const QByteArray& line);

} // namespace stowline::net
