/*
 * Plans a restore: it settles conflicts with files already in place, finds a free name for a
 * kept-both copy, and maps stored archive paths back to the folders they came from. storedRoots
 * derives prefix and folder roots from a preset's include lines. withRoots writes them into a
 * tab-separated index with the newest archives in front, and rootsOf reads back the first run of
 * lines for one archive. originalPath uses those roots to rebuild a stored path's full path, and
 * presetHolding picks the preset whose include lines cover a path most closely.
 */
#include "backup/RestorePlan.h"

#include <QFileInfo>
#include <QSet>

namespace stowline::backup {

namespace {
constexpr QChar kTab = QLatin1Char('\t');

// A lone "/" is kept so the root is not chopped to an empty string; "/a/b//" becomes "/a/b".
QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A path with no slash, or only a leading one ("etc", "/etc"), has "/" as its parent; "/a/b" gives
// "/a".
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool hasWildcard(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}
} // namespace

ConflictOutcome conflictOutcome(ConflictChoice choice, qint64 existingModified,
                                qint64 restoredModified) {
    switch (choice) {
    case ConflictChoice::Replace:
        return ConflictOutcome::Replace;
    case ConflictChoice::KeepBoth:
        return ConflictOutcome::KeepBoth;
    case ConflictChoice::ReplaceIfOlder:
        // Equal times are not older, so ReplaceIfOlder skips a file modified at the same moment as
        // the restored one.
        return existingModified < restoredModified ? ConflictOutcome::Replace
                                                   : ConflictOutcome::Skip;
    case ConflictChoice::Skip:
        break;
    }
    // Skip, and any value outside the enum, ends here.
    return ConflictOutcome::Skip;
}

QString keptBothName(const QString& target, const std::function<bool(const QString&)>& exists) {
    const QFileInfo info(target);
    const QString folder = info.path() + QLatin1Char('/');
    const QString name = info.fileName();
    // A leading dot is part of the name, not the start of a suffix.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot starts the suffix: "a.tar.gz" becomes "a.tar (restored).gz".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    // The loop returns only once `exists` reports a candidate free. The first try has no number,
    // so the sequence is "(restored)", "(restored 2)", "(restored 3)".
    for (int number = 1;; ++number) {
        const QString candidate = folder + base +
                                  (number == 1 ? QStringLiteral(" (restored)")
                                               : QStringLiteral(" (restored %1)").arg(number)) +
                                  suffix;
        if (!exists(candidate))
            return candidate;
    }
}

QList<StoredRoot> storedRoots(int pathMode, const QStringList& includeLines) {
    // Mode 0 yields no roots, so originalPath answers nothing for any stored path.
    if (pathMode == 0)
        return {};
    // Any mode other than 0 and 1 places all stored paths below the filesystem root.
    if (pathMode != 1)
        return {StoredRoot{QString(), QStringLiteral("/")}};
    QList<StoredRoot> named;
    QList<StoredRoot> contents;
    for (const QString& line : includeLines) {
        const QString name = line.trimmed();
        // Lines not starting with "/" add no root, so blank or relative lines are ignored.
        if (!name.startsWith(QLatin1Char('/')))
            continue;
        const QString path = withoutTrailingSlashes(name);
        const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.endsWith(QLatin1Char('/')) && path != QLatin1String("/"))
            contents << StoredRoot{QString(), path};
        else if (hasWildcard(last))
            contents << StoredRoot{QString(), parentOf(path)};
        else if (!last.isEmpty())
            named << StoredRoot{last, parentOf(path)};
    }
    // Named roots come first, so originalPath tries their prefixes before falling back to a
    // prefix-less root.
    return named + contents;
}

std::optional<QString> originalPath(const QList<StoredRoot>& roots, const QString& storedPath) {
    const StoredRoot* fallback = nullptr;
    for (const StoredRoot& root : roots) {
        // Only the first prefix-less root becomes the fallback; later ones are passed over.
        if (root.prefix.isEmpty()) {
            if (!fallback)
                fallback = &root;
            continue;
        }
        // Requiring prefix plus "/" keeps prefix "docs" from claiming "docs2/x". E.g. prefix
        // "docs", folder "/home/ann" and stored "docs/a.txt" give "/home/ann/docs/a.txt".
        if (storedPath == root.prefix || storedPath.startsWith(root.prefix + QLatin1Char('/')))
            return withoutTrailingSlashes(root.folder) + QLatin1Char('/') + storedPath;
    }
    if (!fallback)
        return std::nullopt;
    const QString folder = withoutTrailingSlashes(fallback->folder);
    // A fallback folder of "/" becomes empty, so "etc/x" maps to "/etc/x" rather than "//etc/x".
    return (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + storedPath;
}

QList<StoredRoot> rootsOf(const QStringList& indexLines, const QString& archiveFileName) {
    QList<StoredRoot> roots;
    bool seen = false;
    for (const QString& line : indexLines) {
        const QStringList fields = line.split(kTab);
        // Malformed lines are skipped even inside the run, so a damaged line neither ends the run
        // nor adds a root.
        if (fields.size() != 3)
            continue;
        // Only the first run of lines for the name is read, so older entries further down are
        // never reached.
        if (fields[0] == archiveFileName) {
            seen = true;
            roots << StoredRoot{fields[1], fields[2]};
        } else if (seen) {
            // The newest record of an archive's name is one run of lines.
            break;
        }
    }
    return roots;
}

QStringList withRoots(const QStringList& indexLines, const QStringList& archiveFileNames,
                      const QList<StoredRoot>& roots, int maxLines) {
    QStringList lines;
    const QSet<QString> names(archiveFileNames.cbegin(), archiveFileNames.cend());
    // Each name gets one line per root, so two names and three roots put six lines in front.
    for (const QString& name : archiveFileNames)
        for (const StoredRoot& root : roots)
            lines << name + kTab + root.prefix + kTab + root.folder;
    for (const QString& line : indexLines) {
        // The cap is checked only before older lines, so the new lines are all kept even when they
        // alone exceed maxLines.
        if (lines.size() >= maxLines)
            break;
        // Older lines for the given names are dropped, so rootsOf finds only the new run.
        if (!names.contains(line.section(kTab, 0, 0)))
            lines << line;
    }
    return lines;
}

QString presetHolding(const QString& path,
                      const QList<std::pair<QString, QStringList>>& includeLinesOfPresets) {
    const QString wanted = withoutTrailingSlashes(path);
    QString best;
    qsizetype bestLength = -1;
    for (const auto& [name, lines] : includeLinesOfPresets)
        for (const QString& line : lines) {
            QString folder = withoutTrailingSlashes(line.trimmed());
            if (hasWildcard(folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1)))
                folder = parentOf(folder);
            if (!folder.startsWith(QLatin1Char('/')))
                continue;
            // A "/" line holds every path.
            const bool holds = wanted == folder || folder == QLatin1String("/") ||
                               wanted.startsWith(folder + QLatin1Char('/'));
            // Lines "/home" and "/home/ann" both hold "/home/ann/x", and the longer one wins. With
            // equal lengths, strict greater-than keeps the preset met first.
            if (holds && folder.size() > bestLength) {
                best = name;
                bestLength = folder.size();
            }
        }
    return best;
}

} // namespace stowline::backup
