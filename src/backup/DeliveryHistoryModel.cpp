/*
 * Holds the shown rows of a delivery history as a table model and marks, for each kind, whether
 * each row's archive can still be found. load rebuilds the rows from history lines and carries
 * over the local copies of rows with the same stamp and location. refreshCopies, refreshDiscFiles
 * and markUploads each update only the rows of their own kind and signal every row they change.
 * localArchive and discFile turn a row into a readable path; discFile reads the mount table
 * through the MountTable it was given on every call. The mark and the verification text are
 * offered only on the stamp column.
 */
#include "backup/DeliveryHistoryModel.h"

#include "platform/MountTable.h"

#include <QFileInfo>
#include <QHash>

namespace stowline::backup {

namespace {
bool isFile(const QString& path) {
    // An empty path never counts as a file, so a disc that is not mounted or an upload that was
    // never downloaded yields no archive.
    return !path.isEmpty() && QFileInfo(path).isFile();
}
} // namespace

QString deliveryMarkName(DeliveryMark mark) {
    // Any value that is neither Present nor Missing ends up as "untested".
    switch (mark) {
    case DeliveryMark::Present:
        return QStringLiteral("present");
    case DeliveryMark::Missing:
        return QStringLiteral("missing");
    case DeliveryMark::Untested:
        break;
    }
    return QStringLiteral("untested");
}

DeliveryHistoryModel::DeliveryHistoryModel(const platform::MountTable& mounts, QObject* parent)
    : QAbstractTableModel(parent), mounts_(mounts) {}

bool DeliveryHistoryModel::load(const QStringList& lines, bool onlyThreeOfEachKind) {
    if (lines.isEmpty())
        return false;
    // The downloads are collected from the old rows before the reset clears them. The key is the
    // stamp joined with the location, and a later row with the same key overwrites an earlier one.
    QHash<QString, QString> downloads;
    for (const DeliveryRow& row : std::as_const(rows_))
        if (!row.localCopy.isEmpty())
            downloads.insert(row.record.stamp + row.record.location, row.localCopy);
    beginResetModel();
    rows_.clear();
    // The new rows start with the defaults of DeliveryRow (Untested and "?"), so the refresh calls
    // have to run again after each load.
    for (DeliveryRecord& record : deliveryRecords(lines, onlyThreeOfEachKind)) {
        DeliveryRow row;
        row.record = std::move(record);
        // value() gives an empty string when no old row matched, which leaves the row without a
        // local copy.
        row.localCopy = downloads.value(row.record.stamp + row.record.location);
        rows_ << row;
    }
    endResetModel();
    return true;
}

void DeliveryHistoryModel::rowChanged(int row) {
    // Spans every column, since the mark sits on the stamp column and the size on its own column.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DeliveryHistoryModel::refreshCopies() {
    for (int i = 0; i < rows_.size(); ++i) {
        DeliveryRow& row = rows_[i];
        if (row.record.kind() != kCopyKind)
            continue;
        if (isFile(row.record.location)) {
            row.mark = DeliveryMark::Present;
            // The size is written as a decimal count of bytes. Only copy rows ever get a size; the
            // other rows keep "?".
            row.sizeText = QString::number(QFileInfo(row.record.location).size());
        } else {
            row.mark = DeliveryMark::Missing;
            row.sizeText = QStringLiteral("n/a");
        }
        rowChanged(i);
    }
}

QString DeliveryHistoryModel::discFile(const QString& location) const {
    // The mount table is read afresh on every call. A table that cannot be read is treated like a
    // disc that is not mounted.
    const std::optional<QByteArray> table = mounts_.read();
    if (!table)
        return {};
    return mountedDiscFile(location, parseMountTable(*table)).value_or(QString());
}

void DeliveryHistoryModel::refreshDiscFiles() {
    for (int i = 0; i < rows_.size(); ++i) {
        DeliveryRow& row = rows_[i];
        if (row.record.kind() != kDiscKind)
            continue;
        // discFile reads the mount table once for each disc row.
        row.mark =
            isFile(discFile(row.record.location)) ? DeliveryMark::Present : DeliveryMark::Missing;
        rowChanged(i);
    }
}

void DeliveryHistoryModel::markUploads(const QStringList& listing) {
    // An empty listing returns before any row is touched, which keeps the uploads from all being
    // marked Missing.
    if (listing.isEmpty())
        return;
    for (int i = 0; i < rows_.size(); ++i) {
        DeliveryRow& row = rows_[i];
        if (row.record.kind() != kFtpKind)
            continue;
        row.mark = listingHolds(listing, uploadedFileName(row.record.location))
                       ? DeliveryMark::Present
                       : DeliveryMark::Missing;
        rowChanged(i);
    }
}

void DeliveryHistoryModel::setLocalCopy(int row, const QString& path) {
    // Row numbers out of range are ignored without a signal.
    if (row < 0 || row >= rows_.size())
        return;
    rows_[row].localCopy = path;
    rowChanged(row);
}

QString DeliveryHistoryModel::localArchive(int row) const {
    if (row < 0 || row >= rows_.size())
        return {};
    const DeliveryRow& shown = rows_.at(row);
    QString path;
    // Mail rows and the other kinds leave the path empty, so they never yield a local file.
    if (shown.record.kind() == kCopyKind)
        path = shown.record.location;
    else if (shown.record.kind() == kDiscKind)
        path = discFile(shown.record.location);
    else if (shown.record.kind() == kFtpKind)
        path = shown.localCopy;
    // Whether the file exists is checked at the time of the call, not taken from the row's mark.
    return isFile(path) ? path : QString();
}

int DeliveryHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeliveryHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeliveryHistoryModel::data(const QModelIndex& index, int role) const {
    // Accepts only valid, top-level indexes of this model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DeliveryRow& row = rows_.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case StampColumn:
            return row.record.stamp;
        case KindColumn:
            return row.record.kindText;
        case LocationColumn:
            return row.record.location;
        case SizeColumn:
            return row.sizeText;
        default:
            return {};
        }
    }
    // Every role other than display is answered on the stamp column only.
    if (index.column() != StampColumn)
        return {};
    if (role == MarkRole)
        return static_cast<int>(row.mark);
    if (role == Qt::AccessibleDescriptionRole)
        return deliveryMarkName(row.mark);
    if (role == Qt::ToolTipRole)
        return deliveryCheckDescription(row.record.check());
    return {};
}

QVariant DeliveryHistoryModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    // Headings come from headers_, which starts with Time, Kind, Location and Size.
    return headers_.heading(section, orientation, role);
}

bool DeliveryHistoryModel::setHeaderData(int section, Qt::Orientation orientation,
                                         const QVariant& value, int role) {
    // The change is signalled only when headers_ accepted the rename.
    if (!headers_.rename(section, orientation, value, role))
        return false;
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace stowline::backup
