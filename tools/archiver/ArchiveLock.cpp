#include "archiver/ArchiveLock.h"

#include "archiver/ExitCode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowline::archiver {

std::string ArchiveLock::lockPath(const std::string& archivePath) {
    const std::string folder = folderOf(archivePath);
    return (folder == "/" ? folder : folder + "/") + "." + lastPart(archivePath) + ".stowarc-lock";
}

ArchiveLock::ArchiveLock(const std::string& archivePath) : path_(lockPath(archivePath)) {
    // The holder removes the file before it lets go, so a lock taken on a file that is no
    // longer the one under the name is worthless: take it again on the new one.
    for (;;) {
        FileDescriptor file(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid())
            throw ArchiverError(ExitCode::Create, "cannot create the lock file \"" + path_ +
                                                      "\": " + errorText(errno));
        while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                throw ArchiverError(ExitCode::Locked, "another process is changing the archive \"" +
                                                          archivePath +
                                                          "\"; it is left to that process");
            throw ArchiverError(ExitCode::Create,
                                "cannot lock \"" + path_ + "\": " + errorText(errno));
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(file.get(), &held) != 0)
            throw ArchiverError(ExitCode::Create,
                                "cannot lock \"" + path_ + "\": " + errorText(errno));
        if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            file_ = std::move(file);
            identity_ = {held.st_dev, held.st_ino};
            return;
        }
    }
}

ArchiveLock::~ArchiveLock() {
    // Removed while still held: whoever waits on this file then sees it is gone.
    ::unlink(path_.c_str());
}

} // namespace stowline::archiver
