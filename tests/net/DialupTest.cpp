// The dial-up before the network deliveries, on a scripted connection manager: dialling,
// redialling a busy line, waiting, giving up, hanging up, and the deliveries' skips.

#include "NetFixture.h"
#include "QtPrinters.h"

#include "net/Dialup.h"
#include "platform/fakes/FakeDialupConnections.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

namespace stowline::net::testing {
namespace {

using platform::ActiveDialup;
using Outcome = platform::FakeDialupConnections::Outcome;
using DialStart = platform::DialupConnections::DialStart;
using protocols::test::waitUntil;

// A second of waiting lasts 10 ms here, a settling pause 5 ms.
constexpr DialupTimings kFast{std::chrono::milliseconds(10), std::chrono::milliseconds(5)};

// Log lines of a dial attempt as the run writes them with dac "Office" and dwc 60; [!] marks the
// lines counted as errors.
const QString kDialing = QStringLiteral("DIALUP - Dialing Office.");
const QString kWaiting = QStringLiteral("DIALUP - Waiting for connection (60 seconds max).");
const QString kBusy = QStringLiteral("DIALUP - The line is busy. [!]");
const QString kHangingUp = QStringLiteral("DIALUP - Hanging up.");
const QString kTimedOut =
    QStringLiteral("DIALUP - The connection did not come up within the waiting time. [!]");
const QString kNoConnection = QStringLiteral("DIALUP - No connection. [!]");
const QString kConnected = QStringLiteral("DIALUP - Connected.");
const QString kDone = QStringLiteral("Docs: Done.");

// n runs from 1 up to the redial limit dnr; redialing(2, 3) gives "DIALUP - Redialing Office
// [2/3].".
QString redialing(int n, int of) {
    return QStringLiteral("DIALUP - Redialing Office [%1/%2].").arg(n).arg(of);
}

// A run whose preset delivers by FTP, with dial-up on (dac "Office", three redials,
// hang-up afterwards), on the scripted manager. The deliveries only record that they
// were asked for.
struct DialupRun : backup::testing::RunEnvironment {
    // Members are built in declaration order: connections and recorded come before dialup, which
    // is given them, and run comes last, built on dialup through services().
    explicit DialupRun(DialupTimings timings = kFast)
        : dialup(DialupServices{flags, options, messages, log, prompts, connections}, recorded,
                 timings) {
        addPreset(QStringLiteral("Docs"));
        preset.ctf = false;
        preset.ftp = true;
        options.des = true;
        options.dha = true;
        options.dac = QStringLiteral("Office");
        options.dnr = 3;
        // dwc is the wait in seconds shown in kWaiting; with kFast, 60 seconds last 600 ms.
        options.dwc = 60;
        // Office sits at index 1 here, which the settings test expects as the selected entry.
        connections.entries = {QStringLiteral("Home"), QStringLiteral("Office")};
        useFakeArchiver(0);
    }

    // The log lines after the archiver's report, and the run's state at its end.
    QStringList runPreset() {
        savePreset();
        run.RunPreset();
        const QStringList lines = logMessages();
        // Cuts after the archiver's report; if that line is missing, every line is kept, so a
        // failure still shows the whole log.
        const qsizetype done = lines.indexOf(QStringLiteral("Docs: WinRAR - Done (1 file, 2K)."));
        QStringList after = done < 0 ? lines : lines.mid(done + 1);
        // The recorded deliveries deliver nothing, so the archive is always kept.
        after.removeIf([](const QString& line) {
            return line.contains(QLatin1String("The undelivered archive is kept in"));
        });
        return after;
    }

    platform::FakeDialupConnections connections;
    backup::testing::RecordingDeliveries recorded;
    Dialup dialup;
    backup::BackupRun run{services(dialup)};
};

struct DialCase {
    const char* name;
    // Adjusts the fresh run before it starts, mostly the fake's outcomes or the options.
    std::function<void(DialupRun&)> setUp;
    QStringList lines;      // from the archiver's report to the end of the run
    QStringList dialCalls;  // what the manager was asked
    QStringList steps;      // the delivery steps the run went on to
    bool stillHeld = false; // dialled, not hung up: held for the program's end
};

// Lets gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const DialCase& c, std::ostream* out) {
    *out << c.name;
}

class DialScenario : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialScenario, LogsEachAttemptAndEndsWithTheRightConnection) {
    DialupRun env;
    GetParam().setUp(env);
    // The recorded deliveries deliver nothing: besides the dial-up's own error lines the
    // kept archive is one, so the run ends with their count.
    QStringList expected = GetParam().lines;
    if (expected.last() == kDone)
        expected.last() = stowline::testing::runEnd(int(expected.filter("[!]").size()) + 1);
    EXPECT_EQ(env.runPreset(), expected);
    // Requests to the fake in order; each dial gets the next handle, H1, H2 and so on, and its
    // hang-up names that handle.
    EXPECT_EQ(env.connections.calls, GetParam().dialCalls);
    EXPECT_EQ(env.recorded.calls, GetParam().steps);
    // Only NoHangUpWhenNotAsked leaves the connection held.
    EXPECT_EQ(env.dialup.holdsConnection(), GetParam().stillHeld);
}

const QString kDialOffice = QStringLiteral("dial Office");

INSTANTIATE_TEST_SUITE_P(
    Cases, DialScenario,
    ::testing::Values(
        DialCase{"BusyThreeTimesThenConnected",
                 [](DialupRun& env) {
                     // Three busy lines use up all three redials; the fourth dial connects and the
                     // run still reaches FTP.
                     env.connections.outcomes = {Outcome::Busy, Outcome::Busy, Outcome::Busy,
                                                 Outcome::Connect};
                 },
                 {kDialing, kWaiting, kBusy, kHangingUp, redialing(1, 3), kWaiting, kBusy,
                  kHangingUp, redialing(2, 3), kWaiting, kBusy, kHangingUp, redialing(3, 3),
                  kWaiting, kConnected, kHangingUp, kDone},
                 {kDialOffice, "hang up H1", kDialOffice, "hang up H2", kDialOffice, "hang up H3",
                  kDialOffice, "hang up H4"},
                 {"ftp"}},
        DialCase{"BusyEveryTimeGivesUpAfterTheLastRedial",
                 [](DialupRun& env) {
                     env.options.dnr = 1;
                     // With one redial, two busy dials use up the attempts, so the third outcome,
                     // Connect, is never reached.
                     env.connections.outcomes = {Outcome::Busy, Outcome::Busy, Outcome::Connect};
                 },
                 {kDialing, kWaiting, kBusy, kHangingUp, redialing(1, 1), kWaiting, kBusy,
                  kHangingUp, kNoConnection, kDone},
                 {kDialOffice, "hang up H1", kDialOffice, "hang up H2"},
                 {"ftp"}},
        DialCase{"OtherErrorEndsAtOnce",
                 [](DialupRun& env) {
                     // A failure that is not a busy line ends dialling at once, with no redial.
                     env.connections.outcomes = {Outcome::Fail, Outcome::Connect};
                 },
                 {kDialing, kWaiting,
                  QStringLiteral("DIALUP - The remote computer did not respond. [!]"), kHangingUp,
                  kNoConnection, kDone},
                 {kDialOffice, "hang up H1"},
                 {"ftp"}},
        DialCase{"AlreadyUpUnderTheNameInOtherCaseIsUsedAndNeverHungUp",
                 [](DialupRun& env) {
                     // The active list is matched ignoring case, so OFFICE counts as Office and
                     // nothing is dialled or hung up.
                     env.connections.active = {
                         ActiveDialup{QStringLiteral("Home"), QStringLiteral("A1"), true},
                         ActiveDialup{QStringLiteral("OFFICE"), QStringLiteral("A2"), true}};
                 },
                 {QStringLiteral("DIALUP - Connection Office is already established."), kDone},
                 {},
                 {"ftp"}},
        DialCase{"NoEntrySelected",
                 [](DialupRun& env) { env.options.dac.clear(); },
                 {QStringLiteral("DIALUP - Dialup account has not been selected yet. [!]"),
                  kNoConnection, kDone},
                 {},
                 {"ftp"}},
        DialCase{
            "TimeOutsUseRedials",
            [](DialupRun& env) {
                env.options.dwc = 2;
                // With kFast each 2-second wait lasts 20 ms; two silent dials time out, and the
                // third, the second redial, connects.
                env.connections.outcomes = {Outcome::Silent, Outcome::Silent, Outcome::Connect};
            },
            {kDialing, QStringLiteral("DIALUP - Waiting for connection (2 seconds max)."),
             kTimedOut, kHangingUp, redialing(1, 3),
             QStringLiteral("DIALUP - Waiting for connection (2 seconds max)."), kTimedOut,
             kHangingUp, redialing(2, 3),
             QStringLiteral("DIALUP - Waiting for connection (2 seconds max)."), kConnected,
             kHangingUp, kDone},
            {kDialOffice, "hang up H1", kDialOffice, "hang up H2", kDialOffice, "hang up H3"},
            {"ftp"}},
        DialCase{"ConnectionThatNeverComesUpEndsTheWaiting",
                 [](DialupRun& env) { env.options.dnr = 1; },
                 {kDialing, kWaiting, kTimedOut, kHangingUp, redialing(1, 1), kWaiting, kTimedOut,
                  kHangingUp, kNoConnection, kDone},
                 {kDialOffice, "hang up H1", kDialOffice, "hang up H2"},
                 {"ftp"}},
        DialCase{"EntryWithoutItsAccount",
                 [](DialupRun& env) { env.connections.start = DialStart::EntryUnreadable; },
                 {QStringLiteral("DIALUP - Can't get account params (err. The entry cannot be "
                                 "dialled.) [!]"),
                  kNoConnection, kDone},
                 {kDialOffice},
                 {"ftp"}},
        DialCase{
            "DialThatCannotStart",
            [](DialupRun& env) { env.connections.start = DialStart::NotStarted; },
            {QStringLiteral("DIALUP - The entry cannot be dialled. [!]"), kNoConnection, kDone},
            {kDialOffice},
            {"ftp"}},
        DialCase{"ManagerNotRunning",
                 [](DialupRun& env) {
                     // With the manager unreachable no dial is made, so calls stays empty.
                     env.connections.unreachableText = QStringLiteral("NetworkManager is not "
                                                                      "running.");
                 },
                 {QStringLiteral("DIALUP - The connection manager cannot be reached: "
                                 "NetworkManager is not running. [!]"),
                  kNoConnection, kDone},
                 {},
                 {"ftp"}},
        DialCase{"NoHangUpWhenNotAsked",
                 [](DialupRun& env) {
                     env.options.dha = false;
                     // With dha off the connection is not hung up after the deliveries and is
                     // still held when the run ends.
                     env.connections.outcomes = {Outcome::Connect};
                 },
                 {kDialing, kWaiting, kConnected, kDone},
                 {kDialOffice},
                 {"ftp"},
                 true}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST(Dialup, NoDialWhenThePresetDeliversNothingOverTheNetwork) {
    DialupRun env;
    // Only ctf is on, so nothing goes over the network and no dial is made.
    env.preset.ftp = false;
    env.preset.ctf = true;
    env.runPreset();
    EXPECT_TRUE(env.connections.calls.isEmpty());
}

TEST(Dialup, AbortDuringTheWaitHangsUpAndEndsTheRun) {
    // Real seconds: the abort comes long before the connection could time out.
    DialupRun env(DialupTimings{std::chrono::milliseconds(1000), std::chrono::milliseconds(5)});
    // The abort comes once the dial is under way.
    QTimer abort;
    QObject::connect(&abort, &QTimer::timeout, [&env] {
        // The timer fires every 50 ms but sets the flag only once a dial is recorded, so the abort
        // lands during the wait, not before dialling.
        if (!env.connections.calls.isEmpty())
            env.flags.AbortRequested = true;
    });
    abort.start(50);
    QElapsedTimer clock;
    clock.start();
    const QStringList lines = env.runPreset();
    // The 60-second wait lasts 60 real seconds with these timings, so finishing within 10 seconds
    // shows the abort cut it short.
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_GE(lines.size(), 5);
    // The abort is logged and followed by a hang-up of the pending dial.
    EXPECT_EQ(lines.mid(0, 4),
              (QStringList{kDialing, kWaiting, QStringLiteral("Abort requested."), kHangingUp}));
    EXPECT_EQ(lines.last(), QStringLiteral("Aborted. [!]"));
    EXPECT_EQ(env.connections.calls, (QStringList{kDialOffice, "hang up H1"}));
    EXPECT_TRUE(env.recorded.calls.isEmpty()) << "nothing is delivered after an abort";
    // The flag is cleared when the aborted run ends.
    EXPECT_FALSE(env.flags.OperationInProgress);
}

// The network deliveries behind the dial-up step, with no connection to be had.
struct DialupNetRun : DialupRun {
    // Real NetDeliveries wired to dialup replace the recording ones, so the skip lines come from
    // the delivery code itself.
    DialupNetRun()
        : deliveries(DeliveryServices{flags, folders, options, messages, log, clock, store, driver},
                     dialup, testSettings()) {}

    protocols::CurlDriver driver;
    NetDeliveries deliveries;
    // A second run on the same environment whose services are these deliveries; run from DialupRun
    // still uses the recording deliveries.
    backup::BackupRun netRun{services(deliveries)};
};

TEST(Dialup, WithoutAConnectionBothDeliveriesAreSkippedAndTheArchiveIsKept) {
    DialupNetRun env;
    // No entry is selected, so the dial fails and neither delivery has a connection.
    env.options.dac.clear();
    env.preset.smt = true;
    env.preset.sse = QStringLiteral("127.0.0.1:1");
    env.preset.fse = QStringLiteral("127.0.0.1:1");
    env.savePreset();
    env.netRun.RunPreset();
    const QStringList lines = env.logMessages();
    const qsizetype noConnection = lines.indexOf(kNoConnection);
    ASSERT_GE(noConnection, 0) << lines.join(u'\n').toStdString();
    // SMTP is skipped before FTP, right after the no-connection line.
    EXPECT_EQ(lines.mid(noConnection + 1, 2),
              (QStringList{"Docs: SMTP - Skipping because of no dialup connection. [!]",
                           "Docs: FTP - Skipping because of no dialup connection. [!]"}));
    // The archive reached no destination: it stays where it was made.
    const QStringList kept = lines.filter(QStringLiteral("The undelivered archive is kept in "));
    ASSERT_EQ(kept.size(), 1);
    // Takes the text after "kept in " and drops its last four characters, the " [!]" marker after
    // the path.
    const QString path = kept.first().section(QStringLiteral("kept in "), 1).chopped(4);
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // The expected end line is derived from all the lines before it.
    EXPECT_EQ(lines.last(), stowline::testing::runEndAfter(lines.mid(0, lines.size() - 1)));
}

TEST(Dialup, SettingsEntryListSelectsTheOptionsEntry) {
    DialupRun env;
    EXPECT_EQ(env.dialup.GetEntries().names, (QStringList{"Home", "Office"}));
    // selected is the index of dac in names: 1 for Office, and -1 once dac names no entry.
    EXPECT_EQ(env.dialup.GetEntries().selected, 1);
    env.options.dac = QStringLiteral("Gone");
    EXPECT_EQ(env.dialup.GetEntries().selected, -1);
    // A listing error empties names, fills unavailable, and is logged with the error marker.
    env.connections.listError = QStringLiteral("The manager refused.");
    EXPECT_TRUE(env.dialup.GetEntries().names.isEmpty());
    EXPECT_EQ(env.dialup.GetEntries().unavailable, QStringLiteral("DIALUP - The manager refused."));
    EXPECT_EQ(env.logMessages().last(), QStringLiteral("DIALUP - The manager refused. [!]"));
}

// Opening the settings on a machine without a connection manager is routine: one plain
// line per program run, no error (no error sound, no error e-mail), and the reason for
// the dialog. A run that needs dial-up still fails loudly.
TEST(Dialup, AnUnreachableManagerIsAnErrorOnlyForARunThatDials) {
    DialupRun env;
    env.connections.unreachableText = QStringLiteral("No bus.");
    const QString reason =
        QStringLiteral("DIALUP - The connection manager cannot be reached: No bus.");
    // Three openings, yet the log holds the reason once and without [!].
    for (int opening = 0; opening < 3; ++opening) {
        const DialupEntryList list = env.dialup.GetEntries();
        EXPECT_TRUE(list.names.isEmpty());
        EXPECT_EQ(list.unavailable, reason);
    }
    EXPECT_EQ(env.logMessages(), QStringList{reason});
    // The run logs the same reason with [!], followed by the no-connection line.
    EXPECT_EQ(env.runPreset().mid(0, 2),
              (QStringList{reason + QStringLiteral(" [!]"), kNoConnection}));
}

TEST(Dialup, SettingsDialAndHangUpButtons) {
    DialupRun env;
    env.connections.outcomes = {Outcome::Busy, Outcome::Connect};
    // After a run that used up its redials, a test dial still counts as the first.
    env.dialup.DialTest();
    // The first test dial meets the busy line, hangs up and makes no redial; the wait is for the
    // connection to be let go.
    ASSERT_TRUE(waitUntil([&env] { return !env.dialup.holdsConnection(); }));
    // The second test dial connects, and Hangup then hangs up H2.
    env.dialup.DialTest();
    ASSERT_TRUE(waitUntil([&env] { return env.logMessages().contains(kConnected); }));
    env.dialup.Hangup();
    // Test dials log no waiting line, unlike a run.
    EXPECT_EQ(env.logMessages(),
              (QStringList{kDialing, kBusy, kHangingUp, kDialing, kConnected, kHangingUp}));
    EXPECT_EQ(env.connections.calls,
              (QStringList{kDialOffice, "hang up H1", kDialOffice, "hang up H2"}));
}

TEST(Dialup, DeleteAsksFirstAndReportsTheOutcome) {
    DialupRun env;
    // Answers to the delete prompts in order: No for the first delete, Yes for the next two.
    env.prompts.yesNoAnswers = {false, true, true};
    EXPECT_FALSE(env.dialup.DeleteEntry(QStringLiteral("Office")));
    EXPECT_TRUE(env.connections.calls.isEmpty()) << "No deletes nothing";
    EXPECT_TRUE(env.dialup.DeleteEntry(QStringLiteral("Office")));
    EXPECT_EQ(env.connections.entries, QStringList{"Home"});
    EXPECT_EQ(env.prompts.messages, QStringList{"\nThe entry has been deleted."});
    // The fake's delete now fails, and the error prompt shows the message with the entry name
    // directly after it.
    env.connections.editorError = QStringLiteral("refused");
    EXPECT_FALSE(env.dialup.DeleteEntry(QStringLiteral("Home")));
    EXPECT_EQ(env.prompts.errors, QStringList{"\nCannot delete this entry.Home"});
}

} // namespace
} // namespace stowline::net::testing
