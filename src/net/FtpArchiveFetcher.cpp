/*
 * Fetches one FTP delivery for a restore drill by driving FtpClient one asynchronous request at a
 * time: connect, change folder, set the transfer type, download, then quit. Each step's outcome
 * arrives through requestDone, which a local lambda records into done and errorCode while carryOut
 * waits with events served. The verdict depends on which step failed and on whether the reply code
 * was 550.
 */
#include "net/FtpArchiveFetcher.h"

#include "backup/Preset.h"
#include "core/EventWait.h"
#include "core/MessageTable.h"
#include "core/ProgramState.h"
#include "net/DeliveryCommon.h"
#include "protocols/FtpClient.h"

#include <QFileInfo>

namespace stowline::net {

namespace {
// The password of an anonymous log-in, as the upload sends it.
const QString kAnonymousPassword = QStringLiteral("stowline@localhost.invalid");
constexpr int kReplyFileUnavailable = 550;
} // namespace

backup::DeliveryFetcher::Result FtpArchiveFetcher::fetch(const backup::tarcopt& preset,
                                                         const backup::DeliveryRecord& record,
                                                         const QString& localPath) {
    using backup::DrillVerdict;
    using protocols::FtpClient;
    // Records of other kinds are passed on unchanged to the next fetcher.
    if (record.kind() != backup::kFtpKind)
        return others_.fetch(preset, record, localPath);

    const backup::FtpLocation location = backup::splitFtpLocation(record.location);
    FtpClient client(services_.driver);
    const HostAndPort address = splitHostPort(location.server, QStringLiteral("ftp"));
    client.setHost(address.host);
    client.setPort(address.port);
    // The log-in is anonymous only when the preset has neither a user name nor a password.
    const bool anonymous = preset.fus.isEmpty() && preset.fpa.isEmpty();
    client.setUserName(anonymous ? QStringLiteral("anonymous") : preset.fus);
    client.setPassword(anonymous ? kAnonymousPassword : preset.fpa);
    // fac set means active mode, so passive mode is its negation.
    client.setPassive(!preset.fac);
    client.setTlsMode(ftpTlsMode(preset.fss));
    client.setImageMode(true);
    client.setRemoteFolder(location.folder);
    client.setRemoteFileName(location.file);
    client.setLocalFileName(localPath);
    client.setTimeoutSeconds(settings_.ftpReplySeconds);
    // The watchdog period is rounded up to whole seconds, e.g. 30000 ms gives 30 and 8500 ms gives
    // 9.
    client.setStallTimeoutSeconds(
        static_cast<int>(std::chrono::ceil<std::chrono::seconds>(settings_.stallWatchdog).count()));
    if (!settings_.trustedCertificate.isEmpty())
        client.setTrustedCertificate(settings_.trustedCertificate);

    bool done = false;
    int errorCode = 0;
    QObject::connect(&client, &FtpClient::requestDone, &client,
                     [&](protocols::FtpRequest, int code) {
                         done = true;
                         errorCode = code;
                     });
    // One request at a time; the client's own time-outs end each, an abort ends the wait.
    const auto carryOut = [&](void (FtpClient::*start)()) {
        done = false;
        (client.*start)();
        // Any end other than Done comes from an abort: the client's request is aborted and the
        // step counts as failed.
        if (core::waitProcessingEvents([&] { return done; },
                                       core::WaitRules().endingOnAbort(services_.flags)) !=
            core::WaitEnd::Done) {
            client.abort();
            return false;
        }
        return errorCode == 0;
    };
    const auto unreadable = [&] {
        // After an abort the reason given is the abort message rather than whatever error the
        // client last held.
        return Result{DrillVerdict::Unreadable, services_.flags.AbortRequested
                                                    ? services_.messages.text(u"abortrequested")
                                                    : client.errorMessage()};
    };
    if (!carryOut(&FtpClient::connectAsync))
        return unreadable();
    // A 550 on the folder change means the folder is not there, so the delivery counts as missing
    // rather than unreadable.
    if (!location.folder.isEmpty() && !carryOut(&FtpClient::cwdAsync)) {
        if (errorCode == kReplyFileUnavailable)
            return {DrillVerdict::Missing, client.errorMessage()};
        return unreadable();
    }
    if (!carryOut(&FtpClient::typeSetAsync))
        return unreadable();
    const bool fetched = carryOut(&FtpClient::getAsync);
    // A download counts only when the local file exists afterwards; a 550 on the download means
    // the file is missing.
    const Result result =
        fetched && QFileInfo(localPath).isFile() ? Result{DrillVerdict::Verified, {}}
        : errorCode == kReplyFileUnavailable ? Result{DrillVerdict::Missing, client.errorMessage()}
                                             : unreadable();
    // The log-out's outcome does not change the verdict already reached.
    if (client.isConnected())
        carryOut(&FtpClient::quitAsync);
    return result;
}

} // namespace stowline::net
