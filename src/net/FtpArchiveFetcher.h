#pragma once

#include "backup/RestoreDrill.h"
#include "net/DeliveryServices.h"

namespace stowline::net {

// Fetches the FTP deliveries of a restore drill: logs in to the server the delivery
// history names with the preset's account and TLS mode, and downloads the file; other
// kinds go to `others`. A file the server does not have (550) is missing; a server that
// cannot be reached or refuses the log-in leaves the delivery unreadable.
class FtpArchiveFetcher final : public backup::DeliveryFetcher {
public:
    FtpArchiveFetcher(DeliveryServices services, backup::DeliveryFetcher& others,
                      DeliverySettings settings = {})
        : services_(services), others_(others), settings_(std::move(settings)) {}

    Result fetch(const backup::tarcopt& preset, const backup::DeliveryRecord& record,
                 const QString& localPath) override;

private:
    DeliveryServices services_;
    backup::DeliveryFetcher& others_;
    DeliverySettings settings_;
};

} // namespace stowline::net
