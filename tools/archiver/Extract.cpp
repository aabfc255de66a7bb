#include "archiver/Extract.h"

#include "archiver/ExitCode.h"
#include "archiver/ProgressPipe.h"
#include "archiver/Reporter.h"
#include "archiver/StopRequest.h"
#include "archiver/Volumes.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipReader.h"

#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace stowline::archiver {

namespace {

std::vector<std::string_view> partsOf(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string systemError(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// The system's own limit on links followed in one path lookup.
constexpr int kMaxLinkHops = 40;

bool lstatOf(const std::string& path, struct stat& info) {
    return ::lstat(path.c_str(), &info) == 0;
}

// A file of the archive being written under a temporary name in `folder`; removed unless
// kept. The name is short and random, so that it fits wherever the file's own name fits
// and never meets a file of the same name (it is created exclusively).
class PartialFile {
public:
    explicit PartialFile(const std::string& folder) {
        static constexpr char kSuffix[] = ".part";
        std::string name = folder + "/.stowarc-XXXXXX" + kSuffix;
        fd_ = ::mkostemps(name.data(), static_cast<int>(sizeof kSuffix - 1), O_CLOEXEC);
        if (fd_ < 0)
            throw ArchiverError(ExitCode::Create,
                                systemError("cannot create a temporary file in", folder));
        path_ = std::move(name);
    }
    ~PartialFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void writeAt(const void* data, std::size_t size, std::uint64_t offset) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw ArchiverError(ExitCode::Write, systemError("cannot write", path_));
            bytes += written;
            size -= static_cast<std::size_t>(written);
            offset += static_cast<std::uint64_t>(written);
        }
    }
    // Sets length, mode and time and moves the file to `target`.
    void keepAs(const std::string& target, std::uint64_t size, mode_t mode, std::time_t modified) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 ||
            (static_cast<std::uint64_t>(info.st_size) != size &&
             ::ftruncate(fd_, static_cast<off_t>(size)) != 0) ||
            ::fchmod(fd_, mode) != 0)
            throw ArchiverError(ExitCode::Write, systemError("cannot write", path_));
        const timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
        ::futimens(fd_, times);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw ArchiverError(ExitCode::Write, systemError("cannot write", path_));
        if (::rename(path_.c_str(), target.c_str()) != 0)
            throw ArchiverError(ExitCode::Create, systemError("cannot create", target));
        kept_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

class Extraction {
public:
    Extraction(std::string folder, const std::optional<std::string>& password,
               ExistingFiles existing, Reporter& reporter, StopRequest& stop,
               ProgressPipe& progress)
        : folder_(std::move(folder)), password_(password), existing_(existing), reporter_(reporter),
          stop_(stop), progress_(progress) {}

    void entry(archive* reader, archive_entry* entry) {
        const char* stored = archive_entry_pathname_utf8(entry);
        const std::string name = stored ? stored : "";
        const std::optional<std::string> relative = extractionPath(name);
        if (!relative) {
            refuse(name, "its path leads out of the target folder");
            return;
        }
        if (const std::optional<std::string> link = linkInPath(*relative)) {
            refuse(name, "its path runs through the link \"" + *link + "\"");
            return;
        }
        const std::string target = folder_ + "/" + *relative;
        if (archive_entry_hardlink_utf8(entry)) {
            refuse(name, "hard links are not extracted");
            return;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            makeFolder(target, name, archive_entry_mtime(entry));
            return;
        case AE_IFLNK:
            makeLink(entry, *relative, target, name);
            return;
        case AE_IFREG:
        case 0:
            writeFile(reader, entry, target, name);
            return;
        default:
            reporter_.warning("\"" + name + "\" is no file, folder or link and was skipped");
        }
    }

    void finish() {
        // Writing into a folder changed its time; the archived times are set last, the
        // deepest folders first.
        for (auto it = folderTimes_.rbegin(); it != folderTimes_.rend(); ++it) {
            const timespec times[2] = {{0, UTIME_OMIT}, {it->second, 0}};
            ::utimensat(AT_FDCWD, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    ExtractionResult result;

private:
    void refuse(const std::string& name, const std::string& why) {
        reporter_.error(ExitCode::Fatal, "refused \"" + name + "\": " + why);
    }

    // The first part of `relative`'s folders that exists as a link, so that nothing is
    // written through a link to somewhere else.
    std::optional<std::string> linkInPath(const std::string& relative) const {
        std::string path = folder_;
        std::string shown;
        const std::vector<std::string_view> parts = partsOf(relative);
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            path.append("/").append(parts[i]);
            shown.append(shown.empty() ? "" : "/").append(parts[i]);
            if (madeFolders_.count(path))
                continue;
            struct stat info {};
            if (!lstatOf(path, info))
                return std::nullopt;
            if (S_ISLNK(info.st_mode))
                return shown;
        }
        return std::nullopt;
    }

    // Makes the folders above `target`; those this extraction made or found are
    // remembered, so that neither they nor the link check touch the disk again.
    void makeParents(const std::string& target) {
        const std::string parent = std::filesystem::path(target).parent_path().string();
        if (parent == folder_ || madeFolders_.count(parent))
            return;
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            throw ArchiverError(ExitCode::Create, "cannot create the folder of \"" + target +
                                                      "\": " + error.message());
        for (std::string path = parent; path.size() > folder_.size() && !madeFolders_.count(path);
             path = std::filesystem::path(path).parent_path().string())
            madeFolders_.insert(path);
    }

    void makeFolder(const std::string& target, const std::string& name, std::time_t modified) {
        struct stat info {};
        if (lstatOf(target, info) && !S_ISDIR(info.st_mode)) {
            reporter_.error(ExitCode::Create, "\"" + name + "\": a file is in the folder's place");
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(target, error);
        if (error)
            throw ArchiverError(ExitCode::Create,
                                "cannot create \"" + target + "\": " + error.message());
        folderTimes_.emplace_back(target, modified);
        madeFolders_.insert(target);
        ++result.folders;
    }

    // Whether the entry goes to `target`, as far as an existing file there is concerned.
    bool mayWrite(const std::string& target, const std::string& name) {
        struct stat info {};
        if (!lstatOf(target, info))
            return true;
        if (S_ISDIR(info.st_mode)) {
            reporter_.error(ExitCode::Create, "\"" + name + "\": a folder is in the file's place");
            return false;
        }
        switch (existing_) {
        case ExistingFiles::Replace:
            return true;
        case ExistingFiles::Keep:
            reporter_.info(name + ": exists, kept");
            return false;
        case ExistingFiles::KeepWithWarning:
            break;
        }
        reporter_.warning("\"" + name + "\" exists and was kept (-o+ replaces it)");
        return false;
    }

    // A link of the target folder: where it is (relative to the folder) and its target.
    struct Link {
        std::string path;
        std::string target;
    };

    // Whether `link` leads somewhere inside the target folder once resolved the way the
    // system resolves it: part by part from the link's folder, through what is on disk,
    // following every link met on the way (`pending`, the link about to be made, counts as
    // being in its place). A ".." after a link goes up from where that link leads, which
    // is why checking a target's text alone is not enough. Every place passed through,
    // except the end, is added to `passed`.
    bool resolvesInside(const Link& link, const Link& pending,
                        std::vector<std::string>& passed) const {
        std::vector<std::string> at;
        for (const std::string_view part : partsOf(link.path))
            at.emplace_back(part);
        at.pop_back();
        std::vector<std::string> rest; // the parts still to walk, the next one last
        const auto pushParts = [&rest](std::string_view target) {
            const std::vector<std::string_view> parts = partsOf(target);
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                rest.emplace_back(*it);
        };
        if (link.target.empty() || link.target.front() == '/')
            return false;
        pushParts(link.target);
        int hops = 0;
        while (!rest.empty()) {
            const std::string part = std::move(rest.back());
            rest.pop_back();
            if (part == "..") {
                if (at.empty())
                    return false;
                at.pop_back();
                continue;
            }
            at.push_back(part);
            std::string place;
            for (const std::string& step : at)
                place.append(place.empty() ? "" : "/").append(step);
            const std::optional<std::string> leadsTo =
                place == pending.path ? std::optional(pending.target) : linkTargetOnDisk(place);
            if (!leadsTo) {
                if (!rest.empty())
                    passed.push_back(place);
                continue;
            }
            passed.push_back(place);
            // Too many links in a row: the system gives up as well (a loop, or a bomb).
            if (++hops > kMaxLinkHops || leadsTo->empty() || leadsTo->front() == '/')
                return false;
            at.pop_back();
            pushParts(*leadsTo);
        }
        return true;
    }

    // The target of the link at `relative`, when there is one.
    std::optional<std::string> linkTargetOnDisk(const std::string& relative) const {
        const std::string path = folder_ + "/" + relative;
        struct stat info {};
        if (!lstatOf(path, info) || !S_ISLNK(info.st_mode))
            return std::nullopt;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1,
                           '\0');
        const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
        // Unreadable, or changed while read: taken as leading nowhere safe.
        if (size < 0 || static_cast<std::size_t>(size) >= target.size())
            return std::string("/");
        target.resize(static_cast<std::size_t>(size));
        return target;
    }

    void makeLink(archive_entry* entry, const std::string& relative, const std::string& target,
                  const std::string& name) {
        const char* stored = archive_entry_symlink_utf8(entry);
        const Link link{relative, stored ? stored : ""};
        if (!linkStaysInside(relative, link.target)) {
            refuse(name, "the link points out of the target folder");
            return;
        }
        if (!mayWrite(target, name))
            return;
        std::vector<std::string> passed;
        if (!resolvesInside(link, link, passed)) {
            refuse(name, "the link leads out of the target folder through other links");
            return;
        }
        // Links made earlier that pass through this place lead elsewhere once it is a link:
        // they must still stay inside.
        std::vector<std::pair<std::size_t, std::vector<std::string>>> rechecked;
        if (const auto users = linksPassing_.find(relative); users != linksPassing_.end()) {
            for (const std::size_t earlier : users->second) {
                rechecked.emplace_back(earlier, std::vector<std::string>{});
                if (!resolvesInside(links_[earlier], link, rechecked.back().second)) {
                    refuse(name, "the link \"" + links_[earlier].path +
                                     "\" would then lead out of the target folder");
                    return;
                }
            }
        }
        makeParents(target);
        ::unlink(target.c_str());
        if (::symlink(link.target.c_str(), target.c_str()) != 0)
            throw ArchiverError(ExitCode::Create, systemError("cannot create", target));
        ++result.links;
        links_.push_back(link);
        notePassing(links_.size() - 1, passed);
        for (const auto& [earlier, places] : rechecked)
            notePassing(earlier, places);
    }

    void notePassing(std::size_t link, const std::vector<std::string>& places) {
        for (const std::string& place : places) {
            std::vector<std::size_t>& users = linksPassing_[place];
            if (std::find(users.begin(), users.end(), link) == users.end())
                users.push_back(link);
        }
    }

    void writeFile(archive* reader, archive_entry* entry, const std::string& target,
                   const std::string& name) {
        if (!mayWrite(target, name))
            return;
        const bool encrypted = archive_entry_is_data_encrypted(entry) > 0;
        if (encrypted && !password_)
            throw ArchiverError(ExitCode::Password,
                                "\"" + name + "\" is encrypted and no password was given");
        makeParents(target);
        PartialFile partial(std::filesystem::path(target).parent_path().string());
        const std::uint64_t planned = archive_entry_size_is_set(entry)
                                          ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                          : 0;
        progress_.beginItem(planned);
        std::uint64_t end = 0;
        readEntryBlocks(reader, entry, stop_,
                        [&](const void* block, std::size_t size, la_int64_t offset) {
                            partial.writeAt(block, size, static_cast<std::uint64_t>(offset));
                            end = std::max(end, static_cast<std::uint64_t>(offset) + size);
                            progress_.advance(size);
                            return true;
                        });
        const mode_t mode = static_cast<mode_t>(archive_entry_perm(entry) & 0777);
        partial.keepAs(target, std::max(end, planned), mode ? mode : 0644,
                       archive_entry_mtime(entry));
        progress_.endItem();
        ++result.files;
    }

    std::string folder_;
    const std::optional<std::string>& password_;
    ExistingFiles existing_;
    Reporter& reporter_;
    StopRequest& stop_;
    ProgressPipe& progress_;
    std::vector<std::pair<std::string, std::time_t>> folderTimes_;
    std::unordered_set<std::string> madeFolders_;
    std::vector<Link> links_; // the links made, in order
    // For each place a link's target passes through, the links (indexes in links_) that
    // pass through it.
    std::unordered_map<std::string, std::vector<std::size_t>> linksPassing_;
};

} // namespace

std::optional<std::string> extractionPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string path;
    for (const std::string_view part : partsOf(name)) {
        if (part == "..")
            return std::nullopt;
        path.append(path.empty() ? "" : "/").append(part);
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

bool linkStaysInside(std::string_view path, std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    // Links resolve from the folder the link is in.
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(partsOf(path).size()) - 1;
    for (const std::string_view part : partsOf(target)) {
        depth += part == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

ExtractionResult extractArchive(const PartedInput& input, const std::string& folder,
                                const std::optional<std::string>& password, ExistingFiles existing,
                                const std::function<bool(std::string_view)>& wanted,
                                Reporter& reporter, StopRequest& stop, ProgressPipe& progress) {
    std::uint64_t total = 0;
    if (progress.enabled())
        for (const ZipEntry& entry : readZipDirectory(input).entries)
            if (!entry.isFolder() && wanted(entry.name))
                total += entry.size;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw ArchiverError(ExitCode::Create,
                            "cannot create \"" + folder + "\": " + error.message());

    // libarchive hands out names in the locale's encoding; under the C locale a name
    // beyond ASCII would have none. Archive names are UTF-8, and so are the names written.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ZipSource source(input);
    ReaderHandle reader = openZipReader(source, password);
    Extraction extraction(folder, password, existing, reporter, stop, progress);
    progress.start(total);
    for (;;) {
        stop.check();
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            throw ArchiverError(ExitCode::Checksum,
                                "the archive is damaged: " + reasonOf(reader.get()));
        const char* name = archive_entry_pathname_utf8(entry);
        if (!wanted(name ? name : ""))
            continue;
        try {
            extraction.entry(reader.get(), entry);
        } catch (const ArchiverError& error) {
            // A file or folder that cannot be made (a name the file system refuses, no
            // permission, a full disk) costs that entry only: the others are still
            // extracted, and the code of the first such error is the exit code.
            if (error.code() != ExitCode::Create && error.code() != ExitCode::Write)
                throw;
            reporter.error(error.code(), error.what());
        }
    }
    extraction.finish();
    progress.finish();
    return extraction.result;
}

} // namespace stowline::archiver
