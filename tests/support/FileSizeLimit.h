#pragma once

#include <csignal>

#include <sys/resource.h>

namespace stowline::testing {

// While it lives, no file of this process may grow past `bytes`: a write beyond fails
// with EFBIG as on a full disk, for any user (root included, whom permissions do not
// stop), with no file system to mount.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &original_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = original_;
        limited.rlim_cur = bytes;
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &original_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool applied() const { return applied_; }

private:
    rlimit original_{};
    void (*previousHandler_)(int) = nullptr;
    bool applied_ = false;
};

} // namespace stowline::testing
