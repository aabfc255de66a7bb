#pragma once

#include "protocols/CurlSession.h"
#include "protocols/QueuedProgress.h"
#include "protocols/UploadCheck.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

class QSaveFile;

namespace stowline::protocols {

class CurlDriver;

// Where the objects go and as whom: an S3-compatible service.
struct S3Account {
    QString endpoint; // "https://host[:port]"; http:// only for a local server
    QString region;   // signs the requests ("us-east-1" when empty)
    QString bucket;
    QString accessKey;
    QString secretKey;
    bool pathStyle = false; // endpoint/bucket/key instead of bucket.endpoint/key
    QString storageClass;   // empty: the bucket's default
};

// The number a completion carries for each request.
enum class S3Request { Put = 1, List = 2, Delete = 3, Get = 4 };

// Asynchronous client of an S3-compatible object store on libcurl (SigV4 signing), one
// request at a time. Every request ends in exactly one requestDone on the event loop with
// 0, the HTTP status the server refused with (403, 404, ...), errors::kCheckFailed when
// the stored object's ETag differs from the digest of what was sent, or a client or
// socket error code (ProtocolErrors.h).
//
// Put sends a file of up to one part size in one PUT and a larger one as a multipart
// upload, one part in memory at a time: the file is read once and both the object's MD5
// (single part) and the MD5 of the parts' MD5s (multipart, "-N") are computed as it goes.
// A multipart upload that fails or is aborted is itself aborted on the server, so that no
// unfinished parts stay stored (and billed); an object that fails its check is deleted.
class S3Client final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(S3Client)
public:
    explicit S3Client(CurlDriver& driver, QObject* parent = nullptr);
    ~S3Client() override;

    void setAccount(const S3Account& account) { account_ = account; }
    const S3Account& account() const { return account_; }
    // Files larger than this go up in parts of this size (S3 wants at least 5 MiB).
    void setPartBytes(qint64 bytes) { partBytes_ = bytes; }
    qint64 partBytes() const { return partBytes_; }
    // Connecting; a transfer that moves no byte for `stallSeconds` fails.
    void setTimeoutSeconds(int seconds) { limits_.timeoutSeconds = seconds; }
    void setStallSeconds(int seconds) { limits_.stallSeconds = seconds; }
    void setTrustedCertificate(const QString& pemFile) { limits_.trustedCertificate = pemFile; }
    // A listing stops with an error beyond this many keys.
    void setMaxListedKeys(int keys) { maxListedKeys_ = keys; }
    // Keys asked for per listing page (the server may send fewer).
    void setListPageKeys(int keys) { listPageKeys_ = keys; }

    void putAsync(const QString& key, const QString& localFile);
    // ListObjectsV2 of every key under `prefix`, page after page: see listedKeys().
    void listAsync(const QString& prefix);
    void deleteAsync(const QString& key);
    // Downloads into the local file; it is replaced only when the whole object arrived.
    void getAsync(const QString& key, const QString& localFile);
    // Ends the pending request at once (reported with errors::kAborted); an unfinished
    // multipart upload is still aborted on the server, in the background.
    void abort();

    bool isBusy() const { return step_ != Step::None; }
    const QString& errorMessage() const { return errorMessage_; }
    const QStringList& listedKeys() const { return listedKeys_; }
    // How the last Put was checked: "MD5" or "MD5 of N parts".
    QString checkName() const;
    // The ETag the last Put expected and the one the server gave, without quotes.
    const QByteArray& expectedETag() const { return expectedETag_; }
    const QByteArray& serverETag() const { return serverETag_; }

    // The object's URL (for logs and histories): endpoint, bucket and key.
    QString objectUrl(const QString& key) const;

signals:
    void requestDone(stowline::protocols::S3Request request, int errorCode);
    // Bytes of the current file sent (Put) or received (Get) so far.
    void progress(qint64 bytes);

private:
    enum class Step {
        None,
        Single,
        Create,
        Part,
        Complete,
        AbortUpload,
        RemoveBad,
        List,
        Delete,
        Get
    };

    QByteArray url(const QString& key, const QByteArray& query) const;
    bool refusedWhileBusy(S3Request request);
    void begin(S3Request request);
    void send(Step step, const QByteArray& method, const QByteArray& url,
              const QByteArray& payloadSha256, qint64 uploadBytes,
              const QList<QByteArray>& extraHeaders = {});
    void finished(CURLcode result);
    void stepDone();
    void singleDone();
    void createDone();
    void sendNextPart();
    void partDone();
    void sendComplete();
    void completeDone();
    void listPageDone();
    void sendListPage();
    // A multipart upload failed with `outcome`: it is aborted on the server first.
    void failUpload(const Outcome& outcome);
    void compareETag(const QByteArray& expected);
    void report(const Outcome& outcome);
    Outcome httpOutcome() const;
    void closeFiles(bool keepDownload);

    static size_t readUpload(char* data, size_t size, size_t count, void* client);
    static size_t receiveBody(char* data, size_t size, size_t count, void* client);
    static size_t receiveHeader(char* data, size_t size, size_t count, void* client);
    static int onProgress(void* client, curl_off_t downTotal, curl_off_t downNow,
                          curl_off_t upTotal, curl_off_t upNow);

    CurlDriver& driver_;
    CurlSession session_;
    S3Account account_;
    TransferLimits limits_{15, 60, {}};
    qint64 partBytes_ = 64LL * 1024 * 1024;
    int maxListedKeys_ = 100000;
    int listPageKeys_ = 1000;

    S3Request request_ = S3Request::Put;
    Step step_ = Step::None;
    std::optional<CURLcode> result_;
    long status_ = 0;
    QByteArray body_; // the answer's body (bounded), except for Get
    bool bodyTooLong_ = false;
    QByteArray etagHeader_; // the ETag header of the answer
    QString errorMessage_;
    QString key_;
    QString localFile_;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    qint64 fileSize_ = 0;
    UploadDigest objectMd5_; // single part: of the whole file
    QByteArray part_;        // the part being sent
    qint64 partOffset_ = 0;  // read position in part_
    int partCount_ = 0;
    int partNumber_ = 0;
    qint64 bytesBefore_ = 0; // of the file, in parts already sent
    QByteArray uploadId_;
    QList<QByteArray> partMd5s_; // raw digests
    QByteArray expectedETag_;
    QByteArray serverETag_;
    std::optional<Outcome> failure_; // the outcome a Put reports once its upload is aborted
    bool reportAfterAbortUpload_ = true;

    QString prefix_;
    QByteArray continuationToken_;
    QStringList listedKeys_;
    int listedPages_ = 0;

    std::unique_ptr<QSaveFile> download_;
    bool downloadFailed_ = false;
    QueuedProgress progress_{this, [this](qint64 bytes) { emit progress(bytes); }};
};

// The ETag of a multipart object made of parts with these MD5 digests (raw bytes): the
// MD5 of their concatenation in hex, "-" and the number of parts.
QByteArray multipartETag(const QList<QByteArray>& partMd5s);

} // namespace stowline::protocols
