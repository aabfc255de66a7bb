// Dial-up on NetworkManager over D-Bus, against python3-dbusmock's NetworkManager on a
// private bus: entries, dialling, hanging up, and state changes reaching a backup run.

#include "MockNetworkManager.h"
#include "QtPrinters.h"
#include "RunFixture.h"
#include "TestSupport.h"

#include "net/Dialup.h"
#include "platform/linux/NetworkManagerDialup.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace stowline::net::testing {
namespace {

using platform::DialReport;
using platform::DialState;
using platform::DialupConnections;
using platform::NetworkManagerDialup;
using protocols::test::waitUntil;
using stowline::testing::MockNetworkManager;

// D-Bus interfaces the mock's StateChanged signals are sent on: the active connection's for the
// login failure, the device's for the busy line.
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");

// Each test gets a new mock manager with one ppp0 device and two profiles, Home and Office; every
// stateChanged report is appended to reports in arrival order.
struct NetworkManagerFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(manager.running()) << manager.error().toStdString();
        device = manager.addDevice(QStringLiteral("ppp0"));
        manager.addProfile(QStringLiteral("Home"));
        manager.addProfile(QStringLiteral("Office"));
        // Checked again, so a mock that failed during setup shows its error.
        ASSERT_TRUE(manager.running()) << manager.error().toStdString();
        // The lambda captures this, and the connection ends with connections, a member, so it
        // cannot outlive the fixture.
        QObject::connect(&connections, &DialupConnections::stateChanged,
                         [this](const DialReport& report) { reports << report; });
    }

    MockNetworkManager manager;
    // Given a function that yields the mock's connection, so the object talks to the private bus
    // and not the system bus.
    NetworkManagerDialup connections{[this] { return manager.connection(); }};
    QList<DialReport> reports;
    // Object path of the mock device, on which the device's state signals are emitted.
    QString device;
};

TEST_F(NetworkManagerFixture, EntriesAreTheConnectionProfiles) {
    QStringList names;
    QString error;
    ASSERT_TRUE(connections.available(error)) << error.toStdString();
    ASSERT_TRUE(connections.listEntries(names, error)) << error.toStdString();
    // Both profiles, and nothing else, appear as dial-up entries.
    EXPECT_EQ(names, (QStringList{"Home", "Office"}));
}

TEST_F(NetworkManagerFixture, DialActivatesTheProfileAndHangUpDeactivatesIt) {
    QString handle;
    QString error;
    // Started means activation was requested; handle is the active connection's path, the one the
    // mock then lists.
    ASSERT_EQ(connections.dial(QStringLiteral("Office"), handle, error),
              DialupConnections::DialStart::Started)
        << error.toStdString();
    EXPECT_EQ(manager.activeConnections(), QStringList{handle});
    // Up at once in the mock: the report still comes after the call returned.
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(waitUntil([this] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports.first().handle, handle);
    EXPECT_EQ(reports.first().state, DialState::Connected);

    QList<platform::ActiveDialup> active;
    ASSERT_TRUE(connections.listActive(active, error)) << error.toStdString();
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active.first().entryName, QStringLiteral("Office"));
    EXPECT_TRUE(active.first().connected);

    ASSERT_TRUE(connections.hangUp(handle, error)) << error.toStdString();
    // The mock deactivates at once, so the list is empty right after the call.
    EXPECT_TRUE(manager.activeConnections().isEmpty());
    // Once more: it is gone, which counts as hung up.
    EXPECT_TRUE(connections.hangUp(handle, error)) << error.toStdString();
}

TEST_F(NetworkManagerFixture, FailuresCarryTheManagersReason) {
    QString handle;
    QString error;
    EXPECT_EQ(connections.dial(QStringLiteral("Nowhere"), handle, error),
              DialupConnections::DialStart::EntryUnreadable);
    EXPECT_FALSE(error.isEmpty());

    // Activations stay pending, so the test decides each dial's outcome by emitting signals.
    manager.keepActivationsPending();
    ASSERT_EQ(connections.dial(QStringLiteral("Office"), handle, error),
              DialupConnections::DialStart::Started);
    // NMDeviceState failed (120), reason: the modem found the line busy (24).
    manager.emitSignal(device, kDeviceInterface, QStringLiteral("StateChanged"),
                       QStringLiteral("uuu"), {120u, 40u, 24u});
    ASSERT_TRUE(waitUntil([this] { return !reports.isEmpty(); }));
    // A failed device is reported as Disconnected, and reason 24 sets lineBusy, the case the run
    // redials on.
    EXPECT_EQ(reports.first().state, DialState::Disconnected);
    EXPECT_TRUE(reports.first().lineBusy);
    EXPECT_EQ(reports.first().errorText, QStringLiteral("The line is busy."));
    // Clears the pending activation before the next dial; the result is not checked.
    connections.hangUp(handle, error);

    // Cleared so the next wait sees only the second dial's report.
    reports.clear();
    ASSERT_EQ(connections.dial(QStringLiteral("Office"), handle, error),
              DialupConnections::DialStart::Started);
    // NMActiveConnectionState deactivated (4), reason: login failed (10).
    manager.emitSignal(handle, kActiveInterface, QStringLiteral("StateChanged"),
                       QStringLiteral("uu"), {4u, 10u});
    ASSERT_TRUE(waitUntil([this] { return !reports.isEmpty(); }));
    // A login failure has its own text and no busy flag.
    EXPECT_FALSE(reports.first().lineBusy);
    EXPECT_EQ(reports.first().errorText, QStringLiteral("The login failed."));
}

TEST_F(NetworkManagerFixture, DeleteRemovesTheProfile) {
    QString error;
    ASSERT_TRUE(connections.deleteEntry(QStringLiteral("Home"), error)) << error.toStdString();
    QStringList names;
    ASSERT_TRUE(connections.listEntries(names, error));
    EXPECT_EQ(names, QStringList{"Office"});
}

// Needs no mock: the function connects to a bus address that cannot exist, under a name so the
// connection can be removed afterwards.
TEST(NetworkManagerDialup, UnreachableBusIsReportedAsUnavailable) {
    const QString name = QStringLiteral("no-bus");
    NetworkManagerDialup connections{[&] {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name);
    }};
    QString error;
    EXPECT_FALSE(connections.available(error));
    // Only the start of the error is fixed; what follows it is not checked.
    EXPECT_TRUE(error.startsWith(QStringLiteral("no connection to the system bus")))
        << error.toStdString();
    QStringList names;
    EXPECT_FALSE(connections.listEntries(names, error));
    // Removes the named connection from Qt's registry, so a later use of the name starts fresh.
    QDBusConnection::disconnectFromBus(name);
}

// The mock's line is busy on the first dial; the second comes up. The run redials, gets
// the connection, and hangs it up after the deliveries.
TEST_F(NetworkManagerFixture, StateChangesFromTheManagerReachTheRun) {
    // With activations pending, the timer from playBusyThenConnected decides how each dial ends.
    manager.keepActivationsPending();
    backup::testing::RunEnvironment env;
    env.addPreset(QStringLiteral("Docs"));
    env.preset.ctf = false;
    env.preset.ftp = true;
    env.options.des = true;
    env.options.dha = true;
    env.options.dac = QStringLiteral("Office");
    env.options.dnr = 3;
    // Three redials and 10 seconds of waiting per dial; the timings below make a second last 1000
    // ms and a pause 300 ms, so this test runs in real time.
    env.options.dwc = 10;
    env.useFakeArchiver(0);
    backup::testing::RecordingDeliveries recorded;
    // The dial-up uses the fixture's connections, so the run dials the mock over D-Bus.
    Dialup dialup(
        DialupServices{env.flags, env.options, env.messages, env.log, env.prompts, connections},
        recorded, DialupTimings{std::chrono::milliseconds(1000), std::chrono::milliseconds(300)});
    backup::BackupRun run(env.services(dialup));

    // The pauses after a hang-up are long enough for the line to be seen free in between.
    std::unique_ptr<QTimer> line = manager.playBusyThenConnected(device);
    env.savePreset();
    run.RunPreset();
    // Destroyed right after the run, so the timer stops changing the mock's states.
    line.reset();

    QStringList lines = env.logMessages();
    // The recorded deliveries deliver nothing, so the archive is kept.
    lines.removeIf([](const QString& line) {
        return line.contains(QLatin1String("The undelivered archive is kept in"));
    });
    // The comparison starts at the first dial line, so whatever the run logs before it does not
    // matter.
    const qsizetype first = lines.indexOf(QStringLiteral("DIALUP - Dialing Office."));
    ASSERT_GE(first, 0) << lines.join(u'\n').toStdString();
    // Busy on the first dial, one redial counted as [1/3], connected, and hung up at the end
    // because dha is set.
    EXPECT_EQ(lines.mid(first),
              (QStringList{"DIALUP - Dialing Office.",
                           "DIALUP - Waiting for connection (10 seconds max).",
                           "DIALUP - The line is busy. [!]", "DIALUP - Hanging up.",
                           "DIALUP - Redialing Office [1/3].",
                           "DIALUP - Waiting for connection (10 seconds max).",
                           "DIALUP - Connected.", "DIALUP - Hanging up.",
                           // The busy line and the kept archive are the run's error lines.
                           "Docs: Finished with 2 error(s). [!]"}));
    // The FTP delivery was asked for once, after the connection came up.
    EXPECT_EQ(recorded.calls, QStringList{"ftp"});
    // The final hang-up left nothing active in the mock.
    EXPECT_TRUE(manager.activeConnections().isEmpty());
}

} // namespace
} // namespace stowline::net::testing
