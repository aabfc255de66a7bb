#pragma once

#include "backup/RunResults.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace stowline::core {
class MessageTable;
struct topt;
} // namespace stowline::core

namespace stowline::backup {

// One row of the preset list.
struct PresetEntry {
    QString name;
    QString nextRunText; // date text of the preset's earliest schedule entry, or empty
    QString lastRunText; // date text of the start of its last run, or empty
    QString picturePath; // the picture to show, or empty for none
    RunOutcome outcome;  // how its last run ended
    // Marks beside the result: no successful run within the preset's limit of days
    // (staleDays, 0 = none); a scheduled run that did not happen, due at missedRun.
    int staleDays = 0;
    bool stale = false;
    QDateTime missedRun{}; // invalid when no run was missed
};

// The word the list shows for a result ("Failed"); empty for no result.
QString runResultText(RunResult result, const core::MessageTable& messages);
// The tool tip of a result: the word and when the run ended, then the first error line.
QString runResultToolTip(const RunOutcome& outcome, const core::MessageTable& messages);
// The status bar's report of a finished run: "Last run: Docs - Failed (2 errors), 05:00:12".
QString finishedRunSummary(const QString& presetName, const RunOutcome& outcome,
                           const core::MessageTable& messages);
// The presets whose last run needs a person to look at it (failed or aborted), in list
// order.
QStringList presetsNeedingAttention(const QList<PresetEntry>& entries);
// The presets marked stale, in list order.
QStringList stalePresets(const QList<PresetEntry>& entries);
// The result column's text: the marks, then the result's word ("Stale, Missed run,
// Succeeded").
QString resultColumnText(const PresetEntry& entry, const core::MessageTable& messages);

// The preset list the main window shows: name, next-run text, last-run text and the
// last run's result, with the preset's picture beside the name. It also holds "the preset selected
// in the preset list", so that the backup run, the scheduler and remote commands select and run
// presets without any widget; a view mirrors that selection.
class PresetListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, NextRunColumn, LastRunColumn, LastResultColumn, ColumnCount };
    // The path of the row's picture file (column 0); the view loads it and treats the
    // colour of its lower-left pixel as transparent.
    static constexpr int PicturePathRole = Qt::UserRole + 1;
    // The row's RunResult as an int (every column); the view picks the result's icon.
    static constexpr int ResultRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    // The table the result words and tool tips come from; without one the result
    // column shows the stored words.
    void setMessages(const core::MessageTable* messages) { messages_ = messages; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces every row. The selection stays on its preset when that is still listed.
    void replaceEntries(QList<PresetEntry> entries);
    const QList<PresetEntry>& entries() const { return entries_; }
    QStringList presetNames() const;
    // The row of the first preset called `name`, or -1.
    int findPreset(const QString& name, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;

    void setNextRunText(int row, const QString& text);
    void setLastRunText(int row, const QString& text);
    void setOutcome(int row, const RunOutcome& outcome);
    // The marks of the row; each emits dataChanged only when it changes something.
    void setStale(int row, bool stale, int staleDays);
    void setMissedRun(int row, const QDateTime& dueAt);
    // A run of `name` has just ended with `outcome`: the row shows it and
    // runFinished is emitted (also for a preset that is no longer listed).
    void recordRunOutcome(const QString& name, const RunOutcome& outcome);

    // Sorts by one column: names for column 0, the run texts for columns 1 and 2 (an
    // empty text when a row has none), in locale order with letter case counting; the
    // results of column 3 from no result over succeeded to failed. Rows with equal
    // texts stay ordered by name ascending, whatever the direction.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Sorts by the column lvc in the direction lt1, lt2 or lt3 of that column. A
    // column outside 0 to 2 leaves the order as it is.
    void applySortOptions(const core::topt& options);
    // A click on a column heading: turns that column's direction round, makes it the
    // sorted column and sorts. The options keep only columns 0 to 2: a click on the
    // result column sorts by it without changing them.
    void sortByHeaderClick(int column, core::topt& options);

    // The selected preset's name, empty when none is selected.
    const QString& selectedPreset() const { return selectedPreset_; }
    int selectedRow() const;
    // Selects the first preset whose whole name matches; false (selection unchanged)
    // when there is none.
    bool select(const QString& name, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);

signals:
    void selectionChanged(const QString& selectedPreset);
    void runFinished(const QString& presetName, const stowline::backup::RunOutcome& outcome);

private:
    void setSelected(const QString& name);

    QList<PresetEntry> entries_;
    QString selectedPreset_;
    const core::MessageTable* messages_ = nullptr;
    bool resultAscending_ = false;
};

} // namespace stowline::backup
