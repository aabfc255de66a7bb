/*
 * Drives RemoteSite directly with hand-built HttpRequest values instead of a socket. The tests
 * check exact page bytes, Basic credential checks, the form-token and Origin/Referer rules for
 * posts, rate-limited refusal logging, log setup, command handling and the metrics text file;
 * RemoteAccessTest adds the listener's start and stop messages. The fixture builds an
 * InstanceState in a temporary folder with a fixed clock, two presets and one login, and wires the
 * same services into the site. A reply may carry an afterSent callback that the tests call
 * themselves, standing for the moment the answer has gone out. post() first takes a fresh token
 * from the command page.
 */
#include "net/remote/RemoteSite.h"
#include "QtPrinters.h"
#include "SchedulerTestSupport.h"
#include "backup/PresetFiles.h"
#include "backup/PresetListModel.h"
#include "net/remote/MetricsFile.h"
#include "net/remote/RemoteAccess.h"
#include "platform/HeadlessPrompts.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace stowline::remote {
namespace {

using protocols::HttpReply;
using protocols::HttpRequest;
using scheduler::testing::at;
using scheduler::testing::InstanceState;

// Builds the Authorization value. The credential is login:password before encoding, as Basic
// authentication defines.
QByteArray basic(const QByteArray& credential) {
    return "Basic " + credential.toBase64();
}

class RemoteSiteTest : public ::testing::Test {
protected:
    // admin and s3cret are what every default request sends. The two presets are Docs, which has a
    // previous-run stamp, and a name that needs HTML escaping.
    RemoteSiteTest() {
        state.options.rlo = QStringLiteral("admin");
        state.options.rpa = QStringLiteral("s3cret");
        presets.replaceEntries(
            {{QStringLiteral("Docs"), {}, QStringLiteral("2016.03.17 22:00:00 "), {}, {}},
             {QStringLiteral("Mail & <Co>"), {}, {}, {}, {}}});
    }

    // Sends the right credential by default. Passing a null QByteArray leaves the Authorization
    // header out.
    HttpReply get(const QByteArray& path, const QByteArray& authorization = "admin:s3cret") {
        return send("GET", path, {}, authorization);
    }
    // The token the forms of the command page carry.
    QByteArray formToken() {
        // Each call fetches the command page again, so a post carries the token the site is
        // serving at that moment.
        const QByteArray page = get("/command.htm").body;
        const QByteArray field = "name=\"Token\" value=\"";
        const qsizetype start = page.indexOf(field) + field.size();
        return page.mid(start, page.indexOf('"', start) - start);
    }
    // A post as the command page makes it: with the form token.
    HttpReply post(const QByteArray& path, const QByteArray& body,
                   const QByteArray& authorization = "admin:s3cret") {
        // The token goes after the given fields. afterSent runs at once so any deferred action has
        // happened before the test checks.
        HttpReply reply = send("POST", path, body + "&Token=" + formToken(), authorization);
        if (reply.afterSent)
            reply.afterSent();
        return reply;
    }
    HttpReply send(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                   const QByteArray& authorization,
                   const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        HttpRequest request;
        request.method = method;
        request.target = path;
        request.version = "HTTP/1.1";
        request.clientAddress = clientAddress;
        // Only a null authorization drops the header. An empty but non-null one still sends Basic
        // with an empty credential.
        if (!authorization.isNull())
            request.headers.append({"Authorization", basic(authorization)});
        request.headers.append({QByteArray("Host"), QByteArray("127.0.0.1:8080")});
        // Extra headers come last, after Authorization and Host.
        request.headers += headers;
        request.body = body;
        return site.handle(request);
    }
    QString page(const QByteArray& path) { return QString::fromUtf8(get(path).body); }

    // The address the site sees on each request; the flood test changes it before every request.
    QString clientAddress = QStringLiteral("127.0.0.1");

    QTemporaryDir dir;
    // Members are built in declaration order, so dir exists before state uses its path, and state,
    // presets, store and power exist before site takes them. The clock at(3, 9, 5, 7) appears on
    // pages as 2016.03.03 09:05:07.
    InstanceState state{
        dir.path(), {QStringLiteral("Docs"), QStringLiteral("Mail & <Co>")}, at(3, 9, 5, 7)};
    backup::PresetListModel presets;
    platform::HeadlessPrompts prompts;
    backup::PresetStore store{state.folders, state.messages, state.clock, prompts};
    platform::RecordingPowerActions power;
    RemoteSite site{RemoteServices{state.flags, state.folders, state.options, state.messages,
                                   state.log, state.clock, state.schedule, presets, store, power}};
};

// The shared ending of the head on the log-style pages.
const QString kHeadTail = QStringLiteral("</HEAD><body bgcolor=\"#FFFFFF\" text=\"#000000\">");
// The time line every page prints, from the fixture clock with the default refresh of 0.
const QString kTimeLine =
    QStringLiteral("Local server time: 2016.03.03 09:05:07 . Refresh interval: 0 seconds.");

TEST_F(RemoteSiteTest, PagesHaveTheirExactBytes) {
    state.log.WriteLog(QStringLiteral("First."));
    state.log.WriteError(QStringLiteral("Broken"));
    // The file is created only by the case that needs it, so the earlier rarlog case finds it
    // missing.
    QFile winrarLog(state.folders.inData(QStringLiteral("winrar.log")));
    struct Case {
        const char* path;
        std::function<void()> arrange;
        QString expected;
    };
    // The cases run in order and share state. The first rarlog case must come before the one that
    // writes the file, and the last schedule case adds an entry and empties the preset list after
    // the earlier schedule case has run.
    const Case cases[] = {
        {"/",
         {},
         QStringLiteral("<HTML><HEAD><TITLE>SWL remote control</TITLE></HEAD><BODY><H2>SWL "
                        "remote control</H2>") +
             kTimeLine +
             QStringLiteral(
                 "<BR><BR><b><A HREF=\"/cp.htm\" target=\"_blank\">Control panel</A><BR><A "
                 "HREF=\"/schedule.htm\" target=\"_blank\">View the preset list and the "
                 "schedule</A><BR><A HREF=\"/rarlog.htm\" target=\"_blank\">View WinRAR error "
                 "log</A></b><BR><BR><A HREF=\"/command.htm\" "
                 "target=\"_blank\">Command/options only</A><BR><A HREF=\"/log.htm\" "
                 "target=\"_blank\">View SWL log only</A><BR></BODY></HTML>")},
        {"/cp.htm",
         {},
         QStringLiteral(
             "<html><head><title>SWL Remote Access</title><meta http-equiv=\"Content-Type\" "
             "content=\"text/html; charset=windows-1251\"></head><frameset rows=\"60,*\" "
             "frameborder=\"YES\" border=\"0\" framespacing=\"0\"><frame name=\"mainFrame\" "
             "src=\"command.htm\"><frame name=\"bottomFrame\" scrolling=\"YES\" "
             "src=\"log.htm\"></frameset><noframes><body bgcolor=\"#FFFFFF\" "
             "text=\"#000000\"></body></noframes></html>")},
        {"/command.htm",
         {},
         QStringLiteral(
             "<html><head><title>SWL Control Panel</title><meta http-equiv=\"Content-Type\" "
             "content=\"text/html; charset=windows-1251\"></head><body bgcolor=\"#FFFFFF\" "
             "text=\"#000000\"><table width=\"100%\" border=\"0\">  <tr>    <td width=\"50%\" "
             "height=\"26\"><FORM METHOD=\"POST\" ACTION=\"/cgi-bin/command\"><input "
             "type=\"hidden\" name=\"Token\" value=\"TOKEN\">        "
             "&nbsp;Command: &nbsp;        <input type=\"TEXT\" name=\"Command\" "
             "size=\"20\">&nbsp; <input type=\"SUBMIT\" name=\"Submit\" "
             "value=\"Send\"></FORM></td><td width=\"50%\" height=\"0\"><FORM METHOD=\"POST\" "
             "ACTION=\"/cgi-bin/logsetup\"><input type=\"hidden\" name=\"Token\" "
             "value=\"TOKEN\">        <div align=\"right\">Lines: &nbsp;<input "
             "type=\"TEXT\" name=\"Lines\" maxlength=\"5\" value=\"25\" size=\"5\"> "
             "&nbsp;Refresh: &nbsp;<input type=\"TEXT\" name=\"Refresh\" maxlength=\"5\" "
             "value=\"0\" size=\"5\"> &nbsp;<input type=\"SUBMIT\" name=\"Submit2\" "
             "value=\"Update\">          &nbsp; </div>      </FORM>    </td>    </tr>  "
             "</table>  </BODY></HTML>")},
        {"/LOG.HTM",
         {},
         QStringLiteral("<HTML><HEAD><TITLE>Stowline log file.</TITLE>") + kHeadTail +
             QStringLiteral("<H2>Stowline log file.</H2>") + kTimeLine +
             QStringLiteral("<BR><BR><font size=\"-1\"><FONT color=\"#000000\">[2016.03.03 "
                            "09:05:07] First.</FONT><BR><FONT color=\"#CC0000\">[2016.03.03 "
                            "09:05:07] Broken [!]</FONT><BR></BODY></HTML>")},
        {"/rarlog.htm",
         {},
         QStringLiteral("<HTML><HEAD><TITLE>SWL WinRAR error log file</TITLE>") + kHeadTail +
             QStringLiteral("<H2>SWL WinRAR error log file</H2>") + kTimeLine +
             QStringLiteral("<BR><BR><font size=\"-1\">File \"winrar.log\" doesn't exist, "
                            "possibly no WinRAR errors have occurred yet.</BODY></HTML>")},
        {"/rarlog.htm",
         [&] {
             // An ASSERT inside the lambda only returns from the lambda. A failed open is
             // reported, but the page is still fetched.
             ASSERT_TRUE(winrarLog.open(QIODevice::WriteOnly));
             // The angle brackets must come out escaped, and the CRLF must not appear in the shown
             // line.
             winrarLog.write("ERROR: <disk> full\r\n");
             winrarLog.close();
         },
         QStringLiteral("<HTML><HEAD><TITLE>SWL WinRAR error log file</TITLE>") + kHeadTail +
             QStringLiteral("<H2>SWL WinRAR error log file</H2>") + kTimeLine +
             QStringLiteral("<BR><BR><font size=\"-1\"><FONT color=\"#000000\">ERROR: "
                            "&lt;disk&gt; full</FONT><BR></BODY></HTML>")},
        {"/schedule.htm",
         {},
         QStringLiteral("<HTML><HEAD><TITLE>SWL schedule and available presets</TITLE>") +
             kHeadTail + QStringLiteral("<H2>SWL schedule and available presets</H2>") + kTimeLine +
             QStringLiteral(
                 "<BR><BR>The schedule is empty.<BR>The following presets are available for "
                 "scheduling:<BR><BR><table width=\"100%\" border=\"1\"><tr><td "
                 "width=\"60%\"><div align=\"center\"><b>Preset name</b></div></td><td "
                 "width=\"20%\"><div align=\"center\"><b>Scheduled execution</b></div></td><td "
                 "width=\"20%\"><div align=\"center\"><b>Previous "
                 "execution</b></div></td></tr><tr><td width=\"60%\">Docs</td><td "
                 "width=\"20%\"></td><td width=\"20%\">2016.03.17 22:00:00 </td></tr><tr><td "
                 "width=\"60%\">Mail &amp; &lt;Co&gt;</td><td width=\"20%\"></td><td "
                 "width=\"20%\"></td></tr></table></BODY></HTML>")},
        {"/schedule.htm",
         [&] {
             // at(4, 2) shows as 2016.03.04 02:00:00. REPEAT and INTERVAL, with PRECISE=1,
             // ONDELAY=0 and DOW=11111110, fill the Options column.
             scheduler::tschopt entry;
             entry.date = at(4, 2);
             entry.presname = QStringLiteral("Mail & <Co>");
             entry.repeat = -1;
             entry.interval = 1440;
             state.schedule.AddScheduleEntry(entry);
             // With no presets the page prints a sentence saying so instead of the preset table.
             presets.replaceEntries({});
         },
         QStringLiteral("<HTML><HEAD><TITLE>SWL schedule and available presets</TITLE>") +
             kHeadTail + QStringLiteral("<H2>SWL schedule and available presets</H2>") + kTimeLine +
             QStringLiteral(
                 "<BR><BR><BR>The following presets are currently scheduled:<BR><BR><table "
                 "width=\"100%\" border=\"1\"><tr><td width=\"5%\"><div "
                 "align=\"center\"><b>#</b></div></td><td width=\"20%\"><div "
                 "align=\"center\"><b>Date and time</b></div></td><td width=\"25%\"><div "
                 "align=\"center\"><b>Preset name</b></div></td><td width=\"50%\"><div "
                 "align=\"center\"><b>Options</b></div></td></tr><tr><td width=\"5%\">1<td "
                 "width=\"20%\">2016.03.04 02:00:00 </td><td width=\"25%\">Mail &amp; "
                 "&lt;Co&gt;</td><td width=\"50%\">REPEAT=-1 INTERVAL=1440 PRECISE=1 "
                 "ONDELAY=0 DOW=11111110</td></tr></table>There are no presets "
                 "available.</BODY></HTML>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.arrange)
            c.arrange();
        const HttpReply reply = get(c.path);
        EXPECT_EQ(reply.status, 200);
        // The token is not part of the expected bytes, so it is replaced by TOKEN. formToken
        // fetches the page anew, so this relies on the token staying the same between requests.
        EXPECT_EQ(QString::fromUtf8(reply.body)
                      .replace(QString::fromLatin1(formToken()), QStringLiteral("TOKEN")),
                  c.expected);
    }
}

// Bytes this process has read through read() and its kin so far.
qint64 bytesReadSoFar() {
    // Linux's rchar counts the bytes asked for through read-family calls, page cache included, so
    // it measures what the page code reads rather than disk traffic. It gives -1 when the file or
    // the field is missing.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // mid(7) skips the "rchar: " prefix.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

TEST_F(RemoteSiteTest, ArchiverLogPageReadsOnlyTheLinesItShows) {
    // A long log: 64 MiB of earlier text (a hole, so it costs no disk), then 30 lines.
    {
        QFile log(state.folders.inData(QStringLiteral("winrar.log")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        ASSERT_TRUE(log.resize(64 << 20));
        ASSERT_TRUE(log.seek(64 << 20));
        for (int i = 1; i <= 30; ++i)
            log.write(QStringLiteral("\r\narchiver line %1").arg(i).toUtf8());
    }
    const qint64 before = bytesReadSoFar();
    ASSERT_GE(before, 0);
    const QString shown = page("/rarlog.htm");
    // Reading the whole file would add at least 64 MiB, so a difference under 1 MiB shows the page
    // reads only the end.
    const qint64 read = bytesReadSoFar() - before;

    EXPECT_LT(read, 1 << 20);
    EXPECT_TRUE(shown.contains(QStringLiteral(">archiver line 30</FONT>")));
    EXPECT_TRUE(shown.contains(QStringLiteral(">archiver line 6</FONT>")));
    EXPECT_FALSE(shown.contains(QStringLiteral(">archiver line 5</FONT>"))) << "25 lines shown";
}

TEST_F(RemoteSiteTest, CredentialsAreCheckedOnPagesAndPosts) {
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray authorization;
        int status;
        bool logsFailure;
    };
    const Case cases[] = {
        {"right credential", "GET", "admin:s3cret", 200, false},
        {"no header", "GET", QByteArray(), 401, false},
        {"wrong password", "GET", "admin:guess", 401, true},
        {"password case counts", "GET", "admin:S3CRET", 401, true},
        {"longer guess", "GET", "admin:s3cret2", 401, true},
        {"post without header", "POST", QByteArray(), 401, false},
        {"post with wrong password", "POST", "admin:x", 401, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moving the clock on by the refusal-line interval first lets each logged refusal appear
        // as its own line instead of being folded into a count.
        state.clock.advanceSeconds(RemoteSite::kRefusalLineSeconds);
        const qsizetype linesBefore = state.log.model().lines().size();
        // A GET goes to a page and a POST to the command handler. The post carries no token; the
        // cases still get 401, not 403, so the credential is judged first.
        HttpReply reply = send(c.method, c.method == "GET" ? "/log.htm" : "/cgi-bin/command",
                               "Command=Docs", c.authorization);
        if (reply.afterSent)
            reply.afterSent();
        EXPECT_EQ(reply.status, c.status);
        const QStringList added = state.logMessages().mid(linesBefore);
        if (c.status == 401) {
            // The realm names the requested path, so the challenge differs between a page and a
            // post.
            EXPECT_EQ(reply.headers.value(0).second,
                      c.method == "GET" ? QByteArray("Basic Realm=/log.htm")
                                        : QByteArray("Basic Realm=/cgi-bin/command"));
            EXPECT_TRUE(reply.body.contains("You are not authorized to use this resource."));
            // Only a credential that was sent and was wrong is logged. A request with no header
            // gets the challenge silently, as a browser's first request does.
            EXPECT_EQ(added, c.logsFailure ? QStringList{QStringLiteral(
                                                 "HTTP - Authorization failed (127.0.0.1). [!]")}
                                           : QStringList{});
            EXPECT_TRUE(state.schedule.isEmpty()) << "a refused post changes nothing";
        }
    }
}

// Another site's page can make a logged-in browser post, credential and all, but it
// cannot read the form token, and the browser names that page in Origin or Referer.
TEST_F(RemoteSiteTest, PostsFromAnotherSiteAreRefused) {
    // Taken once from the page; the test requires at least 32 characters.
    const QByteArray token = formToken();
    ASSERT_GE(token.size(), 32);
    struct Case {
        const char* name;
        QByteArray token;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool accepted;
    };
    // A missing, altered or lengthened token is refused. A foreign Origin or Referer is refused
    // even with the right token. Origin is judged before Referer when both are sent, and a request
    // with neither is accepted on the token alone.
    const Case cases[] = {
        {"own page", token, {{"Origin", "http://127.0.0.1:8080"}}, true},
        {"own page, Referer only", token, {{"Referer", "http://127.0.0.1:8080/command.htm"}}, true},
        {"own page, default port and letter case",
         token,
         {{"Origin", "HTTP://127.0.0.1:8080"}},
         true},
        {"script without Origin and Referer", token, {}, true},
        {"no token", QByteArray(), {{"Origin", "http://127.0.0.1:8080"}}, false},
        {"wrong token", "x" + token.mid(1), {{"Origin", "http://127.0.0.1:8080"}}, false},
        {"longer token", token + "x", {}, false},
        {"other port", token, {{"Origin", "http://127.0.0.1:8081"}}, false},
        {"other host", token, {{"Origin", "http://evil.example"}}, false},
        {"null origin", token, {{"Origin", "null"}}, false},
        {"other site as Referer", token, {{"Referer", "http://127.0.0.1:9000/attack.htm"}}, false},
        {"Origin wins over Referer",
         token,
         {{"Origin", "http://127.0.0.1:9000"}, {"Referer", "http://127.0.0.1:8080/command.htm"}},
         false},
    };
    for (const Case& c : cases) {
        for (const QByteArray& path :
             {QByteArray("/cgi-bin/command"), QByteArray("/cgi-bin/logsetup")}) {
            SCOPED_TRACE(std::string(c.name) + " " + path.constData());
            // The clock moves on so each refusal is logged in full. The abort flag is reset so an
            // accepted /ABORT can be told from one left over.
            state.clock.advanceSeconds(RemoteSite::kRefusalLineSeconds);
            state.flags.AbortRequested = false;
            const PageSettings before = site.pageSettings();
            const qsizetype linesBefore = state.log.model().lines().size();
            // Both handlers get the same body. The command handler is checked on Command=/ABORT
            // and logsetup on Lines=7, each on the field it acts on.
            HttpReply reply =
                send("POST", path, "Command=%2FABORT&Lines=7&Refresh=9&Token=" + c.token,
                     "admin:s3cret", c.headers);
            if (reply.afterSent)
                reply.afterSent();
            const QStringList added = state.logMessages().mid(linesBefore);
            if (c.accepted) {
                EXPECT_EQ(reply.status, 200);
                if (path == "/cgi-bin/command")
                    EXPECT_TRUE(state.flags.AbortRequested);
                else
                    EXPECT_EQ(site.pageSettings().lines, 7);
            } else {
                EXPECT_EQ(reply.status, 403);
                // A refused post has no afterSent, so nothing is deferred either.
                EXPECT_FALSE(reply.afterSent);
                EXPECT_TRUE(reply.body.contains("did not come from the remote-control page"));
                EXPECT_FALSE(state.flags.AbortRequested);
                EXPECT_EQ(site.pageSettings().lines, before.lines);
                EXPECT_EQ(site.pageSettings().refresh, before.refresh);
                EXPECT_EQ(added, QStringList{QStringLiteral(
                                                 "HTTP - A form post that did not come from the "
                                                 "remote-control page was refused (127.0.0.1, ") +
                                             QString::fromLatin1(path) + QStringLiteral("). [!]")});
            }
            // Puts back the default 25 lines and 0 refresh using the saved token, so the next
            // case's before values start from the same point.
            send("POST", "/cgi-bin/logsetup", "Lines=25&Refresh=0&Token=" + token, "admin:s3cret");
        }
    }
}

// The server does not start without both; one cleared while it runs opens nothing.
TEST_F(RemoteSiteTest, AnEmptyLoginOrPasswordOpensNothing) {
    for (const QString& login : {QString(), QStringLiteral("admin")}) {
        state.options.rlo = login;
        state.options.rpa.clear();
        // With an empty password, both a missing and a set login are refused, even when the sent
        // credential matches the options exactly.
        EXPECT_EQ(get("/", login.toUtf8() + ":").status, 401);
    }
    state.options.rlo.clear();
    state.options.rpa = QStringLiteral("s3cret");
    // An empty login with the right password is refused too.
    EXPECT_EQ(get("/", ":s3cret").status, 401);
}

// A flood from as many addresses as IPv6 gives: the first refusal is logged at once, the
// rest as one line a minute with how many from how many addresses, and none of these
// lines waits for an error report.
TEST_F(RemoteSiteTest, RefusalFloodsAreLoggedOnceAMinuteWhateverTheAddress) {
    // Collects lines given to the error-report sender. ser is set, yet the test expects no report
    // at all.
    QStringList reports;
    state.options.ser = true;
    state.log.setErrorReportSender([&](const QString& line) {
        reports << line;
        return true;
    });
    const struct {
        const char* name;
        std::function<void()> refusedRequest;
        QString first;
        QString count;
    } cases[] = {
        {"failed logins", [&] { get("/", "admin:guess"); },
         QStringLiteral("HTTP - Authorization failed (fd00::1000). [!]"),
         QStringLiteral("HTTP - Authorization failed 300 more times from 299 addresses in the "
                        "last minute. [!]")},
        {"posts from another site",
         [&] { send("POST", "/cgi-bin/command", "Command=Docs", "admin:s3cret"); },
         QStringLiteral("HTTP - A form post that did not come from the remote-control page was "
                        "refused (fd00::1000, /cgi-bin/command). [!]"),
         QStringLiteral("HTTP - 300 more form posts that did not come from the remote-control "
                        "page were refused, from 299 addresses, in the last minute. [!]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clock.advanceSeconds(RemoteSite::kRefusalLineSeconds);
        const qsizetype before = state.log.model().lines().size();
        // 300 refusals from 300 addresses, fd00::1000 to fd00::112b. Only the first is logged at
        // once.
        for (int i = 0; i < 300; ++i) {
            clientAddress = QStringLiteral("fd00::%1").arg(0x1000 + i, 0, 16);
            c.refusedRequest();
        }
        EXPECT_EQ(state.logMessages().mid(before), QStringList{c.first});
        // 30 s later one more refusal comes from the last address, fd00::112b. That makes 300 more
        // from 299 addresses: the 299 after the first, plus this one from an address already
        // counted.
        state.clock.advanceSeconds(30);
        c.refusedRequest();
        state.clock.advanceSeconds(30);
        // Another 30 s completes the minute. The second flush must add nothing, because the count
        // has already been written out.
        site.flushRefusalCounts();
        site.flushRefusalCounts();
        EXPECT_EQ(state.logMessages().mid(before), (QStringList{c.first, c.count}));
        // The next refusal within a minute of that line is counted again.
        c.refusedRequest();
        // This refusal adds no line at once, because a count line was written less than a minute
        // ago.
        EXPECT_EQ(state.logMessages().size(), before + 2);
        // The flush writes the pending count even though the clock has not moved.
        site.flushRefusalCounts();
        EXPECT_TRUE(state.logMessages().last().contains(QStringLiteral(" 1 more ")));
        EXPECT_TRUE(state.schedule.isEmpty());
    }
    // No refusal line of either kind reached the error-report sender.
    EXPECT_EQ(reports, QStringList());
    // Cleared so the sender that captures reports does not outlive this test.
    state.log.setErrorReportSender({});
}

TEST_F(RemoteSiteTest, ControlBytesOfTheTargetNeverReachTheRealm) {
    // Each target holds bytes below 0x20 or the DEL byte. The expected realm is the target with
    // exactly those bytes dropped and every printable character kept.
    const struct {
        const char* name;
        QByteArray target;
        QByteArray realm;
    } cases[] = {
        {"NUL", QByteArray("/log") + '\0' + ".htm", "Basic Realm=/log.htm"},
        {"ESC and BEL", "/log\x1b]0;owned\x07\x1b[2J.htm", "Basic Realm=/log]0;owned[2J.htm"},
        {"CR LF", "/log.htm\r\nSet-Cookie: a=1", "Basic Realm=/log.htmSet-Cookie: a=1"},
        {"DEL and tab", "/log\x7f\t.htm", "Basic Realm=/log.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No credential is sent, so every case gets the 401 challenge, whose only header is the
        // realm.
        const HttpReply reply = get(c.target, QByteArray());
        EXPECT_EQ(reply.status, 401);
        ASSERT_EQ(reply.headers.size(), 1);
        EXPECT_EQ(reply.headers[0].second, c.realm);
        // The raw target, control bytes included, must not be echoed in the body either.
        EXPECT_FALSE(reply.body.contains(c.target));
    }
}

TEST_F(RemoteSiteTest, LogSetupChangesTheLinesAndTheRefresh) {
    // 50 lines, so the number shown is limited by Lines and not by the length of the log.
    for (int i = 1; i <= 50; ++i)
        state.log.WriteLog(QStringLiteral("Line %1.").arg(i));
    struct Case {
        QByteArray body;
        int lines;
        QString refresh;
    };
    const Case cases[] = {
        {"Lines=3&Refresh=30&Submit2=Update", 3, QStringLiteral("30")},
        {"Lines=abc&Refresh=15", 40, QStringLiteral("15")},
        {"Lines=2&Refresh=x", 2, QStringLiteral("10")},
        {"Lines=0&Refresh=0", 0, QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const HttpReply reply = post("/cgi-bin/logsetup", c.body);
        EXPECT_EQ(QString::fromUtf8(reply.body),
                  QStringLiteral("<HTML><HEAD><TITLE>SWL</TITLE><META http-equiv=\"refresh\" "
                                 "content=\"1;URL=/command.htm\"></HEAD>\r\n<BODY "
                                 "bgcolor=\"#FFFFFF\" text=\"#000000\"><P>Your params have been "
                                 "updated. Press \"Refresh\" button.<BR></P></BODY></HTML>"));
        const QString log = page("/log.htm");
        // Each shown line carries one FONT color tag, so counting the tags gives the number of
        // lines.
        EXPECT_EQ(log.count(QStringLiteral("<FONT color")), c.lines);
        if (c.lines > 0) {
            // Whatever the count, the newest line is among those shown.
            EXPECT_TRUE(log.contains(QStringLiteral("Line 50.")));
        }
        // The refresh meta tag appears exactly when Refresh is not 0.
        EXPECT_EQ(log.contains(QStringLiteral("<META http-equiv=\"refresh\" content=\"") +
                               c.refresh + QStringLiteral("\">")),
                  c.refresh != QLatin1String("0"));
    }
}

TEST_F(RemoteSiteTest, CommandsReachTheScheduleAndAreLogged) {
    const HttpReply reply = post("/cgi-bin/command", "Command=Docs&Submit=Send");
    EXPECT_TRUE(reply.body.contains("Your command has been sent."));
    EXPECT_EQ(state.presnames(), QStringList{QStringLiteral("Docs")});
    // value(0) is the first message, since the fixture's log starts empty.
    EXPECT_EQ(state.logMessages().value(0), QStringLiteral("HTTP - Received command: \"Docs\"."));

    // This decodes to [REPEAT=-1]Nobody: options in front of a preset name the list lacks.
    post("/cgi-bin/command", "Command=%5BREPEAT%3D-1%5DNobody");
    EXPECT_EQ(state.presnames(), QStringList{QStringLiteral("Docs")}) << "rejected by the check";

    // This decodes to /VERIFY(Docs), which is queued as written, after Docs.
    post("/cgi-bin/command", "Command=%2FVERIFY%28Docs%29");
    EXPECT_EQ(state.presnames(),
              (QStringList{QStringLiteral("Docs"), QStringLiteral("/VERIFY(Docs)")}));

    // Lower-case /abort still raises the abort flag.
    post("/cgi-bin/command", "Command=%2Fabort");
    EXPECT_TRUE(state.flags.AbortRequested);
    EXPECT_TRUE(state.logMessages().contains(
        QStringLiteral("HTTP - Abort request, trying to abort immediately.")));
}

TEST_F(RemoteSiteTest, ForcedRebootActsOnlyAfterTheAnswerLeft) {
    // Sent with send() rather than post(), so afterSent has not run yet and the power requests can
    // be checked before and after it.
    HttpReply reply = send("POST", "/cgi-bin/command", "Command=/FORCEREBOOT&Token=" + formToken(),
                           "admin:s3cret");
    EXPECT_TRUE(reply.body.contains("Your command has been sent."));
    EXPECT_TRUE(power.requests.isEmpty());
    ASSERT_TRUE(reply.afterSent);
    reply.afterSent();
    EXPECT_EQ(power.requests, QStringList{QStringLiteral("reboot")});
    // The reboot request is logged, followed by an empty line.
    EXPECT_EQ(state.logMessages().mid(0, 2),
              (QStringList{QStringLiteral("HTTP - Force Reboot request, trying to reboot "
                                          "immediately."),
                           QString()}));
}

TEST_F(RemoteSiteTest, AForcedRebootThatCannotStartIsAnError) {
    using Outcome = platform::PowerResult::Outcome;
    const struct {
        Outcome outcome;
        QStringList after;
    } cases[] = {
        {Outcome::Requested, {}},
        {Outcome::Refused,
         {QStringLiteral("Power action not carried out (STOWLINE_DRY_POWER is set): reboot")}},
        {Outcome::Failed, {QStringLiteral("Power action could not be started: reboot [!]")}},
    };
    // mid(before + 2) skips the request line and the empty line after it. A requested reboot adds
    // nothing more, a refused one adds one plain line, and a failed one adds an error line.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        power.outcome = c.outcome;
        const qsizetype before = state.log.model().lines().size();
        post("/cgi-bin/command", "Command=%2FFORCEREBOOT");
        EXPECT_EQ(state.logMessages().mid(before + 2), c.after);
    }
}

TEST_F(RemoteSiteTest, HostileCommandsAreEscapedOrRefused) {
    get("/log.htm"); // the page's lines are kept from now on and follow the log
    // This decodes to a script tag, which the log page must show as escaped text.
    post("/cgi-bin/command", "Command=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    const QString log = page("/log.htm");
    EXPECT_FALSE(log.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(log.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));

    // Each command holds a CR, LF or tab. It is refused with 400, nothing is deferred or
    // scheduled, and exactly one log line is added, showing the control byte as a <U+000 escape.
    for (const QByteArray& line : {QByteArray("Docs%0D%0A[2016.03.03 09:05:07] Forged"),
                                   QByteArray("Docs%0AForged"), QByteArray("Docs%09")}) {
        SCOPED_TRACE(line.constData());
        const qsizetype before = state.log.model().lines().size();
        const HttpReply reply = post("/cgi-bin/command", "Command=" + line);
        EXPECT_EQ(reply.status, 400);
        EXPECT_FALSE(reply.afterSent);
        const QStringList added = state.log.model().lines().mid(before);
        ASSERT_EQ(added.size(), 1);
        EXPECT_TRUE(added[0].contains(QStringLiteral("<U+000")));
        EXPECT_TRUE(state.schedule.isEmpty());
    }
}

TEST_F(RemoteSiteTest, UnknownPathsAndEmptyCommands) {
    // Unknown paths give 404 to a client with the right credential.
    EXPECT_EQ(get("/nothing.htm").status, 404);
    EXPECT_EQ(post("/cgi-bin/other", "x=1").status, 404);
    // With a wrong credential even an unknown path gives 401, so the status does not reveal which
    // paths exist.
    EXPECT_EQ(get("/nothing.htm", "admin:x").status, 401) << "no page is disclosed first";
    // An empty command sends the form back and queues nothing.
    const HttpReply empty = post("/cgi-bin/command", "Command=");
    EXPECT_TRUE(empty.body.contains("name=\"Command\""));
    EXPECT_TRUE(state.schedule.isEmpty());
}

} // namespace
} // namespace stowline::remote

namespace stowline::remote {
namespace {

// The text file holds what /metrics says, replaced whole; ticks write now and then, a
// folder that cannot be written is one error line until it works again.
TEST_F(RemoteSiteTest, MetricsTextFileForTheTextFileCollector) {
    QTemporaryDir folder;
    // mtf points into a folder that does not exist yet, so the first writes fail.
    state.options.mtf = folder.filePath(QStringLiteral("missing"));
    // The lambda builds the text from site.status(), and the test expects the /metrics body to
    // equal what it writes.
    MetricsFile file(state.options, state.log, state.messages,
                     [this] { return metricsText(site.status()); });
    const QString path = state.options.mtf + QStringLiteral("/stowline.prom");
    const QDateTime start = at(3, 9, 5, 7);
    const auto readFile = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto writeFile = [](const QString& name, const QByteArray& bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };

    file.write(start);
    // A second failure 20 s later adds no line; the failing folder is reported once.
    file.write(start.addSecs(20));
    EXPECT_EQ(state.logMessages().size(), 1);
    EXPECT_TRUE(state.logMessages().value(0).startsWith("Cannot save " + path))
        << state.logMessages().value(0).toStdString();

    // Creating the folder lets the next write succeed.
    ASSERT_TRUE(QDir().mkpath(state.options.mtf));
    presets.setStale(0, true, 3); // as the tick marks it
    file.write(start.addSecs(40));
    const QByteArray metrics = get("/metrics").body;
    EXPECT_TRUE(metrics.contains("stowline_preset_stale{preset=\"Docs\"} 1\n"));
    EXPECT_TRUE(metrics.contains("stowline_preset_stale{preset=\"Mail & <Co>\"} 0\n"));
    EXPECT_EQ(readFile(path), metrics);
    // Only the final file is left in the folder; no temporary file from replacing it remains.
    EXPECT_EQ(QDir(state.options.mtf).entryList(QDir::Files), QStringList{"stowline.prom"});

    writeFile(path, "old");
    // 5 s after the write at +40 a tick does not write; at +50, 10 s after it, a tick writes
    // again.
    file.tick(start.addSecs(45));
    EXPECT_EQ(readFile(path), "old") << "a tick soon after a write";
    file.tick(start.addSecs(50));
    EXPECT_EQ(readFile(path), metrics);

    state.options.mtf.clear(); // switched off: left alone
    writeFile(path, "old");
    file.write(start.addSecs(60));
    EXPECT_EQ(readFile(path), "old");
    // Still only the one error line from the start: the recovery and the later writes logged
    // nothing.
    EXPECT_EQ(state.logMessages().size(), 1);
}

class RemoteAccessTest : public RemoteSiteTest {
protected:
    // The start test expects a line naming this address after the other Available line.
    RemoteAccessTest() { qputenv("STOWLINE_REMOTE_ADDRESS", "127.0.0.1"); }

    // A second front end over the same services as the fixture's site.
    RemoteAccess access{RemoteServices{state.flags, state.folders, state.options, state.messages,
                                       state.log, state.clock, state.schedule, presets, store,
                                       power}};
};

TEST_F(RemoteAccessTest, StartAndStopSayWhatHappened) {
    QTcpServer probe;
    // Listening on port 0 gets a free port from the system. The probe then closes so RemoteAccess
    // can take that port.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    state.options.rap = port;
    access.start();
    ASSERT_TRUE(access.isRunning());
    // The second start and the second stop bring out the already-running and not-running messages;
    // the log then has seven lines in the order checked below.
    access.start();
    access.stop();
    access.stop();
    const QStringList messages = state.logMessages();
    EXPECT_EQ(messages.first(),
              QStringLiteral("HTTP - Starting remote access on port ") + port + QLatin1Char('.'));
    EXPECT_EQ(messages.value(1), QStringLiteral("HTTP - Started."));
    EXPECT_TRUE(messages.value(2).startsWith(QStringLiteral("HTTP - Available as http://")));
    EXPECT_TRUE(messages.value(2).endsWith(QLatin1Char(':') + port + QLatin1Char('/')));
    EXPECT_EQ(messages.value(3),
              QStringLiteral("HTTP - Available as http://127.0.0.1:") + port + QLatin1Char('/'));
    EXPECT_EQ(messages.mid(4), (QStringList{QStringLiteral("HTTP - Server is already running."),
                                            QStringLiteral("HTTP - Stopped."),
                                            QStringLiteral("HTTP - Server is not running now.")}));
}

TEST_F(RemoteAccessTest, RefusesToStartWithoutCredentialsOrWithABadPort) {
    struct Case {
        const char* name;
        QString login;
        QString password;
        QString port;
        QString reason;
    };
    const QString noCredentials =
        QStringLiteral("HTTP - No login name or password is set; the remote control is not "
                       "started without them. [!]");
    const QString admin = QStringLiteral("admin");
    // A missing login or password, or a port that is not a number from 1 to 65535, stops the
    // start. Every case logs the starting line, the failure line and then its reason.
    const Case cases[] = {
        {"login without password", admin, QString(), QStringLiteral("8080"), noCredentials},
        {"password without login", QString(), admin, QStringLiteral("8080"), noCredentials},
        {"no credentials", QString(), QString(), QStringLiteral("8080"),
         QStringLiteral("HTTP - No login name or password is set; the remote control is not "
                        "started without them. [!]")},
        {"port not a number", admin, admin, QStringLiteral("http"),
         QStringLiteral("HTTP - The port \"http\" is not a number from 1 to 65535. [!]")},
        {"port out of range", admin, admin, QStringLiteral("70000"),
         QStringLiteral("HTTP - The port \"70000\" is not a number from 1 to 65535. [!]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.options.rlo = c.login;
        state.options.rpa = c.password;
        state.options.rap = c.port;
        const qsizetype before = state.log.model().lines().size();
        access.start();
        EXPECT_FALSE(access.isRunning());
        EXPECT_EQ(state.logMessages().mid(before),
                  (QStringList{QStringLiteral("HTTP - Starting remote access on port ") + c.port +
                                   QLatin1Char('.'),
                               QStringLiteral("HTTP - Unable to start server. [!]"), c.reason}));
    }
}

} // namespace
} // namespace stowline::remote
