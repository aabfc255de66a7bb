/*
 * Keeps the watcher task settings and one FolderChangeWatcher per slot, and turns a watcher's
 * change report into a one-time schedule entry for the task's preset. ApplyWatcherTasks rebuilds
 * every watcher from the current tasks, so task changes from LoadWatcherTasks or setTasks take
 * effect only after it runs. A report reaches WatcherTriggered only while the task's preset is
 * absent from runningPresets_, which presetRunStarted and presetRunEnded keep up to date.
 */
#include "shell/FolderWatchers.h"

#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/ProgramState.h"
#include "scheduler/Schedule.h"

namespace stowline::shell {

// Parsing an empty text gives each slot its default task, so tasks() is usable before
// LoadWatcherTasks.
FolderWatchers::FolderWatchers(WatcherServices services, QObject* parent)
    : QObject(parent), services_(services), tasks_(parseWatcherTasks(QString())) {}

FolderWatchers::~FolderWatchers() = default;

void FolderWatchers::setInactiveTill(int slot, const QDateTime& till) {
    task(slot).inactiveTill = till;
}

void FolderWatchers::LoadWatcherTasks() {
    tasks_ = shell::LoadWatcherTasks(services_.folders);
}

void FolderWatchers::SaveWatcherTasks() {
    QString error;
    if (!shell::SaveWatcherTasks(services_.folders, tasks_, &error))
        services_.log.WriteError(
            core::formatMessage(services_.messages.text(u"watchertasksnotsaved"),
                                {watcherTasksPath(services_.folders), error}));
}

void FolderWatchers::stopAll() {
    for (std::unique_ptr<FolderChangeWatcher>& watcher : watchers_)
        watcher.reset();
}

void FolderWatchers::ApplyWatcherTasks() {
    stopAll();
    for (int slot = 1; slot <= kWatcherSlots; ++slot) {
        const tsnopt& current = task(slot);
        if (!current.enabled)
            continue;
        // A task with every change kind off could never report anything, so it is logged and left
        // without a watcher.
        if (!current.anyChangeKind()) {
            services_.log.WriteError(core::formatMessage(
                services_.messages.text(u"watchernochangekinds"), {current.name}));
            continue;
        }
        auto watcher = std::make_unique<FolderChangeWatcher>();
        const QString name = current.name;
        connect(watcher.get(), &FolderChangeWatcher::cannotWatch, this,
                [this, name](const QString& folder, const QString& reason) {
                    services_.log.WriteError(core::formatMessage(
                        services_.messages.text(u"watchercannotwatch"), {name, folder, reason}));
                });
        // The slot, not the task, is captured, so the check reads whatever preset the slot holds
        // when the change arrives.
        connect(watcher.get(), &FolderChangeWatcher::changed, this, [this, slot] {
            if (!runsNow(task(slot).preset))
                WatcherTriggered(slot);
        });
        if (services_.ownFolders)
            watcher->setIgnoredFolders(
                [this, slot] { return services_.ownFolders(task(slot).preset); });
        // Filled by position: cfn, cdn, csz, clw and cat become fileNames, folderNames, sizes,
        // lastWrite and attributes, in that order.
        const ChangeKinds kinds{current.cfn, current.cdn, current.csz, current.clw, current.cat};
        if (watcher->start(current.folder, current.subfolders, kinds))
            watchers_[std::size_t(slot - 1)] = std::move(watcher);
    }
}

bool FolderWatchers::runsNow(const QString& preset) const {
    return runningPresets_.contains(preset, Qt::CaseInsensitive);
}

void FolderWatchers::presetRunStarted(const QString& preset) {
    runningPresets_ << preset;
}

void FolderWatchers::presetRunEnded(const QString& preset) {
    // With another run of the same preset still listed, changes stay ignored by the connection in
    // ApplyWatcherTasks, and discarding waits until the last run ends.
    runningPresets_.removeOne(preset);
    if (runsNow(preset))
        return;
    // The run's last writes are queued but not yet read: they are the run's too.
    for (int slot = 1; slot <= kWatcherSlots; ++slot) {
        const auto& watcher = watchers_[std::size_t(slot - 1)];
        if (watcher && task(slot).preset.compare(preset, Qt::CaseInsensitive) == 0)
            watcher->discardPending();
    }
}

void FolderWatchers::WatcherTriggered(int slot) {
    // Wall-clock times, as the stored date texts are.
    const QDateTime now = scheduler::wallClock(services_.clock.now());
    tsnopt& fired = task(slot);
    // Changes inside the inactive window are dropped: with inactiveDelay 5, a fire at 10:00 moves
    // the till to 10:05, and changes before then add no entry.
    if (now < fired.inactiveTill)
        return;
    if (fired.inactiveDelay > 0) {
        fired.inactiveTill = now.addSecs(qint64(fired.inactiveDelay) * 60);
        emit inactiveTillChanged(slot, fired.inactiveTill);
    }
    // Saved on every fire, so that a moved inactive till survives a restart.
    SaveWatcherTasks();
    scheduler::tschopt entry;
    // execDelay counts seconds, unlike inactiveDelay above, which counts minutes: an execDelay of
    // 90 schedules the run 90 s after the change.
    entry.date = now.addSecs(fired.execDelay);
    entry.presname = fired.preset;
    entry.repeat = 0;
    entry.interval = 1;
    entry.ondelay = 0;
    entry.precise = true;
    entry.dow = QString::fromLatin1(scheduler::kDefaultDayMask);
    services_.log.WriteLog(
        core::formatMessage(services_.messages.text(u"shellnotifiercall"),
                            {fired.name, fired.preset, scheduler::FormatScheduleDate(entry.date)}));
    services_.schedule.AddScheduleEntry(entry);
}

} // namespace stowline::shell
