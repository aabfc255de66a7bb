#pragma once

#include "core/ColumnHeadings.h"
#include "scheduler/ScheduleEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace stowline::core {
class MessageTable;
}

namespace stowline::scheduler {

class Schedule;

// The schedule as a table: one row per entry with its date text and preset name or
// command as stored, and the entry in words ("Every day at 02:00"), whose tool tip is the
// stored option text. Follows every refresh of the schedule; the rows are a copy, so a
// view never reads an entry the schedule has just dropped.
class ScheduleListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn, NameColumn, OptionsColumn, ColumnCount };

    ScheduleListModel(Schedule& schedule, const core::MessageTable& messages,
                      QObject* parent = nullptr);
    ~ScheduleListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The column headings are captions of the window: a language file sets them.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    const tschdata& entryAt(int row) const { return rows_.at(row); }
    // The row that holds `stored`, or -1.
    int rowOf(const tschdata& stored) const;

    // Takes the schedule's entries again.
    void reload();

private:
    Schedule& schedule_;
    const core::MessageTable& messages_;
    int observerKey_;
    QList<tschdata> rows_;
    core::ColumnHeadings headings_;
};

} // namespace stowline::scheduler
