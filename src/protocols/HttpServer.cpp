/*
 * Serves HTTP/1.0 and HTTP/1.1, one request per TCP connection. Each accepted socket gets a
 * Connection that buffers bytes until headEnd finds the blank line, parses them with parseHead,
 * reads a Content-Length body, passes the request to the handler, writes the reply and closes.
 * HttpServerLimits bounds the head and body sizes, the idle and drain times and the number of
 * connections. When the server is full, acceptConnections drops an idle or refused connection to
 * make room. Finished connections leave connections_ through forget.
 */
#include "protocols/HttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace stowline::protocols {

// The first header whose name matches, ignoring case, wins. An absent header and an empty one both
// give an empty result.
QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// For example, "/a?b=1" gives "/a"; a target without '?' is returned whole.
QByteArray HttpRequest::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// Any status not listed here gets "Unknown".
QByteArray HttpServer::reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

namespace {

QString clientAddressText(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// The status line and headers; the body follows.
QByteArray replyHead(const QByteArray& version, const HttpReply& reply) {
    QByteArray out = version + ' ' + QByteArray::number(reply.status) + ' ' +
                     HttpServer::reasonPhrase(reply.status) + "\r\n";
    // Control bytes are stripped from every caller-supplied value, so no value can start a header
    // line of its own.
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + withoutControlBytes(reply.contentType) + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += withoutControlBytes(name) + ": " + withoutControlBytes(value) + "\r\n";
    // Every reply closes the connection, because a Connection serves exactly one request.
    out += "Connection: close\r\n\r\n";
    return out;
}

HttpReply plainReply(int status) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = QByteArray::number(status) + ' ' + HttpServer::reasonPhrase(status) + '\n';
    return reply;
}

} // namespace

QByteArray withoutControlBytes(QByteArray text) {
    // This removes bytes below 0x20 and DEL, which includes CR, LF and tab.
    text.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return text;
}

// Returns the offset just past the blank line, taking whichever of CRLF CRLF or LF LF comes first,
// or -1 while the head is incomplete. For example, "GET / HTTP/1.1\r\n\r\n" has crlf at 14, so the
// result is 18.
qsizetype headEnd(const QByteArray& buffer) {
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

ParsedHead parseHead(QByteArrayView head) {
    ParsedHead parsed;
    // Lines are split on LF and a trailing CR is dropped, so both line endings parse the same way.
    QList<QByteArray> lines = head.toByteArray().split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    // The request line splits on single spaces, so "GET  / HTTP/1.1" with two spaces gives four
    // parts and fails with 400.
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/')) {
        parsed.errorStatus = 400;
        return parsed;
    }
    HttpRequest& request = parsed.request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        // The version is reset so that the error reply's status line names a version this server
        // speaks.
        parsed.errorStatus = request.version.startsWith("HTTP/") ? 505 : 400;
        request.version = "HTTP/1.1";
        return parsed;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Empty lines are skipped, including the blank line that ends the head.
        if (lines[i].isEmpty())
            continue;
        const qsizetype colon = lines[i].indexOf(':');
        // A line with no colon, or with the colon first (an empty name), is malformed.
        if (colon <= 0) {
            parsed.errorStatus = 400;
            return parsed;
        }
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    return parsed;
}

// One client: reads one request, hands it to the handler, sends the reply, closes.
class HttpServer::Connection final : public QObject {
public:
    enum class State { ReadingHead, ReadingBody, Sending, Draining };

    Connection(HttpServer& server, QTcpSocket* socket)
        : QObject(&server), server_(server), socket_(socket) {
        // Making the socket a child means the connection's deleteLater frees it too. An idle abort
        // then leads to finish through disconnected.
        socket_->setParent(this);
        idle_.setSingleShot(true);
        idle_.setInterval(server_.limits_.idleTimeout);
        connect(&idle_, &QTimer::timeout, this, [this] { socket_->abort(); });
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::readAvailable);
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { idle_.start(); });
        connect(socket_, &QTcpSocket::disconnected, this, &Connection::finish);
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
            // An error on a socket that is still connected is left for the disconnected signal,
            // which will follow.
            if (socket_->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
        idle_.start();
        request_.clientAddress = clientAddressText(socket_->peerAddress());
    }

    bool waitsForRequest() const {
        return state_ == State::ReadingHead || state_ == State::ReadingBody;
    }
    bool isRefused() const { return state_ == State::Draining; }
    void drop() {
        socket_->abort();
        finish();
    }

private:
    void readAvailable() {
        idle_.start();
        // Once the answer is decided, further input is read and thrown away, so the socket's
        // buffer stays small.
        if (state_ == State::Draining || state_ == State::Sending) {
            socket_->readAll();
            return;
        }
        buffer_ += socket_->readAll();
        if (state_ == State::ReadingHead)
            readHead();
        // This is not an else: a body that arrived together with the head is handled in the same
        // call.
        if (state_ == State::ReadingBody)
            readBody();
    }

    void readHead() {
        const qsizetype end = headEnd(buffer_);
        const qsizetype limit = server_.limits_.maxHeaderBytes;
        // The head is too large either when no end has been found and the buffer is already past
        // the limit, or when the end lies beyond the limit.
        if ((end < 0 && buffer_.size() > limit) || end > limit) {
            refuse(431);
            return;
        }
        if (end < 0)
            return;
        ParsedHead parsed = parseHead(QByteArrayView(buffer_).first(end));
        // The version is kept before the error check, so refuse answers using the client's
        // version.
        version_ =
            parsed.request.version.isEmpty() ? QByteArray("HTTP/1.1") : parsed.request.version;
        if (parsed.errorStatus != 0) {
            refuse(parsed.errorStatus);
            return;
        }
        parsed.request.clientAddress = request_.clientAddress;
        request_ = std::move(parsed.request);
        buffer_.remove(0, end);
        // Chunked or other transfer codings are not read, so any Transfer-Encoding is refused.
        if (!request_.header("Transfer-Encoding").isEmpty()) {
            refuse(501);
            return;
        }
        const QByteArray lengthText = request_.header("Content-Length");
        bool valid = true;
        // A missing Content-Length means no body; a non-number or a negative value is a bad
        // request.
        const qlonglong length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&valid);
        if (!valid || length < 0) {
            refuse(400);
            return;
        }
        if (length > server_.limits_.maxBodyBytes) {
            refuse(413);
            return;
        }
        contentLength_ = length;
        // 100 Continue is sent only when the body is not already fully buffered.
        if (buffer_.size() < contentLength_ &&
            request_.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            socket_->write(version_ + " 100 Continue\r\n\r\n");
        state_ = State::ReadingBody;
    }

    void readBody() {
        if (buffer_.size() < contentLength_)
            return;
        // Bytes beyond Content-Length are dropped, because no second request is read on this
        // connection.
        request_.body = buffer_.left(contentLength_);
        buffer_.clear();
        send(server_.handler_(request_));
    }

    void send(const HttpReply& reply) {
        state_ = State::Sending;
        // afterSent is kept so finish can run it once the connection has ended.
        afterSent_ = reply.afterSent;
        // Head and body go out separately: a large body is not copied once more.
        socket_->write(replyHead(version_, reply));
        socket_->write(reply.body);
        // disconnectFromHost closes only after the queued head and body have been written.
        socket_->disconnectFromHost();
    }

    // Answers with an error and reads whatever the client still sends for a short
    // while before closing: closing with unread data would reset the connection, and
    // the client might never see the answer.
    void refuse(int status) {
        state_ = State::Draining;
        const HttpReply reply = plainReply(status);
        socket_->write(replyHead(version_, reply) + reply.body);
        socket_->readAll();
        // The idle timer also keeps running during the drain, so either timer can end the
        // connection.
        QTimer::singleShot(server_.limits_.drainTime, this, [this] {
            if (socket_->state() != QAbstractSocket::UnconnectedState)
                socket_->disconnectFromHost();
        });
    }

    void finish() {
        // finish can be reached from disconnected, from errorOccurred and from drop, so the guard
        // makes it run once.
        if (finished_)
            return;
        finished_ = true;
        idle_.stop();
        if (afterSent_)
            QTimer::singleShot(0, &server_, std::move(afterSent_));
        server_.forget(this);
        deleteLater();
    }

    HttpServer& server_;
    QTcpSocket* socket_;
    QTimer idle_;
    State state_ = State::ReadingHead;
    QByteArray buffer_;
    QByteArray version_ = "HTTP/1.1";
    HttpRequest request_;
    qlonglong contentLength_ = 0;
    std::function<void()> afterSent_;
    bool finished_ = false;
};

HttpServer::HttpServer(Handler handler, HttpServerLimits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() {
    close();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    // A repeated listen first closes the old listener and drops every open connection.
    close();
    errorString_.clear();
    addressInUse_ = false;
    server_ = new QTcpServer(this);
    server_->setMaxPendingConnections(limits_.maxConnections);
    connect(server_, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
    if (server_->listen(address, port))
        return true;
    errorString_ = server_->errorString();
    // On failure the error text and the address-in-use flag are kept for callers, and the server
    // object is discarded.
    addressInUse_ = server_->serverError() == QAbstractSocket::AddressInUseError;
    delete server_;
    server_ = nullptr;
    return false;
}

void HttpServer::close() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    while (!connections_.isEmpty())
        connections_.first()->drop();
}

bool HttpServer::isListening() const {
    return server_ && server_->isListening();
}

quint16 HttpServer::serverPort() const {
    return server_ ? server_->serverPort() : 0;
}

void HttpServer::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        // If no connection can be dropped because all of them are sending, the second check aborts
        // the newcomer instead.
        if (connections_.size() >= limits_.maxConnections)
            dropOneForNewcomer();
        if (connections_.size() >= limits_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connections_.append(new Connection(*this, socket));
    }
}

void HttpServer::dropOneForNewcomer() {
    // A refused connection has had its answer; it is only waiting for the client to
    // read it. Then an unfinished request, which may be a slow client's or no request
    // at all. An answer still being sent is never cut off.
    for (const auto gives : {&Connection::isRefused, &Connection::waitsForRequest}) {
        for (Connection* connection : std::as_const(connections_)) {
            // connection->*gives calls the predicate chosen for this pass through the outer loop.
            if ((connection->*gives)()) {
                connection->drop();
                return;
            }
        }
    }
}

void HttpServer::forget(Connection* connection) {
    connections_.removeOne(connection);
}

} // namespace stowline::protocols
