/*
 * Shared pieces for scheduler tests: a fixed-time helper, a preset catalog and a host that only
 * record what they are asked, an InstanceState holding one program instance's objects on a
 * temporary data folder, and a wait that keeps processing events. InstanceState builds its members
 * in declaration order, so the event log and the schedule are made from folders, options,
 * messages, clock and catalog that already exist. The catalog and the host are both built from the
 * same preset list. Tests read results back through the host's calls, the catalog's run texts, and
 * the instance's log and schedule.
 */
#pragma once

#include "LogMessages.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/OptionFields.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "platform/fakes/FakeNamedEvent.h"
#include "platform/fakes/RecordingPowerActions.h"
#include "platform/fakes/RecordingProcessLauncher.h"
#include "platform/fakes/RecordingSoundPlayer.h"
#include "scheduler/PresetCatalog.h"
#include "scheduler/Schedule.h"
#include "scheduler/SchedulerEngine.h"
#include "scheduler/SchedulerHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <functional>

namespace stowline::scheduler::testing {

// 18 March 2016 was a Friday.
inline QDateTime at(int day, int hour, int minute = 0, int second = 0) {
    // Local time on day `day` of the fixed month; at(18, 12) is noon on that Friday, and at(18,
    // 12, 59) is 59 minutes later.
    return QDateTime(QDate(2016, 3, day), QTime(hour, minute, second));
}

// A preset list of names with their run texts.
class FakePresetCatalog final : public PresetCatalog {
public:
    explicit FakePresetCatalog(QStringList names = {})
        : names(std::move(names)), nextRuns(this->names.size()), lastRuns(this->names.size()) {}

    QStringList presetNames() const override { return names; }
    void setNextRunText(int row, const QString& text) override { nextRuns[row] = text; }
    QString lastRunText(int row) const override { return lastRuns.at(row); }
    void setLastRunText(int row, const QString& text) override { lastRuns[row] = text; }

    QStringList names;
    QStringList nextRuns;
    QStringList lastRuns;
};

// Records what the scheduler asks of the program: "select:Docs", "run:Docs", "verify:Docs", "show",
// "hide", "tray", "close", "sendlog:48", "language:Deutsch.lng".
class RecordingHost final : public SchedulerHost {
public:
    explicit RecordingHost(const QStringList& presets) : presets_(presets) {}

    bool selectPreset(const QString& name) override {
        // The call is recorded before any matching, so a name that is not found still shows up as
        // "select:<name>".
        calls << QStringLiteral("select:") + name;
        for (const QString& preset : presets_) {
            // Matching ignores case but keeps the listed spelling, so "select:docs" followed by a
            // run records "run:Docs".
            if (preset.compare(name, Qt::CaseInsensitive) == 0) {
                selected_ = preset;
                return true;
            }
        }
        return false;
    }
    void RunPreset() override {
        // Names the last preset selected with success; with none selected yet, the entry is "run:"
        // with an empty name.
        calls << QStringLiteral("run:") + selected_;
        // Lets a test act while the preset counts as running, such as writing files the run would
        // write.
        if (duringRun)
            duringRun(selected_);
    }
    void VerifyPreset(const QString& name) override { calls << QStringLiteral("verify:") + name; }
    bool SendLogByEmail(int hours) override {
        calls << QStringLiteral("sendlog:%1").arg(hours);
        if (duringSend)
            duringSend();
        // duringSend runs before the result is returned; logSent, true unless a test changes it,
        // is the result the scheduler sees.
        return logSent;
    }
    void showMainWindow() override { calls << QStringLiteral("show"); }
    void hideMainWindow() override { calls << QStringLiteral("hide"); }
    void refreshTrayIcon() override { calls << QStringLiteral("tray"); }
    void closeProgram() override { calls << QStringLiteral("close"); }
    void chooseLanguage(const QString& name) override {
        calls << QStringLiteral("language:") + name;
    }

    // Only the "run:" entries, in the order the runs were asked for.
    QStringList runs() const { return calls.filter(QStringLiteral("run:")); }

    QStringList calls;
    std::function<void(const QString& preset)> duringRun;
    std::function<void()> duringSend;
    bool logSent = true;

private:
    QStringList presets_;
    QString selected_;
};

// The state one instance of the program holds, on a temporary data folder.
struct InstanceState {
    explicit InstanceState(const QString& dataFolder, QStringList presets, QDateTime now)
        : clock(std::move(now)), catalog(presets), host(presets) {
        folders.program = dataFolder;
        folders.data = dataFolder;
        folders.presets = dataFolder + QStringLiteral("/presets");
        // The program and data folders are both the temporary folder, so anything the instance
        // writes stays inside it.
        core::SetOptionDefaults(options, {folders.program, folders.data, QSize()});
    }

    // The messages of the on-screen log, without their time stamps.
    QStringList logMessages() { return stowline::testing::withoutTimeStamps(log.model().lines()); }

    // The preset names of the schedule's entries, in order.
    QStringList presnames() const {
        QStringList names;
        // The schedule's entries are read in their stored order, so duplicates appear as repeated
        // names.
        for (const tschdata& stored : schedule.entries())
            names << stored.presname;
        return names;
    }

    core::Folders folders;
    core::ProgramFlags flags;
    core::topt options;
    core::MessageTable messages;
    core::ManualClock clock;
    platform::RecordingSoundPlayer sound;
    // Built from folders, flags, options, messages, clock and sound, so it must stay declared
    // after all of them; moved above them it would receive members not yet constructed.
    core::EventLog log{folders, flags, options, messages, clock, sound};
    FakePresetCatalog catalog;
    RecordingHost host;
    // Needs the log and the catalog, so it is declared after both.
    Schedule schedule{folders, log, messages, catalog};
};

// Processes events until `done` holds or `milliseconds` have passed; true when it holds.
inline bool processEventsUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    // done is checked before any event is processed, so a condition that already holds returns
    // true at once.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each slice processes events for at most 10 ms, so the deadline is checked at least that
        // often; a never-true done makes this a plain wait of `milliseconds`.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace stowline::scheduler::testing
