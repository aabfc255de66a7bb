/*
 * Serves the preset list as a flat table model over PresetEntry rows, with free helpers that turn
 * a run outcome into result words, tool tips and a status summary through a MessageTable. data()
 * answers by column and role. The set… methods change one row and signal only the cells and roles
 * they touch. sort() reorders rows and moves persistent indexes with them. The selection is kept
 * as a preset name rather than a row, so it survives sorting; replaceEntries clears it when the
 * name is gone. Sort directions for columns 0 to 2 live in the caller's options, while the result
 * column keeps its own in resultAscending_.
 */
#include "backup/PresetListModel.h"

#include "backup/PresetFiles.h"
#include "core/MessageTable.h"
#include "core/Options.h"

#include <QCollator>

#include <algorithm>
#include <numeric>

namespace stowline::backup {

namespace {
// Returns a reference into the entry, so the result must not outlive it. Every column other than
// next run and last run, LastResultColumn included, yields the name; sort() never asks it for the
// result column.
const QString& columnText(const PresetEntry& entry, int column) {
    switch (column) {
    case PresetListModel::NextRunColumn:
        return entry.nextRunText;
    case PresetListModel::LastRunColumn:
        return entry.lastRunText;
    default:
        return entry.name;
    }
}

// Sort rank of a result: what needs a look sorts last in ascending order.
int resultRank(RunResult result) {
    switch (result) {
    case RunResult::None:
        return 0;
    case RunResult::Succeeded:
        return 1;
    case RunResult::SucceededWithWarnings:
        return 2;
    case RunResult::Aborted:
        return 3;
    case RunResult::Failed:
        return 4;
    }
    // Reached only by a value outside the enum, which then ranks with None.
    return 0;
}

// None has no message key: the empty view makes runResultText return an empty string without
// asking the table.
QStringView resultKey(RunResult result) {
    switch (result) {
    case RunResult::Succeeded:
        return u"resultsucceeded";
    case RunResult::SucceededWithWarnings:
        return u"resultwarnings";
    case RunResult::Failed:
        return u"resultfailed";
    case RunResult::Aborted:
        return u"resultaborted";
    case RunResult::None:
        break;
    }
    return {};
}

// The option that holds the sort direction of `column` (lt1 to lt3), or none.
template <typename Options>
auto sortDirection(Options& options, int column) -> decltype(&options.lt1) {
    // The return type follows the constness of `options`: applySortOptions gets a const bool* to
    // read, and sortByHeaderClick a bool* it can flip. LastResultColumn gets null because its
    // direction is not kept in the options.
    switch (column) {
    case PresetListModel::NameColumn:
        return &options.lt1;
    case PresetListModel::NextRunColumn:
        return &options.lt2;
    case PresetListModel::LastRunColumn:
        return &options.lt3;
    default:
        return nullptr;
    }
}
} // namespace

QString runResultText(RunResult result, const core::MessageTable& messages) {
    const QStringView key = resultKey(result);
    return key.isEmpty() ? QString() : messages.text(key);
}

// Builds up to three lines. The first is the word plus ", " and the trimmed finish stamp when that
// is valid. Next comes the finishedwitherrors message when errorLines is positive, then
// firstError. For example, Failed with 2 error lines and a first error gives three lines.
QString runResultToolTip(const RunOutcome& outcome, const core::MessageTable& messages) {
    if (outcome.result == RunResult::None)
        return {};
    QString tip = runResultText(outcome.result, messages);
    if (outcome.finished.isValid())
        tip += QStringLiteral(", ") + formatHistoryStamp(outcome.finished).trimmed();
    if (outcome.errorLines > 0)
        tip += QLatin1Char('\n') + core::formatMessage(messages.text(u"finishedwitherrors"),
                                                       {QString::number(outcome.errorLines)});
    if (!outcome.firstError.isEmpty())
        tip += QLatin1Char('\n') + outcome.firstError;
    return tip;
}

// The error count appears in parentheses only when positive. An invalid finish time still passes
// an empty third argument, so lastrunsummary always receives three values.
QString finishedRunSummary(const QString& presetName, const RunOutcome& outcome,
                           const core::MessageTable& messages) {
    QString result = runResultText(outcome.result, messages);
    if (outcome.errorLines > 0)
        result += QStringLiteral(" (") +
                  core::formatMessage(messages.text(u"errorcount"),
                                      {QString::number(outcome.errorLines)}) +
                  QLatin1Char(')');
    return core::formatMessage(
        messages.text(u"lastrunsummary"),
        {presetName, result,
         outcome.finished.isValid() ? formatHistoryStamp(outcome.finished).trimmed() : QString()});
}

// Keeps the order of `entries`; the test itself is needsAttention.
QStringList presetsNeedingAttention(const QList<PresetEntry>& entries) {
    QStringList names;
    for (const PresetEntry& entry : entries)
        if (needsAttention(entry.outcome.result))
            names << entry.name;
    return names;
}

QStringList stalePresets(const QList<PresetEntry>& entries) {
    QStringList names;
    for (const PresetEntry& entry : entries)
        if (entry.stale)
            names << entry.name;
    return names;
}

// With no marks and no result the parts list is empty and the column shows an empty string.
QString resultColumnText(const PresetEntry& entry, const core::MessageTable& messages) {
    // The marks first: a narrow column still shows them; the tool tip has the details.
    QStringList parts;
    if (entry.stale)
        parts << messages.text(u"resultstale");
    if (entry.missedRun.isValid())
        parts << messages.text(u"resultmissedrun");
    if (entry.outcome.result != RunResult::None)
        parts << runResultText(entry.outcome.result, messages);
    return parts.join(QStringLiteral(", "));
}

int PresetListModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so any valid parent gives zero rows.
    return parent.isValid() ? 0 : int(entries_.size());
}

int PresetListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PresetListModel::data(const QModelIndex& index, int role) const {
    // A valid index never has a negative row or column, so only the upper bounds need checking.
    if (!index.isValid() || index.row() >= entries_.size() || index.column() >= ColumnCount)
        return {};
    const PresetEntry& entry = entries_.at(index.row());
    // ResultRole is answered before the column is looked at, so the view can pick the result icon
    // on any cell of the row.
    if (role == ResultRole)
        return static_cast<int>(entry.outcome.result);
    if (index.column() == LastResultColumn) {
        // Without a message table the column falls back to runResultWord and shows no marks; the
        // tool tip branch below also needs the table, so there is no tip then.
        if (role == Qt::DisplayRole)
            return messages_ ? resultColumnText(entry, *messages_)
                             : (entry.outcome.result == RunResult::None
                                    ? QString()
                                    : runResultWord(entry.outcome.result));
        if (role == Qt::ToolTipRole && messages_) {
            // Lines are joined by newlines: the outcome tip, the stale line with name and
            // staleDays, then the missed-run stamp. An invalid QVariant stands for no tip at all.
            QStringList tip;
            if (entry.outcome.result != RunResult::None)
                tip << runResultToolTip(entry.outcome, *messages_);
            if (entry.stale)
                tip << core::formatMessage(messages_->text(u"presetstale"),
                                           {entry.name, QString::number(entry.staleDays)});
            if (entry.missedRun.isValid())
                tip << core::formatMessage(messages_->text(u"presetmissedrun"),
                                           {formatHistoryStamp(entry.missedRun).trimmed()});
            return tip.isEmpty() ? QVariant() : QVariant(tip.join(QLatin1Char('\n')));
        }
        // Other roles of the result column, PicturePathRole among them, give nothing.
        return {};
    }
    if (role == Qt::DisplayRole)
        return columnText(entry, index.column());
    // The picture is offered only on the name column and only when a path is set.
    if (role == PicturePathRole && index.column() == NameColumn && !entry.picturePath.isEmpty())
        return entry.picturePath;
    return {};
}

void PresetListModel::replaceEntries(QList<PresetEntry> entries) {
    // A model reset is used because every row may differ. The selection is checked after
    // endResetModel, so selectionChanged listeners already see the new rows.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    // The lookup is case-sensitive, so a preset whose name now differs only in letter case loses
    // the selection.
    if (!selectedPreset_.isEmpty() && findPreset(selectedPreset_) < 0)
        setSelected(QString());
}

QStringList PresetListModel::presetNames() const {
    QStringList names;
    names.reserve(entries_.size());
    for (const PresetEntry& entry : entries_)
        names << entry.name;
    return names;
}

// Linear scan in which the first match wins, so duplicate names resolve to the upper row.
int PresetListModel::findPreset(const QString& name, Qt::CaseSensitivity sensitivity) const {
    for (qsizetype row = 0; row < entries_.size(); ++row)
        if (entries_.at(row).name.compare(name, sensitivity) == 0)
            return int(row);
    return -1;
}

void PresetListModel::setNextRunText(int row, const QString& text) {
    // Out-of-range rows and unchanged text are ignored, so repeating the same text emits nothing.
    if (row < 0 || row >= entries_.size() || entries_[row].nextRunText == text)
        return;
    entries_[row].nextRunText = text;
    emit dataChanged(index(row, NextRunColumn), index(row, NextRunColumn), {Qt::DisplayRole});
}

void PresetListModel::setLastRunText(int row, const QString& text) {
    if (row < 0 || row >= entries_.size() || entries_[row].lastRunText == text)
        return;
    entries_[row].lastRunText = text;
    emit dataChanged(index(row, LastRunColumn), index(row, LastRunColumn), {Qt::DisplayRole});
}

void PresetListModel::setOutcome(int row, const RunOutcome& outcome) {
    // There is no equality check, so this always emits. The range spans column 0 to the result
    // column because ResultRole is served on every column of the row.
    if (row < 0 || row >= entries_.size())
        return;
    entries_[row].outcome = outcome;
    emit dataChanged(index(row, 0), index(row, LastResultColumn),
                     {Qt::DisplayRole, Qt::ToolTipRole, ResultRole});
}

void PresetListModel::setStale(int row, bool stale, int staleDays) {
    if (row < 0 || row >= entries_.size())
        return;
    PresetEntry& entry = entries_[row];
    // Both fields are compared: a new day count on a row that is already stale still emits, since
    // the tool tip shows the count.
    if (entry.stale == stale && entry.staleDays == staleDays)
        return;
    entry.stale = stale;
    entry.staleDays = staleDays;
    emit dataChanged(index(row, LastResultColumn), index(row, LastResultColumn),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

void PresetListModel::setMissedRun(int row, const QDateTime& dueAt) {
    // Passing an invalid QDateTime clears the mark.
    if (row < 0 || row >= entries_.size() || entries_[row].missedRun == dueAt)
        return;
    entries_[row].missedRun = dueAt;
    emit dataChanged(index(row, LastResultColumn), index(row, LastResultColumn),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

void PresetListModel::recordRunOutcome(const QString& name, const RunOutcome& outcome) {
    // The lookup ignores case. When nothing matches, -1 makes setOutcome do nothing, yet
    // runFinished is still emitted.
    setOutcome(findPreset(name, Qt::CaseInsensitive), outcome);
    emit runFinished(name, outcome);
}

void PresetListModel::sort(int column, Qt::SortOrder order) {
    // An out-of-range column returns before any layout signal, so views see no change.
    if (column < 0 || column >= ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Locale order with letter case counting, as the list has always been sorted.
    const QCollator collator;
    // A permutation of row numbers is sorted instead of the entries, so each old row's new
    // position can be recorded in newRowOf.
    QList<int> rows(entries_.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int left, int right) {
        const PresetEntry& a = entries_.at(left);
        const PresetEntry& b = entries_.at(right);
        // Result ranks are compared by difference, so ascending puts None first and Failed last.
        // For example, Aborted (3) against Succeeded (1) gives 2, placing Aborted after Succeeded.
        int result = column == LastResultColumn
                         ? resultRank(a.outcome.result) - resultRank(b.outcome.result)
                         : collator.compare(columnText(a, column), columnText(b, column));
        // The direction is applied before the tie-break, so rows that compare equal stay in
        // ascending name order either way; stable_sort keeps identical names in their old order.
        if (order == Qt::DescendingOrder)
            result = -result;
        if (result == 0)
            result = collator.compare(a.name, b.name);
        return result < 0;
    });
    QList<PresetEntry> sorted;
    sorted.reserve(entries_.size());
    QList<int> newRowOf(entries_.size());
    for (qsizetype newRow = 0; newRow < rows.size(); ++newRow) {
        sorted << entries_.at(rows.at(newRow));
        // For example, if old row 2 ends up first, rows[0] is 2 and newRowOf[2] becomes 0.
        newRowOf[rows.at(newRow)] = int(newRow);
    }
    entries_ = std::move(sorted);
    // The persistent indexes still carry old row numbers here, so newRowOf maps each to its new
    // row in the same column.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after << index(newRowOf.at(old.row()), old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PresetListModel::applySortOptions(const core::topt& options) {
    // When lvc is outside 0 to 2 there is no direction pointer, and the order stays as it is.
    if (const bool* ascending = sortDirection(options, options.lvc))
        sort(options.lvc, *ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void PresetListModel::sortByHeaderClick(int column, core::topt& options) {
    if (column == LastResultColumn) {
        // resultAscending_ starts false, so the first click on the result column sorts ascending.
        resultAscending_ = !resultAscending_;
        sort(column, resultAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    // The stored direction is flipped and lvc set before applySortOptions runs, so the options
    // alone decide the sort of columns 0 to 2.
    bool* ascending = sortDirection(options, column);
    if (!ascending)
        return;
    *ascending = !*ascending;
    options.lvc = column;
    applySortOptions(options);
}

int PresetListModel::selectedRow() const {
    // The row is looked up on every call because sorting moves it.
    return selectedPreset_.isEmpty() ? -1 : findPreset(selectedPreset_);
}

bool PresetListModel::select(const QString& name, Qt::CaseSensitivity sensitivity) {
    const int row = findPreset(name, sensitivity);
    if (row < 0)
        return false;
    // Stores the listed spelling rather than the argument, so a case-insensitive match selects the
    // name exactly as the list has it.
    setSelected(entries_.at(row).name);
    return true;
}

void PresetListModel::setSelected(const QString& name) {
    // An unchanged name emits nothing.
    if (name == selectedPreset_)
        return;
    selectedPreset_ = name;
    emit selectionChanged(selectedPreset_);
}

} // namespace stowline::backup
