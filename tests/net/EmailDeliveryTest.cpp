/*
 * Runs whole presets against a local SMTP test server and checks three things: the log lines of
 * the e-mail delivery, what the server received, and the history files the run writes. Each test
 * builds a NetRun and points its preset at the server through useEmail. When the server demands a
 * login, useAccount adds the credentials. runPreset then returns the run's log lines once the run
 * has ended. The parameterised suites repeat one scenario over TLS modes or failure kinds. The
 * plain tests cover a retry after a refused message, a dropped QUIT, and e-mail followed by FTP in
 * one run, with the progress figures both report.
 */
#include "NetFixture.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace stowline::net::testing {
namespace {

// Names of the two volumes a two-volume fake archive produces, in send order, so index 0 is the
// first message and the first attachment.
const QStringList kTwoFiles{"backup-1.part1.zip", "backup-1.part2.zip"};
// Server arguments that make it require a login; useAccount writes the same user and password into
// the preset, so that login succeeds.
const QStringList kAccount{"--user", "mailer", "--password", "secret"};

// Fills the preset's smt, sse, sfr and sto fields; the sender and recipient set here are what the
// message checks compare mail_from and rcpt_tos against. The server must already exist, as its
// address is read here.
void useEmail(NetRun& f, const SmtpServer& server) {
    f.preset.smt = true;
    f.preset.sse = server.address();
    f.preset.sfr = QStringLiteral("backup@example.org");
    f.preset.sto = QStringLiteral("admin@example.org");
}

// Puts the credentials of kAccount into the preset; tests call it only when the server was started
// with kAccount.
void useAccount(NetRun& f) {
    f.preset.sus = QStringLiteral("mailer");
    f.preset.spa = QStringLiteral("secret");
}

// Builds the two log lines one successfully sent message produces, for each name in order; two
// names give four lines, try then success for each.
QStringList sendLines(const QStringList& names) {
    QStringList lines;
    for (const QString& name : names)
        lines << "Docs: SMTP - Trying to send " + name + "."
              << "Docs: SMTP - Successfully sent: " + name;
    return lines;
}

// Counts the lines beginning with start, for checks where only the number of error or retry lines
// is fixed and their full text varies.
int countOf(const QStringList& lines, const QString& start) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); }));
}

// One row of the delivery-mode suite; name becomes the test name through the instantiation lambda
// and is what PrintTo shows.
struct MailCase {
    const char* name;
    // TLS mode handed to SmtpServer as its second argument.
    const char* serverTls;
    int sss;
    // True starts the server with kAccount and also sets the matching preset credentials.
    bool authenticate;
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const MailCase& c, std::ostream* out) {
    *out << c.name;
}

class EmailDeliveryModes : public ::testing::TestWithParam<MailCase> {};

// One message per archive over one connection, each with its archive as the only
// attachment and the file name in the subject.
TEST_P(EmailDeliveryModes, SendsEveryArchiveInAMessageOfItsOwn) {
    const MailCase& c = GetParam();
    NetRun f;
    // An empty argument list starts a server with no account to log in to.
    SmtpServer server(c.authenticate ? kAccount : QStringList{}, c.serverTls);
    // Two volumes of 200 KiB each, named as in kTwoFiles.
    f.useFakeArchiver(FakeArchives{.bytes = 200 * 1024, .volumes = 2});
    useEmail(f, server);
    f.preset.sss = c.sss;
    if (c.authenticate)
        useAccount(f);

    const QStringList lines = f.runPreset();

    // The whole log must match exactly: one Connecting line, both files, then one log-off, so any
    // reconnect between messages would fail this check.
    EXPECT_EQ(lines, QStringList{"Docs: SMTP - Connecting to " + server.address() + "."} +
                         sendLines(kTwoFiles) +
                         QStringList({"Docs: SMTP - Logging off from the server.",
                                      "Docs: SMTP - Disconnected.", "Docs: Done."}));
    ASSERT_EQ(server.messageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject message = server.message(i + 1);
        // The server numbers messages from 1, hence i + 1; the subject is the file name with a
        // fixed suffix.
        EXPECT_EQ(message["subject"].toString(), kTwoFiles[i] + " (sent by SWL).");
        EXPECT_EQ(message["mail_from"].toString(), "backup@example.org");
        EXPECT_EQ(jsonStrings(message["rcpt_tos"]), QStringList{"admin@example.org"});
        EXPECT_EQ(jsonStrings(message["attachments"]), QStringList{kTwoFiles[i]});
        // The attachment must be byte-identical to the file the fake archiver made.
        EXPECT_EQ(server.attachment(i + 1, kTwoFiles[i]), f.madeFile(kTwoFiles[i]));
    }
    // .hst gains one line per sent file with the newest on top, so part2 comes before part1.
    EXPECT_EQ(f.presetFile(".hst"),
              QStringList({f.stamp() + "\t2-SMTP\tadmin@example.org/" + kTwoFiles[1],
                           f.stamp() + "\t2-SMTP\tadmin@example.org/" + kTwoFiles[0]}));
    // .lgs holds the run stamp, every sent name, and an empty line closing the block.
    EXPECT_EQ(f.presetFile(".lgs"), QStringList{f.stamp()} + kTwoFiles + QStringList{""});
    EXPECT_TRUE(f.leftInTemp().isEmpty()) << "run folder left behind";
}

// Covers no TLS without login, STARTTLS with login and implicit TLS with login; sss is 0, 2 and 1
// respectively.
INSTANTIATE_TEST_SUITE_P(Modes, EmailDeliveryModes,
                         ::testing::Values(MailCase{"plain", "none", 0, false},
                                           MailCase{"starttls_login", "starttls", 2, true},
                                           MailCase{"implicit_tls_login", "implicit", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused message is sent again after the pause over a new connection that
// negotiates TLS before it logs in, and the files sent before are not sent again.
TEST(EmailDelivery, RetryResumesWithTheRefusedFile) {
    NetRun f;
    // The server requires kAccount, refuses the second message (--fail-data 2), and uses STARTTLS,
    // so every connection must negotiate TLS again.
    SmtpServer server(kAccount + QStringList{"--fail-data", "2"}, "starttls");
    f.useFakeArchiver(FakeArchives{.volumes = 3});
    useEmail(f, server);
    useAccount(f);
    f.preset.sss = 2;
    // With fre set the log shows a retry; EmailFailure's first case shows fre cleared canceling
    // the delivery instead.
    f.options.fre = true;
    const QStringList files{"backup-1.part1.zip", "backup-1.part2.zip", "backup-1.part3.zip"};

    const QStringList lines = f.runPreset();

    // lines[4] is read next, so at least five lines must exist; on failure the whole log is
    // printed.
    ASSERT_GE(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, 4), QStringList{"Docs: SMTP - Connecting to " + server.address() + "."} +
                                   sendLines({files[0]}) +
                                   QStringList{"Docs: SMTP - Trying to send " + files[1] + "."});
    // The error text between its start, the code 451 and the trailing marker is not fixed, so only
    // those parts are checked.
    EXPECT_TRUE(lines[4].startsWith("Docs: SMTP - Error ") && lines[4].contains("451") &&
                lines[4].endsWith(" [!]"))
        << lines[4].toStdString();
    // "(1/3)" is the first of three allowed retries; the new connection resumes at files[1], so
    // files[0] is sent only once.
    EXPECT_EQ(lines.mid(5),
              QStringList({"Docs: SMTP - Trying again in 1 seconds (1/3).",
                           "Docs: SMTP - Disconnected.", "Docs: SMTP - Connecting to 127.0.0.1."}) +
                  sendLines(files.mid(1)) +
                  QStringList({"Docs: SMTP - Logging off from the server.",
                               "Docs: SMTP - Disconnected.", runEnd(1)}));
    // Three messages in all: one before the refusal and two after the retry, each with one
    // attachment in file order.
    ASSERT_EQ(server.messageCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jsonStrings(server.message(i + 1)["attachments"]), QStringList{files[i]});
    // Keeps the last word of each AUTH command; one entry per connection is expected, so two
    // entries show a login on both.
    QStringList logins;
    for (const QString& command : server.commands())
        if (command.startsWith("AUTH"))
            logins << command.section(' ', -1);
    EXPECT_EQ(logins, QStringList({"tls", "tls"}));
    // Even with the retry, .lgs lists each of the three files once.
    EXPECT_EQ(f.presetFile(".lgs"), QStringList{f.stamp()} + files + QStringList{""});
}

struct MailFailureCase {
    const char* name;
    // Passed alone to SmtpServer, with no TLS argument.
    QStringList serverArguments;
    bool retry;
    int fti;
    // Expected number of error lines; the test expects one fewer retry line, since every error but
    // the last is followed by a retry.
    int errors;
    // Line the log must contain, telling why the remaining tasks were dropped.
    QString cancelLine;
};

void PrintTo(const MailFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class EmailFailure : public ::testing::TestWithParam<MailFailureCase> {};

TEST_P(EmailFailure, EndsTheDeliveryAndTheRunGoesOn) {
    const MailFailureCase& c = GetParam();
    NetRun f;
    SmtpServer server(c.serverArguments);
    f.useFakeArchiver(0);
    useEmail(f, server);
    f.options.fre = c.retry;
    f.options.fti = c.fti;

    const QStringList lines = f.runPreset();

    // With fre cleared, one refusal gives one error and no retry; with fre set and fti 1, two
    // errors and one retry.
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Error "), c.errors) << lines.join('\n').toStdString();
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Trying again"), c.errors - 1);
    EXPECT_TRUE(lines.contains(c.cancelLine)) << lines.join('\n').toStdString();
    // Exactly one line reports that the undelivered archive is kept.
    EXPECT_EQ(countOf(lines, "Docs: The undelivered archive is kept in "), 1);
    // The final line must be what runEndAfter derives from all the lines before it.
    EXPECT_EQ(lines.last(), runEndAfter(lines.mid(0, lines.size() - 1)));
    EXPECT_EQ(server.messageCount(), 0);
    // No message got through, so .lgs stays empty.
    EXPECT_TRUE(f.presetFile(".lgs").isEmpty());
    EXPECT_FALSE(f.flags.OperationInProgress);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmailFailure,
    ::testing::Values(
        MailFailureCase{
            "refused_without_retries",
            {"--fail-data", "1"},
            false,
            3,
            1,
            "Docs: SMTP - All SMTP tasks have been canceled (reiteration feature is off). [!]"},
        MailFailureCase{
            "recipient_refused_every_time",
            {"--reject-rcpt", "admin"},
            true,
            1,
            2,
            "Docs: SMTP - All SMTP tasks have been canceled (no more retries allowed). [!]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every message went out; a server that drops the connection instead of answering the
// QUIT does not make the delivery start over.
TEST(EmailDelivery, BrokenGoodbyeAfterTheLastMessageEndsTheDelivery) {
    NetRun f;
    // The server drops the connection at QUIT instead of answering it.
    SmtpServer server({"--drop-quit"});
    f.useFakeArchiver(0);
    useEmail(f, server);
    f.options.fre = true;

    const QStringList lines = f.runPreset();

    // The dropped QUIT logs one error line but causes no retry, and the only message is not tried
    // a second time.
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Error "), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Trying again"), 0);
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Trying to send"), 1);
    EXPECT_EQ(lines.last(), runEndAfter(lines.mid(0, lines.size() - 1)));
    EXPECT_EQ(server.messageCount(), 1);
    EXPECT_TRUE(f.leftInTemp().isEmpty());
}

// The QUIT that closes a failed attempt fails too: that is no second failure, so the
// one retry allowed still comes and sends the rest.
TEST(EmailDelivery, BrokenQuitAfterAFailureIsNoFurtherFailure) {
    NetRun f;
    // The second message is refused and the QUIT that follows is dropped; fti 1 allows one retry.
    SmtpServer server({"--fail-data", "2", "--drop-quit"});
    f.useFakeArchiver(FakeArchives{.volumes = 2});
    useEmail(f, server);
    f.options.fre = true;
    f.options.fti = 1;

    const QStringList lines = f.runPreset();

    // The single allowed retry happens, "(1/1)", and no cancel line appears, so the dropped QUIT
    // did not use up that retry.
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Trying again in 1 seconds (1/1)."), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(countOf(lines, "Docs: SMTP - All SMTP tasks have been canceled"), 0);
    EXPECT_EQ(countOf(lines, "Docs: SMTP - Successfully sent: "), 2);
    EXPECT_EQ(server.messageCount(), 2);
    EXPECT_EQ(lines.last(), runEndAfter(lines.mid(0, lines.size() - 1)));
}

// E-mail first, then FTP; the run waits for both, and the run folder goes only then.
TEST(NetDeliveries, EmailThenFtpDeliverTheSameArchives) {
    NetRun f;
    SmtpServer mail;
    FtpServer ftp;
    f.useFakeArchiver(FakeArchives{.volumes = 2});
    useEmail(f, mail);
    f.preset.ftp = true;
    f.preset.fse = ftp.address();
    f.preset.fus = QStringLiteral("user");
    f.preset.fpa = QStringLiteral("secret");

    const QStringList lines = f.runPreset();

    // indexOf gives -1 when a line is absent, hence the ASSERT on mailDone; FTP must connect on
    // the very next line after the SMTP disconnect.
    const qsizetype mailDone = lines.indexOf("Docs: SMTP - Disconnected.");
    const qsizetype ftpStart = lines.indexOf("Docs: FTP - Connecting to " + ftp.address() + ".");
    ASSERT_GE(mailDone, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(ftpStart, mailDone + 1);
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({"Docs: FTP - Disconnected.", "Docs: Done."}));
    EXPECT_EQ(mail.messageCount(), 2);
    for (const QString& name : kTwoFiles)
        EXPECT_EQ(ftp.file(name), f.madeFile(name)) << name.toStdString();
    // Four .hst lines: each of the two archives is recorded once by e-mail and once by FTP.
    EXPECT_EQ(f.presetFile(".hst").size(), 4);
    EXPECT_TRUE(f.leftInTemp().isEmpty());
    EXPECT_FALSE(f.flags.ErrorLogged);
}

// Both deliveries count the bytes of the archives they sent, up to all of them.
TEST(NetDeliveries, ProgressCountsTheArchiveBytesSentByEmailAndFtp) {
    NetRun f;
    SmtpServer mail;
    FtpServer ftp;
    const int archiveBytes = 1024 * 1024;
    f.useFakeArchiver(FakeArchives{.bytes = archiveBytes, .volumes = 2});
    useEmail(f, mail);
    f.preset.ftp = true;
    f.preset.fse = ftp.address();
    f.preset.fus = QStringLiteral("user");
    f.preset.fpa = QStringLiteral("secret");
    backup::RunProgress& progress = f.run.progress();
    QMap<backup::RunProgress::Phase, QList<qint64>> seen;
    // On every change, appends the done figure of whichever phase is current, so each phase's list
    // holds its progress in the order it was reported.
    QObject::connect(&progress, &backup::RunProgress::changed, [&] {
        if (const auto phase = progress.currentPhase())
            seen[*phase] << progress.figures(*phase).done;
    });

    const QStringList lines = f.runPreset();

    // Aborts the loop if the run did not finish cleanly, as the figures would then be meaningless.
    ASSERT_EQ(lines.last(), "Docs: Done.") << lines.join('\n').toStdString();
    for (const auto phase : {backup::RunProgress::Phase::Email, backup::RunProgress::Phase::Ftp}) {
        const backup::RunProgress::PhaseFigures& figures = progress.figures(phase);
        EXPECT_TRUE(figures.ended);
        // Both total and done equal the bytes of both archives: 2 × 1048576 = 2097152.
        EXPECT_EQ(figures.total, 2 * archiveBytes);
        EXPECT_EQ(figures.done, 2 * archiveBytes);
        const QList<qint64>& done = seen[phase];
        // done never falls between two successive reports of the same phase.
        for (qsizetype i = 1; i < done.size(); ++i)
            EXPECT_GE(done[i], done[i - 1]) << i;
    }
}

} // namespace
} // namespace stowline::net::testing
