/*
 * Runs the whole program with its HTTP metrics enabled, then checks the shipped alerting rules
 * against what it serves. Run results and a schedule entry for four presets are written straight
 * into the data folder before the program starts. The program is started hidden on a free port,
 * and the test waits until its log shows the HTTP start and the stale warning. A Python script
 * then scrapes and evaluates the rules. Its exit code decides the result: 0 passes, 77 skips.
 */
#include "ProgramRun.h"

#include "QtPrinters.h"
#include "backup/RunResults.h"
#include "core/Options.h"
#include "core/TextFiles.h"
#include "scheduler/ScheduleEntry.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

using namespace stowline;
using namespace stowline::e2e;

namespace {

// Port 0 lets the system pick a free port. The probe closes when it goes out of scope, so the port
// is only known to be free at that moment.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The shipped alerting rules against the running program's own /metrics: Healthy ran
// well an hour ago, Never has failed and never succeeded, Stale is past its limit of 3
// days, Missed was due two hours ago while the scheduler is off. promtool checks the
// rules on the scrape; a real Prometheus scrapes the program and fires the failed alert.
TEST(Alerting, RulesFireOnTheProgramsOwnMetrics) {
    BackupSandbox sandbox;
    for (const char* name : {"Healthy", "Never", "Missed"})
        sandbox.addPreset(QString::fromLatin1(name), sandbox.source());
    sandbox.addPreset(QStringLiteral("Stale"), sandbox.source(), {QStringLiteral("nsd=3")});
    ASSERT_TRUE(sandbox.settle());

    const QDateTime now = QDateTime::currentDateTime();
    const backup::RunResultsFile results(sandbox.dataFolder() + QStringLiteral("/swl.res"));
    const QStringList names{"Healthy", "Never", "Stale", "Missed"};
    using backup::RunResult;
    // A successful outcome that started and ended at the same moment, with no error lines.
    const auto good = [](const QDateTime& at) {
        return backup::RunOutcome{RunResult::Succeeded, at, at, 0, {}};
    };
    results.record("Healthy", good(now.addSecs(-3600)), names);
    results.record("Never",
                   {RunResult::Failed, now.addSecs(-3600), {}, 1, "Never: FTP - no server [!]"},
                   names);
    results.record("Stale", good(now.addDays(-5)), names);
    results.record("Missed", good(now.addDays(-1)), names);
    scheduler::tschopt entry;
    entry.date = now.addSecs(-2 * 3600);
    entry.presname = QStringLiteral("Missed");
    entry.repeat = -1;
    entry.interval = 1440;
    ASSERT_TRUE(core::writeTextLinesAtomically(
        sandbox.dataFolder() + QStringLiteral("/swl.sch"),
        {scheduler::FormatScheduleLine(scheduler::FormatScheduleEntry(entry))}));

    const quint16 port = freePort();
    sandbox.changeOptions([&](core::topt& options) {
        options.son = false;
        options.rae = true;
        options.rap = QString::number(port);
        options.rlo = QStringLiteral("admin");
        options.rpa = QStringLiteral("s3cret");
    });
    QProcess program;
    sandbox.start(program, {QStringLiteral("/hide")});
    // Sends SIGTERM and waits up to 15 seconds before killing the program, so it does not outlive
    // the test even when an assertion fails early.
    const auto stop = qScopeGuard([&] {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        if (!program.waitForFinished(15000))
            program.kill();
    });
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("HTTP - Started.")));
    // The stale warning shows that the program has evaluated the recorded results, so the scrape
    // below sees them.
    ASSERT_TRUE(sandbox.waitForLogLine(
        QStringLiteral("Stale: no successful run for more than 3 day(s). [!]")))
        << sandbox.logMessages().join('\n').toStdString();

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(STOWLINE_E2E_DIR "/alert_fixtures.py"), QString::number(port),
                 QStringLiteral("admin"), QStringLiteral("s3cret"),
                 QStringLiteral(STOWLINE_SOURCE_DIR "/docs/alerts/stowline.rules.yml"),
                 sandbox.path(QStringLiteral("alerts")), QStringLiteral("--live")});
    // Allows 150 seconds, since the live mode has to wait for a scrape and for the alert to fire.
    ASSERT_TRUE(check.waitForFinished(150000)) << "the check did not end";
    const QByteArray output = check.readAll();
    // Exit code 77 means the script cannot run its checks in this environment, so the test is
    // skipped with its output.
    if (check.exitCode() == 77)
        GTEST_SKIP() << output.constData();
    EXPECT_EQ(check.exitCode(), 0) << output.constData();
}

} // namespace
