/*
 * Runs the real program with its remote control switched on, then drives the HTTP server from
 * outside with curl and Python scripts. Tests cover login, the form-token check on commands, page
 * and form behaviour, failed-login floods, connection floods, a port that is already taken, and
 * missing credentials. The RemoteControl fixture gives each test its own BackupSandbox with a Docs
 * preset, a port picked before startup, and the program process. TearDown asks that process to
 * end. Each test waits for "HTTP - Started." or a start failure in swl.log before it sends
 * anything.
 */
#include "ProgramRun.h"

#include "QtPrinters.h"
#include "core/Options.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

using namespace stowline::e2e;

namespace {

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret");

// Listening on port 0 makes the system pick a free port; the probe closes when it goes out of
// scope, and the number is handed to the program.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

// Output merges stdout and stderr so that failure messages can print all of it. A tool that
// crashes or has to be killed after `timeoutMs` reports -1 instead of an exit code.
ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAll()};
}

// The program with its remote control on a free loopback port, and a preset Docs.
class RemoteControl : public ::testing::Test {
protected:
    // Order matters: the preset is added, the program runs once so settle can store its settings,
    // and only then are the remote options written. rae is switched on, rap gets the port as text,
    // rlo gets `login` and rpa gets `password`. `more` can add further option changes before the
    // hidden start.
    void startProgram(const QString& login = kUser, const QString& password = kPassword,
                      const std::function<void(stowline::core::topt&)>& more = {}) {
        sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
        ASSERT_TRUE(sandbox.settle());
        sandbox.changeOptions([&](stowline::core::topt& options) {
            options.rae = true;
            options.rap = QString::number(port);
            options.rlo = login;
            options.rpa = password;
            if (more)
                more(options);
        });
        sandbox.start(program, {QStringLiteral("/hide")});
    }
    void TearDown() override {
        // A program that has already ended, or was never started, needs nothing.
        if (program.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        if (!program.waitForFinished(15000))
            program.kill();
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }
    // "--max-time 10" goes in front of the caller's arguments, so each request gives up well
    // before runTool's 60-second limit.
    ToolRun curl(QStringList arguments) {
        arguments.prepend(QStringLiteral("--max-time"));
        arguments.insert(1, QStringLiteral("10"));
        return runTool(QStringLiteral("curl"), arguments);
    }

    BackupSandbox sandbox;
    quint16 port = freePort();
    QProcess program;
};

TEST_F(RemoteControl, CurlLogsInAndSendsACommandThatRuns) {
    startProgram();
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Started.")));
    const QStringList messages = sandbox.logMessages();
    EXPECT_TRUE(
        messages.contains(QStringLiteral("HTTP - Starting remote access on port %1.").arg(port)));
    EXPECT_TRUE(
        messages.contains(QStringLiteral("HTTP - Available as http://127.0.0.1:%1/").arg(port)));

    // A request without credentials must be refused with 401 and a Basic challenge naming the
    // requested page as its realm.
    const ToolRun anonymous = curl({QStringLiteral("-si"), url("/log.htm")});
    EXPECT_TRUE(anonymous.output.startsWith("HTTP/1.1 401 Unauthorized\r\n"))
        << anonymous.output.constData();
    EXPECT_TRUE(anonymous.output.contains("\r\nWWW-Authenticate: Basic Realm=/log.htm\r\n"));

    // The output is ignored here; only the log line for the wrong password is checked.
    curl({QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("admin:wrong"), url("/")});
    EXPECT_TRUE(
        sandbox.waitForLogLine(QStringLiteral("HTTP - Authorization failed (127.0.0.1). [!]")));

    // "-w %{http_code}" with the body sent to /dev/null leaves just the status code as output.
    // Without credentials the command post must get 401.
    const ToolRun refused =
        curl({QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
              QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-d"),
              QStringLiteral("Command=/EXIT"), url("/cgi-bin/command")});
    EXPECT_EQ(refused.output, "401");

    // A post names the form token of the command page; without it nothing is carried out.
    const ToolRun withoutToken =
        curl({QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
              QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-u"),
              kUser + ':' + kPassword, QStringLiteral("-d"), QStringLiteral("Command=/EXIT"),
              url("/cgi-bin/command")});
    EXPECT_EQ(withoutToken.output, "403");
    const ToolRun commandPage = curl(
        {QStringLiteral("-s"), QStringLiteral("-u"), kUser + ':' + kPassword, url("/command.htm")});
    // The token is taken from the value attribute of the hidden Token input on the command page;
    // the post below sends it back unchanged.
    const QRegularExpressionMatch token =
        QRegularExpression(QStringLiteral("name=\"Token\" value=\"([^\"]+)\""))
            .match(QString::fromUtf8(commandPage.output));
    ASSERT_TRUE(token.hasMatch()) << commandPage.output.constData();
    const ToolRun sent = curl(
        {QStringLiteral("-s"), QStringLiteral("-u"), kUser + ':' + kPassword, QStringLiteral("-d"),
         QStringLiteral("Command=Docs&Submit=Send&Token=") + token.captured(1),
         url("/cgi-bin/command")});
    EXPECT_TRUE(sent.output.contains("Your command has been sent.")) << sent.output.constData();
    EXPECT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Received command: \"Docs\".")));
    EXPECT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done.")))
        << sandbox.logMessages().join('\n').toStdString();
    // If either refused /EXIT post had run, the program would have ended by now.
    EXPECT_EQ(program.state(), QProcess::Running) << "the refused /EXIT posts did nothing";

    const ToolRun metrics =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(STOWLINE_E2E_DIR "/remote_metrics.py"), QString::number(port),
                 kUser, kPassword, sandbox.dataFolder(), QStringLiteral("Docs")});
    // Exit code 77 from the script skips the test and prints the script's output.
    if (metrics.exitCode == 77)
        GTEST_SKIP() << metrics.output.constData();
    EXPECT_EQ(metrics.exitCode, 0) << metrics.output.constData();
}

TEST_F(RemoteControl, PythonClientChecksPagesFormsAndLimits) {
    startProgram();
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Started.")));
    const ToolRun client = runTool(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral(STOWLINE_E2E_DIR "/remote_client.py"),
                                    QString::number(port), kUser, kPassword});
    EXPECT_EQ(client.exitCode, 0) << client.output.constData();
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The picture is kept when STOWLINE_SCREENSHOT_DIR names a folder (scripts/screenshot-remote.sh).
TEST_F(RemoteControl, ChromiumSendsACommandThroughTheControlPanel) {
    startProgram();
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Started.")));
    const QString folder = qEnvironmentVariable("STOWLINE_SCREENSHOT_DIR");
    // Without STOWLINE_SCREENSHOT_DIR the picture goes into the sandbox root, which is removed
    // with the sandbox.
    const QString picture = (folder.isEmpty() ? sandbox.path(QString()) : folder) +
                            QStringLiteral("/remote-control.png");
    const ToolRun browser =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(STOWLINE_E2E_DIR "/remote_browser.py"), QString::number(port),
                 kUser, kPassword, sandbox.dataFolder(), QStringLiteral("Docs"), picture},
                120000);
    if (browser.exitCode == 77)
        GTEST_SKIP() << browser.output.constData();
    EXPECT_EQ(browser.exitCode, 0) << browser.output.constData();
    EXPECT_TRUE(QFileInfo(picture).size() > 0);
}

// 300 failed logins from 300 addresses, with error reports on and a mail server that
// never answers: one line at once, the count at the end, no report, and a good command
// still runs at once.
TEST_F(RemoteControl, AFailedLoginFloodIsOneLineAndHoldsNothingBack) {
    // The mail server listens but never accepts or answers, so an error report sent to it could
    // never complete.
    QTcpServer silentMailServer;
    ASSERT_TRUE(silentMailServer.listen(QHostAddress::LocalHost, 0));
    startProgram(kUser, kPassword, [&](stowline::core::topt& options) {
        options.ser = true;
        options.ssr = QStringLiteral("127.0.0.1:%1").arg(silentMailServer.serverPort());
        options.sfm = QStringLiteral("stowline@example.org");
        options.sto = QStringLiteral("admin@example.org");
    });
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Started.")));
    const ToolRun logins = runTool(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral(STOWLINE_E2E_DIR "/remote_logins.py"),
                                    QString::number(port), kUser, kPassword, QStringLiteral("300")},
                                   90000);
    EXPECT_EQ(logins.exitCode, 0) << logins.output.constData();
    EXPECT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done."), 30000))
        << sandbox.logMessages().join('\n').toStdString();
    const auto failedLoginLines = [&] {
        return sandbox.logMessages().filter(QStringLiteral("HTTP - Authorization failed"));
    };
    // While the program runs, only the first failure gets its own line; the other 299 must not add
    // lines.
    EXPECT_EQ(failedLoginLines(),
              QStringList{QStringLiteral("HTTP - Authorization failed (127.1.0.1). [!]")});

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(failedLoginLines(),
              (QStringList{QStringLiteral("HTTP - Authorization failed (127.1.0.1). [!]"),
                           QStringLiteral("HTTP - Authorization failed 299 more times from 299 "
                                          "addresses in the last minute. [!]")}));
    // No line about an e-mail report may appear, so no report was attempted for the failures.
    EXPECT_TRUE(sandbox.logMessages().filter(QStringLiteral("e-mail report")).isEmpty());
}

// About 130 refused connections a second that stay open: at least 95 % of the good
// requests among them still get their page.
TEST_F(RemoteControl, GoodRequestsGetThroughAFloodOfRefusedOnes) {
    startProgram();
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Started.")));
    const ToolRun flood = runTool(QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral(STOWLINE_E2E_DIR "/remote_flood.py"),
                                   QString::number(port), kUser, kPassword},
                                  90000);
    EXPECT_EQ(flood.exitCode, 0) << flood.output.constData();
    // The flood script's output, including its own figures, is printed even when the test passes.
    std::printf("%s", flood.output.constData());
    EXPECT_EQ(program.state(), QProcess::Running);
}

// Starting on a taken port, or without credentials, leaves the server stopped and says why.
TEST_F(RemoteControl, APortInUseIsNamed) {
    QTcpServer occupant;
    // Another listener takes the chosen port before the program starts, so the server cannot bind
    // it.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, port));
    startProgram();
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Unable to start server. [!]")));
    EXPECT_TRUE(sandbox.waitForLogLine(
        QStringLiteral("HTTP - Port %1 is already used by another application. [!]").arg(port)));
}

TEST_F(RemoteControl, NoPasswordNoServer) {
    startProgram(kUser, QString());
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Unable to start server. [!]")));
    EXPECT_TRUE(sandbox.waitForLogLine(
        QStringLiteral("HTTP - No login name or password is set; the remote control is not "
                       "started without them. [!]")));
    // curl exit code 7 means it could not connect, which shows that no server is listening on the
    // port.
    EXPECT_EQ(curl({QStringLiteral("-s"), QStringLiteral("-u"), kUser + ':', url("/")}).exitCode, 7)
        << "nothing listens";
}

TEST_F(RemoteControl, NoCredentialsNoServer) {
    // Both login and password are empty here, against only the password in NoPasswordNoServer; the
    // same message is expected.
    startProgram(QString(), QString());
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Unable to start server. [!]")));
    EXPECT_TRUE(sandbox.waitForLogLine(
        QStringLiteral("HTTP - No login name or password is set; the remote control is not "
                       "started without them. [!]")));
    EXPECT_EQ(curl({QStringLiteral("-s"), url("/")}).exitCode, 7) << "nothing listens";
}

} // namespace
