/*
 * Presents a Schedule as a flat three-column Qt table over a private copy of its entries. A
 * refresh observer registered at construction and removed at destruction keeps the copy in step.
 * Headings come from a ColumnHeadings object that can be renamed.
 */
#include "scheduler/ScheduleListModel.h"

#include "scheduler/Schedule.h"
#include "scheduler/ScheduleDescription.h"

namespace stowline::scheduler {

// The observer's key is kept for the destructor, and rows_ starts as a copy of the entries at
// construction.
ScheduleListModel::ScheduleListModel(Schedule& schedule, const core::MessageTable& messages,
                                     QObject* parent)
    : QAbstractTableModel(parent), schedule_(schedule), messages_(messages),
      observerKey_(schedule.addRefreshObserver([this] { reload(); })),
      rows_(schedule.entries()), headings_{QStringList{QStringLiteral("Date and time"),
                                                       QStringLiteral("Preset or command"),
                                                       QStringLiteral("Options")}} {}

// The registered callback captures this, so without this call a later refresh would call reload on
// a destroyed model.
ScheduleListModel::~ScheduleListModel() {
    schedule_.removeRefreshObserver(observerKey_);
}

// The table is flat: only the invalid root index has rows.
int ScheduleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ScheduleListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ScheduleListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes and those of another model or out of range before rows_.at is used.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const tschdata& stored = rows_.at(index.row());
    // The options column shows the description built from the whole entry, while its tool tip is
    // the raw stored option text.
    if (role == Qt::ToolTipRole && index.column() == OptionsColumn)
        return stored.options;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case DateColumn:
        return stored.date;
    case NameColumn:
        return stored.presname;
    // Reached by OptionsColumn, the only other column that checkIndex lets through.
    default:
        return describeStoredEntry(stored, messages_);
    }
}

QVariant ScheduleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return headings_.heading(section, orientation, role);
}

bool ScheduleListModel::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant& value, int role) {
    if (!headings_.rename(section, orientation, value, role))
        return false;
    // Views update the heading only after this signal, and a rejected rename emits nothing.
    emit headerDataChanged(orientation, section, section);
    return true;
}

int ScheduleListModel::rowOf(const tschdata& stored) const {
    // Uses tschdata equality: with duplicates the first equal row wins, and no match gives -1.
    return static_cast<int>(rows_.indexOf(stored));
}

void ScheduleListModel::reload() {
    // An unchanged list skips the reset, which would invalidate every persistent index and
    // selection in the attached views.
    if (rows_ == schedule_.entries())
        return;
    beginResetModel();
    rows_ = schedule_.entries();
    endResetModel();
}

} // namespace stowline::scheduler
