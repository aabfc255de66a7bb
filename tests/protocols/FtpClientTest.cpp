/*
 * Drives FtpClient against a local FtpServer, started in a temporary folder with an optional
 * fault, and, where installed, against vsftpd, checking errors, reply codes, connection state and
 * the bytes that arrive on disk. Requests are asynchronous: each Async call later emits
 * requestDone, and FtpFixture records a Done snapshot of the client's message, last reply code and
 * connection state inside that signal, before a later request can change them. run() makes one
 * request and returns the next completion, while listNames and querySize return their result
 * directly. Parameterised suites cover the TLS modes with passive and active data connections, and
 * the fault cases where the connection breaks.
 */
#include "FtpSmtpServers.h"
#include "TestSupport.h"

#include "protocols/CurlDriver.h"
#include "protocols/FtpClient.h"
#include "protocols/ProtocolErrors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>

namespace stowline::protocols::test {
namespace {

using namespace std::chrono_literals;

// One completion as seen at signal time; error is 0, an FTP reply code such as 530, or a socket
// error code from errors.
struct Done {
    FtpRequest request;
    int error;
    QString message;
    int lastReply;
    bool connected;
};

// Lets Done appear in failure messages; the request prints as its enum's integer value.
std::ostream& operator<<(std::ostream& out, const Done& done) {
    return out << "request " << static_cast<int>(done.request) << " error " << done.error << " \""
               << done.message.toStdString() << "\" reply " << done.lastReply;
}

// A server in a temporary folder, a client for it, and the completions it reports.
class FtpFixture {
public:
    // serverTls names the server's mode, none, explicit or implicit, and extra adds server options
    // such as a fault.
    explicit FtpFixture(const QString& tls = "none", const QStringList& extra = {})
        : server_(extra, tls) {
        // backup is the remote folder most tests move into.
        QDir().mkpath(root() + "/backup");
        client.setHost("127.0.0.1");
        client.setPort(server_.portText());
        client.setUserName("user");
        client.setPassword("secret");
        // The test server's certificate is trusted so the TLS modes verify against it; the refusal
        // test clears it again.
        client.setTrustedCertificate(testCertificate().certificate);
        // Five seconds is well below run's default 10-second wait, so a hung request shows up as a
        // completion with an error rather than as no completion.
        client.setTimeoutSeconds(5);
        QObject::connect(&client, &FtpClient::requestDone, [this](FtpRequest request, int error) {
            done.push_back({request, error, client.errorMessage(), client.lastReplyCode(),
                            client.isConnected()});
        });
        QObject::connect(&client, &FtpClient::progress,
                         [this](qint64 bytes) { progress.push_back(bytes); });
    }

    QString root() const { return server_.root(); }
    QString local(const QString& name) const { return local_.filePath(name); }
    QStringList commands() const { return server_.commands(); }

    // Makes one request and waits for its completion, which must be the next one.
    Done run(void (FtpClient::*request)(), FtpRequest expected,
             std::chrono::milliseconds timeout = 10s) {
        // Completions before this index belong to earlier requests; the one at before answers this
        // request.
        const size_t before = done.size();
        (client.*request)();
        EXPECT_TRUE(waitUntil([&] { return done.size() > before; }, timeout))
            << "no completion for request " << static_cast<int>(expected);
        // On time-out a Done with error -1, which no real completion carries, is returned so the
        // caller's checks fail instead of reading past the vector.
        if (done.size() <= before)
            return {expected, -1, {}, 0, false};
        EXPECT_EQ(done[before].request, expected);
        return done[before];
    }

    // connectAsync covers opening, USER and PASS with one Connect completion; any error stops the
    // test at once.
    void login() { ASSERT_EQ(run(&FtpClient::connectAsync, FtpRequest::Connect).error, 0); }

    // client is built from driver, so driver must be declared first; members are destroyed in
    // reverse, so the client also goes before the driver.
    CurlDriver driver;
    FtpClient client{driver};
    std::vector<Done> done;
    std::vector<qint64> progress;

private:
    FtpServer server_;
    QTemporaryDir local_;
};

// serverTls is what the server speaks, mode what the client asks for, and passive chooses the
// direction of the data connection.
struct ModeCase {
    const char* name;
    const char* serverTls;
    FtpTlsMode mode;
    bool passive;
};

void PrintTo(const ModeCase& mode, std::ostream* out) {
    *out << mode.name;
}

class FtpModes : public testing::TestWithParam<ModeCase> {};

// Upload, clean, list, size and download in every TLS mode, passive and active.
TEST_P(FtpModes, ScriptedSessionMovesFilesByteIdentical) {
    const ModeCase& mode = GetParam();
    // Active data connections with TLS need the libcurl the skip message names; on older libraries
    // the refusal is what ActiveModeWithTlsOnOldLibcurlIsRefused expects.
    if (!mode.passive && mode.mode != FtpTlsMode::None &&
        curl_version_info(CURLVERSION_NOW)->version_num < 0x080000)
        GTEST_SKIP() << "libcurl before 8.0 cannot secure active data connections; "
                        "ActiveModeWithTlsOnOldLibcurlIsRefused covers it";
    FtpFixture f(mode.serverTls);
    f.client.setTlsMode(mode.mode);
    f.client.setPassive(mode.passive);
    // 3 MiB plus 17 bytes is odd, so it is no multiple of any power-of-two buffer size and the
    // last block is partial.
    const QByteArray big = randomBytes(3 * 1024 * 1024 + 17);
    writeFile(f.local("Docs 1.rar"), big);
    // A zero-byte file checks that an empty upload still completes with 226.
    writeFile(f.local("empty.rar"), {});
    writeFile(f.root() + "/backup/old.rar", "old");

    // The first three requests are made without waiting: they complete in order.
    f.client.openAsync();
    f.client.userAsync();
    f.client.passAsync();
    // The three completions arrive in the order the requests were made.
    ASSERT_TRUE(waitUntil([&] { return f.done.size() == 3; }));
    EXPECT_EQ(f.done[0].request, FtpRequest::Open);
    EXPECT_EQ(f.done[1].request, FtpRequest::User);
    EXPECT_EQ(f.done[2].request, FtpRequest::Pass);
    for (const Done& done : f.done)
        EXPECT_EQ(done.error, 0) << done;
    EXPECT_TRUE(f.client.isConnected());

    f.client.setRemoteFolder("backup");
    EXPECT_EQ(f.run(&FtpClient::cwdAsync, FtpRequest::Cwd).error, 0);
    EXPECT_EQ(f.run(&FtpClient::typeSetAsync, FtpRequest::TypeSet).error, 0);
    // Docs 1.rar holds a space, so the upload, the listing and the download all carry a name with
    // a space.
    for (const QString name : {"Docs 1.rar", "empty.rar"}) {
        f.client.setRemoteFileName(name);
        f.client.setLocalFileName(f.local(name));
        const Done put = f.run(&FtpClient::putAsync, FtpRequest::Put);
        EXPECT_EQ(put.error, 0) << put;
        // 226 is the reply that closes a finished transfer.
        EXPECT_EQ(put.lastReply, 226);
    }
    // Some progress signal must report the whole file, 3145745 bytes.
    EXPECT_TRUE(std::find(f.progress.begin(), f.progress.end(), big.size()) != f.progress.end());
    f.client.setRemoteFileName("old.rar");
    EXPECT_EQ(f.run(&FtpClient::deleAsync, FtpRequest::Dele).error, 0);
    EXPECT_EQ(f.run(&FtpClient::quitAsync, FtpRequest::Quit).error, 0);
    // QUIT ends the session, so the restore side below has to connect anew.
    EXPECT_FALSE(f.client.isConnected());

    EXPECT_EQ(readFile(f.root() + "/backup/Docs 1.rar"), big);
    EXPECT_EQ(readFile(f.root() + "/backup/empty.rar"), QByteArray());
    EXPECT_FALSE(QFile::exists(f.root() + "/backup/old.rar"));

    // The restore side: listing, size and download on a new connection.
    f.client.setLocalFileName(f.local("listing.txt"));
    // listNames makes its own connection and writes the names, one per line, to the local file;
    // their order is up to the server, hence the sort.
    ASSERT_TRUE(f.client.listNames()) << f.client.errorMessage().toStdString();
    QStringList names = QString::fromUtf8(readFile(f.local("listing.txt")))
                            .split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, QStringList({"Docs 1.rar", "empty.rar"}));

    // After QUIT the fixture logs in again for size and download.
    f.login();
    EXPECT_EQ(f.run(&FtpClient::cwdAsync, FtpRequest::Cwd).error, 0);
    f.client.setRemoteFileName("Docs 1.rar");
    // querySize returns once its Size completion is in, which is also recorded in done.
    ASSERT_TRUE(f.client.querySize());
    EXPECT_EQ(f.client.sizeResult(), big.size());
    EXPECT_EQ(f.done.back().request, FtpRequest::Size);
    f.client.setLocalFileName(f.local("restored.rar"));
    const Done get = f.run(&FtpClient::getAsync, FtpRequest::Get);
    EXPECT_EQ(get.error, 0) << get;
    EXPECT_EQ(get.lastReply, 226);
    EXPECT_EQ(readFile(f.local("restored.rar")), big);
    EXPECT_EQ(f.run(&FtpClient::quitAsync, FtpRequest::Quit).error, 0);
}

// Six cases, with implicit TLS covered only passive; each test name comes from ModeCase::name so a
// failure names its mode.
INSTANTIATE_TEST_SUITE_P(
    AllTlsModes, FtpModes,
    testing::Values(ModeCase{"Plain", "none", FtpTlsMode::None, true},
                    ModeCase{"PlainActive", "none", FtpTlsMode::None, false},
                    ModeCase{"AuthTls", "explicit", FtpTlsMode::AuthTls, true},
                    ModeCase{"AuthSsl", "explicit", FtpTlsMode::AuthSsl, true},
                    ModeCase{"AuthTlsActive", "explicit", FtpTlsMode::AuthTls, false},
                    ModeCase{"Implicit", "implicit", FtpTlsMode::Implicit, true}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Upload after upload over TLS: each arrives whole (a TLS 1.3 session ticket on the data
// connection used to reset it and cut the second file short).
TEST(FtpClient, ConsecutiveUploadsOverTlsArriveWhole) {
    // Each upload is 300 KiB plus i bytes, so the files differ in size and a cut-short file fails
    // the byte comparison.
    for (const auto& [serverTls, mode] : {std::pair{"explicit", FtpTlsMode::AuthTls},
                                          std::pair{"implicit", FtpTlsMode::Implicit}}) {
        SCOPED_TRACE(serverTls);
        FtpFixture f(serverTls);
        f.client.setTlsMode(mode);
        f.login();
        for (int i = 0; i < 3; ++i) {
            const QString name = QString("part%1.rar").arg(i);
            const QByteArray content = randomBytes(300 * 1024 + i);
            writeFile(f.local(name), content);
            f.client.setRemoteFileName(name);
            f.client.setLocalFileName(f.local(name));
            EXPECT_EQ(f.run(&FtpClient::putAsync, FtpRequest::Put).error, 0);
            EXPECT_EQ(readFile(f.root() + "/" + name), content) << name.toStdString();
        }
        EXPECT_EQ(f.run(&FtpClient::quitAsync, FtpRequest::Quit).error, 0);
    }
}

TEST(FtpClient, WrongPasswordFailsPassWith530) {
    FtpFixture f;
    f.client.setPassword("wrong");
    // Opening and USER succeed; only PASS gets the 530, and the message starts with that reply
    // code.
    EXPECT_EQ(f.run(&FtpClient::openAsync, FtpRequest::Open).error, 0);
    EXPECT_EQ(f.run(&FtpClient::userAsync, FtpRequest::User).error, 0);
    const Done pass = f.run(&FtpClient::passAsync, FtpRequest::Pass);
    EXPECT_EQ(pass.error, 530) << pass;
    EXPECT_TRUE(pass.message.startsWith("530")) << pass;
    EXPECT_FALSE(f.client.isConnected());
    // A full connect with the same wrong password ends with the same 530.
    EXPECT_EQ(f.run(&FtpClient::connectAsync, FtpRequest::Connect).error, 530);
}

TEST(FtpClient, MissingFolderAnswers550AndUploadGoesToCurrentFolder) {
    FtpFixture f;
    f.login();
    f.client.setRemoteFolder("nowhere");
    // The failed CWD leaves the session in the log-in folder, so TYPE and the upload still work
    // and the file lands at the server root.
    const Done cwd = f.run(&FtpClient::cwdAsync, FtpRequest::Cwd);
    EXPECT_EQ(cwd.error, 550) << cwd;
    EXPECT_EQ(f.run(&FtpClient::typeSetAsync, FtpRequest::TypeSet).error, 0);
    writeFile(f.local("a.rar"), "archive");
    f.client.setLocalFileName(f.local("a.rar"));
    f.client.setRemoteFileName("a.rar");
    EXPECT_EQ(f.run(&FtpClient::putAsync, FtpRequest::Put).error, 0);
    EXPECT_EQ(readFile(f.root() + "/a.rar"), "archive");
}

TEST(FtpClient, FailedDeleAnswers550AndConnectionGoesOn) {
    FtpFixture f;
    writeFile(f.root() + "/backup/kept.rar", "x");
    f.login();
    f.client.setRemoteFolder("backup");
    EXPECT_EQ(f.run(&FtpClient::cwdAsync, FtpRequest::Cwd).error, 0);
    f.client.setRemoteFileName("gone.rar");
    // A 550 from DELE is reported for that request only; the connection stays usable for the next
    // DELE and QUIT.
    const Done missing = f.run(&FtpClient::deleAsync, FtpRequest::Dele);
    EXPECT_EQ(missing.error, 550) << missing;
    f.client.setRemoteFileName("kept.rar");
    EXPECT_EQ(f.run(&FtpClient::deleAsync, FtpRequest::Dele).error, 0);
    EXPECT_FALSE(QFile::exists(f.root() + "/backup/kept.rar"));
    EXPECT_EQ(f.run(&FtpClient::quitAsync, FtpRequest::Quit).error, 0);
}

// After a reconnection the connection starts in the log-in folder again; DELE must still
// reach the file in the working folder.
TEST(FtpClient, DeleAfterReconnectionStillTargetsWorkingFolder) {
    FtpFixture f;
    writeFile(f.root() + "/backup/old.rar", "x");
    // Two files share the name, so only a client that returns to backup after reconnecting deletes
    // the right one and leaves this one.
    writeFile(f.root() + "/old.rar", "must stay");
    f.login();
    f.client.setRemoteFolder("backup");
    EXPECT_EQ(f.run(&FtpClient::cwdAsync, FtpRequest::Cwd).error, 0);
    f.client.abort(); // drops the connection; the next request connects again
    f.client.setRemoteFileName("old.rar");
    EXPECT_EQ(f.run(&FtpClient::deleAsync, FtpRequest::Dele).error, 0);
    EXPECT_FALSE(QFile::exists(f.root() + "/backup/old.rar"));
    EXPECT_TRUE(QFile::exists(f.root() + "/old.rar"));
}

TEST(FtpClient, StoreRefusedWith451ThenNextStoreSucceeds) {
    // The stor451 fault makes the server refuse a STOR with 451; the second attempt on the same
    // file must then succeed, so the refusal does not spoil the session.
    FtpFixture f("none", {"--fault", "stor451"});
    writeFile(f.local("a.rar"), "archive");
    f.client.setLocalFileName(f.local("a.rar"));
    f.client.setRemoteFileName("a.rar");
    f.login();
    const Done refused = f.run(&FtpClient::putAsync, FtpRequest::Put);
    EXPECT_EQ(refused.error, 451) << refused;
    EXPECT_NE(refused.lastReply, 226);
    const Done again = f.run(&FtpClient::putAsync, FtpRequest::Put);
    EXPECT_EQ(again.error, 0) << again;
    EXPECT_EQ(readFile(f.root() + "/a.rar"), "archive");
}

// Fault cases in which the connection breaks: each must end in one completion with a
// socket error (and "#" plus its number in the message), in bounded time.
struct BreakCase {
    // fault is passed to the server after --fault; expected is the code from errors that the
    // upload must end with.
    const char* name;
    const char* fault;
    bool abortOnStall; // the caller's watchdog aborts once progress stops
    int expected;
};

void PrintTo(const BreakCase& fault, std::ostream* out) {
    *out << fault.name;
}

class FtpBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(FtpBreaks, UploadEndsWithSocketError) {
    const BreakCase& c = GetParam();
    FtpFixture f("none", {"--fault", c.fault});
    // One second without progress ends the StallTimesOut case through the client's own stall
    // limit.
    f.client.setStallTimeoutSeconds(1);
    // Larger than what the loopback socket buffers can swallow.
    writeFile(f.local("big.rar"), randomBytes(32 * 1024 * 1024));
    f.client.setLocalFileName(f.local("big.rar"));
    f.client.setRemoteFileName("big.rar");
    f.login();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    if (c.abortOnStall) {
        // Each progress signal restarts the 500 ms single-shot watchdog, so it fires half a second
        // after data stops, before the one-second stall limit, and abort yields kAborted.
        QObject::connect(&f.client, &FtpClient::progress, [&] { watchdog.start(500); });
        QObject::connect(&watchdog, &QTimer::timeout, [&] { f.client.abort(); });
    }
    QElapsedTimer clock;
    clock.start();
    // run waits up to 20 seconds so a slow failure still yields a completion, but the check below
    // wants it within 10.
    const Done put = f.run(&FtpClient::putAsync, FtpRequest::Put, 20s);
    EXPECT_EQ(put.error, c.expected) << put;
    // The message must carry "#" followed by the same code as error.
    EXPECT_TRUE(put.message.contains(QString("#%1").arg(c.expected))) << put;
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(f.client.isConnected());
}

// Each case names the server fault and the error it must produce.
INSTANTIATE_TEST_SUITE_P(
    Faults, FtpBreaks,
    testing::Values(BreakCase{"StallAbortedByWatchdog", "stall-stor", true, errors::kAborted},
                    BreakCase{"StallTimesOut", "stall-stor", false, errors::kTimedOut},
                    BreakCase{"DropMidUpload", "drop-stor", false, errors::kConnectionReset}),
    [](const testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

TEST(FtpClient, ServerClosingOnQuitReports10053) {
    // The drop-quit fault makes the server close the connection on QUIT.
    FtpFixture f("none", {"--fault", "drop-quit"});
    f.login();
    const Done quit = f.run(&FtpClient::quitAsync, FtpRequest::Quit);
    EXPECT_EQ(quit.error, errors::kConnectionAborted) << quit;
    // The five characters after '#' in the message must read 10053.
    EXPECT_EQ(quit.message.mid(quit.message.indexOf('#') + 1, 5), "10053") << quit;
    EXPECT_FALSE(f.client.isConnected());
}

TEST(FtpClient, SilentServerTimesOut) {
    FtpFixture f("none", {"--fault", "silent"});
    // The silent fault never answers; with a one-second time-out Open must fail with kTimedOut
    // well within five seconds.
    f.client.setTimeoutSeconds(1);
    QElapsedTimer clock;
    clock.start();
    const Done open = f.run(&FtpClient::openAsync, FtpRequest::Open);
    EXPECT_EQ(open.error, errors::kTimedOut) << open;
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(FtpClient, RefusedConnectionReportsSocketError) {
    CurlDriver driver;
    FtpClient client(driver);
    client.setHost("127.0.0.1");
    // closedPort gives a port with no listener, so the connect is refused; no fixture is needed
    // since no server runs.
    client.setPort(QString::number(closedPort()));
    std::optional<int> error;
    QObject::connect(&client, &FtpClient::requestDone, [&](FtpRequest, int code) { error = code; });
    client.openAsync();
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, errors::kConnectionRefused);
    EXPECT_TRUE(client.errorMessage().contains("#10061")) << client.errorMessage().toStdString();
}

TEST(FtpClient, UntrustedCertificateIsRefused) {
    FtpFixture f("explicit");
    f.client.setTlsMode(FtpTlsMode::AuthTls);
    f.client.setTrustedCertificate({}); // the system store does not know the test server
    const Done open = f.run(&FtpClient::connectAsync, FtpRequest::Connect);
    EXPECT_EQ(open.error, errors::kTls) << open;
    // The server's command log holds no PASS entry, so the password was not sent after the failed
    // verification.
    EXPECT_FALSE(f.commands().contains("PASS ***"));
}

TEST(FtpClient, SecureModeAgainstPlainServerNeverSendsPassword) {
    FtpFixture f("none");
    f.client.setTlsMode(FtpTlsMode::AuthTls);
    // AUTH TLS to a plain server fails Open, and the following USER and PASS also fail without
    // either command reaching the server in clear.
    const Done open = f.run(&FtpClient::openAsync, FtpRequest::Open);
    EXPECT_NE(open.error, 0) << open;
    EXPECT_NE(f.run(&FtpClient::userAsync, FtpRequest::User).error, 0);
    EXPECT_NE(f.run(&FtpClient::passAsync, FtpRequest::Pass).error, 0);
    EXPECT_FALSE(f.commands().contains("USER user"));
    EXPECT_FALSE(f.commands().contains("PASS ***"));
}

// A reconnection after a failure (Open, User, Pass) negotiates TLS again before the
// password goes out.
TEST(FtpClient, ReconnectionNegotiatesTlsAgain) {
    FtpFixture f("explicit");
    f.client.setTlsMode(FtpTlsMode::AuthTls);
    f.login();
    // abort drops the connection so the next Open starts from scratch.
    f.client.abort();
    EXPECT_EQ(f.run(&FtpClient::openAsync, FtpRequest::Open).error, 0);
    EXPECT_EQ(f.run(&FtpClient::userAsync, FtpRequest::User).error, 0);
    EXPECT_EQ(f.run(&FtpClient::passAsync, FtpRequest::Pass).error, 0);
    // seen keeps only the first word of each AUTH and PASS command in arrival order, so the
    // expectation shows an AUTH before each PASS.
    QStringList seen;
    for (const QString& command : f.commands())
        if (command.startsWith("AUTH") || command.startsWith("PASS"))
            seen << command.section(' ', 0, 0);
    EXPECT_EQ(seen, QStringList({"AUTH", "PASS", "AUTH", "PASS"}));
}

TEST(FtpClient, ActiveModeWithTlsOnOldLibcurlIsRefused) {
    if (curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000)
        GTEST_SKIP() << "this libcurl secures active data connections";
    FtpFixture f("explicit");
    f.client.setTlsMode(FtpTlsMode::AuthTls);
    f.client.setPassive(false);
    writeFile(f.local("a.rar"), "secret archive");
    f.client.setLocalFileName(f.local("a.rar"));
    f.client.setRemoteFileName("a.rar");
    f.login();
    // The refusal comes before STOR is sent, so the archive never travels over an unprotected data
    // connection.
    const Done put = f.run(&FtpClient::putAsync, FtpRequest::Put);
    EXPECT_EQ(put.error, errors::kTls) << put;
    EXPECT_FALSE(f.commands().contains("STOR a.rar"));
}

TEST(FtpClient, RequestWhileTransferRunsIsRefusedAndFirstStillCompletes) {
    FtpFixture f;
    writeFile(f.local("a.rar"), randomBytes(1024 * 1024));
    f.client.setLocalFileName(f.local("a.rar"));
    f.client.setRemoteFileName("a.rar");
    f.login();
    // The DELE is made while the 1 MiB upload runs; done[0] is the log-in, and the expected order
    // puts the Put completion before the refused Dele.
    f.client.putAsync();
    f.client.deleAsync();
    ASSERT_TRUE(waitUntil([&] { return f.done.size() == 3; }));
    EXPECT_EQ(f.done[1].request, FtpRequest::Put);
    EXPECT_EQ(f.done[1].error, 0) << f.done[1];
    EXPECT_EQ(f.done[2].request, FtpRequest::Dele);
    EXPECT_EQ(f.done[2].error, errors::kRefused);
}

TEST(FtpClient, AbortWhileIdleDropsConnectionAndQuitNeedsNoServer) {
    FtpFixture f;
    f.login();
    ASSERT_TRUE(f.client.isConnected());
    // abort with no transfer running closes the connection at once.
    f.client.abort();
    EXPECT_FALSE(f.client.isConnected());
    // QUIT with no connection completes with 0 without a server, and a new log-in works
    // afterwards.
    EXPECT_EQ(f.run(&FtpClient::quitAsync, FtpRequest::Quit).error, 0);
    f.login();
    EXPECT_TRUE(f.client.isConnected());
}

TEST(FtpClient, FailedDownloadLeavesNoLocalFile) {
    FtpFixture f;
    f.login();
    f.client.setRemoteFileName("missing.rar");
    f.client.setLocalFileName(f.local("missing.rar"));
    // querySize fails and records 550 as its completion; the download then fails with 550 too and
    // must leave no local file.
    EXPECT_FALSE(f.client.querySize());
    EXPECT_EQ(f.done.back().error, 550);
    EXPECT_EQ(f.run(&FtpClient::getAsync, FtpRequest::Get).error, 550);
    EXPECT_FALSE(QFile::exists(f.local("missing.rar")));
}

// A hostile server sends names without end: the listing stops at its bound with an error,
// long before the time-out, and leaves no file behind.
TEST(FtpClient, EndlessListingStopsAtItsBound) {
    FtpFixture f("none", {"--fault", "endless-list"});
    // The 30-second time-out is far above the 10 seconds checked below, so only the 1 MiB bound
    // can stop the listing in time.
    f.client.setTimeoutSeconds(30);
    f.client.setMaxListingBytes(1024 * 1024);
    f.client.setLocalFileName(f.local("listing.txt"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(f.client.listNames());
    EXPECT_LT(clock.elapsed(), 10000);
    // 1048576 is the bound set above, 1024 * 1024 bytes.
    EXPECT_EQ(f.client.errorMessage(), "The listing is longer than 1048576 bytes");
    EXPECT_FALSE(QFile::exists(f.local("listing.txt")));
    // The local folder stays empty, so no partial or temporary listing file is kept.
    EXPECT_TRUE(QDir(f.local({})).isEmpty());
}

// vsftpd as a second, independent server: the plain session of a delivery and, over
// explicit TLS, the restore side (listing, size, download).
TEST(FtpClientVsftpd, DeliveryAndRestoreAgainstSecondServer) {
    // The test is skipped where vsftpd is absent.
    if (!VsftpdServer::available())
        GTEST_SKIP() << "vsftpd is not installed";
    QTemporaryDir folder;
    const QString root = folder.filePath("root");
    QDir().mkpath(root + "/pub");
    // The root gets read and search permission only, so nothing is written there and files go into
    // pub.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    writeFile(root + "/pub/old.rar", "old");
    const QByteArray archive = randomBytes(2 * 1024 * 1024 + 3);
    writeFile(folder.filePath("Docs.rar"), archive);
    VsftpdServer server(root, folder.filePath("vsftpd"));

    CurlDriver driver;
    FtpClient client(driver);
    client.setHost("127.0.0.1");
    client.setPort(QString::number(server.port()));
    client.setUserName("anonymous");
    client.setPassword("stowline@");
    client.setTrustedCertificate(testCertificate().certificate);
    client.setTimeoutSeconds(5);
    // Without a fixture this test keeps its own request and error pairs; run returns the error of
    // the next completion, or -1 if none arrives.
    std::vector<std::pair<FtpRequest, int>> done;
    QObject::connect(&client, &FtpClient::requestDone,
                     [&](FtpRequest request, int error) { done.emplace_back(request, error); });
    const auto run = [&](void (FtpClient::*request)()) {
        const size_t before = done.size();
        (client.*request)();
        EXPECT_TRUE(waitUntil([&] { return done.size() > before; }));
        return done.size() > before ? done[before].second : -1;
    };

    client.setRemoteFolder("pub");
    client.setRemoteFileName("Docs.rar");
    client.setLocalFileName(folder.filePath("Docs.rar"));
    EXPECT_EQ(run(&FtpClient::connectAsync), 0) << client.errorMessage().toStdString();
    EXPECT_EQ(run(&FtpClient::cwdAsync), 0);
    EXPECT_EQ(run(&FtpClient::typeSetAsync), 0);
    EXPECT_EQ(run(&FtpClient::putAsync), 0) << client.errorMessage().toStdString();
    EXPECT_EQ(client.lastReplyCode(), 226);
    client.setRemoteFileName("old.rar");
    EXPECT_EQ(run(&FtpClient::deleAsync), 0) << client.errorMessage().toStdString();
    client.setRemoteFileName("never.rar");
    // Deleting a file that was never there gives 550.
    EXPECT_EQ(run(&FtpClient::deleAsync), 550);
    EXPECT_EQ(run(&FtpClient::quitAsync), 0);
    EXPECT_EQ(readFile(root + "/pub/Docs.rar"), archive);
    EXPECT_FALSE(QFile::exists(root + "/pub/old.rar"));

    // The restore side runs over explicit TLS against the same server.
    client.setTlsMode(FtpTlsMode::AuthTls);
    client.setLocalFileName(folder.filePath("listing.txt"));
    ASSERT_TRUE(client.listNames()) << client.errorMessage().toStdString();
    // Only Docs.rar is left after the upload and the deletion of old.rar.
    EXPECT_EQ(readFile(folder.filePath("listing.txt")).trimmed(), "Docs.rar");
    // listNames used its own connection, so the client connects again before CWD and SIZE.
    EXPECT_EQ(run(&FtpClient::connectAsync), 0) << client.errorMessage().toStdString();
    EXPECT_EQ(run(&FtpClient::cwdAsync), 0);
    client.setRemoteFileName("Docs.rar");
    ASSERT_TRUE(client.querySize());
    EXPECT_EQ(client.sizeResult(), archive.size());
    client.setLocalFileName(folder.filePath("restored.rar"));
    EXPECT_EQ(run(&FtpClient::getAsync), 0) << client.errorMessage().toStdString();
    EXPECT_EQ(readFile(folder.filePath("restored.rar")), archive);
    EXPECT_EQ(run(&FtpClient::quitAsync), 0);
}

} // namespace
} // namespace stowline::protocols::test
