#pragma once

#include "archiver/FileIo.h"

#include <string>
#include <sys/types.h>
#include <utility>

namespace stowline::archiver {

// One writer per archive. While an archive is changed (a and d), a lock file beside it,
// ".<archive name>.stowarc-lock", is held with flock(); a second process that tries to
// change the same archive meanwhile is refused with ExitCode::Locked instead of writing
// its own copy and renaming it over the first one's. The lock file is removed when the
// lock is released; one left behind by a crash holds nothing and is taken over.
class ArchiveLock {
public:
    // Throws ArchiverError(Locked) when another process holds the lock, and
    // ArchiverError(Create) when the lock file cannot be made.
    explicit ArchiveLock(const std::string& archivePath);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    static std::string lockPath(const std::string& archivePath);
    // The lock file's device and inode, so that it is never archived itself.
    std::pair<dev_t, ino_t> identity() const { return identity_; }

private:
    std::string path_;
    FileDescriptor file_;
    std::pair<dev_t, ino_t> identity_{};
};

} // namespace stowline::archiver
