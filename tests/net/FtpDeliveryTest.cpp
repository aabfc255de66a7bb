/*
 * Runs whole presets against a local FTP test server and checks the upload's log lines, the files
 * that reach the server, the commands it received, and the history files .hst and .lgf. useFtp
 * points the preset at the server, and runPreset runs to the end and returns the log. Server
 * arguments such as --fault choose the misbehaviour under test. The suites cover the TLS modes, an
 * anonymous login, a retry that resumes with the failed file, failures that end the delivery, a
 * dropped QUIT and a 250 transfer reply. They also cover watchdog, timeout and abort handling, a
 * host taken from an HTTP script, and a run with no archives. Some tests shorten timings through
 * DeliverySettings so they finish quickly.
 */
#include "NetFixture.h"

#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace stowline::net::testing {
namespace {

// Larger than what the socket buffers take in, so that a stalled server stops the upload.
constexpr int kStallingSize = 32 * 1024 * 1024;

// Cancel line expected when the retries allowed are used up or the error is one that is not
// retried.
const QString kNoRetries =
    "Docs: FTP - All FTP tasks have been canceled (no more retries allowed). [!]";
// Cancel line expected when fre is not set.
const QString kNoReiteration =
    "Docs: FTP - All FTP tasks have been canceled (reiteration feature is off). [!]";

// Volume names of a three-volume fake archive, in upload order.
const QStringList kThreeFiles{"backup-1.part1.zip", "backup-1.part2.zip", "backup-1.part3.zip"};

// Fills the preset's ftp, fse, fus, fpa and ffo fields; an empty folder produces no "Changing
// folder" line, and files land at the server's top level.
void useFtp(NetRun& f, const FtpServer& server, const QString& folder = QStringLiteral("up")) {
    f.preset.ftp = true;
    f.preset.fse = server.address();
    f.preset.fus = QStringLiteral("user");
    f.preset.fpa = QStringLiteral("secret");
    f.preset.ffo = folder;
}

// Builds the three log lines of one successful upload, including the SIZE match, for each name in
// order.
QStringList uploadLines(const QStringList& names) {
    QStringList lines;
    for (const QString& name : names)
        lines << "Docs: FTP - Trying to upload \"" + name + "\"."
              << "Docs: FTP - The server's copy of \"" + name + "\" matches what was sent (SIZE)."
              << "Docs: FTP - Successfully uploaded \"" + name + "\".";
    return lines;
}

// Counts entries beginning with start; used on both log lines and server commands.
int countOf(const QStringList& lines, const QString& start) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); }));
}

struct UploadCase {
    const char* name;
    const char* serverTls;
    // Copied into preset.fss.
    int fss;
    // Folder handed to useFtp; every case that has a folder uses "up", which the expected
    // "Changing folder" line relies on.
    const char* folder;
    // True lets the server accept anonymous writes and clears the preset's credentials; the server
    // must then see "USER anonymous".
    bool anonymous;
};

void PrintTo(const UploadCase& c, std::ostream* out) {
    *out << c.name;
}

class FtpUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(FtpUpload, EveryArchiveArrivesByteIdenticalAndIsRecorded) {
    const UploadCase& c = GetParam();
    NetRun f;
    FtpServer server(c.anonymous ? QStringList{"--anonymous-write"} : QStringList{}, c.serverTls);
    // Three volumes of 300 KiB each, named as in kThreeFiles.
    f.useFakeArchiver(FakeArchives{.bytes = 300 * 1024, .volumes = 3});
    useFtp(f, server, c.folder);
    f.preset.fss = c.fss;
    if (c.anonymous) {
        f.preset.fus.clear();
        f.preset.fpa.clear();
    }

    const QStringList lines = f.runPreset();

    const QString folder = QString::fromLatin1(c.folder);
    QStringList expected{"Docs: FTP - Connecting to " + server.address() + "."};
    // Only a non-empty folder adds the change-folder line, between connecting and the first
    // upload.
    if (!folder.isEmpty())
        expected << "Docs: FTP - Changing folder to \"up\".";
    expected << uploadLines(kThreeFiles) << "Docs: FTP - Disconnected."
             << "Docs: Done.";
    EXPECT_EQ(lines, expected);
    // Files are looked up as "up/name", or as the bare name when no folder is set.
    const QString prefix = folder.isEmpty() ? QString() : folder + '/';
    for (const QString& name : kThreeFiles)
        EXPECT_EQ(server.file(prefix + name), f.madeFile(name)) << name.toStdString();
    EXPECT_EQ(server.commands().contains(c.anonymous ? "USER anonymous" : "USER user"), true);

    // The delivery history gains one line per file, the last file on top.
    const QString location = "127.0.0.1:" + QString::number(server.port()) + '/' + prefix;
    QStringList history;
    // Walks the names backwards because .hst puts the newest upload on top, so part3 comes first.
    for (qsizetype i = kThreeFiles.size() - 1; i >= 0; --i)
        history << f.stamp() + "\t3-FTP SIZE\t" + location + kThreeFiles[i];
    EXPECT_EQ(f.presetFile(".hst"), history);
    // .lgf records the run stamp, every uploaded name in order, and an empty closing line.
    EXPECT_EQ(f.presetFile(".lgf"), QStringList{f.stamp()} + kThreeFiles + QStringList{""});
    EXPECT_TRUE(f.leftInTemp().isEmpty()) << "run folder left behind";
    EXPECT_FALSE(f.flags.OperationInProgress);
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpUpload,
                         ::testing::Values(UploadCase{"plain_into_folder", "none", 0, "up", false},
                                           UploadCase{"explicit_tls_anonymous", "explicit", 1, "",
                                                      true},
                                           UploadCase{"implicit_tls", "implicit", 3, "up", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed second upload is retried after the pause; the retry logs in again over TLS
// and resumes with that file, without sending the first one again.
TEST(FtpDelivery, RetryResumesWithTheFailedFileOverANewTlsSession) {
    // The pause of "1 seconds" lasts a tenth of a second here.
    DeliverySettings settings = testSettings();
    // A pause shown as "1 seconds" lasts this long here.
    settings.second = std::chrono::milliseconds(100);
    NetRun f(settings);
    // The second STOR fails, as the expected "Error 451" line shows; explicit is the server's TLS
    // mode, and fss 1 has the preset use it.
    FtpServer server({"--fault", "stor451", "--fault-at", "2"}, "explicit");
    f.useFakeArchiver(FakeArchives{.volumes = 3});
    useFtp(f, server);
    f.preset.fss = 1;
    f.options.fre = true;

    const QStringList lines = f.runPreset();

    // Lines up to index 7 are read below; on failure the whole log is printed.
    ASSERT_GE(lines.size(), 8) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, 6),
              QStringList({"Docs: FTP - Connecting to " + server.address() + ".",
                           "Docs: FTP - Changing folder to \"up\"."}) +
                  uploadLines({kThreeFiles[0]}) +
                  QStringList{"Docs: FTP - Trying to upload \"" + kThreeFiles[1] + "\"."});
    EXPECT_TRUE(lines[6].startsWith("Docs: FTP - Error 451 ") && lines[6].endsWith(" [!]"))
        << lines[6].toStdString();
    EXPECT_EQ(lines.mid(7),
              QStringList({"Docs: FTP - Trying again in 1 seconds (1/3).",
                           "Docs: FTP - Disconnected.", "Docs: FTP - Connecting to 127.0.0.1.",
                           "Docs: FTP - Changing folder to \"up\"."}) +
                  uploadLines(kThreeFiles.mid(1)) +
                  // The retried error is still an error line of the run.
                  QStringList({"Docs: FTP - Disconnected.", runEnd(1)}));
    for (const QString& name : kThreeFiles)
        EXPECT_EQ(server.file("up/" + name), f.madeFile(name)) << name.toStdString();

    const QStringList commands = server.commands();
    // part1 is stored once; part2 twice, the refused attempt and the retried one.
    EXPECT_EQ(countOf(commands, "STOR " + kThreeFiles[0]), 1);
    EXPECT_EQ(countOf(commands, "STOR " + kThreeFiles[1]), 2);
    // Each log-in is preceded by its own TLS negotiation.
    QStringList logins;
    // Keeps only the command word, so the sequence shows whether each USER had its own AUTH before
    // it.
    for (const QString& command : commands)
        if (command.startsWith("AUTH") || command.startsWith("USER"))
            logins << command.section(' ', 0, 0);
    EXPECT_EQ(logins, QStringList({"AUTH", "USER", "AUTH", "USER"}));
    EXPECT_EQ(f.presetFile(".lgf"), QStringList{f.stamp()} + kThreeFiles + QStringList{""});
}

struct FailureCase {
    const char* name;
    QStringList serverArguments;
    // Put into preset.fpa; "wrong" makes the server refuse the login.
    const char* password;
    bool retry;
    QString cancelLine;
    // Expected number of "Error" lines in the log.
    int errorLines;
    // Empty means .lgf gets no entry at all, not even a run stamp.
    QStringList recorded; // names in the cleaner history afterwards
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FtpFailure : public ::testing::TestWithParam<FailureCase> {};

// Failures that end the delivery: the run goes on, the archives that reached no server
// stay, and the uploads made before the failure are still recorded for the cleaner.
TEST_P(FtpFailure, EndsTheDeliveryAndTheRunGoesOn) {
    const FailureCase& c = GetParam();
    NetRun f;
    FtpServer server(c.serverArguments);
    f.useFakeArchiver(FakeArchives{.volumes = 2});
    useFtp(f, server);
    f.preset.fpa = QString::fromLatin1(c.password);
    f.options.fre = c.retry;

    // The 15 s bound catches a run that waits out long default timeouts instead of failing
    // quickly.
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList lines = f.runPreset();

    EXPECT_LT(elapsed.elapsed(), 15000);
    EXPECT_EQ(countOf(lines, "Docs: FTP - Error "), c.errorLines) << lines.join('\n').toStdString();
    // No case retries: either fre is cleared or the error is one that is not retried.
    EXPECT_EQ(countOf(lines, "Docs: FTP - Trying again"), 0);
    EXPECT_TRUE(lines.contains(c.cancelLine)) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), runEndAfter(lines.mid(0, lines.size() - 1)));
    const QStringList lgf = f.presetFile(".lgf");
    // Uploads that succeeded before the failure are still recorded with the run stamp.
    EXPECT_EQ(lgf, c.recorded.isEmpty() ? QStringList{}
                                        : QStringList{f.stamp()} + c.recorded + QStringList{""});
    EXPECT_FALSE(f.flags.OperationInProgress);
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpFailure,
                         ::testing::Values(
                             // 530 is never retried, whatever fre says.
                             FailureCase{
                                 "refused_login_not_retried", {}, "wrong", true, kNoRetries, 1, {}},
                             FailureCase{"second_upload_refused_without_retries",
                                         {"--fault", "stor451", "--fault-at", "2"},
                                         "secret",
                                         false,
                                         kNoReiteration,
                                         1,
                                         {"backup-1.part1.zip"}},
                             // A server that never greets: the log-in times out although tft is 0.
                             FailureCase{"silent_server_times_out",
                                         {"--fault", "silent"},
                                         "secret",
                                         false,
                                         kNoReiteration,
                                         1,
                                         {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FtpDelivery, ServerClosingInsteadOfAnsweringQuitIsOnlyInformation) {
    NetRun f;
    // The server closes the connection instead of answering QUIT.
    FtpServer server({"--fault", "drop-quit"});
    f.useFakeArchiver(0);
    useFtp(f, server);

    const QStringList lines = f.runPreset();

    // The closed connection is reported only as an Info line after the upload, and the run still
    // ends with Done.
    EXPECT_EQ(
        lines.mid(lines.size() - 3),
        QStringList(
            {"Docs: FTP - Info: FTP server closed control connection too quickly (non-critical)",
             "Docs: FTP - Disconnected.", "Docs: Done."}));
    EXPECT_EQ(server.file("up/backup-1.zip"), f.madeFile("backup-1.zip"));
    // The Info line does not count as an error.
    EXPECT_FALSE(f.flags.ErrorLogged);
}

// The QUIT that closes a failed attempt fails too (the server drops the connection):
// that is no second failure, so the one retry allowed still comes and completes.
TEST(FtpDelivery, BrokenQuitAfterAFailureIsNoFurtherFailure) {
    NetRun f;
    // Two --fault pairs: the second STOR fails and the QUIT after it is dropped; fti 1 allows one
    // retry.
    FtpServer server({"--fault", "stor451", "--fault-at", "2", "--fault", "drop-quit"});
    f.useFakeArchiver(FakeArchives{.volumes = 2});
    useFtp(f, server);
    f.options.fre = true;
    f.options.fti = 1;

    const QStringList lines = f.runPreset();

    EXPECT_EQ(countOf(lines, "Docs: FTP - Error "), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(countOf(lines, "Docs: FTP - Trying again in 1 seconds (1/1)."), 1);
    EXPECT_FALSE(lines.contains(kNoRetries));
    EXPECT_EQ(countOf(lines, "Docs: FTP - Successfully uploaded "), 2);
    // runEnd(1): the refused upload stays the run's only error line.
    EXPECT_EQ(lines.last(), runEnd(1));
    EXPECT_TRUE(f.leftInTemp().isEmpty());
}

TEST(FtpDelivery, TransferEndingWith250CountsAsUploaded) {
    NetRun f;
    // The server ends the transfer with a 250 reply.
    FtpServer server({"--fault", "stor250"});
    f.useFakeArchiver(0);
    useFtp(f, server);

    const QStringList lines = f.runPreset();

    // The log is the same as for a normal upload, with no error or retry.
    EXPECT_EQ(lines, QStringList({"Docs: FTP - Connecting to " + server.address() + ".",
                                  "Docs: FTP - Changing folder to \"up\"."}) +
                         uploadLines({"backup-1.zip"}) +
                         QStringList({"Docs: FTP - Disconnected.", "Docs: Done."}));
}

TEST(FtpDelivery, StallWatchdogAbortsAHangingUpload) {
    DeliverySettings settings = testSettings();
    // The watchdog fires after 1.5 s without progress, well before the test's other limits.
    settings.stallWatchdog = std::chrono::milliseconds(1500);
    NetRun f(settings);
    FtpServer server({"--fault", "stall-stor"});
    // A single archive of kStallingSize bytes, so the stalled server blocks the send.
    f.useFakeArchiver(FakeArchives{.bytes = kStallingSize});
    useFtp(f, server);

    const QStringList lines = f.runPreset();

    const qsizetype hanging =
        lines.indexOf("Docs: FTP Server is hanging, aborting the transfer [!]");
    // The hanging line must be present, and the FTP error line must follow it directly.
    ASSERT_GE(hanging, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[hanging + 1].startsWith("Docs: FTP - Error "))
        << lines[hanging + 1].toStdString();
    // fre is not set, so the aborted transfer cancels the delivery.
    EXPECT_TRUE(lines.contains(kNoReiteration));
    EXPECT_EQ(lines.last(), runEndAfter(lines.mid(0, lines.size() - 1)));
}

TEST(FtpDelivery, OperationTimeoutOnAStalledServerAbortsTheRun) {
    DeliverySettings settings = testSettings();
    // With settings.minute at 1500 ms and tft at 1, the stalled upload must end in an operation
    // timeout quickly.
    settings.minute = std::chrono::milliseconds(1500);
    // A 500 ms grace period keeps the abort short, though the log still says 10 seconds.
    settings.abortGracePeriod = std::chrono::milliseconds(500);
    NetRun f(settings);
    FtpServer server({"--fault", "stall-stor"});
    f.useFakeArchiver(FakeArchives{.bytes = kStallingSize});
    useFtp(f, server);
    f.options.tft = 1;

    const QStringList lines = f.runPreset();

    const qsizetype timeout = lines.indexOf("Docs: Operation timeout, aborting. [!]");
    ASSERT_GE(timeout, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[timeout + 1], "Abort requested. Waiting for 10 seconds.");
    // The run ends as aborted, not with Done, and both flags are cleared afterwards.
    EXPECT_EQ(lines.last(), "Aborted. [!]");
    EXPECT_FALSE(lines.contains("Docs: Done."));
    EXPECT_FALSE(f.flags.AbortRequested);
    EXPECT_FALSE(f.flags.OperationInProgress);
}

// After an abort the run lets pending completions arrive for the grace period (ten
// seconds in the program, short here), then ends.
TEST(FtpDelivery, AbortDuringAnUploadWaitsTheGracePeriodThenEndsTheRun) {
    DeliverySettings settings = testSettings();
    // The grace period the test measures, 1.5 s.
    settings.abortGracePeriod = std::chrono::milliseconds(1500);
    NetRun f(settings);
    FtpServer server({"--fault", "stall-stor"});
    f.useFakeArchiver(FakeArchives{.bytes = kStallingSize});
    useFtp(f, server);
    f.options.fre = true;
    // The abort comes while the upload hangs, however long the way there took.
    QElapsedTimer sinceAbort;
    // Set on the first upload line, so later log rows schedule no further abort.
    bool uploading = false;
    // Watches each row added to the log model; the first one containing "Trying to upload"
    // schedules the abort 300 ms later and starts sinceAbort at that moment.
    QObject::connect(&f.log.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (uploading || !f.log.model().lines().last().contains("Trying to upload"))
            return;
        uploading = true;
        QTimer::singleShot(300, [&] {
            sinceAbort.start();
            f.flags.AbortRequested = true;
        });
    });

    const QStringList lines = f.runPreset();

    // An invalid timer means the abort was never requested because no upload line appeared.
    ASSERT_TRUE(sinceAbort.isValid()) << lines.join('\n').toStdString();
    // Only a lower bound, as a slow machine takes longer; Qt's coarse timers may fire up
    // to 5 % early.
    EXPECT_GE(sinceAbort.elapsed(), 1500 * 95 / 100);
    const qsizetype abort = lines.indexOf("Abort requested. Waiting for 10 seconds.");
    ASSERT_GE(abort, 0) << lines.join('\n').toStdString();
    // The abort line must follow the upload line directly.
    EXPECT_EQ(lines[abort - 1], "Docs: FTP - Trying to upload \"backup-1.zip\".");
    EXPECT_EQ(lines.last(), "Aborted. [!]");
    // fre is set, yet an abort causes no retry.
    EXPECT_EQ(countOf(lines, "Docs: FTP - Trying again"), 0);
    EXPECT_FALSE(f.flags.AbortRequested);
    EXPECT_FALSE(f.flags.OperationInProgress);
}

TEST(FtpDelivery, HostNamedByAScript) {
    NetRun f;
    FtpServer server;
    // HTTP fixture server that answers with an FTP host.
    FixtureServer script(QStringLiteral("http_server.py"), {});
    f.useFakeArchiver(0);
    useFtp(f, server);
    // fse is an HTTP URL whose query carries the real address; the Connecting line must show that
    // address, not the URL.
    f.preset.fse = "http://127.0.0.1:" + script.portText() + "/host?" + server.address();

    const QStringList lines = f.runPreset();

    EXPECT_EQ(lines.first(), "Docs: FTP - Connecting to " + server.address() + ".");
    EXPECT_EQ(server.file("up/backup-1.zip"), f.madeFile("backup-1.zip"));
    EXPECT_EQ(lines.last(), "Docs: Done.");
}

TEST(FtpDelivery, ScriptNamingNoHostCancelsWithoutRetry) {
    NetRun f;
    FixtureServer script(QStringLiteral("http_server.py"), {});
    f.useFakeArchiver(0);
    f.preset.ftp = true;
    // The "/empty" path gives no host, so no connection is attempted.
    f.preset.fse = "http://127.0.0.1:" + script.portText() + "/empty";
    // fre is set, yet the failed host lookup is not retried.
    f.options.fre = true;

    const QStringList lines = f.runPreset();

    EXPECT_EQ(lines.first(),
              "Docs: Couldn't accuire real FTP host from a HTTP script, cancelled [!]");
    // The lookup failure is the first line, and no "FTP - " line follows it.
    EXPECT_EQ(countOf(lines, "Docs: FTP - "), 0);
    // The archive that went nowhere is kept, a second error line.
    EXPECT_EQ(lines.last(), runEndAfter(lines.mid(0, lines.size() - 1)));
}

TEST(FtpDelivery, NoArchivesMeansNothingToUpload) {
    NetRun f;
    FtpServer server;
    // The archiver exits with 255 and makes no volumes.
    f.useFakeArchiver(FakeArchives{.exitCode = 255, .volumes = 0});
    useFtp(f, server);

    const QStringList lines = f.runPreset();

    // The archiver's cancel line came before these.
    EXPECT_EQ(lines, QStringList({"Docs: FTP - No files to process. [!]", runEnd(2)}));
    // The server received no command, so no connection was made.
    EXPECT_TRUE(server.commands().isEmpty());
}

} // namespace
} // namespace stowline::net::testing
