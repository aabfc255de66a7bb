/*
 * Implements an FTP client in which each request (open, log-in, folder change, upload, download,
 * listing, delete, size, feature list, upload check, quit) becomes one libcurl transfer on the
 * session's easy handle, run by the CurlDriver. request() gets a ticket from the queue, checks the
 * settings, prepares the handle for the transfer kind and starts it; finished() turns libcurl's
 * result and the tracked server replies into an Outcome, updates the remembered folder, entry
 * path, size, features and check value, and hands the outcome to the queue, which reports it
 * through requestDone. Only one transfer runs at a time; listNames and querySize wait on the event
 * loop for their ticket.
 */
#include "protocols/FtpClient.h"

#include "core/EventWait.h"
#include "protocols/CurlDriver.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace stowline::protocols {

namespace {

// Large upload buffers keep the number of event-loop turns per megabyte low.
constexpr long kUploadBufferSize = 512 * 1024;

// libcurl before 8.0 does not secure the data connection of active mode: the file would
// go out unencrypted (and a server that wants TLS there drops it).
bool activeModeTlsBroken() {
    return curl_version_info(CURLVERSION_NOW)->version_num < 0x080000;
}

// The reply to the first `verb` command of the transfer, as an outcome. (libcurl sends
// QUIT a second time when it drops the connection afterwards; that one does not count.)
Outcome replyOutcome(const ReplyTracker& tracker, const QByteArray& verb) {
    // Only the first step with this verb counts: a reply of 400 or more becomes that code with the
    // server's line, a positive reply below 400 is success, and a step without reply (0), like no
    // such step at all, gives the connection-aborted outcome.
    for (const ReplyTracker::Step& step : tracker.steps()) {
        if (step.verb != verb)
            continue;
        if (step.reply >= 400)
            return {step.reply, QString::fromUtf8(step.replyLine)};
        if (step.reply > 0)
            return {};
        break;
    }
    return {errors::kConnectionAborted,
            QStringLiteral("Socket error #10053 - the server closed the connection without "
                           "answering %1")
                .arg(QString::fromLatin1(verb))};
}

bool hasLineBreak(const QString& text) {
    // A CR, LF or NUL in a name would split or cut the command line sent to the server.
    return text.contains('\r') || text.contains('\n') || text.contains(QChar(0));
}

// "a" + "b" -> "a/b", without doubling the separator.
QString joinPath(const QString& folder, const QString& name) {
    // joinPath("", "x") is "x", joinPath("/a", "/x") is "/x", joinPath("a/", "x") is "a/x" and
    // joinPath("a", "x") is "a/x".
    if (folder.isEmpty() || name.startsWith('/'))
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Trailing separators removed; "/" (the root) stays.
QString normalizedFolder(QString folder) {
    // "/a//" becomes "/a"; "/" and "" stay as they are.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

} // namespace

FtpClient::FtpClient(CurlDriver& driver, QObject* parent)
    : QObject(parent), ConnectionSettings(QStringLiteral("ftp"), TransferLimits{}), driver_(driver),
      queue_(this, [this](int request, const Outcome& outcome) { report(request, outcome); }) {
    // Every command the reply tracker records is passed on to the queue by its verb as it begins.
    session_.tracker().stepBegan = [this](const ReplyTracker::Step& step) {
        queue_.commandSent(step.verb);
    };
}

FtpClient::~FtpClient() {
    // A transfer still attached is detached here, so its Finished callback, which holds this
    // pointer, never runs.
    driver_.cancel(session_.easy());
}

void FtpClient::openAsync() {
    request(FtpRequest::Open);
}
void FtpClient::userAsync() {
    request(FtpRequest::User);
}
void FtpClient::passAsync() {
    request(FtpRequest::Pass);
}
void FtpClient::connectAsync() {
    request(FtpRequest::Connect);
}
void FtpClient::cwdAsync() {
    request(FtpRequest::Cwd);
}
void FtpClient::typeSetAsync() {
    request(FtpRequest::TypeSet);
}
void FtpClient::putAsync() {
    request(FtpRequest::Put);
}
void FtpClient::getAsync() {
    request(FtpRequest::Get);
}
void FtpClient::deleAsync() {
    request(FtpRequest::Dele);
}
void FtpClient::quitAsync() {
    request(FtpRequest::Quit);
}
void FtpClient::featAsync() {
    request(FtpRequest::Feat);
}
void FtpClient::checkAsync() {
    request(FtpRequest::Check);
}

QByteArray FtpClient::expectedCheckValue() const {
    // With the Size method the expected value is the number of bytes sent as decimal text;
    // otherwise it is the hex digest of those bytes.
    if (uploadCheck_.method == UploadCheck::Method::Size)
        return QByteArray::number(sentDigest_.bytes());
    return sentDigest_.hex();
}

bool FtpClient::listNames() {
    // Blocking: returns once the ticket is reported or the time-out has stopped everything, true
    // only on success.
    return waitFor(request(FtpRequest::List));
}

bool FtpClient::querySize() {
    return waitFor(request(FtpRequest::Size));
}

void FtpClient::abort() {
    stopAll(Outcome::aborted());
}

void FtpClient::stopAll(const Outcome& why) {
    // Sockets first, so that nothing libcurl does while it lets go of the transfer can
    // wait for the server.
    session_.closeConnections();
    // Only a running transfer still has files open; a partial download is then cancelled rather
    // than committed.
    if (driver_.isRunning(session_.easy())) {
        driver_.cancel(session_.easy());
        closeFiles(false);
    }
    // Every waiting ticket gets `why`, which also ends a waitFor loop.
    queue_.abortAll(why);
}

std::shared_ptr<RequestQueue::Ticket> FtpClient::request(FtpRequest request) {
    const int number = static_cast<int>(request);
    // When the queue already has a ticket for this request number, that ticket is handed out and
    // no transfer starts.
    if (auto ticket = queue_.claim(number))
        return ticket;
    // One transfer at a time on the one session handle: a second request is refused, not queued.
    if (driver_.isRunning(session_.easy()))
        return queue_.answer(
            number, Outcome::refused(QStringLiteral("Another request is still in progress")));
    if (const Outcome bad = checkSettings(request); !bad.ok())
        return queue_.answer(number, bad);
    // QUIT without a connection succeeds at once, without network traffic.
    if (request == FtpRequest::Quit && !isConnected())
        return queue_.answer(number, {});

    // Open, User and Pass are served by one log-in transfer: the queue gets an entry for each,
    // User tied to the USER command and Pass to PASS.
    const bool separateLoginSteps =
        request == FtpRequest::Open || request == FtpRequest::User || request == FtpRequest::Pass;
    if (separateLoginSteps)
        queue_.beginTransfer({{static_cast<int>(FtpRequest::Open), {}},
                              {static_cast<int>(FtpRequest::User), {"USER"}},
                              {static_cast<int>(FtpRequest::Pass), {"PASS"}}});
    else
        queue_.beginTransfer({{number, {}}});
    auto ticket = queue_.claim(number);
    // A failure while preparing, such as an unreadable local file, ends the transfer at once with
    // that outcome; the ticket is returned either way.
    if (const Outcome failed = start(transferFor(request)); !failed.ok())
        queue_.finishTransfer(failed);
    return ticket;
}

FtpClient::Kind FtpClient::transferFor(FtpRequest request) {
    static constexpr std::pair<FtpRequest, Kind> kTransfers[] = {
        {FtpRequest::Open, Kind::Login}, {FtpRequest::User, Kind::Login},
        {FtpRequest::Pass, Kind::Login}, {FtpRequest::Connect, Kind::Login},
        {FtpRequest::Cwd, Kind::Cwd},    {FtpRequest::TypeSet, Kind::TypeSet},
        {FtpRequest::Put, Kind::Put},    {FtpRequest::Get, Kind::Get},
        {FtpRequest::Dele, Kind::Dele},  {FtpRequest::Quit, Kind::Quit},
        {FtpRequest::Size, Kind::Size},  {FtpRequest::List, Kind::List},
        {FtpRequest::Feat, Kind::Feat},  {FtpRequest::Check, Kind::Check},
    };
    for (const auto& [served, kind] : kTransfers)
        if (served == request)
            return kind;
    // A request missing from the table runs as a log-in.
    return Kind::Login;
}

bool FtpClient::waitFor(const std::shared_ptr<RequestQueue::Ticket>& ticket) {
    const auto reported = [&ticket] { return ticket->reported; };
    const auto timeout = std::chrono::seconds(timeoutSeconds());
    // On time-out everything is stopped with a timed-out outcome, then up to one more second is
    // given for that report to arrive.
    if (!core::waitUntil(reported, timeout)) {
        stopAll(Outcome::timedOut());
        core::waitUntil(reported, std::chrono::seconds(1));
    }
    return ticket->reported && ticket->outcome.ok();
}

Outcome FtpClient::checkSettings(FtpRequest request) const {
    if (host_.trimmed().isEmpty())
        return Outcome::refused(QStringLiteral("No host name set"));
    // portNumber() yields 0 for text it cannot parse or a number outside 1 to 65535.
    if (portNumber() == 0)
        return Outcome::refused(QStringLiteral("Invalid port \"%1\"").arg(port_));
    for (const QString* text : {&host_, &userName_, &password_, &remoteFolder_, &remoteFileName_})
        if (hasLineBreak(*text))
            return Outcome::refused(QStringLiteral("Line breaks are not allowed in names"));
    const bool needsFileName = request == FtpRequest::Put || request == FtpRequest::Get ||
                               request == FtpRequest::Dele || request == FtpRequest::Size ||
                               request == FtpRequest::Check;
    if (needsFileName && remoteFileName_.isEmpty())
        return Outcome::refused(QStringLiteral("No remote file name set"));
    const bool needsLocalFile =
        request == FtpRequest::Put || request == FtpRequest::Get || request == FtpRequest::List;
    if (needsLocalFile && localFileName_.isEmpty())
        return Outcome::refused(QStringLiteral("No local file name set"));
    // Only requests with a data connection are refused here, and only in active mode with TLS on a
    // libcurl older than 8.0.
    if (needsLocalFile && !passive_ && tlsMode_ != FtpTlsMode::None && activeModeTlsBroken())
        return {errors::kTls, QStringLiteral("Active mode with TLS needs libcurl 8.0 or later "
                                             "(the data would go unencrypted); use passive mode")};
    return {};
}

int FtpClient::portNumber() const {
    const QString port = port_.trimmed();
    // An empty port or "ftp" in any case means 21; "2121" gives 2121, while "0", "70000" and "x"
    // give 0.
    if (port.isEmpty() || port.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0)
        return 21;
    bool ok = false;
    const int number = port.toInt(&ok);
    return ok && number > 0 && number < 65536 ? number : 0;
}

QByteArray FtpClient::baseUrl() const {
    const char* scheme = tlsMode_ == FtpTlsMode::Implicit ? "ftps://" : "ftp://";
    return scheme + urlHost(host_.trimmed()) + ':' + QByteArray::number(portNumber()) + '/';
}

QByteArray FtpClient::folderUrl(const QString& folder) const {
    const QString normalized = normalizedFolder(folder);
    // An empty folder means the log-in folder, the base URL itself; "/" gives a URL ending in
    // "//", the root; "a/b" gives the base URL plus "a/b/".
    if (normalized.isEmpty())
        return baseUrl();
    if (normalized == QLatin1String("/"))
        return baseUrl() + '/';
    return baseUrl() + encodeUrlPath(normalized) + '/';
}

// libcurl sends quoted commands before it changes folder, and a connection made again
// after a failure starts in the log-in folder: a name is made absolute so that it means
// the same file either way.
QString FtpClient::commandPath(const QString& name) const {
    // Working folder "/pub/" and name "f" give "/pub/f"; working folder "in" with entry path
    // "/home/u" gives "/home/u/in/f"; without a known entry path a relative name stays relative.
    const QString inFolder = joinPath(normalizedFolder(workingFolder_), name);
    if (inFolder.startsWith('/') || entryPath_.isEmpty())
        return inFolder;
    return joinPath(entryPath_, inFolder);
}

void FtpClient::setConnectionOptions() {
    CURL* easy = session_.easy();
    if (!userName_.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERNAME, userName_.toUtf8().constData());
    // A password, possibly empty, is set whenever a user name is.
    if (!password_.isEmpty() || !userName_.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password_.toUtf8().constData());
    switch (tlsMode_) {
    case FtpTlsMode::None:
        break;
    case FtpTlsMode::AuthTls:
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        break;
    case FtpTlsMode::AuthSsl:
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_SSL));
        break;
    case FtpTlsMode::Implicit:
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        break;
    }
    // One CWD to the whole folder path instead of one per level; a Cwd that creates missing
    // folders switches this back below.
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    if (!passive_)
        curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    // The wait for the server to connect back in active mode uses the same time-out as replies.
    curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeoutSeconds()) * 1000L);
    // Image mode is binary; otherwise libcurl transfers in ASCII mode.
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, imageMode_ ? 0L : 1L);
}

Outcome FtpClient::start(Kind kind) {
    if (const Outcome failed = prepareTransfer(kind); !failed.ok())
        return failed;
    setConnectionOptions();
    if (kind == Kind::Cwd && createMissingFolders_) {
        // Folder by folder, so that a missing level is made with MKD and entered.
        CURL* easy = session_.easy();
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        curl_easy_setopt(easy, CURLOPT_FTP_CREATE_MISSING_DIRS,
                         static_cast<long>(CURLFTP_CREATE_DIR));
    }
    // Progress is reported only for uploads and downloads.
    if (kind == Kind::Put || kind == Kind::Get)
        reportProgress();
    // Read by the static libcurl callbacks to tell the transfer kinds apart while this transfer
    // runs.
    running_ = kind;
    driver_.start(session_.easy(), [this, kind](CURLcode result) { finished(kind, result); });
    return {};
}

Outcome FtpClient::prepareTransfer(Kind kind) {
    switch (kind) {
    case Kind::Login:
        prepareLogin();
        return {};
    case Kind::Put:
        return prepareUpload();
    case Kind::Get:
    case Kind::List:
        return prepareDownload(kind);
    case Kind::Check:
        prepareCheck();
        return {};
    case Kind::Feat:
    case Kind::Cwd:
    case Kind::TypeSet:
    case Kind::Dele:
    case Kind::Quit:
    case Kind::Size:
        prepareCommand(kind);
        return {};
    }
    return {};
}

void FtpClient::prepareLogin() {
    // A new log-in is a new control connection; an old one is dropped.
    session_.closeConnections();
    // A new connection starts in the log-in folder, so the remembered working folder no longer
    // holds.
    workingFolder_.clear();
    session_.prepare(baseUrl(), limits_);
    curl_easy_setopt(session_.easy(), CURLOPT_FRESH_CONNECT, 1L);
    // Log in without transferring a file.
    curl_easy_setopt(session_.easy(), CURLOPT_NOBODY, 1L);
}

QByteArray FtpClient::typeCommand() const {
    return imageMode_ ? "TYPE I" : "TYPE A";
}

// The transfers that only send commands, without data.
void FtpClient::prepareCommand(Kind kind) {
    CURL* easy = session_.easy();
    switch (kind) {
    case Kind::Cwd:
        // Kept so that finished() adopts it as working folder only on success and names it in an
        // error.
        requestedFolder_ = remoteFolder_;
        session_.prepare(folderUrl(requestedFolder_), limits_);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case Kind::TypeSet:
        session_.prepare(folderUrl(workingFolder_), limits_);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // TYPE goes as a quote command, before libcurl changes folder.
        session_.setList(CURLOPT_QUOTE, {typeCommand()});
        break;
    case Kind::Dele:
        session_.prepare(folderUrl(workingFolder_), limits_);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // "*": a refused DELE must not end the control connection; its reply decides.
        session_.setList(CURLOPT_QUOTE, {"*DELE " + commandPath(remoteFileName_).toUtf8()});
        break;
    case Kind::Quit:
        // The folder of the previous transfer, so that libcurl has no reason to change
        // folder after QUIT; should it try, the QUIT reply still decides the outcome.
        session_.prepare(folderUrl(workingFolder_), limits_);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // The connection is closed after this transfer, as QUIT ends it on the server's side.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        session_.setList(CURLOPT_QUOTE, {"QUIT"});
        break;
    case Kind::Size:
        // A NOBODY request on a file URL makes libcurl ask the server for the size, which
        // finished() reads back.
        session_.prepare(folderUrl(workingFolder_) + encodeUrlPath(remoteFileName_), limits_);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case Kind::Feat:
        // Cleared first so that a failed FEAT leaves no list from an earlier one.
        features_.clear();
        session_.prepare(folderUrl(workingFolder_), limits_);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        session_.setList(CURLOPT_QUOTE, {"*FEAT"});
        break;
    default:
        break;
    }
}

Outcome FtpClient::prepareUpload() {
    upload_.reset(std::fopen(QFile::encodeName(localFileName_).constData(), "rb"));
    // Without an open file the transfer is never started.
    if (!upload_)
        return {errors::kLocalFile,
                QStringLiteral("Cannot open local file %1").arg(localFileName_)};
    const qint64 size = QFileInfo(localFileName_).size();
    CURL* easy = session_.easy();
    session_.prepare(folderUrl(workingFolder_) + encodeUrlPath(remoteFileName_), limits_);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // The digest is made of the bytes as they go out: no second pass over the file.
    sentDigest_.begin(uploadCheck_.hash);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &FtpClient::readUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    // libcurl gets the length in advance; the bytes actually sent are counted by the digest.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    // TYPE on every transfer keeps the server's mode and libcurl's idea of it equal.
    session_.setList(CURLOPT_QUOTE, {typeCommand()});
    return {};
}

// A download of the remote file (Get) or of the folder's names (List) into the local file.
Outcome FtpClient::prepareDownload(Kind kind) {
    // QSaveFile only replaces the local file on commit in finished(); a failed or aborted transfer
    // leaves the old file as it was.
    download_ = std::make_unique<QSaveFile>(localFileName_);
    // These flags are set by writeToFile during a download, so each download starts them afresh.
    downloadFailed_ = false;
    listedBytes_ = 0;
    listingTooLong_ = false;
    if (!download_->open(QIODevice::WriteOnly)) {
        const QString why = download_->errorString();
        download_.reset();
        return {errors::kLocalFile,
                QStringLiteral("Cannot write local file %1: %2").arg(localFileName_, why)};
    }
    CURL* easy = session_.easy();
    if (kind == Kind::Get) {
        session_.prepare(folderUrl(workingFolder_) + encodeUrlPath(remoteFileName_), limits_);
        session_.setList(CURLOPT_QUOTE, {typeCommand()});
    } else {
        // Log in, list and log out on a connection of its own.
        session_.prepare(folderUrl(remoteFolder_), limits_);
        // Names only, one per line, without details.
        curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FtpClient::writeToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    return {};
}

void FtpClient::prepareCheck() {
    checkValue_.reset();
    CURL* easy = session_.easy();
    // ReadBack downloads the file again in binary mode and hashes it in writeToFile; the other
    // methods send check commands and read the value from the server's reply.
    if (uploadCheck_.method == UploadCheck::Method::ReadBack) {
        readBackDigest_.begin(uploadCheck_.hash);
        session_.prepare(folderUrl(workingFolder_) + encodeUrlPath(remoteFileName_), limits_);
        session_.setList(CURLOPT_QUOTE, {"TYPE I"});
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FtpClient::writeToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        return;
    }
    session_.prepare(folderUrl(workingFolder_), limits_);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    // The file is named by an absolute path, since quote commands run before libcurl changes
    // folder.
    session_.setList(CURLOPT_QUOTE, uploadCheck_.commands(commandPath(remoteFileName_).toUtf8()));
    // The server reads the whole file before it answers: a little time per megabyte
    // (4 MiB/s is slow for any disk) on top of the usual reply time.
    const long seconds = static_cast<long>(timeoutSeconds()) +
                         static_cast<long>(sentDigest_.bytes() / (4 * 1024 * 1024));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
}

void FtpClient::checkFinished(const Outcome& outcome) {
    // A failed check leaves checkValue_ empty.
    if (!outcome.ok())
        return;
    if (uploadCheck_.method == UploadCheck::Method::ReadBack) {
        checkValue_ = readBackDigest_.hex();
        return;
    }
    // Built with "-" as the path only to learn the verb of the last command, whose reply carries
    // the value.
    const QList<QByteArray> commands = uploadCheck_.commands("-");
    if (commands.isEmpty())
        return;
    // The first character of the last command is dropped and its first word taken as verb: "*VERB
    // -" gives VERB.
    const QByteArray verb = commands.last().mid(1).split(' ').first();
    for (const ReplyTracker::Step& step : session_.tracker().steps())
        if (step.verb == verb)
            checkValue_ = uploadCheck_.answer(step.reply, step.replyLine);
}

void FtpClient::reportProgress() {
    CURL* easy = session_.easy();
    progress_.restart();
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &FtpClient::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
}

void FtpClient::finished(Kind kind, CURLcode result) {
    CURL* easy = session_.easy();
    Outcome outcome = session_.outcome(result);
    // QUIT is judged by its own reply, since libcurl may report an error once QUIT drops the
    // connection; a DELE sent with "*" may be refused while libcurl still reports success, so its
    // reply decides then.
    if (kind == Kind::Quit)
        outcome = replyOutcome(session_.tracker(), "QUIT");
    if (kind == Kind::Dele && outcome.ok())
        outcome = replyOutcome(session_.tracker(), "DELE");
    // The folder is named after the server's words, which may begin with a socket error
    // number ("#" and five digits) that callers look for.
    if (kind == Kind::Cwd && !outcome.ok() && outcome.error != errors::kAborted)
        outcome.message +=
            (createMissingFolders_ ? QStringLiteral(" (folder \"%1\" cannot be entered or made)")
                                   : QStringLiteral(" (folder \"%1\" cannot be entered)"))
                .arg(requestedFolder_);
    // writeToFile stops an oversized listing by returning 0, which libcurl reports as a write
    // error; that outcome is replaced by one naming the limit.
    if (kind == Kind::List && listingTooLong_)
        outcome = {errors::kProtocol,
                   QStringLiteral("The listing is longer than %1 bytes").arg(maxListingBytes_)};
    if (kind == Kind::Get || kind == Kind::List) {
        if (outcome.ok() && downloadFailed_)
            outcome = {errors::kLocalFile,
                       QStringLiteral("Cannot write local file %1").arg(localFileName_)};
        // Commit only after a clean result; otherwise closeFiles cancels the download and the old
        // local file stays.
        if (outcome.ok() && !download_->commit())
            outcome = {errors::kLocalFile, QStringLiteral("Cannot write local file %1: %2")
                                               .arg(localFileName_, download_->errorString())};
    }
    // Files are closed after every transfer; a download is kept only when the outcome is ok.
    closeFiles(outcome.ok());
    lastReplyCode_ = session_.tracker().lastReply();
    char* entryPath = nullptr;
    // The folder libcurl reports as the one right after log-in is kept whenever known, for
    // commandPath.
    if (curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entryPath) == CURLE_OK && entryPath)
        entryPath_ = QString::fromUtf8(entryPath);
    if (kind == Kind::Check)
        checkFinished(outcome);
    if (kind == Kind::Feat && outcome.ok())
        for (const ReplyTracker::Step& step : session_.tracker().steps())
            if (step.verb == "FEAT" && step.reply >= 200 && step.reply < 300)
                features_ = step.replyLines;
    if (outcome.ok()) {
        if (kind == Kind::Cwd)
            workingFolder_ = requestedFolder_;
        if (kind == Kind::Size) {
            curl_off_t size = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
            // A size libcurl could not learn stays -1 and leaves the previous result in place.
            if (size >= 0)
                sizeResult_ = size;
        }
    }
    if (kind == Kind::Quit)
        workingFolder_.clear();
    // Comes after all state above is updated, so the report already sees it.
    queue_.finishTransfer(outcome);
}

void FtpClient::closeFiles(bool keepDownload) {
    upload_.reset();
    if (download_ && !keepDownload)
        download_->cancelWriting();
    download_.reset();
}

void FtpClient::report(int request, const Outcome& outcome) {
    // requestDone carries only the error code; the message is kept here.
    errorMessage_ = outcome.message;
    emit requestDone(static_cast<FtpRequest>(request), outcome.error);
}

size_t FtpClient::writeToFile(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<FtpClient*>(client);
    const qint64 length = static_cast<qint64>(size * count);
    // During a read-back check nothing goes to disk; the bytes only feed the digest.
    if (self->running_ == Kind::Check) {
        self->readBackDigest_.add(data, size * count);
        return size * count;
    }
    if (self->running_ == Kind::List) {
        self->listedBytes_ += length;
        // Returning a count other than size * count makes libcurl abort the transfer with a write
        // error.
        if (self->listedBytes_ > self->maxListingBytes_) {
            self->listingTooLong_ = true;
            return 0;
        }
    }
    if (!self->download_ || self->download_->write(data, length) != length) {
        self->downloadFailed_ = true;
        return 0;
    }
    return size * count;
}

size_t FtpClient::readUpload(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<FtpClient*>(client);
    if (!self->upload_)
        return CURL_READFUNC_ABORT;
    const size_t read = std::fread(data, size, count, self->upload_.get());
    // A short read without a stream error is the end of the file; a read error aborts the upload.
    if (read < count && std::ferror(self->upload_.get()))
        return CURL_READFUNC_ABORT;
    // Only the bytes handed to libcurl go into the digest, so it matches what was sent.
    self->sentDigest_.add(data, read * size);
    return read * size;
}

int FtpClient::onProgress(void* client, curl_off_t, curl_off_t downNow, curl_off_t,
                          curl_off_t upNow) {
    auto* self = static_cast<FtpClient*>(client);
    // Uploads note the bytes sent, every other kind the bytes received.
    self->progress_.note(self->running_ == Kind::Put ? upNow : downNow);
    // Returning 0 lets the transfer go on.
    return 0;
}

} // namespace stowline::protocols
