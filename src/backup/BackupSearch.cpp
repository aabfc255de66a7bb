/*
 * Searches backup archives for files whose stored path matches a query, reading them on a worker
 * thread and gathering the hits into a table model. ListingCache keeps each archive's listing
 * under its path, stamped with the total size and newest modification time of all its parts, so an
 * unchanged archive is read only once. BackupSearch::start walks the sources in order on its
 * thread, emitting progress, failed and found, then finished. A shared atomic flag set by cancel
 * or stop is checked before each archive is read. SearchResultsModel::add, fed from found, merges
 * hits with the same path, size, modification time and CRC into one row, listing every source that
 * holds it.
 */
#include "backup/BackupSearch.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

namespace stowline::backup {

// A change to any volume changes the stamp; for example, parts of 100 and 50 bytes give size 150
// and the later of their two times.
ListingCache::Entry ListingCache::stamp(const QString& archive) {
    Entry entry;
    qint64 size = 0;
    qint64 modified = 0;
    for (const QString& part : archiveParts(archive)) {
        const QFileInfo info(part);
        size += info.size();
        modified = qMax(modified, info.lastModified().toMSecsSinceEpoch());
    }
    entry.size = size;
    entry.modified = modified;
    return entry;
}

SharedListing ListingCache::cached(const QString& archive) {
    // The files are stamped before the lock is taken, so no file system access happens while the
    // mutex is held.
    const Entry now = stamp(archive);
    const QMutexLocker lock(&mutex_);
    const auto found = entries_.constFind(archive);
    if (found == entries_.cend() || found->size != now.size || found->modified != now.modified)
        return nullptr;
    return found->listing;
}

SharedListing ListingCache::listing(const QString& archive) {
    if (SharedListing known = cached(archive))
        return known;
    // The stamp is taken before reading, so if the archive changes during the read, the next
    // cached() sees a newer stamp and reads it again. Two threads that miss at the same time both
    // read the archive, and the later insert wins.
    Entry entry = stamp(archive);
    auto read = std::make_shared<ArchiveListing>(readArchiveListing(archive));
    entry.listing = read;
    // A failure is not kept: the archive may be readable on the next try (a disc put in).
    if (read->error.isEmpty()) {
        const QMutexLocker lock(&mutex_);
        entries_.insert(archive, entry);
    }
    return read;
}

bool pathMatches(const QString& storedPath, const QString& query) {
    // An empty query never matches anything.
    if (query.isEmpty())
        return false;
    if (!query.startsWith(QLatin1Char('/')))
        return storedPath.contains(query, Qt::CaseInsensitive);
    // An absolute path: the stored path, or one of the folders it starts with, is the
    // end of the query.
    QString wanted = query;
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (wanted.size() > 1 && wanted.endsWith(QLatin1Char('/')))
        wanted.chop(1);
    qsizetype end = storedPath.size();
    // Tries the whole stored path, then each shorter prefix ending before a '/'. Matching here is
    // case-sensitive. For example, stored "docs/a.txt" with query "/home/u/docs" fails whole, then
    // tries "docs", which the query ends with after a '/', so it matches.
    for (;;) {
        const QStringView head = QStringView(storedPath).left(end);
        if (wanted.endsWith(head) && wanted.size() > head.size() &&
            wanted.at(wanted.size() - head.size() - 1) == QLatin1Char('/'))
            return true;
        end = storedPath.lastIndexOf(QLatin1Char('/'), end - 1);
        // A stored path with no '/' gets one try. A leading '/' gives index 0, so the empty prefix
        // is never tried.
        if (end <= 0)
            return false;
    }
}

BackupSearch::BackupSearch(ListingCache& cache, QObject* parent) : QObject(parent), cache_(cache) {}

BackupSearch::~BackupSearch() {
    stop();
}

bool BackupSearch::isRunning() const {
    return thread_ && thread_->isRunning();
}

void BackupSearch::stop() {
    // Sets the flag and waits for the thread to end, so the destructor never leaves a thread
    // running that still uses this object.
    if (!thread_)
        return;
    cancelled_->store(true);
    thread_->wait();
    thread_.reset();
}

void BackupSearch::cancel() {
    // Does not wait; the thread ends at its next check and emits finished(true).
    if (cancelled_)
        cancelled_->store(true);
}

void BackupSearch::start(QList<SearchSource> sources, QString query) {
    stop();
    sources_ = std::move(sources);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // The lambda holds its own reference to the flag and its own copy of the list, so later
    // changes to the members do not reach a running thread.
    const auto cancelled = cancelled_;
    const QList<SearchSource> work = sources_;
    thread_.reset(QThread::create([this, cancelled, work, query] {
        const int total = static_cast<int>(work.size());
        for (int i = 0; i < total; ++i) {
            if (cancelled->load())
                break;
            emit progress(i, total);
            const SharedListing listing = cache_.listing(work.at(i).archive);
            if (!listing->error.isEmpty()) {
                emit failed(i, listing->error);
                continue;
            }
            QList<ArchiveItem> hits;
            for (const ArchiveItem& item : listing->items)
                if (!item.folder && pathMatches(item.path, query))
                    hits << item;
            // Hits read after a cancel are dropped rather than reported.
            if (!hits.isEmpty() && !cancelled->load())
                emit found(i, hits);
        }
        const bool wasCancelled = cancelled->load();
        // The final progress(total, total) is sent only for a search that ran to the end.
        if (!wasCancelled)
            emit progress(total, total);
        emit finished(wasCancelled);
    }));
    thread_->start();
}

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void SearchResultsModel::clear(QList<SearchSource> sources) {
    beginResetModel();
    sources_ = std::move(sources);
    versions_.clear();
    rowOfVersion_.clear();
    endResetModel();
}

void SearchResultsModel::add(int source, const QList<ArchiveItem>& items) {
    // An out-of-range source index is ignored.
    if (source < 0 || source >= sources_.size())
        return;
    for (const ArchiveItem& item : items) {
        const QString key = item.path + QLatin1Char('\n') + QString::number(item.size) +
                            QLatin1Char('\n') + QString::number(item.modified) + QLatin1Char('\n') +
                            QString::number(item.crc);
        const auto found = rowOfVersion_.constFind(key);
        // A version already shown gains a holder; only its Held by cell changes.
        if (found != rowOfVersion_.cend()) {
            versions_[*found].sources << source;
            emit dataChanged(index(*found, HeldByColumn), index(*found, HeldByColumn));
            continue;
        }
        // Rows are only appended, and clear empties the map with them, so a stored row number
        // stays valid.
        const int row = static_cast<int>(versions_.size());
        beginInsertRows({}, row, row);
        versions_ << Version{item, {source}};
        rowOfVersion_.insert(key, row);
        endInsertRows();
    }
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(versions_.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const Version& version = versions_.at(index.row());
    switch (index.column()) {
    case PathColumn:
        return version.item.path;
    case BackupColumn:
        // Shows the stamp of the first source that held this version.
        return sources_.at(version.sources.front()).stamp.trimmed();
    case SizeColumn:
        return version.item.size;
    case ModifiedColumn:
        // A modification time of zero or less is shown as empty.
        return version.item.modified > 0 ? QDateTime::fromSecsSinceEpoch(version.item.modified)
                                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                         : QString();
    case HeldByColumn: {
        QStringList holders;
        // Each holder is shown as its stamp plus the first word of its kind text.
        for (const int source : version.sources)
            holders << sources_.at(source).stamp.trimmed() + QLatin1Char(' ') +
                           sources_.at(source).kindText.section(QLatin1Char(' '), 0, 0);
        return holders.join(QStringLiteral("; "));
    }
    default:
        return {};
    }
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return headers_.heading(section, orientation, role);
}

bool SearchResultsModel::setHeaderData(int section, Qt::Orientation orientation,
                                       const QVariant& value, int role) {
    // headerDataChanged is emitted only when the rename is accepted.
    if (!headers_.rename(section, orientation, value, role))
        return false;
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace stowline::backup
