#pragma once

#include <QByteArrayView>
#include <QString>

namespace stowline::platform {

// Who may run a file written by writeFileAtomically besides reading it.
enum class FileMode { Regular, Executable };

// The one way a file is written: `bytes` go to a new file beside `path`, which is
// flushed and synced to the disk before it is renamed over the old one, and the folder
// is synced after the rename, so neither a crash, a power cut nor a full disk leaves a
// half-written file or loses the new one. On failure the old file is kept, nothing else
// is left behind and `error` (when given) says why, for the caller's error line, which
// names the file. An executable file gets the owner's execute permission before the rename.
bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* error = nullptr,
                         FileMode mode = FileMode::Regular);

} // namespace stowline::platform
