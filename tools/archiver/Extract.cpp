#include "archiver/Extract.h"

#include "archiver/ExitCode.h"
#include "archiver/ProgressPipe.h"
#include "archiver/Reporter.h"
#include "archiver/StopRequest.h"
#include "archiver/UnpackPool.h"
#include "archiver/Volumes.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipReader.h"

#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <memory>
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
        end_ = std::max(end_, offset);
    }
    // Where the last byte written ends.
    std::uint64_t end() const { return end_; }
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
    std::uint64_t end_ = 0;
};

// Files are unpacked on the pool's threads while this one goes on through the entries.
// Everything else (the checks, folders, links, renaming the finished files into place and
// every message) happens here in the entries' order: a step that has to wait for an
// earlier file (its message, or an entry whose place that file takes) waits for it, so
// the log, the exit code and what ends up on disk are those of a walk on one thread.
class Extraction {
public:
    Extraction(std::string folder, const std::optional<std::string>& password,
               ExistingFiles existing, UnpackPool& pool, unsigned threads, Reporter& reporter,
               StopRequest& stop, ProgressPipe& progress)
        : folder_(std::move(folder)), password_(password), existing_(existing), pool_(pool),
          window_(std::min<std::size_t>(32 * std::size_t{std::max(threads, 1u)}, 256)),
          reporter_(reporter), stop_(stop), progress_(progress) {}

    void entry(archive_entry* entry, std::size_t index, const ZipEntry* record) {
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
        waitForPlace(target);
        if (archive_entry_hardlink_utf8(entry)) {
            refuse(name, "hard links are not extracted");
            return;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            makeFolder(target, name, archive_entry_mtime(entry));
            return;
        case AE_IFLNK:
            // Links are rare; checking one looks at what is on disk, which then holds
            // everything before it.
            drain();
            makeLink(entry, *relative, target, name);
            return;
        case AE_IFREG:
        case 0:
            writeFile(entry, target, name, index, record);
            return;
        default:
            warning("\"" + name + "\" is no file, folder or link and was skipped");
        }
    }

    // An entry that could not be made: reported in its place among the others.
    void reportError(ExitCode code, const std::string& message) {
        later([this, code, message] { reporter_.error(code, message); });
    }

    // Finishes every file under way, in order.
    void drain() {
        while (!steps_.empty())
            takeFront();
    }

    // Progress of the files being unpacked.
    void showProgress() {
        const std::uint64_t unpacked = pool_.unpackedBytes();
        progress_.advance(unpacked - shownBytes_);
        shownBytes_ = unpacked;
    }

    void finish() {
        // Writing into a folder changed its time; the archived times are set last, the
        // deepest folders first.
        for (auto it = folderTimes_.rbegin(); it != folderTimes_.rend(); ++it) {
            const timespec times[2] = {{0, UTIME_OMIT}, {it->second, 0}};
            ::utimensat(AT_FDCWD, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    // The folders this extraction made, deepest first.
    std::vector<std::string> foldersMade() const {
        std::vector<std::string> folders(madeFolders_.begin(), madeFolders_.end());
        std::sort(folders.begin(), folders.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        return folders;
    }

    ExtractionResult result;

private:
    // One step in the entries' order: a message held back while an earlier file is under
    // way, or a file being unpacked into its temporary name.
    struct Step {
        std::function<void()> message;
        std::future<void> done;
        std::shared_ptr<PartialFile> partial;
        std::string target;
        std::uint64_t planned = 0;
        mode_t mode = 0644;
        std::time_t modified = 0;
    };

    // Runs `say` now when nothing is under way, else after what is.
    void later(std::function<void()> say) {
        if (steps_.empty())
            say();
        else
            steps_.push_back(Step{std::move(say), {}, {}, {}, 0, 0, 0});
    }
    void warning(const std::string& message) {
        later([this, message] { reporter_.warning(message); });
    }
    void error(ExitCode code, const std::string& message) { reportError(code, message); }
    void note(const std::string& message) {
        later([this, message] { reporter_.info(message); });
    }

    // Waits for the files under way that take `target`'s place or that of a folder above
    // it, so that it meets them on disk as it would on one thread.
    void waitForPlace(const std::string& target) {
        bool taken = false;
        for (std::string place = target; !taken && place.size() > folder_.size();
             place = std::filesystem::path(place).parent_path().string())
            taken = pendingTargets_.count(place) > 0;
        if (taken)
            drain();
    }

    void takeFront() {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (step.message) {
            step.message();
            return;
        }
        pendingTargets_.erase(step.target);
        --filesUnderWay_;
        try {
            waitFor(step.done, stop_, [this] { showProgress(); });
            step.partial->keepAs(step.target, std::max(step.partial->end(), step.planned),
                                 step.mode, step.modified);
            ++result.files;
        } catch (const ArchiverError& failure) {
            // As below for an entry that cannot be made: this file only.
            if (failure.code() != ExitCode::Create && failure.code() != ExitCode::Write)
                throw;
            reporter_.error(failure.code(), failure.what());
        }
        showProgress();
    }

    void refuse(const std::string& name, const std::string& why) {
        error(ExitCode::Fatal, "refused \"" + name + "\": " + why);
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
            error(ExitCode::Create, "\"" + name + "\": a file is in the folder's place");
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
            error(ExitCode::Create, "\"" + name + "\": a folder is in the file's place");
            return false;
        }
        switch (existing_) {
        case ExistingFiles::Replace:
            return true;
        case ExistingFiles::Keep:
            note(name + ": exists, kept");
            return false;
        case ExistingFiles::KeepWithWarning:
            break;
        }
        warning("\"" + name + "\" exists and was kept (-o+ replaces it)");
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

    void writeFile(archive_entry* entry, const std::string& target, const std::string& name,
                   std::size_t index, const ZipEntry* record) {
        if (!mayWrite(target, name))
            return;
        const bool encrypted = archive_entry_is_data_encrypted(entry) > 0;
        if (encrypted && !password_) {
            drain();
            throw ArchiverError(ExitCode::Password,
                                "\"" + name + "\" is encrypted and no password was given");
        }
        makeParents(target);
        auto partial =
            std::make_shared<PartialFile>(std::filesystem::path(target).parent_path().string());
        Step step;
        step.planned = archive_entry_size_is_set(entry)
                           ? static_cast<std::uint64_t>(archive_entry_size(entry))
                           : 0;
        const mode_t mode = static_cast<mode_t>(archive_entry_perm(entry) & 0777);
        step.mode = mode ? mode : 0644;
        step.modified = archive_entry_mtime(entry);
        step.target = target;
        step.partial = partial;
        step.done = pool_.submit(
            index, record, [partial](const void* data, std::size_t size, std::uint64_t offset) {
                partial->writeAt(data, size, offset);
            });
        steps_.push_back(std::move(step));
        pendingTargets_.insert(target);
        ++filesUnderWay_;
        while (filesUnderWay_ >= window_)
            takeFront();
        showProgress();
    }

    std::string folder_;
    const std::optional<std::string>& password_;
    ExistingFiles existing_;
    UnpackPool& pool_;
    // Files under way at most: enough that the walk rarely waits for a worker, few enough
    // that their open temporary files stay far below the limit of open files.
    const std::size_t window_;
    Reporter& reporter_;
    StopRequest& stop_;
    ProgressPipe& progress_;
    std::vector<std::pair<std::string, std::time_t>> folderTimes_;
    std::unordered_set<std::string> madeFolders_;
    std::vector<Link> links_; // the links made, in order
    // For each place a link's target passes through, the links (indexes in links_) that
    // pass through it.
    std::unordered_map<std::string, std::vector<std::size_t>> linksPassing_;
    std::deque<Step> steps_;
    std::unordered_set<std::string> pendingTargets_; // of the files under way
    std::size_t filesUnderWay_ = 0;
    std::uint64_t shownBytes_ = 0;
};

// Walks the archive's entries in order and hands each wanted one to the extraction, then
// waits for the files still being unpacked.
void extractEntries(ReaderHandle& reader, const std::vector<const ZipEntry*>& records,
                    const std::function<bool(std::string_view)>& wanted, Extraction& extraction,
                    StopRequest& stop) {
    for (std::size_t index = 0;; ++index) {
        stop.check();
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            extraction.drain();
            throw ArchiverError(ExitCode::Checksum,
                                "the archive is damaged: " + reasonOf(reader.get()));
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (!wanted(name ? name : ""))
            continue;
        try {
            extraction.entry(entry, index, recordOf(records, index, name));
        } catch (const ArchiverError& error) {
            // A file or folder that cannot be made (a name the file system refuses, no
            // permission, a full disk) costs that entry only: the others are still
            // extracted, and the code of the first such error is the exit code.
            if (error.code() != ExitCode::Create && error.code() != ExitCode::Write)
                throw;
            extraction.reportError(error.code(), error.what());
        }
    }
    extraction.drain();
}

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
                                Reporter& reporter, StopRequest& stop, ProgressPipe& progress,
                                unsigned threads) {
    // The directory lets most files be unpacked without libarchive; one it cannot read
    // leaves all of them to libarchive, which reports the damage as it always has.
    ZipDirectory directory;
    try {
        directory = readZipDirectory(input);
    } catch (const ArchiverError&) {
        // The progress total needs it.
        if (progress.enabled())
            throw;
    }
    const std::vector<const ZipEntry*> records = entriesInReaderOrder(directory);
    std::uint64_t total = 0;
    for (const ZipEntry& entry : directory.entries)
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
    // After a wrong password the folders this extraction made and left empty go again, so
    // a retry with the right password finds the target as it was. They are removed once
    // the workers and their temporary files are gone.
    std::vector<std::string> foldersMade;
    try {
        // Made before the extraction and gone after it: its workers write into the
        // extraction's temporary files.
        UnpackPool pool(input, password, threads);
        Extraction extraction(folder, password, existing, pool, threads, reporter, stop, progress);
        progress.start(total);
        // The files are unpacked side by side; they count as one item of all their bytes.
        progress.beginItem(total);
        try {
            extractEntries(reader, records, wanted, extraction, stop);
        } catch (const ArchiverError& error) {
            if (error.code() == ExitCode::Password)
                foldersMade = extraction.foldersMade();
            throw;
        }
        extraction.finish();
        progress.endItem();
        progress.finish();
        return extraction.result;
    } catch (const ArchiverError&) {
        for (const std::string& made : foldersMade)
            ::rmdir(made.c_str()); // one that holds anything stays
        throw;
    }
}

} // namespace stowline::archiver
