#pragma once

#include "backup/RestoreDrill.h"

#include <QString>

namespace stowline::core {
class MessageTable;
}

namespace stowline::disc {

// What reading one file out of an ISO 9660 image file came to.
enum class ImageRead { Copied, NoImage, NotInImage, Unreadable, Damaged };

// Copies the file at `discPath` ("/Docs.zip") of the newest session of the image file
// `imagePath` into `localPath`. NoImage: there is no such image file; NotInImage: the
// image holds no such file; Damaged: the image holds no readable tree, or the file's data
// ends early or cannot be read (a truncated image); Unreadable: the image or the local
// file cannot be opened. `reason` says more.
ImageRead copyFileFromImage(const QString& imagePath, const QString& discPath,
                            const QString& localPath, QString& reason);

// Fetches the disc deliveries of a restore drill out of image files ("stdio:" recorder
// addresses); deliveries of other kinds go to `others`. A disc in a real recorder is not
// read back: the drill calls it unreadable.
class DiscImageFetcher final : public backup::DeliveryFetcher {
public:
    DiscImageFetcher(const core::MessageTable& messages, backup::DeliveryFetcher& others)
        : messages_(messages), others_(others) {}

    Result fetch(const backup::tarcopt& preset, const backup::DeliveryRecord& record,
                 const QString& localPath) override;

private:
    const core::MessageTable& messages_;
    backup::DeliveryFetcher& others_;
};

// The end of a chain of fetchers: a kind nobody reads back is unreadable.
class NoFetcher final : public backup::DeliveryFetcher {
public:
    Result fetch(const backup::tarcopt&, const backup::DeliveryRecord& record,
                 const QString&) override {
        return {backup::DrillVerdict::Unreadable, record.kindText};
    }
};

} // namespace stowline::disc
