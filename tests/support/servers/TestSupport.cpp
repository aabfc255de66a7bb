/*
 * Starts and stops the outside servers the protocol tests talk to, each as a child QProcess on
 * 127.0.0.1. A Python fixture script and the moto-based S3 script print their ports, and the S3
 * one also prints its keys, all read line by line from the child's output. vsftpd and proftpd get
 * a free port and a generated configuration file, run under `timeout`, and count as started once
 * the port accepts a connection. Start-up problems are reported with ADD_FAILURE, not thrown, so
 * the test goes on and fails at its own checks. The free helpers give the certificate, free ports,
 * seeded random bytes and file input and output that both the servers and the tests use.
 */
#include "TestSupport.h"

#include "core/EventWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowline::protocols::test {

FixtureServer::FixtureServer(const QString& script, const QStringList& arguments) {
    // Only stderr is forwarded; stdout stays readable here so the "PORT " line can be picked out
    // of it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter: the one first on PATH may lack pyftpdlib and aiosmtpd.
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(STOWLINE_FIXTURE_DIR "/") + script} + arguments);
    QByteArray line;
    // Each wait gives up after 10 s without new data. A line already buffered still keeps the loop
    // going, and a child that exits without printing ends it.
    while (process_.waitForReadyRead(10000) || process_.canReadLine()) {
        // Data came in but not a whole line yet, so wait for more.
        if (!process_.canReadLine())
            continue;
        line = process_.readLine().trimmed();
        if (line.startsWith("PORT "))
            break;
    }
    // `line` holds the last line read: "PORT 40123" gives 40123, and anything else gives 0, which
    // is then reported as a failed start.
    port_ = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
    if (port_ == 0)
        ADD_FAILURE() << "test server " << script.toStdString() << " did not start";
}

// The child is killed only while it still runs, since it may already have ended by itself.
FixtureServer::~FixtureServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool VsftpdServer::available() {
    return QFileInfo::exists(QStringLiteral("/usr/sbin/vsftpd"));
}

VsftpdServer::VsftpdServer(const QString& root, const QString& workFolder) {
    // The empty folder is what secure_chroot_dir points at below.
    QDir().mkpath(workFolder + "/empty");
    // vsftpd binds the port it is told, so a port that was free a moment ago is chosen here.
    port_ = closedPort();
    const QString config = workFolder + "/vsftpd.conf";
    // Anonymous log-ins only, with uploads and overwrites allowed and sandboxing and isolation off
    // so no privileges are needed; TLS is offered but never forced, so plain and explicit-TLS
    // clients both get through.
    QStringList lines{"listen=YES",
                      "listen_address=127.0.0.1",
                      QString("listen_port=%1").arg(port_),
                      "background=NO",
                      "run_as_launching_user=YES",
                      "anonymous_enable=YES",
                      "anon_root=" + root,
                      "no_anon_password=YES",
                      "anon_upload_enable=YES",
                      "anon_other_write_enable=YES",
                      "anon_umask=022",
                      "write_enable=YES",
                      "local_enable=NO",
                      "seccomp_sandbox=NO",
                      "isolate=NO",
                      "isolate_network=NO",
                      "secure_chroot_dir=" + workFolder + "/empty",
                      "xferlog_enable=NO",
                      "ssl_enable=YES",
                      "rsa_cert_file=" + testCertificate().certificate,
                      "rsa_private_key_file=" + testCertificate().key,
                      "allow_anon_ssl=YES",
                      "force_anon_data_ssl=NO",
                      "force_anon_logins_ssl=NO",
                      "require_ssl_reuse=NO"};
    writeFile(config, lines.join('\n').toUtf8() + '\n');
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // `timeout 120` ends vsftpd after two minutes even if this object is never destroyed.
    process_.start(QStringLiteral("timeout"), {"120", "/usr/sbin/vsftpd", config});
    QTcpSocket probe;
    // Up to 50 tries, each a 100 ms connect wait plus a 50 ms pause; any listener on the port
    // counts as started.
    for (int attempt = 0; attempt < 50; ++attempt) {
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (probe.waitForConnected(100))
            return;
        probe.abort();
        QThread::msleep(50);
    }
    ADD_FAILURE() << "vsftpd did not start";
}

VsftpdServer::~VsftpdServer() {
    // SIGTERM: `timeout` passes it on to vsftpd.
    process_.terminate();
    // After five seconds without an exit, SIGKILL follows.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

namespace {
// scripts/setup.sh unpacks Debian's proftpd-core here: installed, it would push vsftpd out.
QString proftpdRoot() {
    // available() checks the program and module under this root before any server is built.
    return QStringLiteral("/opt/stowline-peers/proftpd");
}
QString proftpdProgram() {
    return proftpdRoot() + QStringLiteral("/usr/sbin/proftpd");
}
QString proftpdModules() {
    return proftpdRoot() + QStringLiteral("/usr/lib/proftpd");
}
} // namespace

// Both must exist: the configuration loads mod_digest, and without it proftpd would not start.
bool ProftpdServer::available() {
    return QFileInfo::exists(proftpdProgram()) &&
           QFileInfo::exists(proftpdModules() + QStringLiteral("/mod_digest.so"));
}

namespace {
// Waits until something accepts connections on the port; false after about five seconds.
bool acceptsConnections(int port) {
    // The same probe loop as for vsftpd: at most 50 connect tries with a short pause between them.
    QTcpSocket probe;
    for (int attempt = 0; attempt < 50; ++attempt) {
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (probe.waitForConnected(100))
            return true;
        probe.abort();
        QThread::msleep(50);
    }
    return false;
}
} // namespace

ProftpdServer::ProftpdServer(bool truncateStored) {
    // proftpd refuses a scoreboard or password file that others may write or read, and a
    // server started by root would switch users: root runs it as nobody instead.
    const bool asRoot = ::geteuid() == 0;
    // For a non-root test the account is the current user. The fields needed are copied out at
    // once into the locals below.
    const passwd* account = asRoot ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    // With no account the constructor leaves without starting anything, and the port stays 0.
    if (!account) {
        ADD_FAILURE() << "no account to run proftpd as";
        return;
    }
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    const group* accountGroup = ::getgrgid(gid);
    const QString userName = QString::fromLocal8Bit(account->pw_name);
    // With no group entry for the gid, the number itself stands as the group name.
    const QString groupName =
        accountGroup ? QString::fromLocal8Bit(accountGroup->gr_name) : QString::number(gid);

    // The log-in root with its empty "up" folder; runFolder() holds the configuration, the logs
    // and the account files.
    QDir().mkpath(root() + QStringLiteral("/up"));
    QDir().mkpath(runFolder());
    // MD5-crypt of "secret".
    writeFile(runFolder() + "/passwd", QStringLiteral("user:$1$stowline$c.zI9aIdQfqOgTdmb4uAG/:"
                                                      "%1:%2::%3:/bin/sh\n")
                                           .arg(uid)
                                           .arg(gid)
                                           .arg(root())
                                           .toUtf8());
    // A group file with a single group, the account's, and no members listed.
    writeFile(runFolder() + "/group",
              QStringLiteral("%1:x:%2:\n").arg(groupName).arg(gid).toUtf8());
    port_ = closedPort();
    const QString run = runFolder();
    QStringList lines{"ServerType standalone",
                      "ServerName \"stowline test\"",
                      QStringLiteral("Port %1").arg(port_),
                      "DefaultAddress 127.0.0.1",
                      "SocketBindTight on",
                      "UseIPv6 off",
                      "UseReverseDNS off",
                      "User " + userName,
                      "Group " + groupName,
                      "PidFile " + run + "/proftpd.pid",
                      "ScoreboardFile " + run + "/proftpd.scoreboard",
                      "DelayTable none",
                      "WtmpLog off",
                      "TransferLog none",
                      "SystemLog " + run + "/system.log",
                      "AuthOrder mod_auth_file.c",
                      "AuthUserFile " + run + "/passwd",
                      "AuthGroupFile " + run + "/group",
                      "RequireValidShell off",
                      "MaxInstances 8",
                      "TimeoutIdle 60",
                      "<IfModule mod_ctrls.c>",
                      "  ControlsEngine off",
                      "</IfModule>",
                      "<Directory />",
                      "  AllowOverwrite on",
                      "</Directory>",
                      "LogFormat commands \"%r\"",
                      "ExtendedLog " + run + "/commands.log ALL commands",
                      "ModulePath " + proftpdModules(),
                      "LoadModule mod_digest.c",
                      "DigestEngine on"};
    // mod_exec runs `truncate -s -1` on each stored file after its STOR, so a 2048-byte upload is
    // left with 2047 bytes.
    if (truncateStored)
        lines << "LoadModule mod_exec.c"
              << "ExecEngine on"
              << "ExecLog " + run + "/exec.log"
              << "ExecOnCommand STOR /usr/bin/truncate -s -1 %f";
    writeFile(run + "/proftpd.conf", lines.join('\n').toUtf8() + '\n');

    ::chmod(QFile::encodeName(folder_.path()).constData(), 0755);
    // The temporary folder above has just been opened to 0755 so the account can pass through it.
    // These folders become the account's, so the server can write uploads and its own files into
    // them.
    for (const QString& path : {root(), root() + "/up", run}) {
        ::chmod(QFile::encodeName(path).constData(), 0755);
        if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
            ADD_FAILURE() << "cannot hand " << path.toStdString() << " to proftpd";
    }
    // The account files are made private and handed to the account, as proftpd requires (see the
    // comment at the top).
    for (const char* name : {"passwd", "group"}) {
        const QByteArray path = QFile::encodeName(run + '/' + QLatin1String(name));
        ::chmod(path.constData(), 0600);
        if (::chown(path.constData(), uid, gid) != 0)
            ADD_FAILURE() << "cannot hand " << name << " to proftpd";
    }

    // --nodaemon keeps proftpd in the foreground, so QProcess and `timeout` watch the server
    // itself.
    QStringList command{"120",     proftpdProgram(), "--nodaemon",
                        "--quiet", "--config",       run + "/proftpd.conf"};
    // Run as root, setpriv switches to the account's uid and gid and drops supplementary groups
    // before starting `timeout 120 proftpd ...`.
    if (asRoot)
        command = QStringList{"--reuid=" + QString::number(uid), "--regid=" + QString::number(gid),
                              "--clear-groups", "timeout"} +
                  command;
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(asRoot ? QStringLiteral("setpriv") : QStringLiteral("timeout"), command);
    // The failure shows system.log, or readFile's "<missing ...>" marker when proftpd wrote none.
    if (!acceptsConnections(port_))
        ADD_FAILURE() << "proftpd did not start: " << readFile(run + "/system.log").toStdString();
}

ProftpdServer::~ProftpdServer() {
    // SIGTERM: `timeout` passes it on to proftpd, which ends its sessions.
    process_.terminate();
    // SIGKILL follows if nothing has ended after five seconds.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Plain files directly in `folder` below the root, sorted by name; the default empty `folder`
// lists the root itself.
QStringList ProftpdServer::files(const QString& folder) const {
    return QDir(root() + QLatin1Char('/') + folder).entryList(QDir::Files, QDir::Name);
}

QStringList ProftpdServer::commands() const {
    // Absolute paths lose their root prefix, so "HASH <root>/up/x.zip" reads "HASH up/x.zip";
    // empty lines are dropped.
    QString log = QString::fromUtf8(readFile(runFolder() + "/commands.log"));
    log.replace(root() + QLatin1Char('/'), QString());
    return log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const TestCertificate& testCertificate() {
    // The folder is declared first, so it exists before the certificate is made into it and lasts
    // until the program ends.
    static QTemporaryDir folder;
    static const TestCertificate made = [] {
        TestCertificate result{folder.filePath("cert.pem"), folder.filePath("key.pem")};
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1", "-keyout", result.key, "-out",
                       result.certificate});
        // Even on failure the paths are returned, and the servers that load them then fail on
        // their own.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl could not make a test certificate";
        return result;
    }();
    return made;
}

// Forwards to the core helper, so tests share its event processing and time-out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return core::waitUntil(done, timeout);
}

QByteArray randomBytes(qsizetype size) {
    // Whole 32-bit words are filled, rounding up: size 5 fills 2 words (8 bytes), of which the
    // first 5 are used. Size 0 gives an empty array.
    QList<quint32> words((size + 3) / 4);
    // Seeded with the size, so the same size gives the same bytes in every run.
    QRandomGenerator generator(static_cast<quint32>(size));
    generator.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

void writeFile(const QString& path, const QByteArray& content) {
    // Missing parent folders are made first. The assertion leaves this function on failure but
    // does not stop the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A missing file gives readable marker text instead of empty bytes, so failure messages name the
// path.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing " + path.toUtf8() + ">";
    return file.readAll();
}

// Port 0 lets the system pick a free port, which is freed again on return. A failed listen gives
// 0.
int closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed again when `server` goes away
}

} // namespace stowline::protocols::test

namespace stowline::protocols::test {

// The probe runs once per program. Every call made after a failed probe still adds a failure.
QString pythonWithMoto() {
    // moto comes with the machine image's Python (pip), not with Debian's interpreter.
    static const QString found = [] {
        QProcess probe;
        // The interpreter first on PATH, unlike FixtureServer's fixed /usr/bin/python3.
        probe.start(QStringLiteral("python3"), {"-c", "import moto, boto3"});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return QStringLiteral("python3");
        return QString();
    }();
    if (found.isEmpty())
        ADD_FAILURE() << "moto is not installed for the python3 on PATH: the S3 tests need "
                         "moto 5.2.1 (pip install moto[server]), which the machine image has";
    return found;
}

// With no usable interpreter the server is not started, the port stays 0, and started() is false.
S3Server::S3Server(S3Faults faults, const QString& bucket) : bucket_(bucket) {
    const QString python = pythonWithMoto();
    if (python.isEmpty())
        return;
    // The fault options are passed only when set, that is, at 0 or above.
    QStringList arguments{QStringLiteral(STOWLINE_FIXTURE_DIR "/s3_server.py"), "--bucket", bucket};
    if (faults.corruptAt >= 0)
        arguments << "--corrupt-at" << QString::number(faults.corruptAt);
    if (faults.stallAt >= 0)
        arguments << "--stall-at" << QString::number(faults.stallAt);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(python, arguments);
    QElapsedTimer elapsed;
    elapsed.start();
    // Reading stops when the secret key has arrived, after 60 s, or when the child has ended with
    // nothing left to read; the secret key is taken as the end of start-up.
    while (secretKey_.isEmpty() && elapsed.elapsed() < 60000 &&
           (process_.waitForReadyRead(1000) || process_.canReadLine() ||
            process_.state() == QProcess::Running)) {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine().trimmed());
            // Everything after the first space: "PORT 45001" gives "45001".
            const QString value = line.section(' ', 1);
            if (line.startsWith("PORT "))
                port_ = value.toInt();
            else if (line.startsWith("PROXY "))
                proxyPort_ = value.toInt();
            else if (line.startsWith("KEY "))
                accessKey_ = value;
            else if (line.startsWith("SECRET "))
                secretKey_ = value;
        }
    }
    // The port is reset even if it was read, so started() is false unless the keys arrived.
    if (secretKey_.isEmpty()) {
        port_ = 0;
        ADD_FAILURE() << "the S3 test server did not start";
    }
}

S3Server::~S3Server() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Runs the same script as an independent client with the server's port and keys plus "--inspect"
// and `command`. It returns the client's non-empty stdout lines, or an empty list and a failure
// after an error or 60 s.
QStringList S3Server::inspect(const QStringList& command) const {
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(pythonWithMoto(),
                 QStringList{QStringLiteral(STOWLINE_FIXTURE_DIR "/s3_server.py"), "--bucket",
                             bucket_, "--port", QString::number(port_), "--key", accessKey_,
                             "--secret", secretKey_, "--inspect"} +
                     command);
    if (!client.waitForFinished(60000) || client.exitCode() != 0) {
        ADD_FAILURE() << "the S3 inspection " << command.join(' ').toStdString() << " failed";
        return {};
    }
    return QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Each line reads "key md5 etag"; lines that do not split into exactly three parts are skipped,
// and a repeated key keeps its last line.
QMap<QString, S3Server::StoredObject> S3Server::objects() const {
    QMap<QString, StoredObject> found;
    for (const QString& line : inspect({"objects"})) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 3)
            found.insert(parts[0], {parts[1].toLatin1(), parts[2].toLatin1()});
    }
    return found;
}

QStringList S3Server::unfinishedUploads() const {
    return inspect({"uploads"});
}

// The client's output is ignored; a failed put shows only as the failure that inspect() adds.
void S3Server::putObject(const QString& key) const {
    inspect({"put", key});
}

} // namespace stowline::protocols::test
