#pragma once

#include <QImage>
#include <QString>

namespace stowline::ui {

// A picture of a skin or a preset is a small file; a larger one is refused unread.
inline constexpr qint64 kMaxPictureFileBytes = 32 * 1024 * 1024;

// The picture in the file at `path`, read through the program's one checked way of
// reading a file (a FIFO or a device is refused, not waited on). A null image when the
// file cannot be read or decoded; `error` (when given) then says why.
QImage readPictureFile(const QString& path, QString* error = nullptr);

} // namespace stowline::ui
