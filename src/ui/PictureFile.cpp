/*
 * Reads a picture through the size-capped file reader and decodes it, filling the error text when
 * reading or decoding fails.
 */
#include "ui/PictureFile.h"

#include "core/TextFiles.h"

namespace stowline::ui {

QImage readPictureFile(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = core::readFileBytes(path, kMaxPictureFileBytes, error);
    if (!bytes)
        return {};
    QImage picture = QImage::fromData(*bytes);
    if (picture.isNull() && error)
        *error = QStringLiteral("it is not a picture this program can read");
    return picture;
}

} // namespace stowline::ui
