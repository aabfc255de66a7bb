/*
 * Decides whether a preset's last success is overdue and, on each check, marks every row of the
 * preset list and announces each newly stale preset once. check walks the model's rows and takes
 * each preset's day limit either fresh from limitOf_ or from the value the row kept. It applies
 * isStale and writes the result back through setStale. episodes_ holds the lower-case names
 * already announced; a name leaves it when its preset is no longer stale or no longer listed, so a
 * later lapse is announced again.
 */
#include "backup/Staleness.h"

#include "backup/PresetListModel.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"

namespace stowline::backup {

// Example: with staleDays 3 and lastSuccess Monday 10:00, the preset turns stale only once now is
// later than Thursday 10:00; exactly Thursday 10:00 is not yet stale.
bool isStale(const RunOutcome& outcome, int staleDays, const QDateTime& now) {
    if (staleDays <= 0 || outcome.result == RunResult::None)
        return false;
    // A preset that has a result but no recorded success is stale at once, whatever the limit in
    // days.
    if (!outcome.lastSuccess.isValid())
        return true;
    return outcome.lastSuccess.addDays(staleDays) < now;
}

StalenessWatch::StalenessWatch(PresetListModel& model, core::EventLog& log,
                               const core::MessageTable& messages, LimitOf limitOf,
                               StaleHandler presetBecameStale)
    : model_(model), log_(log), messages_(messages), limitOf_(std::move(limitOf)),
      presetBecameStale_(std::move(presetBecameStale)) {}

void StalenessWatch::check(const QDateTime& now) {
    // Limits are read when never read, when the clock went back past the last read, or after 60
    // seconds: a read at 12:00:00 is reused at 12:00:59 and repeated at 12:01:00.
    const bool readLimits =
        !limitsRead_.isValid() || limitsRead_ > now || limitsRead_.secsTo(now) >= kLimitReadSeconds;
    if (readLimits)
        limitsRead_ = now;
    QSet<QString> listed;
    for (int row = 0; row < model_.rowCount(); ++row) {
        const PresetEntry& entry = model_.entries().at(row);
        // Name and key are copies, because setStale below may change the entry the reference
        // points to.
        const QString name = entry.name;
        const QString key = name.toLower();
        listed.insert(key);
        // Between reads, the days that setStale last stored in the row are reused.
        const int days = readLimits ? limitOf_(name) : entry.staleDays;
        const bool stale = isStale(entry.outcome, days, now);
        model_.setStale(row, stale, days); // `entry` is not used after this
        if (!stale) {
            episodes_.remove(key);
            continue;
        }
        // Already announced in this episode: no second error line and no second handler call.
        if (episodes_.contains(key))
            continue;
        episodes_.insert(key);
        log_.WriteError(
            core::formatMessage(messages_.text(u"presetstale"), {name, QString::number(days)}));
        if (presetBecameStale_)
            presetBecameStale_(name, days);
    }
    // Forgets presets that are gone from the list, so a preset listed again is announced anew.
    episodes_.intersect(listed);
}

} // namespace stowline::backup
