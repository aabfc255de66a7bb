#pragma once

#include "scheduler/ScheduleEntry.h"

#include <QString>

namespace stowline::core {
class MessageTable;
}

namespace stowline::scheduler {

// The entry in words, as the schedule list shows it: "Every day at 02:00", "Every 5
// minutes", "Mondays and Thursdays at 18:30", "Once, 2026-12-24 10:00". The words come
// from `messages`, so language files translate them.
QString describeScheduleEntry(const tschopt& entry, const core::MessageTable& messages);

// The stored row in words; a row that cannot be read shows its options as they stand.
QString describeStoredEntry(const tschdata& stored, const core::MessageTable& messages);

} // namespace stowline::scheduler
