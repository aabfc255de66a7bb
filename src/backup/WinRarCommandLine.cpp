/*
 * Builds the archiver command line from a preset's fields, in three fixed groups: format, content,
 * and side-file and user switches. Each switch is appended with a leading blank.
 * BuildWinRarParameters wraps the switch text with the add command, the exclude list, the archive
 * path and the include list. Integer choices map through small tables to switch text, and a value
 * outside a table adds nothing. Paths and the password go through quotedSwitch so that each
 * arrives as one argument.
 */
#include "backup/WinRarCommandLine.h"

#include "core/ControlCharacters.h"
#include "core/ProgramState.h"
#include "platform/CommandLineSplit.h"

#include <QFile>

namespace stowline::backup {

namespace {
// The path is joined whether or not the file exists; presets folder "/d/p", name "Home" and ".inc"
// give "/d/p/Home.inc".
QString presetSideFile(const core::Folders& folders, const QString& name, const char* extension) {
    return folders.presets + QLatin1Char('/') + name + QLatin1String(extension);
}

// A blank and the switch in double quotes; a double quote or a trailing backslash in
// the value is escaped, so a password holding a quote still arrives whole.
QString quotedSwitch(const QString& switchText) {
    return QLatin1Char(' ') + platform::QuoteCommandLineArgument(switchText);
}

// Consulted only when dra is set; 0 and any value above 4 add no switch.
const char* directArchivingSwitch(int mode) {
    switch (mode) {
    case 1:
        return " -u";
    case 2:
        return " -f -as";
    case 3:
        return " -u -as";
    case 4:
        return " -f";
    default:
        return "";
    }
}

// 0 and any other unlisted value add no format switch.
const char* formatSwitch(int format) {
    switch (format) {
    case 1:
        return " -afzip";
    case 2:
        return " -sfx";
    default:
        return "";
    }
}

// Used only while di5 is empty; choices 1 to 7 double the size from 64k up to 4096k, and 0 adds
// nothing.
const char* dictionarySwitch(int choice) {
    switch (choice) {
    case 1:
        return " -md64k";
    case 2:
        return " -md128k";
    case 3:
        return " -md256k";
    case 4:
        return " -md512k";
    case 5:
        return " -md1024k";
    case 6:
        return " -md2048k";
    case 7:
        return " -md4096k";
    default:
        return "";
    }
}

// Unlike the other tables, 0 here gives a switch (-ep); only values outside 0 to 3 add nothing.
const char* pathModeSwitch(int mode) {
    switch (mode) {
    case 0:
        return " -ep";
    case 1:
        return " -ep1";
    case 2:
        return " -ep2";
    case 3:
        return " -ep3";
    default:
        return "";
    }
}
} // namespace

namespace {
// Configuration, name stamp, volumes, update mode, format, method and dictionary.
QString archiveFormatSwitches(const tarcopt& preset) {
    QString switches;
    if (preset.irp)
        switches += QLatin1String(" -CFG-");
    if (!preset.dtf.isEmpty())
        switches += QLatin1String(" -ag") + preset.dtf;
    // Empty or "None" adds nothing, "Auto" gives a bare -v, and any other text is appended as
    // typed: "100m" gives " -v100m".
    if (!preset.vol.isEmpty() && preset.vol != QLatin1String("None"))
        switches += preset.vol == QLatin1String("Auto") ? QStringLiteral(" -v")
                                                        : QLatin1String(" -v") + preset.vol;
    if (preset.dra)
        switches += QLatin1String(directArchivingSwitch(preset.drm));
    switches += QLatin1String(formatSwitch(preset.fmt));
    // Always present; cmp is written as a number whatever its value, so 3 gives " -m3".
    switches += QLatin1String(" -m") + QString::number(preset.cmp);
    if (preset.ra5)
        switches += QLatin1String(" -ma5");
    // A non-empty di5 replaces the dic table: "256m" gives " -md256m". If di5 starts with anything
    // but a digit 1 to 9, such as "0" or a letter, no dictionary switch is added at all.
    if (preset.di5.isEmpty()) {
        switches += QLatin1String(dictionarySwitch(preset.dic));
    } else if (preset.di5.front() >= QLatin1Char('1') && preset.di5.front() <= QLatin1Char('9')) {
        switches += QLatin1String(" -md") + preset.di5;
    }
    return switches;
}

// Paths, password, lock, what is added and what happens to the sources, recovery data.
QString contentSwitches(const tarcopt& preset) {
    QString switches = QLatin1String(pathModeSwitch(preset.fld));
    // The password goes out only when pas is set and pwd is non-empty, and "-hp" and password are
    // quoted together as one argument.
    if (preset.pas && !preset.pwd.isEmpty())
        switches += quotedSwitch(QLatin1String("-hp") + preset.pwd);
    if (preset.lck)
        switches += QLatin1String(" -k");
    if (preset.sld)
        switches += QLatin1String(" -s");
    if (preset.bkg)
        switches += QLatin1String(" -ibck");
    if (preset.tst)
        switches += QLatin1String(" -t");
    if (preset.del)
        switches += QLatin1String(" -df");
    // Deleting without wiping passes -df a second time; the archiver accepts that.
    if (preset.wip)
        switches += QLatin1String(" -dw");
    else if (preset.del)
        switches += QLatin1String(" -df");
    if (preset.osf)
        switches += QLatin1String(" -dh");
    if (preset.rsf)
        switches += QLatin1String(" -r");
    // -vd needs both efl and direct archiving.
    if (preset.efl && preset.dra)
        switches += QLatin1String(" -vd");
    // rrp is followed by a percent sign: 5 gives " -rr5%".
    if (preset.arr)
        switches += QLatin1String(" -rr") + QString::number(preset.rrp) + QLatin1Char('%');
    if (preset.aut)
        switches += QLatin1String(" -AV");
    return switches;
}

// Comment, priority, console output, the error log, the user's own switches, the
// attribute exclusion and the filter list.
QString sideFileAndUserSwitches(const tarcopt& preset, const QString& presetName,
                                const core::Folders& folders) {
    QString switches;
    // The comment file is passed only if <name>.cmt exists while the text is built.
    if (const QString comment = presetSideFile(folders, presetName, ".cmt"); QFile::exists(comment))
        switches += quotedSwitch(QLatin1String("-z") + comment);
    if (preset.wpc)
        switches += QLatin1String(" -ri") + QString::number(preset.wpp) + QLatin1Char(':') +
                    QString::number(preset.wps);
    // When debug.flg exists in the data folder, -INUL is left out.
    if (!QFile::exists(folders.inData(QStringLiteral("debug.flg"))))
        switches += QLatin1String(" -INUL");
    // Always added; this is the same winrar.log that EventLog::shortenArchiverLog keeps bounded.
    switches += quotedSwitch(QLatin1String("-ILOG") + folders.inData(QStringLiteral("winrar.log")));
    // swt and efa go in unquoted, so blanks in them split into separate arguments.
    if (!preset.swt.isEmpty())
        switches += QLatin1Char(' ') + preset.swt;
    if (!preset.efa.isEmpty())
        switches += QLatin1Char(' ') + preset.efa;
    if (const QString filter = presetSideFile(folders, presetName, ".flt"); QFile::exists(filter))
        switches += quotedSwitch(QLatin1String("-n@") + filter);
    return switches;
}
} // namespace

QString BuildWinRarSwitches(const tarcopt& preset, const QString& presetName,
                            const core::Folders& folders) {
    // The order of the three groups is the order of the switches on the command line.
    return archiveFormatSwitches(preset) + contentSwitches(preset) +
           sideFileAndUserSwitches(preset, presetName, folders);
}

QString BuildWinRarParameters(const QString& switches, const QString& presetName,
                              const QString& targetFolder, const QString& archiveName,
                              const core::Folders& folders) {
    // Unlike .cmt and .flt, the .exc and .inc paths go in without a check that the files exist.
    // Target "C:/Out" and name "set.rar" give the quoted archive argument "C:/Out/set.rar".
    return QLatin1String(" a ") + switches +
           quotedSwitch(QLatin1String("-x@") + presetSideFile(folders, presetName, ".exc")) +
           quotedSwitch(targetFolder + QLatin1Char('/') + archiveName) +
           quotedSwitch(QLatin1Char('@') + presetSideFile(folders, presetName, ".inc"));
}

bool isPlainArchiveName(const QString& name) {
    // "set.rar" passes; "", "sub/set.rar", ".set" and "." fail.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.startsWith(QLatin1Char('.')) && !core::holdsControlCharacter(name);
}

} // namespace stowline::backup
