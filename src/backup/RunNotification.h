#pragma once

#include "backup/RunResults.h"

#include <QString>

#include <optional>

namespace stowline::core {
class MessageTable;
}

namespace stowline::backup {

// Which finished runs the desktop is told about.
enum class RunNotificationChoice { None, FailuresOnly, EveryRun };

// The desktop notification of a finished run: "Docs: Failed" and the run's first error
// line (body escaped for services that read markup); critical for a failed or aborted run.
struct RunNotification {
    QString summary;
    QString body;
    bool critical = false;
};

// The notification for `presetName`'s run that ended with `outcome`, or nothing when
// `choice` leaves it out (failures only: failed and aborted runs).
std::optional<RunNotification> runNotification(const QString& presetName, const RunOutcome& outcome,
                                               RunNotificationChoice choice,
                                               const core::MessageTable& messages);

} // namespace stowline::backup
