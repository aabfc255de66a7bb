/*
 * Watches a folder, and optionally its whole tree, with inotify, and emits `changed()` when an
 * event of the selected kinds arrives outside the ignored folders. The first readable event
 * disables the socket notifier and starts a 50 ms single-shot timer, which then drains every
 * pending event in one pass, so a burst of changes yields at most one `changed()` per batch.
 * `folders_` maps each watch descriptor to its folder path. In subtree mode, folders that are
 * created or moved in get watches as their events arrive, and the tree is rescanned after a queue
 * overflow. Failures are reported through `cannotWatch`.
 */
#include "shell/FolderChangeWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace stowline::shell {

namespace {

constexpr int kBatchMilliseconds = 50;

// Watches always include the creations and moves of folders, so that a tree stays
// complete, and the removal of the folder itself.
constexpr uint32_t kTreeEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Example: with only `sizes` set, the mask is kTreeEvents | IN_MODIFY | IN_CLOSE_WRITE. Either
// name kind adds creations, deletions and both directions of moves.
uint32_t eventMask(const ChangeKinds& kinds) {
    uint32_t mask = kTreeEvents;
    if (kinds.fileNames || kinds.folderNames)
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (kinds.sizes || kinds.lastWrite)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (kinds.attributes || kinds.lastWrite)
        mask |= IN_ATTRIB;
    return mask;
}

// Whether one event is of a kind the watcher reports.
bool wanted(const inotify_event& event, const ChangeKinds& kinds) {
    // Events watched only to keep the tree complete are filtered out here. Example: a folder
    // creation with only `fileNames` set returns false.
    const bool folder = event.mask & IN_ISDIR;
    if (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        return folder ? kinds.folderNames : kinds.fileNames;
    if (event.mask & IN_MODIFY)
        return kinds.sizes || kinds.lastWrite;
    if (event.mask & IN_CLOSE_WRITE)
        return kinds.lastWrite;
    if (event.mask & IN_ATTRIB)
        return kinds.attributes;
    return false;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The prefix compared ends in a slash, so /a/bc is not inside /a/b, while / is used as it is.
bool isInFolder(const QString& path, const QString& folder) {
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The absolute form of `path` as the watcher builds its paths: links resolved when the
// path exists, cleaned otherwise.
QString comparablePath(const QString& path) {
    // canonicalFilePath is empty for a path that does not exist.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

FolderChangeWatcher::FolderChangeWatcher(QObject* parent) : QObject(parent) {
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMilliseconds);
    // Events that arrive during the batch wait in the descriptor until this drain; the notifier is
    // re-enabled only afterwards.
    connect(&batch_, &QTimer::timeout, this, [this] {
        readEvents(true);
        if (notifier_)
            notifier_->setEnabled(true);
    });
}

FolderChangeWatcher::~FolderChangeWatcher() {
    stop();
}

// Any earlier watch is dropped first. Start fails only when inotify cannot be opened or the root
// cannot be watched; failures on subfolders are reported but are not fatal.
bool FolderChangeWatcher::start(const QString& folder, bool subtree, ChangeKinds kinds) {
    stop();
    // Paths are built from the resolved folder, so that they compare with the ignored
    // folders whatever links lead to either.
    root_ = comparablePath(folder);
    subtree_ = subtree;
    kinds_ = kinds;
    limitReported_ = false;
    // Non-blocking, so the read loop in `readEvents` ends once the queue is empty instead of
    // waiting.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        emit cannotWatch(folder, errnoText(errno));
        return false;
    }
    if (!addWatch(root_, true)) {
        stop();
        return false;
    }
    if (subtree_)
        addTree(root_);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        notifier_->setEnabled(false);
        batch_.start();
    });
    return true;
}

void FolderChangeWatcher::stop() {
    batch_.stop();
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    folders_.clear();
}

bool FolderChangeWatcher::addWatch(const QString& folder, bool report) {
    // For a folder that is already watched, inotify returns the existing descriptor with the new
    // mask, and the insert below just refreshes its path.
    const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), eventMask(kinds_));
    if (wd < 0) {
        const int error = errno;
        // The watch limit fails every further folder the same way: say it once.
        if (error == ENOSPC) {
            if (!limitReported_)
                emit cannotWatch(folder,
                                 QStringLiteral("the limit of inotify watches "
                                                "(fs.inotify.max_user_watches) is reached"));
            // Cleared only by `start`, so the limit is reported once per start.
            limitReported_ = true;
        } else if (report || error != ENOENT) {
            // A subfolder that vanished before its watch was added is no fault.
            emit cannotWatch(folder, errnoText(error));
        }
        return false;
    }
    folders_.insert(wd, folder);
    return true;
}

// Adds a watch for every folder below `folder`, depth first, without following links.
void FolderChangeWatcher::addTree(const QString& folder) {
    // Entries are collected and the stream is closed before recursing, so at most one directory
    // stream is open at a time. DT_UNKNOWN entries from filesystems that do not fill d_type are
    // tried as folders.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    QStringList below;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        below << folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
    }
    closedir(dir);
    for (const QString& child : below) {
        // IN_ONLYDIR refuses anything that is not a folder (DT_UNKNOWN entries).
        if (addWatch(child, false))
            addTree(child);
    }
}

// Drops the queued events without reporting them. `readEvents(false)` still adds watches for new
// folders, so the tree stays complete.
void FolderChangeWatcher::discardPending() {
    if (fd_ < 0)
        return;
    batch_.stop();
    readEvents(false);
    if (notifier_)
        notifier_->setEnabled(true);
}

// An ignored folder that contains the root, or equals it, is dropped, or it would silence every
// event. Example: with root /home/u/docs, /home/u is dropped and /home/u/docs/tmp is kept.
QStringList FolderChangeWatcher::resolvedIgnoredFolders() const {
    QStringList resolved;
    if (!ignoredFolders_)
        return resolved;
    for (const QString& folder : ignoredFolders_()) {
        if (folder.isEmpty())
            continue;
        const QString path = comparablePath(folder);
        if (!isInFolder(root_, path))
            resolved << path;
    }
    return resolved;
}

void FolderChangeWatcher::readEvents(bool reportChanges) {
    // Resolved once per batch, and not at all when nothing is reported.
    const QStringList ignored = reportChanges ? resolvedIgnoredFolders() : QStringList();
    const auto isIgnored = [&](const inotify_event& event) {
        if (ignored.isEmpty())
            return false;
        // The event's full path is its watched folder plus the entry name, when the event carries
        // one.
        QString path = folders_.value(event.wd);
        if (event.len > 0)
            path += QLatin1Char('/') + QFile::decodeName(event.name);
        return std::any_of(ignored.begin(), ignored.end(),
                           [&](const QString& folder) { return isInFolder(path, folder); });
    };
    // A single read may return several variable-length events; the buffer is aligned so that each
    // event header can be read in place.
    alignas(inotify_event) char buffer[64 * 1024];
    bool report = false;
    bool overflow = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Each event is followed by `len` bytes of name, padding included.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: something changed, and new folders may be unwatched.
                report = reportChanges;
                overflow = true;
                continue;
            }
            // Sent when a watch ends, for example because its folder was deleted. The descriptor
            // may be reused later, so its path is forgotten.
            if (event->mask & IN_IGNORED) {
                folders_.remove(event->wd);
                continue;
            }
            // Once a report is decided, further events skip the path checks.
            if (reportChanges && !report && wanted(*event, kinds_) && !isIgnored(*event))
                report = true;
            // A folder moved in may already hold subfolders, so its whole tree is added, not just
            // the folder itself.
            if (subtree_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                event->len > 0) {
                const QString parent = folders_.value(event->wd);
                // The parent's watch has already ended, so there is no path to build the child
                // from.
                if (parent.isEmpty())
                    continue;
                const QString child = parent + QLatin1Char('/') + QFile::decodeName(event->name);
                if (addWatch(child, false))
                    addTree(child);
            }
        }
    }
    // Lost events may have included new folders, so the tree is scanned again; folders that are
    // already watched keep their descriptors.
    if (overflow && subtree_)
        addTree(root_);
    if (report)
        emit changed();
}

} // namespace stowline::shell
