#pragma once

#include "net/FtpCleaner.h"
#include "net/RetryingDelivery.h"
#include "protocols/S3Client.h"

namespace stowline::backup {
struct RunState;
}

namespace stowline::net {

// The object storage post-action of a backup run: uploads every archive of the run to
// the preset's S3-compatible bucket (each checked against the object's ETag), runs the
// cleaner after the uploads and records the uploads in the delivery history (.hst) and
// the cleaner history (.lgo). The cleaner deletes only objects whose names its history
// holds, after the listing of the prefix shows they are there. HTTP keeps no session, so
// the retry machine's QUIT is only the end of the delivery.
class S3Delivery final : public RetryingDelivery {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(S3Delivery)
public:
    S3Delivery(DeliveryServices services, DeliverySettings settings, ScheduleRetry scheduleRetry,
               QObject* parent = nullptr);

    void start(backup::RunState& run);
    void abortClient() override;
    void endAborted() override;

private:
    bool clientConnected() const override { return false; }
    void sendQuit() override;
    void connectAgain() override;
    void logDisconnected() override;
    void deliveryGivenUp() override;
    void deliveryAborted() override;

    void requestDone(protocols::S3Request request, int errorCode);
    void uploadCurrentOrFinish();
    void putDone(int errorCode);
    void listDone(int errorCode);
    void deleteDone(int errorCode);
    void deleteNextOldUpload();
    void cleanerDone();
    void finish();
    void recordUploads();

    protocols::S3Client client_;
    FtpCleaner cleaner_;
    QString prefix_;
    QStringList listedKeys_;
    bool uploadsRecorded_ = false;
    bool lastOk_ = false;
    QString lastError_;
};

// The S3 account a preset names.
protocols::S3Account s3Account(const backup::tarcopt& preset);
// The key prefix of a preset, environment references expanded.
QString s3KeyPrefix(const backup::tarcopt& preset);

} // namespace stowline::net
