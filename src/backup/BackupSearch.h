#pragma once

#include "core/ColumnHeadings.h"

#include "backup/ArchiveListing.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>

class QThread;

namespace stowline::backup {

// The listings of the archives already read, kept while a window is open so that a second
// search reads nothing. An archive whose size or modification time changed is read again.
// Safe to use from several threads.
class ListingCache final {
public:
    SharedListing listing(const QString& archive);
    // The listing when it was read and the file has not changed since; nullptr otherwise.
    SharedListing cached(const QString& archive);

private:
    struct Entry {
        qint64 size = -1;
        qint64 modified = 0;
        SharedListing listing;
    };
    static Entry stamp(const QString& archive);

    QMutex mutex_;
    QHash<QString, Entry> entries_;
};

// Whether an archived path answers a search: a part of the path or name, letter case
// aside; or, for an absolute path (a file or folder on this machine), the entry that
// was stored from there, whatever folder its stored path starts at.
bool pathMatches(const QString& storedPath, const QString& query);

// One delivery the search reads.
struct SearchSource {
    QString stamp;    // of the delivery history line
    QString kindText; // "4-COPY", ...
    QString archive;  // a local file
};

// Reads the archives of a list of deliveries on a thread of its own and reports the
// matching files of each as it goes.
class BackupSearch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupSearch)
public:
    explicit BackupSearch(ListingCache& cache, QObject* parent = nullptr);
    ~BackupSearch() override;

    // Ends a search still running first.
    void start(QList<SearchSource> sources, QString query);
    void cancel();
    bool isRunning() const;
    const QList<SearchSource>& sources() const { return sources_; }

signals:
    // The matching files of sources()[source].
    void found(int source, const QList<ArchiveItem>& items);
    // An archive that could not be read.
    void failed(int source, const QString& reason);
    void progress(int done, int total);
    void finished(bool cancelled);

private:
    void stop();

    ListingCache& cache_;
    QList<SearchSource> sources_;
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The results of a search: one row per version of a file (same path, size, modification
// time and checksum), with every delivery that holds it.
class SearchResultsModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchResultsModel)
public:
    enum Column { PathColumn, BackupColumn, SizeColumn, ModifiedColumn, HeldByColumn, ColumnCount };

    struct Version {
        ArchiveItem item;
        QList<int> sources; // of the search, in the order they were read
    };

    explicit SearchResultsModel(QObject* parent = nullptr);

    void clear(QList<SearchSource> sources);
    void add(int source, const QList<ArchiveItem>& items);
    const QList<Version>& versions() const { return versions_; }
    const QList<SearchSource>& sources() const { return sources_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QList<SearchSource> sources_;
    QList<Version> versions_;
    QHash<QString, int> rowOfVersion_;
    core::ColumnHeadings headers_{QStringList{QStringLiteral("Path"), QStringLiteral("Backup"),
                                              QStringLiteral("Size"), QStringLiteral("Modified"),
                                              QStringLiteral("Held by")}};
};

} // namespace stowline::backup
