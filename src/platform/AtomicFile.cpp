#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace stowline::platform {

namespace {
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}
} // namespace

bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* error, FileMode mode) {
    const auto fail = [&](const QString& reason) {
        setError(error, reason);
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // QSaveFile::commit() does not notice a write that fails while its buffer is
    // flushed (a full disk): it would rename the truncated file over the old one. An
    // explicit flush reports that failure first.
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (mode == FileMode::Executable &&
        !file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    // commit() syncs the new file to the disk before renaming it.
    if (!file.commit())
        return fail(file.errorString());
    // The rename is an entry of the folder: until the folder reaches the disk, a power
    // cut may bring back the old file.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::fsync(folderFd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (folderFd >= 0)
            ::close(folderFd);
        return fail(reason);
    }
    ::close(folderFd);
    return true;
}

} // namespace stowline::platform
