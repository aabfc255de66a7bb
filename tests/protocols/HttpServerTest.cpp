/*
 * Drives an HttpServer over real loopback sockets, with raw bytes in and raw bytes out, so each
 * test checks the exact wire format and not a parsed view of it. The fixture starts a server whose
 * handler records each request and answers "seen METHOD TARGET BODYSIZE", and RawClient plays the
 * peer. Nothing here runs a blocking event loop, so every wait goes through processEventsUntil,
 * which pumps the Qt event queue until a condition holds or a deadline passes. Tests cover
 * one-shot answers, refusals with their status codes, Expect: 100-continue, connection limits
 * under floods, idle timeouts, control-byte stripping in the reply head, and listen errors.
 */
#include "protocols/HttpServer.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace stowline::protocols {
namespace {

// Polls done between short event-processing passes and returns false once the deadline expires, so
// a stalled exchange fails the test instead of hanging it.
bool processEventsUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each pass handles at most 10 ms of events, so done is checked again soon after any
        // socket signal fires.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A client on the loopback that sends raw bytes and collects everything until the
// server closes.
struct RawClient {
    // Blocks by pumping events until the socket is connected, so send can write at once.
    explicit RawClient(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The handlers are attached before any event is processed, so no data or disconnect that
        // arrives during the wait below is missed.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        processEventsUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The timeout result is ignored, so on expiry this returns whatever bytes arrived so far and
    // the caller's comparison fails.
    QByteArray awaitClose(int milliseconds = 5000) {
        processEventsUntil([this] { return closed; }, milliseconds);
        return received;
    }
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

class HttpServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, and serverPort gives it back to the clients.
    void startServer(HttpServerLimits limits = {}) {
        server = std::make_unique<HttpServer>(
            [this](const HttpRequest& request) {
                requests.push_back(request);
                HttpReply reply;
                reply.body = "seen " + request.method + ' ' + request.target + ' ' +
                             QByteArray::number(request.body.size());
                // afterSentRuns counts how often the server runs the reply's afterSent hook.
                reply.afterSent = [this] { ++afterSentRuns; };
                return reply;
            },
            limits);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0))
            << server->errorString().toStdString();
    }
    // Uses a fresh connection for each request, because the server closes the connection after
    // every answer.
    QByteArray exchange(const QByteArray& request) {
        RawClient client(server->serverPort());
        client.send(request);
        return client.awaitClose();
    }

    std::unique_ptr<HttpServer> server;
    std::vector<HttpRequest> requests;
    int afterSentRuns = 0;
};

TEST_F(HttpServerTest, AnswersOneRequestAndCloses) {
    startServer();
    // The reply body is "seen GET /log.htm?x=1 0": 5 + 4 + 12 + 1 + 1 = 23 bytes, which is the
    // Content-Length expected below.
    const QByteArray answer =
        exchange("GET /log.htm?x=1 HTTP/1.0\r\nHost: a\r\nAuthorization: Basic Og==\r\n\r\n");
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: 23\r\nConnection: close\r\n\r\nseen GET /log.htm?x=1 0");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), "/log.htm");
    EXPECT_EQ(requests[0].header("authorization"), "Basic Og==");
    EXPECT_EQ(requests[0].clientAddress, QStringLiteral("127.0.0.1"));
    // afterSent may run after the client has already seen the close, so the test waits for it
    // rather than checking at once.
    EXPECT_TRUE(processEventsUntil([this] { return afterSentRuns == 1; }));
}

TEST_F(HttpServerTest, RefusesWhatItWillNotRead) {
    startServer();
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray statusLine;
    };
    // The case names put the header limit at 8 KiB and the body limit at 16 KiB; 9000 bytes and
    // 16385 (16 × 1024 + 1) each sit just past them.
    const Case cases[] = {
        {"body read whole", "POST /f HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde",
         "HTTP/1.1 200 OK"},
        {"headers over 8 KiB", "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"headers over 8 KiB, unfinished", "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"body over 16 KiB", "POST /f HTTP/1.1\r\nContent-Length: 16385\r\n\r\n",
         "HTTP/1.1 413 Content Too Large"},
        {"chunked body",
         "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"bad length", "POST /f HTTP/1.1\r\nContent-Length: 1x\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"garbage", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"other version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = exchange(c.request);
        // The status line is everything before the first CRLF; even a request for HTTP/2.0 gets an
        // HTTP/1.1 answer.
        EXPECT_EQ(answer.left(answer.indexOf("\r\n")), c.statusLine);
        EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n"));
    }
    // Seven of the eight cases are refused before the handler, so only the first request is
    // recorded.
    EXPECT_EQ(requests.size(), 1u) << "only the good request reaches the handler";
}

TEST_F(HttpServerTest, LargeBodyIsRefusedUnreadAndTheServerStaysUsable) {
    startServer();
    RawClient big(server->serverPort());
    // An 8 MiB length (8 × 1024 × 1024) followed by 256 KiB of body sent without waiting checks
    // that the server answers 413 without consuming the body.
    big.send("POST /cgi-bin/command HTTP/1.1\r\nContent-Length: 8388608\r\n\r\n");
    big.send(QByteArray(256 * 1024, 'x'));
    const QByteArray answer = big.awaitClose();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.constData();
    EXPECT_TRUE(requests.empty());
    // A new exchange after the refusal shows the listener still accepts and serves requests.
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBody) {
    startServer();
    RawClient client(server->serverPort());
    client.send("POST /f HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    // The test waits only for the interim reply's blank line; the body has not been sent, so the
    // handler cannot have answered yet.
    ASSERT_TRUE(processEventsUntil([&] { return client.received.contains("\r\n\r\n"); }));
    EXPECT_EQ(client.received, "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("abc");
    EXPECT_TRUE(client.awaitClose().endsWith("seen POST /f 3"));
}

TEST_F(HttpServerTest, SlowClientsDoNotLockOthersOut) {
    HttpServerLimits limits;
    limits.maxConnections = 16;
    startServer(limits);
    std::vector<std::unique_ptr<RawClient>> slow;
    // A hundred clients each leave their headers unfinished, which is far more than the 16 allowed
    // slots.
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(server->serverPort()));
        slow.back()->send("GET / HTTP/1.1\r\nX-Slow: ");
    }
    EXPECT_TRUE(exchange("GET /fast HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    // The count stays within the limit, so the server must have dropped some of the stalled
    // clients to admit the fast one.
    EXPECT_LE(server->connectionCount(), limits.maxConnections);
}

// Refused requests whose clients keep the connection open, as a flood's do, hold every
// slot while their answer drains; a newcomer still gets one.
TEST_F(HttpServerTest, RefusedConnectionsGiveTheirSlotsUp) {
    HttpServerLimits limits;
    limits.maxConnections = 8;
    // A 30 s drain is longer than the test runs, so a slot can come free only because the server
    // gives it up, not because the drain time ran out.
    limits.drainTime = std::chrono::seconds(30);
    startServer(limits);
    const QByteArray refused[] = {"HELLO\r\n\r\n",
                                  "POST /f HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n"};
    std::vector<std::unique_ptr<RawClient>> flood;
    // 24 flood clients alternate between a garbage request and an oversized Content-Length, and
    // each waits for its refusal before the next connects.
    for (int i = 0; i < 3 * limits.maxConnections; ++i) {
        flood.push_back(std::make_unique<RawClient>(server->serverPort()));
        flood.back()->send(refused[i % 2]);
        ASSERT_TRUE(processEventsUntil([&] { return !flood.back()->received.isEmpty(); }));
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(exchange("GET /good HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    EXPECT_LE(server->connectionCount(), limits.maxConnections);
}

TEST_F(HttpServerTest, SilentConnectionsAreClosed) {
    HttpServerLimits limits;
    // With a 200 ms idle timeout, the 3000 ms wait below leaves wide margin for the server to drop
    // a client that sends a partial request line.
    limits.idleTimeout = std::chrono::milliseconds(200);
    startServer(limits);
    RawClient silent(server->serverPort());
    silent.send("GET / HTTP/1.1\r\n");
    EXPECT_TRUE(processEventsUntil([&] { return silent.closed; }, 3000));
    EXPECT_TRUE(requests.empty());
}

// Whatever the handler puts in the head, no control byte of the request splits a line
// or reaches the client's terminal.
TEST_F(HttpServerTest, ControlBytesNeverReachTheHead) {
    HttpServer echo([](const HttpRequest& request) {
        HttpReply reply;
        // The CR and LF here must be removed, leaving "text/plainX-Injected: 1" on one line, as
        // checked below.
        reply.contentType = "text/plain\r\nX-Injected: 1";
        reply.headers.append({"X-Target", request.target});
        return reply;
    });
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    RawClient client(echo.serverPort());
    // The NUL is appended on its own because a C string literal would end at it; the target
    // carries ESC, BEL, NUL and DEL.
    client.send(QByteArray("GET /a\x1b]0;t\x07") + '\0' + "b\x7f HTTP/1.1\r\n\r\n");
    const QByteArray answer = client.awaitClose();
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
    // With ESC, BEL, NUL and DEL removed, the echoed target is "/a]0;tb".
    EXPECT_TRUE(head.contains("\r\nX-Target: /a]0;tb\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("\r\nContent-Type: text/plainX-Injected: 1\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        // Only the trailing CR from the split on LF is dropped, so any other control byte left in
        // the line would fail the comparison.
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_EQ(withoutControlBytes(text), text) << text.toHex().constData();
    }
}

TEST_F(HttpServerTest, ReportsWhyItCannotListen) {
    startServer();
    HttpServer second([](const HttpRequest&) { return HttpReply{}; });
    // Binding the port the fixture's server already holds must fail, and the failure must be
    // reported through addressInUse and errorString.
    EXPECT_FALSE(second.listen(QHostAddress::LocalHost, server->serverPort()));
    EXPECT_TRUE(second.addressInUse());
    EXPECT_FALSE(second.errorString().isEmpty());
    EXPECT_FALSE(second.isListening());
}

} // namespace
} // namespace stowline::protocols
