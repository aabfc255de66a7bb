/*
 * Runs S3 requests (put, list, delete, get) one at a time through the shared CurlDriver, each as a
 * chain of steps. send() sets up the curl handle for the current step and starts it; finished()
 * stores the result and queues stepDone(), which either starts the next step or calls report(),
 * which queues the requestDone signal. A put of at most partBytes_ is one PUT; a larger one is
 * create, then a PUT per part, then complete. Every upload is checked by comparing the server's
 * ETag with the MD5 of the bytes sent: a mismatch deletes the stored object, and a failed
 * multipart upload removes the unfinished upload before the failure is reported.
 */
#include "protocols/S3Client.h"

#include "protocols/CurlDriver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstring>

namespace stowline::protocols {

namespace {
// Answers other than a download's are small XML documents.
constexpr qsizetype kMaxAnswerBytes = 4 * 1024 * 1024;
// A listing is refused with an error once it reaches this many pages, even when it holds fewer
// keys than maxListedKeys_.
constexpr int kMaxListPages = 10000;
// Sent as x-amz-content-sha256 by every request with no body: create, list, delete, get and both
// removals.
const QByteArray kEmptySha256 =
    QByteArrayLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// Lower-case hex, the form the x-amz-content-sha256 header is signed with.
QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The texts of every element called `name`, in document order.
QList<QByteArray> xmlValues(const QByteArray& document, QStringView name) {
    // QXmlStreamReader reports atEnd() after a parse error too, so a malformed document gives the
    // values read before the error.
    QList<QByteArray> values;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            values << reader.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
    }
    return values;
}

// Used for single fields such as Code, Message, UploadId and IsTruncated; empty when the element
// is missing.
QByteArray firstXmlValue(const QByteArray& document, QStringView name) {
    const QList<QByteArray> values = xmlValues(document, name);
    return values.isEmpty() ? QByteArray() : values.first();
}

// Trims, drops one pair of surrounding quotes and lower-cases, so a header value such as "ABC1"
// compares equal to toHex() output abc1.
QByteArray unquoted(QByteArray etag) {
    etag = etag.trimmed();
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"'))
        etag = etag.mid(1, etag.size() - 2);
    return etag.toLower();
}

// libcurl 7.88 signs the query as it is written, and a "%2F" there does not sign as the
// servers expect (checked with moto) while a plain "/" does.
QByteArray queryValue(const QByteArray& value) {
    // Keeps '/' and the unreserved characters; every other byte is percent-encoded.
    return QUrl::toPercentEncoding(QString::fromUtf8(value), "/");
}
} // namespace

// The MD5 of the raw 16-byte part digests joined in order, as hex, then "-" and the part count:
// three parts give "<hex>-3".
QByteArray multipartETag(const QList<QByteArray>& partMd5s) {
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (const QByteArray& md5 : partMd5s)
        digest.addData(md5);
    return digest.result().toHex() + '-' + QByteArray::number(partMd5s.size());
}

// The driver is held by reference, so it must outlive this client.
S3Client::S3Client(CurlDriver& driver, QObject* parent) : QObject(parent), driver_(driver) {}

S3Client::~S3Client() {
    // Stops any transfer still running, so no libcurl callback reaches this object after it is
    // gone.
    driver_.cancel(session_.easy());
}

// partCount_ stays set after a multipart put ends and is reset to 0 only when the next put starts.
QString S3Client::checkName() const {
    return partCount_ > 0 ? QStringLiteral("MD5 of %1 parts").arg(partCount_)
                          : QStringLiteral("MD5");
}

// With endpoint path /base/, bucket b and key k/x: path style gives /base/b/k/x, otherwise host
// b.<host> and path /base/k/x. A virtual-host URL always ends in "/" plus the key, so an empty key
// leaves a trailing "/".
QByteArray S3Client::url(const QString& key, const QByteArray& query) const {
    QUrl endpoint(account_.endpoint);
    QString path = endpoint.path();
    // Trailing slashes are removed so that each join adds exactly one.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (account_.pathStyle)
        path += QLatin1Char('/') + account_.bucket;
    else
        endpoint.setHost(account_.bucket + QLatin1Char('.') + endpoint.host());
    QByteArray encodedPath = QUrl::toPercentEncoding(path, "/");
    if (!key.isEmpty() || !account_.pathStyle)
        encodedPath += '/' + QUrl::toPercentEncoding(key, "/");
    QByteArray base = endpoint.scheme().toLatin1() + "://" + urlHost(endpoint.host());
    // QUrl::port() is -1 when the endpoint names no port, and then none is written.
    if (endpoint.port() > 0)
        base += ':' + QByteArray::number(endpoint.port());
    return base + encodedPath + (query.isEmpty() ? QByteArray() : '?' + query);
}

QString S3Client::objectUrl(const QString& key) const {
    return QString::fromUtf8(url(key, {}));
}

// When idle it begins the request and returns false. When busy it reports the refusal under the
// kind that was asked for, then restores request_ so the running request's own report still
// carries its kind.
bool S3Client::refusedWhileBusy(S3Request request) {
    if (step_ == Step::None) {
        begin(request);
        return false;
    }
    // A busy client's own request (an abort of an unfinished upload) keeps its state.
    const S3Request current = request_;
    request_ = request;
    report(Outcome::refused(QStringLiteral("Another request is still in progress")));
    request_ = current;
    return true;
}

// reportAfterAbortUpload_ starts true so that a removal after a failed upload reports that
// failure.
void S3Client::begin(S3Request request) {
    request_ = request;
    errorMessage_.clear();
    failure_.reset();
    reportAfterAbortUpload_ = true;
}

// A missing file fails here with kLocalFile and leaves step_ at None, so the next request is
// accepted. An empty file goes out as a single PUT of 0 bytes.
void S3Client::putAsync(const QString& key, const QString& localFile) {
    if (refusedWhileBusy(S3Request::Put))
        return;
    part_.clear();
    key_ = key;
    localFile_ = localFile;
    partCount_ = 0;
    partNumber_ = 0;
    bytesBefore_ = 0;
    uploadId_.clear();
    partMd5s_.clear();
    expectedETag_.clear();
    serverETag_.clear();
    progress_.restart();
    file_.reset(std::fopen(QFile::encodeName(localFile).constData(), "rb"));
    QFile info(localFile);
    fileSize_ = info.size();
    if (!file_) {
        report({errors::kLocalFile, QStringLiteral("Cannot read %1").arg(localFile)});
        return;
    }
    QList<QByteArray> headers;
    if (!account_.storageClass.isEmpty())
        headers << "x-amz-storage-class: " + account_.storageClass.toLatin1();
    // The single PUT streams from the file through readUpload, which feeds objectMd5_ as it reads.
    if (fileSize_ <= partBytes_) {
        objectMd5_.begin(UploadHash::Md5);
        // The hash of a streamed body is not known before it is sent.
        send(Step::Single, "PUT", url(key_, {}), "UNSIGNED-PAYLOAD", fileSize_, headers);
        return;
    }
    // Ceiling division: a 25 MiB file with 8 MiB parts gives (25 + 7) / 8 = 4 parts, three full
    // and one of 1 MiB.
    partCount_ = static_cast<int>((fileSize_ + partBytes_ - 1) / partBytes_);
    // part_ was cleared above, so this POST goes out with an empty body.
    send(Step::Create, "POST", url(key_, "uploads="), kEmptySha256, -1, headers);
}

void S3Client::listAsync(const QString& prefix) {
    if (refusedWhileBusy(S3Request::List))
        return;
    prefix_ = prefix;
    continuationToken_.clear();
    listedKeys_.clear();
    listedPages_ = 0;
    sendListPage();
}

// Parameters go in order continuation-token, list-type, max-keys, prefix; a continuation token is
// left out on the first page.
void S3Client::sendListPage() {
    // The query is signed as written: its parameters stay in alphabetical order.
    QByteArray query;
    if (!continuationToken_.isEmpty())
        query += "continuation-token=" + queryValue(continuationToken_) + '&';
    query += "list-type=2&max-keys=" + QByteArray::number(listPageKeys_) +
             "&prefix=" + queryValue(prefix_.toUtf8());
    send(Step::List, "GET", url({}, query), kEmptySha256, -1);
}

void S3Client::deleteAsync(const QString& key) {
    if (refusedWhileBusy(S3Request::Delete))
        return;
    key_ = key;
    send(Step::Delete, "DELETE", url(key, {}), kEmptySha256, -1);
}

// QSaveFile writes aside and replaces localFile only on commit, so a failed download leaves any
// earlier file as it was.
void S3Client::getAsync(const QString& key, const QString& localFile) {
    if (refusedWhileBusy(S3Request::Get))
        return;
    key_ = key;
    localFile_ = localFile;
    progress_.restart();
    download_ = std::make_unique<QSaveFile>(localFile);
    downloadFailed_ = false;
    if (!download_->open(QIODevice::WriteOnly)) {
        download_.reset();
        report({errors::kLocalFile, QStringLiteral("Cannot write %1").arg(localFile)});
        return;
    }
    send(Step::Get, "GET", url(key, {}), kEmptySha256, -1);
}

// Idle: nothing happens. During a removal of an unfinished upload, the removal carries on, aborted
// is reported at most once, and the later completion is then silenced. Otherwise the transfer is
// cancelled and files are dropped; a multipart upload that has an upload id is then removed
// without a second report.
void S3Client::abort() {
    if (step_ == Step::None || step_ == Step::AbortUpload) {
        // An abort of a failed upload under way goes on; its request ends now.
        if (step_ == Step::AbortUpload && reportAfterAbortUpload_) {
            reportAfterAbortUpload_ = false;
            report(Outcome::aborted());
        }
        return;
    }
    driver_.cancel(session_.easy());
    step_ = Step::None;
    closeFiles(false);
    report(Outcome::aborted());
    if (!uploadId_.isEmpty()) {
        reportAfterAbortUpload_ = false;
        send(Step::AbortUpload, "DELETE", url(key_, "uploadId=" + queryValue(uploadId_)),
             kEmptySha256, -1);
    }
}

// Each call resets the answer state of the previous transfer, so stepDone sees only this step's
// status, body and ETag.
void S3Client::send(Step step, const QByteArray& method, const QByteArray& address,
                    const QByteArray& payloadSha256, qint64 uploadBytes,
                    const QList<QByteArray>& extraHeaders) {
    step_ = step;
    result_.reset();
    status_ = 0;
    body_.clear();
    bodyTooLong_ = false;
    etagHeader_.clear();
    session_.prepare(address, limits_);
    CURL* easy = session_.easy();
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Requests are signed with SigV4 by libcurl, using the access key and secret key as user name
    // and password; an empty region signs as us-east-1.
    const QByteArray region =
        account_.region.isEmpty() ? QByteArrayLiteral("us-east-1") : account_.region.toUtf8();
    const QByteArray sigv4 = "aws:amz:" + region + ":s3";
    curl_easy_setopt(easy, CURLOPT_AWS_SIGV4, sigv4.constData());
    const QByteArray user = account_.accessKey.toUtf8();
    const QByteArray password = account_.secretKey.toUtf8();
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    // Every header set here is signed, so none may be one that libcurl drops ("Expect:").
    QList<QByteArray> headers{"x-amz-content-sha256: " + payloadSha256};
    headers << extraHeaders;
    // A PUT with a byte count streams its body through readUpload; a PUT of a part reads from
    // part_ and a single PUT from the file.
    if (method == "PUT" && uploadBytes >= 0) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadBytes));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &S3Client::readUpload);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size is set before COPYPOSTFIELDS so libcurl copies exactly part_.size() bytes, an
        // empty body included.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(part_.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, part_.constData());
        headers << "Content-Type: application/xml";
    } else if (method == "DELETE") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    session_.setList(CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &S3Client::receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &S3Client::receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // Progress callbacks are off by default in libcurl; turning them on lets onProgress run.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &S3Client::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    driver_.start(easy, [this](CURLcode result) { finished(result); });
}

// The guard drops a stale completion: abort() sets step_ to another step or None, and send()
// clears result_.
void S3Client::finished(CURLcode result) {
    result_ = result;
    curl_easy_getinfo(session_.easy(), CURLINFO_RESPONSE_CODE, &status_);
    const Step step = step_;
    // The next request may not start from inside the driver's callback.
    QMetaObject::invokeMethod(
        this,
        [this, step] {
            if (step_ == step && result_)
                stepDone();
        },
        Qt::QueuedConnection);
}

// A non-2xx answer carries its HTTP status as the error: a 404 whose body has Code NoSuchKey and
// Message M gives 404 and "HTTP 404 NoSuchKey: M".
Outcome S3Client::httpOutcome() const {
    if (*result_ != CURLE_OK) {
        if (bodyTooLong_)
            return {errors::kProtocol, QStringLiteral("The server's answer is too long")};
        return session_.outcome(*result_);
    }
    if (status_ >= 200 && status_ < 300) {
        // CompleteMultipartUpload can fail after its 200 has gone out.
        if (body_.contains("<Error>"))
            return {errors::kProtocol, QStringLiteral("%1: %2").arg(
                                           QString::fromUtf8(firstXmlValue(body_, u"Code")),
                                           QString::fromUtf8(firstXmlValue(body_, u"Message")))};
        return {};
    }
    const QByteArray code = firstXmlValue(body_, u"Code");
    const QByteArray message = firstXmlValue(body_, u"Message");
    QString text = QStringLiteral("HTTP %1").arg(status_);
    if (!code.isEmpty())
        text += QStringLiteral(" %1").arg(QString::fromUtf8(code));
    if (!message.isEmpty())
        text += QStringLiteral(": %1").arg(QString::fromUtf8(message));
    return {static_cast<int>(status_), text};
}

// step_ is cleared before dispatch, so a handler may start the next step with send() and a final
// report leaves the client idle.
void S3Client::stepDone() {
    const Step step = step_;
    step_ = Step::None;
    switch (step) {
    case Step::Single:
        singleDone();
        break;
    case Step::Create:
        createDone();
        break;
    case Step::Part:
        partDone();
        break;
    case Step::Complete:
        completeDone();
        break;
    // A removal started by abort() has reportAfterAbortUpload_ false and ends silently; one after
    // a failed upload reports the saved failure, adding why the removal failed if it did.
    case Step::AbortUpload: {
        const Outcome aborted = httpOutcome();
        uploadId_.clear();
        if (!reportAfterAbortUpload_)
            return;
        Outcome outcome = failure_.value_or(Outcome{});
        if (!aborted.ok())
            outcome.message += QStringLiteral(" (the unfinished upload could not be removed: %1)")
                                   .arg(aborted.message);
        report(outcome);
        break;
    }
    // The check failure is reported whether or not the bad object could be deleted.
    case Step::RemoveBad:
        report(*failure_);
        break;
    case Step::List:
        listPageDone();
        break;
    case Step::Delete: {
        const Outcome outcome = httpOutcome();
        report(outcome);
        break;
    }
    // The download is committed only when the HTTP answer succeeded and every write to the file
    // did.
    case Step::Get: {
        const Outcome outcome = httpOutcome();
        closeFiles(outcome.ok() && !downloadFailed_);
        if (outcome.ok() && downloadFailed_)
            report({errors::kLocalFile, QStringLiteral("Cannot write %1").arg(localFile_)});
        else
            report(outcome);
        break;
    }
    case Step::None:
        break;
    }
}

// The file is closed before the outcome is read, so it is released on every path.
void S3Client::singleDone() {
    closeFiles(false);
    const Outcome outcome = httpOutcome();
    if (!outcome.ok()) {
        report(outcome);
        return;
    }
    compareETag(objectMd5_.hex());
}

// completeDone sets serverETag_ from the XML answer; for a single PUT it is still empty here and
// the ETag header is used.
void S3Client::compareETag(const QByteArray& expected) {
    expectedETag_ = expected;
    if (serverETag_.isEmpty())
        serverETag_ = unquoted(etagHeader_);
    if (serverETag_ == expectedETag_) {
        report({});
        return;
    }
    // Nothing may take the damaged copy for the backup.
    failure_ = Outcome{errors::kCheckFailed,
                       QStringLiteral("The stored object's ETag is %1, the data sent has %2")
                           .arg(QString::fromLatin1(serverETag_), QString::fromLatin1(expected))};
    send(Step::RemoveBad, "DELETE", url(key_, {}), kEmptySha256, -1);
}

// A missing UploadId ends the put without a removal, as there is no upload to remove.
void S3Client::createDone() {
    const Outcome outcome = httpOutcome();
    if (!outcome.ok()) {
        closeFiles(false);
        report(outcome);
        return;
    }
    uploadId_ = firstXmlValue(body_, u"UploadId");
    if (uploadId_.isEmpty()) {
        closeFiles(false);
        report({errors::kProtocol, QStringLiteral("The server named no upload")});
        return;
    }
    sendNextPart();
}

// partNumber_ counts from 1. A short read, or no bytes left, fails the upload and removes what was
// sent.
void S3Client::sendNextPart() {
    ++partNumber_;
    const qint64 size = std::min(partBytes_, fileSize_ - bytesBefore_);
    part_.resize(size);
    if (size <= 0 || std::fread(part_.data(), 1, size, file_.get()) != static_cast<size_t>(size)) {
        failUpload({errors::kLocalFile, QStringLiteral("Cannot read %1").arg(localFile_)});
        return;
    }
    partOffset_ = 0;
    // The raw digest is kept for the part check and the multipart ETag; it goes out base64 in
    // Content-MD5.
    const QByteArray md5 = QCryptographicHash::hash(part_, QCryptographicHash::Md5);
    partMd5s_ << md5;
    const QByteArray query =
        "partNumber=" + QByteArray::number(partNumber_) + "&uploadId=" + queryValue(uploadId_);
    send(Step::Part, "PUT", url(key_, query), sha256Hex(part_), size,
         {"Content-MD5: " + md5.toBase64()});
}

// A stored part's ETag is the hex MD5 of its bytes, so any difference means the part arrived
// changed.
void S3Client::partDone() {
    const Outcome outcome = httpOutcome();
    if (!outcome.ok()) {
        failUpload(outcome);
        return;
    }
    const QByteArray expected = partMd5s_.last().toHex();
    if (unquoted(etagHeader_) != expected) {
        failUpload(
            {errors::kCheckFailed,
             QStringLiteral("Part %1: the stored part's ETag is %2, the data sent has %3")
                 .arg(partNumber_)
                 .arg(QString::fromLatin1(unquoted(etagHeader_)), QString::fromLatin1(expected))});
        return;
    }
    // bytesBefore_ gives the next part's size and the base of the upload progress.
    bytesBefore_ += part_.size();
    if (partNumber_ < partCount_) {
        sendNextPart();
        return;
    }
    sendComplete();
}

// The file is fully read by now. part_ takes the XML so that send() posts it as the body.
void S3Client::sendComplete() {
    closeFiles(false);
    QByteArray xml = "<CompleteMultipartUpload>";
    for (int i = 0; i < partMd5s_.size(); ++i)
        xml += "<Part><PartNumber>" + QByteArray::number(i + 1) + "</PartNumber><ETag>\"" +
               partMd5s_.at(i).toHex() + "\"</ETag></Part>";
    xml += "</CompleteMultipartUpload>";
    part_ = xml;
    send(Step::Complete, "POST", url(key_, "uploadId=" + queryValue(uploadId_)), sha256Hex(xml),
         -1);
}

// uploadId_ is cleared on success so a later abort() sends no removal for an upload already
// completed.
void S3Client::completeDone() {
    part_.clear();
    const Outcome outcome = httpOutcome();
    if (!outcome.ok()) {
        failUpload(outcome);
        return;
    }
    uploadId_.clear();
    serverETag_ = unquoted(firstXmlValue(body_, u"ETag"));
    compareETag(multipartETag(partMd5s_));
}

// The saved failure is reported when the removal ends, in stepDone.
void S3Client::failUpload(const Outcome& outcome) {
    closeFiles(false);
    part_.clear();
    failure_ = outcome;
    send(Step::AbortUpload, "DELETE", url(key_, "uploadId=" + queryValue(uploadId_)), kEmptySha256,
         -1);
}

// Only Key elements inside Contents count, so keys in other parts of the answer are not listed.
void S3Client::listPageDone() {
    const Outcome outcome = httpOutcome();
    if (!outcome.ok()) {
        report(outcome);
        return;
    }
    QXmlStreamReader reader(body_);
    bool inContents = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.name() == u"Contents")
            inContents = true;
        else if (token == QXmlStreamReader::EndElement && reader.name() == u"Contents")
            inContents = false;
        else if (token == QXmlStreamReader::StartElement && inContents && reader.name() == u"Key")
            listedKeys_ << reader.readElementText();
    }
    ++listedPages_;
    if (listedKeys_.size() > maxListedKeys_ || listedPages_ >= kMaxListPages) {
        report({errors::kProtocol,
                QStringLiteral("The listing has more than %1 objects").arg(listedKeys_.size())});
        return;
    }
    // The listing ends when IsTruncated is not "true" or no continuation token was given.
    const bool truncated = firstXmlValue(body_, u"IsTruncated") == "true";
    continuationToken_ = firstXmlValue(body_, u"NextContinuationToken");
    if (truncated && !continuationToken_.isEmpty()) {
        sendListPage();
        return;
    }
    report({});
}

// The message is stored at once; the signal is queued, carrying the request kind captured now, so
// listeners run after the current call returns.
void S3Client::report(const Outcome& outcome) {
    errorMessage_ = outcome.message;
    const S3Request request = request_;
    const int error = outcome.error;
    QMetaObject::invokeMethod(
        this, [this, request, error] { emit requestDone(request, error); }, Qt::QueuedConnection);
}

// A download is committed only when keepDownload is true; otherwise its partial file is discarded.
void S3Client::closeFiles(bool keepDownload) {
    file_.reset();
    if (download_) {
        if (keepDownload)
            download_->commit();
        else
            download_->cancelWriting();
        download_.reset();
    }
}

// Returning 0 ends the body; returning CURL_READFUNC_ABORT fails the transfer. A part is served
// from memory at partOffset_, and a single PUT straight from the file.
size_t S3Client::readUpload(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<S3Client*>(client);
    const size_t wanted = size * count;
    if (self->step_ == Step::Part) {
        const qint64 left = self->part_.size() - self->partOffset_;
        const size_t n = std::min<size_t>(wanted, static_cast<size_t>(left));
        std::memcpy(data, self->part_.constData() + self->partOffset_, n);
        self->partOffset_ += static_cast<qint64>(n);
        return n;
    }
    if (!self->file_)
        return CURL_READFUNC_ABORT;
    const size_t n = std::fread(data, 1, wanted, self->file_.get());
    if (n == 0 && std::ferror(self->file_.get()))
        return CURL_READFUNC_ABORT;
    self->objectMd5_.add(data, n);
    return n;
}

// status_ stays 0 until finished(), so the live status is read here; only a 2xx body of a get goes
// to the file. Other bodies collect up to kMaxAnswerBytes, and returning 0 then makes libcurl fail
// the transfer.
size_t S3Client::receiveBody(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<S3Client*>(client);
    const qsizetype length = static_cast<qsizetype>(size * count);
    if (self->step_ == Step::Get && self->status_ == 0) {
        long status = 0;
        curl_easy_getinfo(self->session_.easy(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300 && self->download_) {
            if (self->download_->write(data, length) != length)
                self->downloadFailed_ = true;
            return self->downloadFailed_ ? 0 : size * count;
        }
    }
    if (self->body_.size() + length > kMaxAnswerBytes) {
        self->bodyTooLong_ = true;
        return 0;
    }
    self->body_.append(data, length);
    return size * count;
}

// The value is kept with its quotes and trailing line end trimmed; when several ETag lines arrive,
// the last one counts.
size_t S3Client::receiveHeader(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<S3Client*>(client);
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "etag")
        self->etagHeader_ = line.mid(colon + 1).trimmed();
    return size * count;
}

// Upload progress adds bytes of parts already sent to the current part's count; returning 0 lets
// the transfer go on.
int S3Client::onProgress(void* client, curl_off_t, curl_off_t downNow, curl_off_t,
                         curl_off_t upNow) {
    auto* self = static_cast<S3Client*>(client);
    if (self->step_ == Step::Single || self->step_ == Step::Part)
        self->progress_.note(self->bytesBefore_ + upNow);
    else if (self->step_ == Step::Get)
        self->progress_.note(downNow);
    return 0;
}

} // namespace stowline::protocols
