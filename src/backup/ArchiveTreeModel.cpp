/*
 * Turns a shared archive listing into a Qt tree model. setListing rebuilds a flat vector of nodes
 * in which each node knows its parent, its row among its siblings and its listing item. folderNode
 * creates a folder's missing ancestors on demand and remembers them by path. Each QModelIndex
 * carries its node number as its internal id, so index, parent, rowCount and data all resolve to a
 * vector lookup. Node 0 stands for the invisible root and for any invalid index.
 */
#include "backup/ArchiveTreeModel.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace stowline::backup {

ArchiveTreeModel::ArchiveTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    // The root is created here and again in each rebuild, so node 0 always exists for nodeOf to
    // fall back on.
    nodes_.push_back(Node{});
}

// Creates parents before children. For "a/b/c" the call recurses down to "" (the root, 0), then
// creates "a", "b" and "c" in that order, and records each of them in `known`, so a later file
// under "a/b" reuses the same nodes.
int ArchiveTreeModel::folderNode(const QString& path, QHash<QString, int>& known) {
    if (path.isEmpty())
        return 0;
    if (const auto found = known.constFind(path); found != known.cend())
        return *found;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const int parent = folderNode(slash < 0 ? QString() : path.left(slash), known);
    const int node = static_cast<int>(nodes_.size());
    Node folder;
    folder.name = path.mid(slash + 1);
    folder.parent = parent;
    nodes_.push_back(std::move(folder));
    // The parent is indexed again only after push_back, so a reallocation of nodes_ cannot leave a
    // stale reference.
    nodes_[parent].children.push_back(node);
    known.insert(path, node);
    return node;
}

void ArchiveTreeModel::setListing(SharedListing listing) {
    beginResetModel();
    listing_ = std::move(listing);
    nodes_.clear();
    nodes_.push_back(Node{});
    // A null listing leaves only the root, so the view shows an empty tree.
    if (listing_) {
        nodes_.reserve(static_cast<std::size_t>(listing_->items.size()) + 1);
        QHash<QString, int> folders;
        // The folder of the previous entry: archives list a folder's files together.
        QString lastFolder;
        int lastFolderNode = 0;
        for (int i = 0; i < listing_->items.size(); ++i) {
            const ArchiveItem& item = listing_->items.at(i);
            if (item.folder) {
                const int node = folderNode(item.path, folders);
                // A folder entry gives its listing index to the node, which may already exist
                // because a file below it came first.
                nodes_[node].item = i;
                continue;
            }
            const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
            const QString folder = slash < 0 ? QString() : item.path.left(slash);
            // Consecutive files in one folder skip the hash lookup. A folder entry in between does
            // not change the cached node, because folderNode returns the same node for the same
            // path.
            if (folder != lastFolder || i == 0) {
                lastFolder = folder;
                lastFolderNode = folderNode(folder, folders);
            }
            Node file;
            file.name = item.path.mid(slash + 1);
            file.parent = lastFolderNode;
            file.item = i;
            file.folder = false;
            const int node = static_cast<int>(nodes_.size());
            nodes_.push_back(std::move(file));
            nodes_[lastFolderNode].children.push_back(node);
        }
        // Within each parent, folders come first and then names in QString order, which compares
        // UTF-16 code units and so puts "B" before "a". Each child's row is then its position in
        // the sorted list, which index and parent rely on.
        for (Node& node : nodes_) {
            std::sort(node.children.begin(), node.children.end(), [this](int a, int b) {
                if (nodes_[a].folder != nodes_[b].folder)
                    return nodes_[a].folder;
                return nodes_[a].name < nodes_[b].name;
            });
            for (std::size_t row = 0; row < node.children.size(); ++row)
                nodes_[node.children[row]].row = static_cast<int>(row);
        }
    }
    endResetModel();
}

QString ArchiveTreeModel::pathOf(int node) const {
    QStringList parts;
    // The walk stops at the root, so node 0 yields "" and a top-level node yields only its own
    // name.
    for (; node > 0; node = nodes_[node].parent)
        parts.prepend(nodes_[node].name);
    return parts.join(QLatin1Char('/'));
}

QModelIndex ArchiveTreeModel::indexOfPath(const QString& path) const {
    int node = 0;
    // Empty segments are skipped, so "docs//notes.txt/" finds the same node as "docs/notes.txt".
    // Each step searches the children linearly by name.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const auto& children = nodes_[node].children;
        const auto found = std::find_if(children.begin(), children.end(),
                                        [&](int child) { return nodes_[child].name == part; });
        if (found == children.end())
            return {};
        node = *found;
    }
    // An empty path leads to the root, which has no index of its own.
    return node == 0 ? QModelIndex() : createIndex(nodes_[node].row, 0, quintptr(node));
}

int ArchiveTreeModel::nodeOf(const QModelIndex& index) const {
    // An invalid index stands for the root, node 0.
    return index.isValid() ? static_cast<int>(index.internalId()) : 0;
}

QModelIndex ArchiveTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= ColumnCount || row < 0)
        return {};
    const Node& node = nodes_[nodeOf(parent)];
    if (row >= static_cast<int>(node.children.size()))
        return {};
    return createIndex(row, column, quintptr(node.children[row]));
}

QModelIndex ArchiveTreeModel::parent(const QModelIndex& child) const {
    const int node = nodeOf(child);
    // Top-level nodes have the root as parent, and Qt expects an invalid index for it.
    if (node == 0 || nodes_[node].parent <= 0)
        return {};
    const int parent = nodes_[node].parent;
    return createIndex(nodes_[parent].row, 0, quintptr(parent));
}

int ArchiveTreeModel::rowCount(const QModelIndex& parent) const {
    // Only the first column carries children, as Qt's tree views expect.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(nodes_[nodeOf(parent)].children.size());
}

int ArchiveTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QVariant ArchiveTreeModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int id = nodeOf(index);
    const Node& node = nodes_[id];
    const ArchiveItem* item = node.item >= 0 && listing_ ? &listing_->items.at(node.item) : nullptr;
    // PathRole and FolderRole answer for any column, while display text depends on the column.
    if (role == PathRole)
        return pathOf(id);
    if (role == FolderRole)
        return node.folder;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return node.name;
    case SizeColumn:
        return node.folder || !item ? QVariant() : QVariant(item->size);
    case ModifiedColumn:
        // A time of 0 or less shows as empty text. Other times are turned into local time, e.g.
        // 86400 is one day after the epoch in the local zone.
        return item && item->modified > 0 ? QDateTime::fromSecsSinceEpoch(item->modified)
                                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                          : QString();
    default:
        return {};
    }
}

QVariant ArchiveTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return headers_.heading(section, orientation, role);
}

bool ArchiveTreeModel::setHeaderData(int section, Qt::Orientation orientation,
                                     const QVariant& value, int role) {
    // A heading that ColumnHeadings refuses emits no change signal.
    if (!headers_.rename(section, orientation, value, role))
        return false;
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace stowline::backup
