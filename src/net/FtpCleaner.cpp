/*
 * select asks the shared cleaner rule for old deliveries, learns which history lines that rule cut
 * by reading the file before and after, and splits the selected names into settled ones and the
 * list to delete. firstSettled moves names across as deletions succeed, and keepUnsettled writes
 * the cut entries back with only the unsettled names. select calls keepUnsettled first, so an
 * unfinished earlier pass is restored before a new cut.
 */
#include "net/FtpCleaner.h"

#include "backup/OldDeliveries.h"
#include "backup/PresetFiles.h"
#include "core/Clock.h"
#include "core/TextFiles.h"

namespace stowline::net {

FtpCleaner::FtpCleaner(const QString& presetsFolder, const core::Clock& clock,
                       backup::CleanerHistory history)
    : presetsFolder_(presetsFolder), clock_(clock), history_(history) {}

void FtpCleaner::select(const QString& presetName, int count, int days,
                        const QStringList& uploadedNow) {
    keepUnsettled();
    historyPath_ = backup::cleanerHistoryPath(presetsFolder_, presetName, history_);
    const QStringList before = core::readTextLines(historyPath_).value_or(QStringList());
    const QStringList selected = backup::SelectOldDeliveries(presetsFolder_, presetName, count,
                                                             days, history_, clock_.now());
    const QStringList after = core::readTextLines(historyPath_).value_or(before);
    // The rule keeps the top of the history and cuts everything from the first old entry.
    if (after.size() < before.size() && before.mid(0, after.size()) == after)
        cutLines_ = before.mid(after.size());
    for (const QString& name : selected) {
        // Names uploaded this run count as settled at once, so they are neither deleted nor put
        // back into the history.
        if (uploadedNow.contains(name))
            settled_.insert(name);
        else
            cleanerList_ << name;
    }
}

void FtpCleaner::firstSettled() {
    // Requires a non-empty list (isEmpty false).
    settled_.insert(cleanerList_.takeFirst());
}

void FtpCleaner::keepUnsettled() {
    QStringList kept;
    QString stamp;
    QStringList names;
    const auto closeEntry = [&] {
        if (!stamp.isEmpty() && !names.isEmpty())
            kept << stamp << names << QString();
        stamp.clear();
        names.clear();
    };
    for (const QString& line : std::as_const(cutLines_)) {
        // Lines before the first stamp are skipped; a blank line closes an entry, and names
        // already settled or repeated within one entry are dropped.
        if (stamp.isEmpty()) {
            if (backup::parseHistoryStamp(line))
                stamp = line;
        } else if (line.isEmpty()) {
            closeEntry();
        } else if (!settled_.contains(line) && !names.contains(line)) {
            names << line;
        }
    }
    closeEntry();
    if (!kept.isEmpty()) {
        const QStringList current = core::readTextLines(historyPath_).value_or(QStringList());
        // The kept entries go after the current history, where the oldest entries are.
        core::writeTextLinesAtomically(historyPath_, current + kept);
    }
    cutLines_.clear();
    settled_.clear();
    cleanerList_.clear();
}

} // namespace stowline::net
