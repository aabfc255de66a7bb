#pragma once

#include "protocols/FtpClient.h"

#include <QObject>
#include <QString>

namespace stowline::core {
class MessageTable;
}

namespace stowline::net {

// Fetches one file from an FTP server into a local file: log-in, the folder, binary
// type, the size, the transfer and the log-out, one request after the other on the
// event loop.
//
// The file arrives under a hidden, unique temporary name beside the target and takes the
// target's name only when it is complete and of the size the server reported, so a
// failed or cancelled download leaves no partial file and an older file of the target's
// name stays until the new one is whole.
class FtpDownload final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FtpDownload)
public:
    // `client` is set up (server, folder, log-in, TLS) by the caller.
    FtpDownload(protocols::FtpClient& client, const core::MessageTable& messages,
                QObject* parent = nullptr);
    ~FtpDownload() override;

    // Fetches `remoteFile` of the client's folder to `target`.
    void start(const QString& remoteFile, const QString& target);
    // Ends a running download; finished(false) follows.
    void cancel();
    bool isRunning() const { return running_; }
    // The reason of the last failure, empty after a success.
    const QString& lastError() const { return lastError_; }

signals:
    // A line for the person at the desk.
    void said(const QString& line);
    void progress(int percent);
    void finished(bool succeeded, const QString& target);

private:
    void requestDone(protocols::FtpRequest request, int errorCode);
    void getDone();
    void quitDone();
    void onProgress(qint64 bytes);
    void finishAttempt();
    QString text(QStringView key) const;

    protocols::FtpClient& client_;
    const core::MessageTable& messages_;
    QString target_;
    QString partial_;
    qint64 expectedSize_ = 0;
    bool running_ = false;
    bool succeeded_ = false;
    bool cancelled_ = false;
    bool lastTransferOk_ = false;
    QString lastError_;
};

} // namespace stowline::net
