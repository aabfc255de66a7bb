#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace stowline::protocols::test {

// A test server from fixtures/, run with /usr/bin/python3 on 127.0.0.1 and a free port
// it picks itself and prints. Stopped (by its process id) when this object goes away;
// it also stops by itself after a while.
class FixtureServer {
public:
    FixtureServer(const QString& script, const QStringList& arguments);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return port_; }
    QString portText() const { return QString::number(port_); }

private:
    QProcess process_;
    int port_ = 0;
};

// vsftpd as a second, independent FTP peer: anonymous log-in into `root` (uploads go to
// its writable "pub" folder), plain or explicit TLS. It runs as the user running the test,
// needs no privileges (no chroot, no user switch) and is ended by `timeout` at the latest.
class VsftpdServer {
public:
    static bool available();
    VsftpdServer(const QString& root, const QString& workFolder);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

// proftpd (Debian's proftpd-core, with mod_digest: HASH, XSHA256, XMD5, ...) as a real
// server with upload checks: the account user/secret, logged in to `root()` (with an empty
// folder "up"), every command logged. It never runs as root: a test run by root starts it
// as "nobody", which then owns its folders. No chroot, no system service; ended by its pid
// and by `timeout` at the latest. With `truncateStored`, mod_exec cuts the last byte off
// every file as soon as its STOR ends, before the client can ask for the file's hash: a
// second writer that damages the stored copy.
class ProftpdServer {
public:
    static bool available();
    explicit ProftpdServer(bool truncateStored = false);
    ~ProftpdServer();
    ProftpdServer(const ProftpdServer&) = delete;
    ProftpdServer& operator=(const ProftpdServer&) = delete;

    QString root() const { return folder_.filePath(QStringLiteral("root")); }
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(port_); }
    QStringList files(const QString& folder = {}) const;
    // The commands the server received ("HASH up/x.zip"), the password hidden, paths
    // below the root as seen from the log-in folder.
    QStringList commands() const;

private:
    QString runFolder() const { return folder_.filePath(QStringLiteral("run")); }

    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
};

// A self-signed certificate for 127.0.0.1 and its key, made once per test program.
struct TestCertificate {
    QString certificate;
    QString key;
};
const TestCertificate& testCertificate();

// Processes events until `done` or the time-out; true when done.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

QByteArray randomBytes(qsizetype size);
void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// A port on 127.0.0.1 that nothing listens on.
int closedPort();

} // namespace stowline::protocols::test

namespace stowline::protocols::test {

// moto's S3 server (the machine image's Python module) on 127.0.0.1 with signature checks,
// a bucket and an IAM user allowed to use it, and a proxy in front (see
// fixtures/s3_server.py). A missing moto fails the test that starts it, loudly.
struct S3Faults {
    int corruptAt = -1; // the proxy flips the byte at this offset of one connection
    int stallAt = -1;   // the proxy stops forwarding one connection after this many bytes
};

class S3Server {
public:
    explicit S3Server(S3Faults faults = {}, const QString& bucket = QStringLiteral("backups"));
    ~S3Server();
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    bool started() const { return port_ != 0; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString proxyEndpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(proxyPort_); }
    const QString& accessKey() const { return accessKey_; }
    const QString& secretKey() const { return secretKey_; }
    const QString& bucket() const { return bucket_; }

    // Asked of the server by an independent client: key -> MD5 of the stored bytes and
    // the object's ETag.
    struct StoredObject {
        QByteArray md5;
        QByteArray etag;
    };
    QMap<QString, StoredObject> objects() const;
    // Keys with an unfinished multipart upload.
    QStringList unfinishedUploads() const;
    void putObject(const QString& key) const;

private:
    QStringList inspect(const QStringList& command) const;

    QProcess process_;
    QString bucket_;
    int port_ = 0;
    int proxyPort_ = 0;
    QString accessKey_;
    QString secretKey_;
};

// The Python interpreter on PATH, which has moto; empty (and a test failure) when it has not.
QString pythonWithMoto();

} // namespace stowline::protocols::test
