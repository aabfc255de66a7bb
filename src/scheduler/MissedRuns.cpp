/*
 * Answers when a preset's scheduled run was missed. A run reported as skipped is remembered, keyed
 * by the lower-case name, until the preset's next run starts. Without such a record, the
 * schedule's earliest entry for the preset counts once it is overdue beyond the tolerance.
 */
#include "scheduler/MissedRuns.h"

#include "core/Options.h"
#include "scheduler/Schedule.h"

namespace stowline::scheduler {

void MissedRuns::entrySkipped(const QString& presname, const QDateTime& dueAt) {
    // Names starting with '/' are scheduled commands, so they are never recorded.
    if (presname.startsWith(QLatin1Char('/')))
        return; // a command, not a preset
    QDateTime& first = skipped_[presname.toLower()];
    // The earliest skipped run is the one the mark tells of.
    if (!first.isValid() || dueAt < first)
        first = dueAt;
}

void MissedRuns::runStarting(const QString& presetName) {
    skipped_.remove(presetName.toLower());
}

QDateTime MissedRuns::missedRun(const QString& presetName, const QDateTime& now) const {
    // A recorded skip takes precedence over the schedule's dates.
    if (const auto skipped = skipped_.constFind(presetName.toLower()); skipped != skipped_.cend())
        return *skipped;
    QDateTime earliest;
    for (qsizetype index = 0; index < schedule_.size(); ++index) {
        if (schedule_.entries().at(index).presname.compare(presetName, Qt::CaseInsensitive) != 0)
            continue;
        const QDateTime due = schedule_.entryAt(index).date;
        if (due.isValid() && (!earliest.isValid() || due < earliest))
            earliest = due;
    }
    // Example: with options_.shp at 60, an entry due at 10:00 counts as missed only after 10:06
    // (60 + 300 seconds). A negative shp counts as 0.
    if (earliest.isValid() && earliest.addSecs(qMax(0, options_.shp) + kGraceSeconds) < now)
        return earliest;
    return {};
}

} // namespace stowline::scheduler
