/*
 * Appends delivery and cleaner history lines through the PresetStore and turns a failed append
 * into a preset error that names the history file. The recorder holds only references, so the
 * store, the log and the message table must outlive it.
 */
#include "backup/HistoryRecorder.h"

#include "core/EventLog.h"
#include "core/MessageTable.h"

namespace stowline::backup {

HistoryRecorder::HistoryRecorder(const PresetStore& store, core::EventLog& log,
                                 const core::MessageTable& messages)
    : store_(store), log_(log), messages_(messages) {}

void HistoryRecorder::recordDelivery(const QString& presetName, DeliveryKind kind,
                                     const QString& location, const QString& check) {
    // The .hst path is worked out only to name the file in the error.
    if (!store_.AppendDeliveryHistory(presetName, kind, location, check))
        reportFailure(store_.presetFilePath(presetName, QStringLiteral(".hst")));
}

void HistoryRecorder::recordForCleaner(const QString& presetName, const QStringList& fileNames,
                                       CleanerHistory history) {
    if (!store_.AppendHistoryEntry(presetName, fileNames, history))
        reportFailure(store_.presetFilePath(presetName, cleanerHistoryExtension(history)));
}

void HistoryRecorder::reportFailure(const QString& path) {
    // The "historynotwritten" text gets the path as its one argument.
    log_.WritePresetError(core::formatMessage(messages_.text(u"historynotwritten"), {path}));
}

} // namespace stowline::backup
