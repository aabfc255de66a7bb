// The real program dials up before an FTP delivery: NetworkManager is python3-dbusmock on
// a private bus, the FTP server pyftpdlib on 127.0.0.1.
#include "ProgramRun.h"

#include "FtpSmtpServers.h"
#include "MockNetworkManager.h"
#include "QtPrinters.h"

#include "core/Options.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stowline;
using namespace stowline::e2e;
using protocols::test::FtpServer;
using stowline::testing::MockNetworkManager;

namespace {

TEST(Dialup, BusyLineIsRedialledAndTheArchiveGoesOutOverTheConnection) {
    MockNetworkManager manager;
    ASSERT_TRUE(manager.running()) << manager.error().toStdString();
    const QString device = manager.addDevice(QStringLiteral("ppp0"));
    manager.addProfile(QStringLiteral("Office"));
    manager.keepActivationsPending();
    // Checked again so that a mock which stopped during the set-up calls above fails here with its
    // error rather than later in the run.
    ASSERT_TRUE(manager.running()) << manager.error().toStdString();

    BackupSandbox sandbox(QStringLiteral("notes.txt"), QByteArray(64 * 1024, 'n'));
    sandbox.useSystemBus(manager.address());
    ASSERT_TRUE(sandbox.settle());
    // These values show up in the expected log below: "Office" in the dialing lines, 3 in "[1/3]",
    // and 60 in "60 seconds max".
    sandbox.changeOptions([](core::topt& options) {
        options.des = true;
        options.dha = true;
        options.dac = QStringLiteral("Office");
        options.dnr = 3;
        options.dwc = 60;
    });
    FtpServer ftp;
    // The Docs preset uploads its archive to the local FTP server using the given user and
    // password.
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                      {"ctf=0", "ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=secret"});

    // The line: busy on the first dial, up on the second.
    std::unique_ptr<QTimer> line = manager.playBusyThenConnected(device);

    QProcess program;
    sandbox.start(program, {"/hide", "Docs", "/exit"});
    // Events are pumped in this process while the program runs, so the mock's timer and bus
    // replies keep working; each pass waits at most about 70 ms, and the whole wait lasts up to 60
    // s.
    const QDeadlineTimer deadline(60000);
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        program.waitForFinished(20);
    }
    // The line player is stopped before any check, whether or not the program finished in time.
    line.reset();
    // A program still running at the deadline is killed, and the test fails with the collected
    // log.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        FAIL() << sandbox.logMessages().join('\n').toStdString();
    }

    const QStringList uploads = ftp.files();
    ASSERT_EQ(uploads.size(), 1) << sandbox.logMessages().join('\n').toStdString();
    const QString archive = uploads.first();
    QStringList messages = sandbox.logMessages();
    // Start-up reports itself ready while the run from the command line is under way.
    messages.removeAll(QStringLiteral("SWL is ready now."));
    // Searches backwards for the last "Docs: WinRAR - Done" line, because the dial-up block must
    // follow it directly.
    qsizetype from = messages.size() - 1;
    while (from >= 0 && !messages[from].startsWith(QLatin1String("Docs: WinRAR - Done")))
        --from;
    ASSERT_GE(from, 0) << messages.join('\n').toStdString();
    // The busy line is an error line of the run, redial or not: the run ends with the count.
    const QString end = QStringLiteral("Docs: Finished with 1 error(s). [!]");
    // Finds the first finish line after that point; when it is missing, indexOf gives -1, which
    // fails the check below.
    const qsizetype to = messages.indexOf(end, from);
    ASSERT_GT(to, from) << messages.join('\n').toStdString();
    // mid(from + 1, to - from) covers the lines after the WinRAR line up to and including the
    // finish line; the expected 14 lines mean to = from + 14, for example from 5 and to 19.
    EXPECT_EQ(
        messages.mid(from + 1, to - from),
        (QStringList{
            "DIALUP - Dialing Office.", "DIALUP - Waiting for connection (60 seconds max).",
            "DIALUP - The line is busy. [!]", "DIALUP - Hanging up.",
            "DIALUP - Redialing Office [1/3].", "DIALUP - Waiting for connection (60 seconds max).",
            "DIALUP - Connected.", "Docs: FTP - Connecting to " + ftp.address() + ".",
            "Docs: FTP - Trying to upload \"" + archive + "\".",
            "Docs: FTP - The server's copy of \"" + archive + "\" matches what was sent (SIZE).",
            "Docs: FTP - Successfully uploaded \"" + archive + "\".", "Docs: FTP - Disconnected.",
            "DIALUP - Hanging up.", end}));
    // The mock must have no active connection left once the run ends.
    EXPECT_TRUE(manager.activeConnections().isEmpty()) << "hung up after the delivery";
}

} // namespace
