#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace stowline::core {
struct topt;
}

namespace stowline::scheduler {

class Schedule;

// Which presets' scheduled runs did not happen when they should, from the schedule's
// own dates: an entry the tick skipped or removed for coming too late (the program was
// not running, or busy), and an entry whose time passed without a run (the scheduler is
// off, or a run held it up) more than the scheduler's tolerance plus kGraceSeconds ago.
// A skipped run stays missed until the preset's next run starts.
class MissedRuns final {
public:
    static constexpr qint64 kGraceSeconds = 300;

    MissedRuns(const Schedule& schedule, const core::topt& options)
        : schedule_(schedule), options_(options) {}

    void entrySkipped(const QString& presname, const QDateTime& dueAt);
    void runStarting(const QString& presetName);
    // When the missed run of `presetName` was due; invalid when none is missed at `now`.
    QDateTime missedRun(const QString& presetName, const QDateTime& now) const;

private:
    const Schedule& schedule_;
    const core::topt& options_;
    QHash<QString, QDateTime> skipped_; // by lower-case preset name
};

} // namespace stowline::scheduler
