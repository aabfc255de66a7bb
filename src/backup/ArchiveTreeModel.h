#pragma once

#include "core/ColumnHeadings.h"

#include "backup/ArchiveListing.h"

#include <QAbstractItemModel>
#include <QHash>

#include <vector>

namespace stowline::backup {

// An archive's entries as a tree of folders and files with their size and modification
// time. Folders that hold entries but have none of their own are shown too; folders come
// before files, each group by name.
class ArchiveTreeModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArchiveTreeModel)
public:
    enum Column { NameColumn, SizeColumn, ModifiedColumn, ColumnCount };
    // The stored path of a node ("docs/notes.txt"), for any column.
    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int FolderRole = Qt::UserRole + 2;

    explicit ArchiveTreeModel(QObject* parent = nullptr);

    void setListing(SharedListing listing);
    const SharedListing& listing() const { return listing_; }
    // The index of the node with the stored path, invalid when there is none.
    QModelIndex indexOfPath(const QString& path) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    struct Node {
        QString name;
        int parent = -1;
        int row = 0;
        int item = -1; // in the listing; -1 for a folder without an entry of its own
        bool folder = true;
        std::vector<int> children;
    };
    int folderNode(const QString& path, QHash<QString, int>& known);
    int nodeOf(const QModelIndex& index) const;
    QString pathOf(int node) const;

    SharedListing listing_;
    std::vector<Node> nodes_; // node 0 is the invisible root
    core::ColumnHeadings headers_{
        QStringList{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")}};
};

} // namespace stowline::backup
