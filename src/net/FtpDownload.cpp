/*
 * Fetches one remote file over an FtpClient that the caller owns and sets up, as a chain of
 * asynchronous requests: each requestDone completion starts the next step (Open, User, Pass, an
 * optional Cwd, TypeSet, a size query, Get, Quit). The data goes into a hidden temporary file
 * beside the target, and getDone renames it onto the target only when the reply code reports a
 * good transfer and the size matches any size the server gave. An attempt ends in finishAttempt,
 * reached from quitDone or at once when the connection is already gone. It removes a leftover
 * temporary file, clears running_ and emits finished.
 */
#include "net/FtpDownload.h"

#include "core/MessageTable.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace stowline::net {

using protocols::FtpRequest;

namespace {
constexpr int kReplyFileUnavailable = 550;
constexpr int kReplyTransferComplete = 226;
constexpr int kReplyFileActionDone = 250;

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}
} // namespace

FtpDownload::FtpDownload(protocols::FtpClient& client, const core::MessageTable& messages,
                         QObject* parent)
    : QObject(parent), client_(client), messages_(messages) {
    connect(&client_, &protocols::FtpClient::requestDone, this, &FtpDownload::requestDone);
    connect(&client_, &protocols::FtpClient::progress, this, &FtpDownload::onProgress);
}

// A running transfer is aborted before its partial file is removed. After a successful rename
// partial_ is empty, so only an unfinished temporary file is deleted here.
FtpDownload::~FtpDownload() {
    if (running_)
        client_.abort();
    if (!partial_.isEmpty())
        QFile::remove(partial_);
}

QString FtpDownload::text(QStringView key) const {
    return messages_.text(key);
}

// A second start while one runs is ignored, so the running download keeps its target_ and
// partial_.
void FtpDownload::start(const QString& remoteFile, const QString& target) {
    if (running_)
        return;
    target_ = target;
    // For a target /data/set.zip the partial file is /data/.set.zip.XXXXXXXX.part, the eight
    // characters being the start of a fresh UUID.
    const QFileInfo info(target_);
    // Hidden, and unique so that two downloads of one name never share it.
    partial_ = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
               QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".part");
    client_.setRemoteFileName(remoteFile);
    client_.setLocalFileName(partial_);
    // expectedSize_ 0 means no size is known: getDone then skips the size comparison and
    // onProgress reports no percentages.
    succeeded_ = false;
    cancelled_ = false;
    lastTransferOk_ = false;
    lastError_.clear();
    expectedSize_ = 0;
    running_ = true;
    client_.openAsync();
}

void FtpDownload::cancel() {
    if (!running_)
        return;
    // cancelled_ is read in the TypeSet step, which catches a cancel that came in while the size
    // query ran.
    cancelled_ = true;
    client_.abort();
}

void FtpDownload::finishAttempt() {
    if (!partial_.isEmpty())
        QFile::remove(partial_);
    partial_.clear();
    running_ = false;
    // Success needs both the rename and the target still being a file. A failure keeps a more
    // specific reason already in lastError_, such as the size mismatch, over the client's message.
    const bool ok = succeeded_ && QFileInfo(target_).isFile();
    if (!ok && lastError_.isEmpty())
        lastError_ = client_.errorMessage();
    emit finished(ok, target_);
}

// The client is shared with the caller, so completions that arrive while no download runs are
// ignored.
void FtpDownload::requestDone(FtpRequest request, int errorCode) {
    if (!running_)
        return;
    // A 550 is not handled as an error here: it falls through to the normal next step, and for
    // Get, getDone judges the reply code.
    if (errorCode != 0 && errorCode != kReplyFileUnavailable) {
        lastError_ = client_.errorMessage();
        emit said(text(u"ftperror") + lastError_);
        // Any other error ends the session. With the connection up, a QUIT is sent and quitDone
        // finishes; without it, the attempt finishes at once. An error to Quit itself falls
        // through to quitDone.
        if (request != FtpRequest::Quit) {
            if (client_.isConnected()) {
                client_.quitAsync();
            } else {
                emit said(text(u"ftpdisconnectedwitherror") + lastError_ + QLatin1Char('.'));
                finishAttempt();
            }
            return;
        }
    }
    switch (request) {
    case FtpRequest::Open:
        client_.userAsync();
        break;
    case FtpRequest::User:
        client_.passAsync();
        break;
    case FtpRequest::Pass:
        if (!client_.remoteFolder().isEmpty()) {
            emit said(text(u"ftpchangingfolder") + QLatin1Char(' ') +
                      quoted(client_.remoteFolder()) + QLatin1Char('.'));
            client_.cwdAsync();
        } else {
            client_.typeSetAsync();
        }
        break;
    case FtpRequest::Cwd:
        client_.typeSetAsync();
        break;
    case FtpRequest::TypeSet:
        emit said(text(u"ftpdownload") + QLatin1Char(' ') + quoted(client_.remoteFileName()) +
                  QLatin1Char('.'));
        // When querySize yields no size, expectedSize_ stays 0 and any size is accepted.
        if (client_.querySize())
            expectedSize_ = client_.sizeResult();
        // Cancel while SIZE waited: the connection is gone and nothing more is pending.
        if (cancelled_) {
            emit said(text(u"ftpdisconnectedwitherror") + client_.errorMessage() +
                      QLatin1Char('.'));
            finishAttempt();
            return;
        }
        client_.getAsync();
        break;
    case FtpRequest::Get:
        getDone();
        break;
    case FtpRequest::Quit:
        quitDone();
        break;
    // The size is already read in the TypeSet step, so this completion starts nothing.
    case FtpRequest::Size:
        break;
    default:
        emit said(core::errorMessage(text(u"ftpunknownreq") +
                                     QString::number(static_cast<int>(request))));
        break;
    }
}

// Example: reply 226, a reported size of 1000 and a 1000-byte partial file make the download
// complete. With 900 bytes instead, lastTransferOk_ turns false and the mismatch text goes into
// lastError_, so quitDone reports an error.
void FtpDownload::getDone() {
    const int reply = client_.lastReplyCode();
    lastTransferOk_ = reply == kReplyTransferComplete || reply == kReplyFileActionDone;
    const QString name = quoted(client_.remoteFileName());
    const qint64 size = QFileInfo(partial_).size();
    const bool complete = lastTransferOk_ && QFileInfo(partial_).isFile() &&
                          (expectedSize_ <= 0 || size == expectedSize_);
    if (complete) {
        // QFile::rename does not replace an existing file, so the old target is removed first. If
        // the rename still fails, partial_ is kept and finishAttempt deletes it.
        QFile::remove(target_);
        if (QFile::rename(partial_, target_)) {
            partial_.clear();
            succeeded_ = true;
        }
    }
    if (succeeded_) {
        emit said(text(u"ftpdownloaded") + QLatin1Char(' ') + name + QLatin1Char('.'));
    } else {
        if (lastTransferOk_ && expectedSize_ > 0 && size != expectedSize_) {
            lastTransferOk_ = false;
            lastError_ =
                core::formatMessage(text(u"restoresizemismatch"),
                                    {QString::number(size), QString::number(expectedSize_)});
        }
        emit said(text(u"ftpcantdownload") + QLatin1Char(' ') + name + QLatin1Char('.'));
    }
    // The log-out follows success and failure alike; quitDone then ends the attempt.
    client_.quitAsync();
}

void FtpDownload::quitDone() {
    if (lastTransferOk_)
        emit said(text(u"ftpdisconnected"));
    else
        emit said(text(u"ftpdisconnectedwitherror") + lastError_ + QLatin1Char('.'));
    finishAttempt();
}

void FtpDownload::onProgress(qint64 bytes) {
    // Example: 250 of 1000 bytes gives 25. qMin caps the value at 100 when more bytes arrive than
    // the server reported.
    if (expectedSize_ > 0)
        emit progress(static_cast<int>(qMin<qint64>(100, bytes * 100 / expectedSize_)));
}

} // namespace stowline::net
