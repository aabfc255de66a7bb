// Times the protocol clients against servers started by run_protocols_bench.sh:
//   stowline_protocols_bench ftp-upload PORT FILE        FtpClient: Connect, TypeSet, Put, Quit
//   stowline_protocols_bench ftp-verified PORT FILE      the same with Feat before and the
//                                                        strongest check after the Put
//   stowline_protocols_bench digest FILE                 the SHA-256 an upload computes, alone
//   stowline_protocols_bench s3-upload ENDPOINT BUCKET ACCESSKEY SECRET FILE
//                                                        S3Client: one Put (multipart above
//                                                        64 MiB), checked against the ETag
//   stowline_protocols_bench smtp-client PORT FILE COUNT SmtpClient: COUNT messages, one connection
//   stowline_protocols_bench smtp-easy PORT FILE COUNT   the same with a plain curl_easy_perform
//   loop
// Each prints "seconds=<elapsed>" and exits non-zero when a request failed.

#include "core/EventWait.h"
#include "protocols/CurlDriver.h"
#include "protocols/FtpClient.h"
#include "protocols/S3Client.h"
#include "protocols/SmtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <cstdio>
#include <optional>

using namespace stowline::protocols;

namespace {

// Runs the FTP requests one at a time, each waiting for its requestDone, and returns 0 only when
// every request that ran reported code 0; the verified form adds Feat before the Put and the
// chosen check after it.
int ftpUpload(const QString& port, const QString& file, bool verified) {
    CurlDriver driver;
    FtpClient client(driver);
    client.setHost("127.0.0.1");
    client.setPort(port);
    client.setUserName("user");
    client.setPassword("secret");
    client.setLocalFileName(file);
    client.setRemoteFileName("client.bin");
    // Holds the code of the last request to finish and stays empty until requestDone arrives, so
    // the wait can tell a running request from a finished one.
    std::optional<int> error;
    QObject::connect(&client, &FtpClient::requestDone, [&](FtpRequest, int code) { error = code; });
    // Clears the code, starts the request, then waits up to five minutes; a request that never
    // reports leaves error empty, which value_or(-1) turns into a failure.
    const auto run = [&](void (FtpClient::*request)()) {
        error.reset();
        (client.*request)();
        stowline::core::waitUntil([&] { return error.has_value(); }, std::chrono::minutes(5));
        return error.value_or(-1) == 0;
    };
    QElapsedTimer clock;
    clock.start();
    // Each && skips what follows the first failure, and the later steps test ok too, so a failed
    // Connect also skips Put and Quit.
    bool ok = run(&FtpClient::connectAsync) && run(&FtpClient::typeSetAsync);
    if (ok && verified) {
        ok = run(&FtpClient::featAsync);
        // The check is chosen from the features Feat reported, so it must follow featAsync; the
        // name printed at the end is the one set here.
        client.setUploadCheck(strongestUploadCheck(client.features(), false));
    }
    ok = ok && run(&FtpClient::putAsync);
    // With Method::None no check request is made and the result rests on the Put alone; otherwise
    // the server's value must equal the expected one.
    if (ok && verified && client.uploadCheck().method != UploadCheck::Method::None)
        ok = run(&FtpClient::checkAsync) && client.checkValue() == client.expectedCheckValue();
    ok = ok && run(&FtpClient::quitAsync);
    // Printed whether the requests succeeded or not, nanoseconds turned into seconds: 2345678901
    // ns prints seconds=2.346.
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    if (verified)
        std::printf("check=%s\n", qPrintable(client.uploadCheck().name()));
    return ok ? 0 : 1;
}

int s3Upload(const QStringList& args) {
    CurlDriver driver;
    S3Client client(driver);
    // The endpoint, bucket, access key and secret from args[2] to args[5] fill the account in that
    // order; main has made sure args[6], the file, is there as well.
    client.setAccount({args[2], QStringLiteral("us-east-1"), args[3], args[4], args[5], true, {}});
    std::optional<int> error;
    QObject::connect(&client, &S3Client::requestDone, [&](S3Request, int code) { error = code; });
    QElapsedTimer clock;
    clock.start();
    client.putAsync(QStringLiteral("client.bin"), args[6]);
    // One requestDone ends the wait; after 30 minutes with none, error stays empty and the exit
    // code is 1.
    stowline::core::waitUntil([&] { return error.has_value(); }, std::chrono::minutes(30));
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    std::printf("check=%s\n", qPrintable(client.checkName()));
    if (error.value_or(-1) != 0)
        std::fprintf(stderr, "%s\n", qPrintable(client.errorMessage()));
    return error.value_or(-1) == 0 ? 0 : 1;
}

int digestOnly(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    // A 512 KiB buffer left uninitialised: each read fills the bytes that add then hashes, and
    // only the count read returned is passed on.
    QByteArray block(512 * 1024, Qt::Uninitialized);
    QElapsedTimer clock;
    clock.start();
    UploadDigest digest;
    digest.begin(UploadHash::Sha256);
    // Stops at end of file (0) and at a read error (-1); either way the digest of what was read so
    // far is finished.
    for (qint64 read; (read = input.read(block.data(), block.size())) > 0;)
        digest.add(block.constData(), static_cast<std::size_t>(read));
    const QByteArray hex = digest.hex();
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    return hex.isEmpty() ? 1 : 0;
}

int smtpClient(const QString& port, const QString& file, int count) {
    CurlDriver driver;
    SmtpClient client(driver);
    client.setHost("127.0.0.1");
    client.setPort(port);
    client.setTimeoutSeconds(120);
    client.setSender("bench@example.org");
    client.setRecipients({"sink@example.org"});
    client.setHeaderFrom("bench@example.org");
    client.setHeaderTo("sink@example.org");
    client.setAttachments({file});
    QElapsedTimer clock;
    clock.start();
    // open, then COUNT mail calls over the same connection; the loop stops at the first failed
    // message.
    bool ok = client.open();
    for (int i = 0; ok && i < count; ++i) {
        client.setSubject(QString("message %1").arg(i));
        ok = client.mail();
    }
    // quit() comes first in the &&, so it runs even when open or a message failed, while the
    // result still fails if any earlier step did.
    ok = client.quit() && ok;
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    return ok ? 0 : 1;
}

// Sends the same messages through one reused easy handle, setting the headers and a base64 MIME
// attachment anew for each perform.
int smtpEasy(const QString& port, const QString& file, int count) {
    CURL* easy = curl_easy_init();
    const QByteArray url = "smtp://127.0.0.1:" + port.toLatin1() + "/bench";
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, "<bench@example.org>");
    curl_slist* recipients = curl_slist_append(nullptr, "<sink@example.org>");
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients);
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        const QByteArray subject = "Subject: message " + QByteArray::number(i);
        curl_slist* headers = curl_slist_append(nullptr, subject.constData());
        headers = curl_slist_append(headers, "From: bench@example.org");
        headers = curl_slist_append(headers, "To: sink@example.org");
        curl_mime* mime = curl_mime_init(easy);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_filedata(part, QFile::encodeName(file).constData());
        curl_mime_encoder(part, "base64");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
        // A failed perform ends the loop; the MIME and header lists are freed after every perform,
        // since the next message builds its own.
        ok = curl_easy_perform(easy) == CURLE_OK;
        curl_mime_free(mime);
        curl_slist_free_all(headers);
    }
    curl_easy_cleanup(easy); // QUIT
    // The clock is read after the cleanup, so closing the connection is timed, as quit is in
    // smtpClient.
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    curl_slist_free_all(recipients);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Chosen by args[1] with a minimum argument count; extra arguments are ignored, and anything
    // else prints the usage and exits 2.
    if (args.size() >= 7 && args[1] == "s3-upload")
        return s3Upload(args);
    if (args.size() >= 4 && args[1] == "ftp-upload")
        return ftpUpload(args[2], args[3], false);
    if (args.size() >= 4 && args[1] == "ftp-verified")
        return ftpUpload(args[2], args[3], true);
    if (args.size() >= 3 && args[1] == "digest")
        return digestOnly(args[2]);
    if (args.size() >= 5 && args[1] == "smtp-client")
        return smtpClient(args[2], args[3], args[4].toInt());
    if (args.size() >= 5 && args[1] == "smtp-easy")
        return smtpEasy(args[2], args[3], args[4].toInt());
    std::fprintf(
        stderr,
        "usage: %s ftp-upload|ftp-verified PORT FILE | smtp-client|smtp-easy PORT FILE COUNT | "
        "s3-upload ENDPOINT BUCKET ACCESSKEY SECRET FILE\n",
        argv[0]);
    return 2;
}
