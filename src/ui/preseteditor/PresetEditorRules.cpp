/*
 * Pure functions behind the preset editor, kept apart from its widgets and holding no state.
 * controlStates derives which controls may be used from a preset's values. The four *Changed
 * functions reset the fields that a change of one controlling field makes meaningless.
 * checkBeforeSave runs the OK checks in a fixed order and stops at the first failure, and
 * newPresetNameRefusal judges a new preset's name. The list helpers edit include and exclude
 * lines, always comparing without regard to case.
 */
#include "ui/preseteditor/PresetEditorRules.h"

#include "core/ControlCharacters.h"

#include <QRegularExpression>

namespace stowline::ui {

// Each of the four tabs maps to one topic; the empty return is reached only for a value outside
// the enum.
QString helpTopicForTab(EditorTab tab) {
    switch (tab) {
    case EditorTab::General:
        return QStringLiteral("preset_configuration_-_general_tab.htm");
    case EditorTab::Actions:
        return QStringLiteral("preset_configuration_-_actions_tab.htm");
    case EditorTab::FileLists:
        return QStringLiteral("preset_configuration_-_file_lists_tab.htm");
    case EditorTab::Notes:
        return QStringLiteral("preset_configuration_-_notes.htm");
    }
    return {};
}

// Zip (fmt == kZipFormat) turns off the RAR-only controls, and direct archiving (dra) turns off
// delivery, overwrite and the empty mask. For example, fmt 1 with dra set gives directMode false
// and deliveryTasks false. Only states are set here; values stay untouched.
EditorControlStates controlStates(const backup::tarcopt& preset) {
    const bool zip = preset.fmt == kZipFormat;
    EditorControlStates states;
    states.rar5 = !zip;
    states.recoveryRecord = !zip;
    states.dictionary = !zip;
    states.directMode = preset.dra && !zip;
    states.deliveryTasks = !preset.dra;
    states.overwrite = !preset.dra;
    states.emptyMask = !preset.dra;
    states.priority = preset.wpc;
    states.emptyCaptionKey =
        preset.dra ? QStringLiteral("cemptyerasedisk") : QStringLiteral("cemptymask");
    return states;
}

// Only a switch to zip resets anything; other formats keep their values. Zip clears ra5 and arr
// and zeroes dic and drm, so the preset holds no values for the controls that controlStates
// disables for zip.
void formatChanged(backup::tarcopt& preset) {
    if (preset.fmt != kZipFormat)
        return;
    preset.ra5 = false;
    preset.arr = false;
    preset.dic = 0;
    preset.drm = 0;
}

// Turning dra on clears every delivery task and sets the empty mask to "*.*". Turning it off
// zeroes drm, whose list is usable only with dra.
void directArchivingChanged(backup::tarcopt& preset) {
    if (preset.dra) {
        preset.ftp = false;
        preset.s3t = false;
        preset.rct = false;
        preset.smt = false;
        preset.cdw = false;
        preset.ems = QStringLiteral("*.*");
    } else {
        preset.drm = 0;
    }
}

// Unticking wpc zeroes the slider and the sleep value; ticking it keeps them.
void priorityBoxChanged(backup::tarcopt& preset) {
    if (preset.wpc)
        return;
    preset.wps = 0;
    preset.wpp = 0;
}

// Runs on either direction of the ra5 change because the two dictionary lists differ at each
// position: index 1 is "128k" with RAR5 but "64k" without, so a kept index would name another
// size.
void rar5Changed(backup::tarcopt& preset) {
    preset.dic = 0;
}

// Index 0 is always the auto word, which is what a dic of 0 selects after the resets above.
QStringList dictionaryChoices(bool rar5, const QString& autoWord) {
    if (rar5)
        return {autoWord,
                QStringLiteral("128k"),
                QStringLiteral("256k"),
                QStringLiteral("512k"),
                QStringLiteral("1m"),
                QStringLiteral("2m"),
                QStringLiteral("4m"),
                QStringLiteral("8m"),
                QStringLiteral("16m"),
                QStringLiteral("32m"),
                QStringLiteral("64m"),
                QStringLiteral("128m"),
                QStringLiteral("256m"),
                QStringLiteral("512m"),
                QStringLiteral("1g")};
    return {autoWord,
            QStringLiteral("64k"),
            QStringLiteral("128k"),
            QStringLiteral("256k"),
            QStringLiteral("512k"),
            QStringLiteral("1m"),
            QStringLiteral("2m"),
            QStringLiteral("4m")};
}

// 0 or less gives the default, 1 to 6 low, 7 to 10 normal, and anything above high; for example, 8
// gives "priornrm".
QString priorityLabelKey(int priority) {
    if (priority <= 0)
        return QStringLiteral("priordef");
    if (priority <= 6)
        return QStringLiteral("priorlow");
    if (priority <= 10)
        return QStringLiteral("priornrm");
    return QStringLiteral("priorhigh");
}

// For example, "backup" gives "*backup*.*".
QString maskForArchiveName(const QString& archiveName) {
    return QLatin1Char('*') + archiveName + QStringLiteral("*.*");
}

OkCheckResult checkBeforeSave(const OkCheckInput& input) {
    const backup::tarcopt& preset = input.preset;
    OkCheckResult result;
    // Computed before any check, so the disc task is still cleared when a later check fails.
    result.clearDiscTask = preset.cdw && !input.discAvailable;
    // Returns a copy of result with the key set, keeping clearDiscTask.
    const auto fail = [&result](const char* key) {
        result.failedKey = QLatin1String(key);
        return result;
    };
    if (preset.cco && preset.dra)
        return fail("noclnrwithdirectraring");
    if (preset.cco && preset.dtf.isEmpty())
        return fail("mustadddatetime");
    if (input.presetName.isEmpty())
        return fail("specpreset");
    if (preset.ftp && preset.fse.isEmpty())
        return fail("specftp");
    // The S3 and rclone fields are trimmed, so whitespace alone counts as empty; the FTP server,
    // SMTP server and archive name are not trimmed.
    if (preset.s3t && (preset.s3e.trimmed().isEmpty() || preset.s3b.trimmed().isEmpty()))
        return fail("specs3");
    if (preset.rct && preset.rcr.trimmed().isEmpty())
        return fail("specrclone");
    if (preset.smt && preset.sse.isEmpty())
        return fail("specsmtpdata");
    if (preset.nam.isEmpty())
        return fail("specfilename");
    if (preset.ctf && preset.dir.isEmpty())
        return fail("specbkfolder");
    // Joining without a separator and then trimming makes a list of blank or whitespace-only lines
    // fail; for example, {"", "  "} joins to "  ", which trims to "".
    if (input.includeLines.join(QString()).trimmed().isEmpty())
        return fail("addatleastsomething");
    return result;
}

QString newPresetNameRefusal(const QString& name, const QStringList& existingNames) {
    const bool outsideFolder = name.startsWith(QLatin1Char('.')) ||
                               name.contains(QLatin1String("..")) ||
                               name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    // The invalid check comes first, so a name that is both invalid and taken gives
    // "presetnameinvalid".
    if (outsideFolder || core::holdsControlCharacter(name) ||
        name.contains(QRegularExpression(QStringLiteral("[:*?\"<>|]"))))
        return QStringLiteral("presetnameinvalid");
    // For example, "Daily" is refused when "daily" exists.
    if (existingNames.contains(name, Qt::CaseInsensitive))
        return QStringLiteral("presetnameexists");
    return {};
}

bool listHolds(const QStringList& lines, const QString& line) {
    return lines.contains(line, Qt::CaseInsensitive);
}

bool addUniqueLine(QStringList& lines, const QString& line) {
    if (listHolds(lines, line))
        return false;
    lines << line;
    return true;
}

// Walking from the end means removing index i never shifts a line not yet compared. Only
// neighbours merge: {"a","A","b","a"} becomes {"a","b","a"}.
void collapseEqualNeighbours(QStringList& lines) {
    for (qsizetype i = lines.size() - 1; i > 0; --i)
        if (lines[i].compare(lines[i - 1], Qt::CaseInsensitive) == 0)
            lines.removeAt(i);
}

QString includeLineForPath(const QString& path, bool isFolder, bool onlyFiles) {
    if (isFolder && onlyFiles && !path.endsWith(QLatin1Char('/')))
        return path + QStringLiteral("/*.*");
    return path;
}

void dropOnIncludeList(QStringList& lines, const QString& path, bool isFolder, bool onlyFiles) {
    const QString line = includeLineForPath(path, isFolder, onlyFiles);
    // A rewritten line is appended even when the list holds it already; an unchanged path goes
    // through the duplicate check.
    if (line != path)
        lines << line;
    else
        addUniqueLine(lines, line);
}

AttributeBoxes attributeBoxes(const QString& efa) {
    // Only a value starting with "-e", in any case, yields letters; "-eHS" ticks hidden and
    // system, while "-xA" ticks nothing.
    const QString letters =
        efa.startsWith(QLatin1String("-e"), Qt::CaseInsensitive) ? efa.mid(2) : QString();
    return {letters.contains(QLatin1Char('A'), Qt::CaseInsensitive),
            letters.contains(QLatin1Char('R'), Qt::CaseInsensitive),
            letters.contains(QLatin1Char('H'), Qt::CaseInsensitive),
            letters.contains(QLatin1Char('S'), Qt::CaseInsensitive)};
}

QString attributeSwitch(const AttributeBoxes& boxes) {
    QString letters;
    if (boxes.archive)
        letters += QLatin1Char('A');
    if (boxes.readOnly)
        letters += QLatin1Char('R');
    if (boxes.hidden)
        letters += QLatin1Char('H');
    if (boxes.system)
        letters += QLatin1Char('S');
    // Letters are always written in the order A, R, H, S, so "-eSA" read and written back becomes
    // "-eAS". With no box ticked the switch is empty.
    return letters.isEmpty() ? QString() : QStringLiteral("-e") + letters;
}

} // namespace stowline::ui
