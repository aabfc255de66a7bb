#pragma once

#include "core/ColumnHeadings.h"

#include "backup/DeliveryHistory.h"

#include <QAbstractTableModel>
#include <QList>

namespace stowline::platform {
class MountTable;
}

namespace stowline::backup {

// One shown line of the delivery history and what is known about its archive.
struct DeliveryRow {
    DeliveryRecord record;
    DeliveryMark mark = DeliveryMark::Untested;
    QString sizeText = QStringLiteral("?");
    // Where a download of an uploaded archive was saved.
    QString localCopy;
};

// The lines of a preset's delivery history with their marks: which archives still exist,
// how large they are, and where each can be read on this machine.
class DeliveryHistoryModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeliveryHistoryModel)
public:
    enum Column { StampColumn, KindColumn, LocationColumn, SizeColumn, ColumnCount };
    // The row's DeliveryMark (as int) on the stamp column.
    static constexpr int MarkRole = Qt::UserRole + 1;

    explicit DeliveryHistoryModel(const platform::MountTable& mounts, QObject* parent = nullptr);

    // Shows the records of the history lines; a download stays with its row. False (the
    // rows unchanged) when there are no lines.
    bool load(const QStringList& lines, bool onlyThreeOfEachKind);
    const QList<DeliveryRow>& rows() const { return rows_; }

    // Marks the copies by whether their file exists, with its size.
    void refreshCopies();
    // Marks the disc rows by whether the disc is mounted and holds the file.
    void refreshDiscFiles();
    // Marks the uploads after a listing of the server folder; an empty listing changes
    // nothing.
    void markUploads(const QStringList& listing);
    void setLocalCopy(int row, const QString& path);

    // The archive of a row as a local file: the copy, the file on the mounted disc, the
    // downloaded upload. Empty when there is none.
    QString localArchive(int row) const;
    // Where a disc row's file lies while the disc is mounted; empty when it is not.
    QString discFile(const QString& location) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    void rowChanged(int row);

    const platform::MountTable& mounts_;
    QList<DeliveryRow> rows_;
    core::ColumnHeadings headers_{QStringList{QStringLiteral("Time"), QStringLiteral("Kind"),
                                              QStringLiteral("Location"), QStringLiteral("Size")}};
};

// "present", "missing" or "untested": how a mark is told to assistive technology.
QString deliveryMarkName(DeliveryMark mark);

} // namespace stowline::backup
