#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace stowline::backup {

// What to do with a file that is already where a restored one goes.
enum class ConflictChoice { Replace, KeepBoth, Skip, ReplaceIfOlder };

// The answer to one conflict question; with applyToAll it answers the rest of the restore.
struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::Skip;
    bool applyToAll = false;
};

enum class ConflictOutcome { Replace, KeepBoth, Skip };

// "Replace only if older" replaces a file older than the restored one and keeps the rest.
ConflictOutcome conflictOutcome(ConflictChoice choice, qint64 existingModified,
                                qint64 restoredModified);

// A free name beside `target` for the restored copy when both are kept:
// "letter (restored).txt", "letter (restored 2).txt", ...
QString keptBothName(const QString& target, const std::function<bool(const QString&)>& exists);

// Stored paths that start with `prefix` ("" for any) were archived from below `folder`.
struct StoredRoot {
    QString prefix;
    QString folder;
    bool operator==(const StoredRoot&) const = default;
};

// What the stored paths of a run's archive are relative to, from the preset's stored-path
// mode (fld) and the names it archived (the lines of its include list). Empty when the
// archive keeps names only and the folders are not known.
QList<StoredRoot> storedRoots(int pathMode, const QStringList& includeLines);

// Where a stored path came from; nothing when the roots do not say.
std::optional<QString> originalPath(const QList<StoredRoot>& roots, const QString& storedPath);

// The index of roots per archive file: lines "archive file TAB prefix TAB folder", newest
// first. Reading an index that is missing or damaged gives nothing for those archives.
QList<StoredRoot> rootsOf(const QStringList& indexLines, const QString& archiveFileName);
// The index with the roots of `archiveFileNames` in front, older lines for the same names
// dropped and at most `maxLines` kept.
QStringList withRoots(const QStringList& indexLines, const QStringList& archiveFileNames,
                      const QList<StoredRoot>& roots, int maxLines = 5000);

// The preset whose backups would hold `path`: the one with the longest name in its
// include list that is the path or a folder above it. Empty when none has one.
QString presetHolding(const QString& path,
                      const QList<std::pair<QString, QStringList>>& includeLinesOfPresets);

} // namespace stowline::backup
