#pragma once

#include "backup/RunResults.h"

#include <QString>

#include <functional>
#include <optional>

namespace stowline::core {
class MessageTable;
struct topt;
} // namespace stowline::core

namespace stowline::platform {
class DesktopNotifier;
}

namespace stowline::backup {

// Which finished runs the desktop is told about.
enum class RunNotificationChoice { None, FailuresOnly, EveryRun };
// The choice as stored in the options (nfy: 0, 1, 2); an unknown number is the default,
// failures only.
RunNotificationChoice runNotificationChoice(int stored);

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

// Tells the desktop about finished runs as the options choose (nfy), read at each run's end.
// Each notification offers "Show log" and "Run again"; a chosen action comes back to the
// handler given here with the preset's name.
class RunNotices final {
public:
    using PresetAction = std::function<void(const QString& presetName)>;
    RunNotices(platform::DesktopNotifier& notifier, const core::topt& options,
               const core::MessageTable& messages, PresetAction showLog, PresetAction runAgain);
    Q_DISABLE_COPY_MOVE(RunNotices)

    void runFinished(const QString& presetName, const RunOutcome& outcome);
    // `presetName` has had no successful run for more than `staleDays` days: a critical
    // notification unless notifications are off.
    void presetStale(const QString& presetName, int staleDays);

private:
    void send(const QString& presetName, const RunNotification& notification);

    platform::DesktopNotifier& notifier_;
    const core::topt& options_;
    const core::MessageTable& messages_;
};

} // namespace stowline::backup
