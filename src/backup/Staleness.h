#pragma once

#include "backup/RunResults.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>

namespace stowline::core {
class EventLog;
class MessageTable;
} // namespace stowline::core

namespace stowline::backup {

class PresetListModel;

// A preset with a limit of `staleDays` (0 or less: none) is stale when its last
// successful run ended longer ago than that, or when it has run but never succeeded.
// A preset that never ran has nothing to judge by and is not stale.
bool isStale(const RunOutcome& outcome, int staleDays, const QDateTime& now);

// Marks stale presets in the preset list, on each scheduler tick. A preset that becomes
// stale is told once per episode, as an error line and through `presetBecameStale`; the
// episode ends when it is no longer stale (a good run, a larger limit, no limit).
class StalenessWatch final {
public:
    // The preset's limit in days, read from its preset file.
    using LimitOf = std::function<int(const QString& presetName)>;
    using StaleHandler = std::function<void(const QString& presetName, int staleDays)>;

    // The limits are read again at most this often, and after refresh().
    static constexpr qint64 kLimitReadSeconds = 60;

    StalenessWatch(PresetListModel& model, core::EventLog& log, const core::MessageTable& messages,
                   LimitOf limitOf, StaleHandler presetBecameStale);

    void check(const QDateTime& now);
    // The presets or their results changed: the next check reads the limits again.
    void refresh() { limitsRead_ = {}; }

private:
    PresetListModel& model_;
    core::EventLog& log_;
    const core::MessageTable& messages_;
    LimitOf limitOf_;
    StaleHandler presetBecameStale_;
    QDateTime limitsRead_;
    QSet<QString> episodes_; // lower-case names of the presets told stale
};

} // namespace stowline::backup
