/*
 * Tests the program's e-mail reporting against a local test SMTP server, or against a closed port
 * where every send fails. Four things are covered: the per-line error reports sent as the log gets
 * a "[!]" line, the log mailed for a period of hours, the builder of that log text, and the queue
 * of one-mail-per-run reports. Reporting routes the log's error-report sender into a ReportMailer,
 * and RunReporting adds RunReports on the same options, messages, log and driver. Each test checks
 * both the lines the mailer writes to the log and the messages the server records, numbered from
 * 1.
 */
#include "NetFixture.h"

#include "QtPrinters.h"

#include "net/ReportMailer.h"
#include "net/RunReports.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace stowline::net::testing {
namespace {

// The signature line every log report ends with, after the "--" line.
const QString kProductLine = "Stowline for WinRAR, v.3.01 (2016.03.15).";

// The program's log with error reports on, mailing to `server` (or to a closed port).
struct Reporting : backup::testing::RunEnvironment {
    // A null server sends to a closed port, so each report fails quickly; the 3-second timeout
    // keeps a hanging send short.
    explicit Reporting(const SmtpServer* server) {
        options.ser = true;
        options.ssr = server ? server->address()
                             : "127.0.0.1:" + QString::number(protocols::test::closedPort());
        options.sfm = QStringLiteral("swl@example.org");
        options.sto = QStringLiteral("admin@example.org");
        mailer.setTimeoutSeconds(3);
        // The lambda captures this, so only error lines written while the fixture lives reach the
        // mailer.
        log.setErrorReportSender(
            [this](const QString& line) { return mailer.SendErrorReport(line); });
    }

    // Declared before mailer so it is constructed before the mailer takes it by reference.
    protocols::CurlDriver driver;
    ReportMailer mailer{flags, options, messages, log, clock, driver};
};

// The text of a received message, line by line.
QStringList textOf(const QJsonObject& message) {
    // Drops the CR of CRLF line ends, then the empty piece a final line break leaves, so "a\r\n"
    // gives {"a"}.
    QStringList lines = message["text"].toString().remove('\r').split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The report goes out inside WriteLog: its log lines come before the next line written, and only
// the "[!]" line is mailed.
TEST(ErrorReport, EachErrorLineIsMailedAtOnce) {
    SmtpServer server;
    Reporting r(&server);

    r.log.WriteLog("Something failed. [!]");
    r.log.WriteLog("All is well again.");

    EXPECT_EQ(r.logMessages(), QStringList({"Something failed. [!]", "Sending e-mail report...",
                                            "Error report has been sent to admin@example.org",
                                            "All is well again."}));
    ASSERT_EQ(server.messageCount(), 1);
    const QJsonObject message = server.message(1);
    EXPECT_EQ(message["subject"].toString(), "SWL error report.");
    EXPECT_EQ(message["mail_from"].toString(), "swl@example.org");
    EXPECT_EQ(jsonStrings(message["rcpt_tos"]), QStringList{"admin@example.org"});
    EXPECT_EQ(textOf(message), QStringList{"[2016.03.03 09:05:07] Something failed. [!]"});
    EXPECT_FALSE(r.flags.OperationInProgress);
}

// The failed report is logged, the next line still follows, and the flag set before the attempt is
// left as it was.
TEST(ErrorReport, UnreachableServerIsLoggedAndTheProgramGoesOn) {
    Reporting r(nullptr);
    r.flags.OperationInProgress = true;

    QElapsedTimer elapsed;
    elapsed.start();
    r.log.WriteLog("Something failed. [!]");
    r.log.WriteLog("Next line.");

    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(r.logMessages(),
              QStringList({"Something failed. [!]", "Sending e-mail report...",
                           "FAILED TO SEND ERROR REPORT TO admin@example.org", "Next line."}));
    EXPECT_TRUE(r.flags.OperationInProgress) << "the flag of the operation under way was lost";
}

// An error line written while a report is being sent (events go on during the wait)
// is reported after it, never from inside it.
TEST(ErrorReport, ErrorDuringAReportIsReportedAfterIt) {
    SmtpServer server;
    Reporting r(&server);
    // A zero-time single shot runs only when events are processed, which happens during the send's
    // wait. So the second error line lands between "Sending" and the confirmation, and its own
    // report follows the first.
    QTimer::singleShot(0, [&] { r.log.WriteLog("Second failure. [!]"); });

    r.log.WriteLog("First failure. [!]");

    EXPECT_EQ(
        r.logMessages(),
        QStringList({"First failure. [!]", "Sending e-mail report...", "Second failure. [!]",
                     "Error report has been sent to admin@example.org", "Sending e-mail report...",
                     "Error report has been sent to admin@example.org"}));
    ASSERT_EQ(server.messageCount(), 2);
    EXPECT_EQ(textOf(server.message(1)), QStringList{"[2016.03.03 09:05:07] First failure. [!]"});
    EXPECT_EQ(textOf(server.message(2)), QStringList{"[2016.03.03 09:05:07] Second failure. [!]"});
}

TEST(LogByEmail, MailsTheLinesOfTheLastHoursWithASummary) {
    SmtpServer server;
    Reporting r(&server);
    r.options.ser = false;
    const QDateTime now = r.clock.now();
    // With the clock moved back, 49 hours ago falls outside the 48-hour period and 47 hours ago
    // inside it.
    r.clock.set(now.addSecs(-49 * 3600));
    r.log.WriteLog("Too old.");
    r.clock.set(now.addSecs(-47 * 3600));
    r.log.WriteLog("Old failure. [!]");
    // Appended straight to the model, the line has no stamp yet is still mailed.
    r.log.model().append("[no time stamp] Odd line.");
    r.clock.set(now.addSecs(-300));
    r.log.WriteLog("Recent line.");
    r.clock.set(now);

    EXPECT_TRUE(r.mailer.SendLogByEmail(48));

    ASSERT_EQ(server.messageCount(), 1);
    const QJsonObject message = server.message(1);
    EXPECT_EQ(message["subject"].toString(), "SWL log file for 48 hours.");
    // The mailer's own "Sending log" line, stamped at now, is part of the text, and only the one
    // "[!]" line is counted.
    EXPECT_EQ(textOf(message),
              QStringList({"SWL log file for 48 hours.",
                           "The period of 2016.03.01 09:05:07 - 2016.03.03 09:05:07 .",
                           "1 error(s) occured during this period.", "",
                           "[2016.03.01 10:05:07] Old failure. [!]", "[no time stamp] Odd line.",
                           "[2016.03.03 09:00:07] Recent line.",
                           "[2016.03.03 09:05:07] Sending log to admin@example.org", "", "--",
                           kProductLine}));
    EXPECT_FALSE(r.flags.OperationInProgress);
}

TEST(LogByEmail, UnreachableServerReturnsFailure) {
    Reporting r(nullptr);
    // The failure shows only in the return value; the log has no failure line.
    EXPECT_FALSE(r.mailer.SendLogByEmail(24));
    EXPECT_EQ(r.logMessages(), QStringList{"Sending log to admin@example.org"});
    EXPECT_FALSE(r.flags.OperationInProgress);
}

// One case of the text builder: the log lines, the period in hours, the time taken as now and the
// expected text.
struct ReportTextCase {
    const char* name;
    QStringList log;
    int hours;
    QDateTime now;
    QStringList text;
};

// Makes gtest print a case by its name.
void PrintTo(const ReportTextCase& c, std::ostream* out) {
    *out << c.name;
}

class LogReportText : public ::testing::TestWithParam<ReportTextCase> {};

TEST_P(LogReportText, IsBuiltFromTheLinesOfThePeriod) {
    const ReportTextCase& c = GetParam();
    const core::MessageTable messages;
    // The builder uses only its arguments, so no clock or server is involved.
    EXPECT_EQ(BuildLogReportText(c.log, c.hours, c.now, messages), c.text);
}

const QDateTime kNoon(QDate(2016, 3, 3), QTime(12, 0));

// An empty log gives only the signature block followed by "Log is empty now.". A line from before
// the period's start (10:00 for 2 hours before noon) is left out, which leaves two blank lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogReportText,
    ::testing::Values(
        ReportTextCase{"empty_log", {}, 24, kNoon, {"", "--", kProductLine, "Log is empty now."}},
        ReportTextCase{"nothing_in_the_period",
                       {"[2016.03.03 08:00:00] Error three hours ago. [!]"},
                       2,
                       kNoon,
                       {"SWL log file for 2 hours.",
                        "The period of 2016.03.03 10:00:00 - 2016.03.03 12:00:00 .",
                        "There were no error messages during this period.", "", "", "--",
                        kProductLine}},
        // A stamp that cannot be read counts as now and does not end the walk; a period
        // starting at midnight is written without the blank.
        ReportTextCase{"unreadable_stamp_and_midnight",
                       {"[2016.03.02 23:59:59] Before.", "[2016.03.03 01:00:00] A. [!]",
                        "garbage [!]", "[2016.03.03 11:00:00] B. [!]"},
                       12,
                       kNoon,
                       {"SWL log file for 12 hours.",
                        "The period of 2016.03.03 00:00:00- 2016.03.03 12:00:00 .",
                        "3 error(s) occured during this period.", "",
                        "[2016.03.03 01:00:00] A. [!]", "garbage [!]",
                        "[2016.03.03 11:00:00] B. [!]", "", "--", kProductLine}}),
    [](const auto& info) { return std::string(info.param.name); });

// Error reports with one report per run chosen, sent by the queue of run reports.
struct RunReporting : Reporting {
    explicit RunReporting(const SmtpServer* server) : Reporting(server) {
        // Chooses one report per run instead of one per error line.
        options.erp = true;
        reports.setTimeoutSeconds(3);
    }
    // One run of "Docs" that writes `lines` and ends with `result`.
    void run(const QStringList& lines, backup::RunResult result) {
        // Lines written between runStarting and runFinished belong to the run, so their error
        // lines send no report of their own.
        reports.runStarting();
        for (const QString& line : lines)
            log.WriteLog(line);
        reports.runFinished("Docs", {result, clock.now(), {}, 1, {}});
    }
    bool waitForQueue() {
        // Polls until the queue is idle; false means the wait ran out first.
        return protocols::test::waitUntil([this] { return reports.idle(); });
    }
    RunReports reports{options, messages, log, driver};
};

TEST(RunReport, OneMailPerRunNamesPresetAndResultAndHoldsTheRunsLines) {
    SmtpServer server;
    RunReporting r(&server);
    const QStringList runLines{"Docs: FTP - Cannot connect. [!]", "Docs: Aborted. [!]"};

    r.run(runLines, backup::RunResult::Aborted);
    // Right after runFinished nothing has been sent: the report is queued, and the run does not
    // wait for it.
    EXPECT_EQ(server.messageCount(), 0) << "the run waited for the report";
    // A run that succeeded sends no mail, so three runs give two messages.
    r.run({"Docs: Done."}, backup::RunResult::Succeeded);
    r.run({"Docs: WinRAR reported a warning (non-critical)."},
          backup::RunResult::SucceededWithWarnings);
    ASSERT_TRUE(r.waitForQueue());

    ASSERT_EQ(server.messageCount(), 2);
    EXPECT_EQ(server.message(1)["subject"].toString(), "Stowline: Docs aborted");
    EXPECT_EQ(textOf(server.message(1)),
              QStringList({"[2016.03.03 09:05:07] Docs: FTP - Cannot connect. [!]",
                           "[2016.03.03 09:05:07] Docs: Aborted. [!]"}));
    EXPECT_EQ(server.message(2)["subject"].toString(), "Stowline: Docs succeeded with warnings");
    // The run's error lines sent nothing of their own; an error outside a run still does.
    EXPECT_EQ(r.logMessages().count("Error report has been sent to admin@example.org"), 2);
    r.log.WriteLog("Scheduler: preset not found. [!]");
    // Outside a run, an error line is mailed at once with the per-line subject.
    EXPECT_EQ(server.messageCount(), 3);
    EXPECT_EQ(server.message(3)["subject"].toString(), "SWL error report.");

    EXPECT_EQ(runReportSubject("Docs", backup::RunResult::Failed, r.messages),
              "Stowline: Docs failed");
}

TEST(RunReport, PerLineReportsStayWhenNotChosen) {
    SmtpServer server;
    RunReporting r(&server);
    // With one report per run not chosen, the run's error line is mailed at once, and the queue
    // stays idle.
    r.options.erp = false;
    r.run({"Docs: FTP - Cannot connect. [!]"}, backup::RunResult::Failed);
    EXPECT_TRUE(r.reports.idle());
    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_EQ(server.message(1)["subject"].toString(), "SWL error report.");
}

// A server that never answers holds neither the run nor the program; the queue is bounded
// and says what it left out, and each report's failure is logged.
TEST(RunReport, ASilentServerHoldsNothingUpAndTheQueueIsBounded) {
    // The server takes the connection but never answers, so each report lasts its 1-second
    // timeout.
    SmtpServer server({"--silent"});
    RunReporting r(&server);
    r.reports.setTimeoutSeconds(1);
    QElapsedTimer elapsed;
    elapsed.start();
    // Two runs more than the queue may hold; the assertion below expects exactly one of them to be
    // turned away.
    for (int i = 0; i < RunReports::kMaxWaiting + 2; ++i)
        r.run({"Docs: FTP - Cannot connect. [!]"}, backup::RunResult::Failed);
    // All runs return in less than one report's timeout, so none waited on the server.
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(r.logMessages().count(
                  "Too many e-mail reports are waiting; this one is not sent: Stowline: Docs "
                  "failed [!]"),
              1);
    // Ends the previous run's hold on the lines, so later lines are the next run's own.
    r.reports.runStarting(); // the next run's lines are its own again
    r.reports.runFinished("Docs", {backup::RunResult::Succeeded, r.clock.now(), {}, 0, {}});
    int done = 0;
    // Connected after the runs; every report that finishes against this server reports false.
    QObject::connect(&r.reports, &RunReports::reportDone, [&](bool sent) {
        EXPECT_FALSE(sent);
        ++done;
    });
    ASSERT_TRUE(protocols::test::waitUntil([&] { return done >= 1; }, std::chrono::seconds(10)));
    // At least one, since more queued reports may have failed by then.
    EXPECT_GE(r.logMessages().count("FAILED TO SEND ERROR REPORT TO admin@example.org"), 1);
}

} // namespace
} // namespace stowline::net::testing
