/*
 * Table-driven checks of the preset editor's rule functions: the check run on OK, which controls
 * are enabled, the resets when the format, direct archiving or priority box changes, refused
 * preset names, include-list drops and the attribute switch text. Each case starts from a tarcopt
 * filled by SetPresetDefaults and changes only the fields it is about.
 */
#include "ui/preseteditor/PresetEditorRules.h"

#include "backup/PresetFields.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <functional>

namespace stowline::ui {
namespace {

using backup::tarcopt;

// Starting point for every case, so fields a case does not touch keep their defaults.
tarcopt defaults() {
    tarcopt preset;
    backup::SetPresetDefaults(preset);
    return preset;
}

// A preset that passes every check: a name, an archive name and an include list.
struct CheckCase {
    // Printed with failing expectations to name the case.
    const char* what;
    std::function<void(tarcopt&)> change;
    QString name;
    QStringList include;
    bool discAvailable;
    // "" when every check passes.
    const char* failedKey; // "" when every check passes
    // Expected value of clearDiscTask, which is checked separately from failedKey.
    bool clearDisc;
};

TEST(PresetEditorRules, ChecksOnOkRunInOrderAndReportTheFirstFailure) {
    const auto none = [](tarcopt&) {};
    const QStringList some{QStringLiteral("/home/user/Documents")};
    // Order matters: a case with several faults must report the earlier check, so the
    // cleaner-with-direct-archiving case beats its empty name, and the server cases come before
    // the archive name.
    const CheckCase cases[] = {
        {"complete preset", none, "Docs", some, false, "", false},
        {"cleaner with direct archiving beats an empty name",
         [](tarcopt& p) {
             p.cco = true;
             p.dra = true;
         },
         "",
         {},
         false,
         "noclnrwithdirectraring",
         false},
        {"cleaner without date mask",
         [](tarcopt& p) {
             p.cco = true;
             p.dtf.clear();
         },
         "Docs", some, false, "mustadddatetime", false},
        {"empty name", none, "", some, false, "specpreset", false},
        {"FTP without server", [](tarcopt& p) { p.ftp = true; }, "Docs", some, false, "specftp",
         false},
        {"e-mail without server", [](tarcopt& p) { p.smt = true; }, "Docs", some, false,
         "specsmtpdata", false},
        {"S3 without bucket",
         [](tarcopt& p) {
             p.s3t = true;
             p.s3e = QStringLiteral("https://s3.example.org");
         },
         "Docs", some, false, "specs3", false},
        {"rclone without destination", [](tarcopt& p) { p.rct = true; }, "Docs", some, false,
         "specrclone", false},
        {"empty archive name, checked after the servers",
         [](tarcopt& p) {
             p.nam.clear();
             p.smt = true;
             p.sse = QStringLiteral("mail.example.org");
         },
         "Docs", some, false, "specfilename", false},
        {"folder task without folder", [](tarcopt& p) { p.ctf = true; }, "Docs", some, false,
         "specbkfolder", false},
        {"empty include list", none, "Docs", {}, false, "addatleastsomething", false},
        {"include list of blank lines",
         none,
         "Docs",
         {QStringLiteral(" "), QString()},
         false,
         "addatleastsomething",
         false},
        {"disc task without recording is cleared and passes", [](tarcopt& p) { p.cdw = true; },
         "Docs", some, false, "", true},
        {"disc task cleared even when a later check fails", [](tarcopt& p) { p.cdw = true; }, "",
         some, false, "specpreset", true},
        {"disc task with recording stays", [](tarcopt& p) { p.cdw = true; }, "Docs", some, true, "",
         false},
    };
    for (const CheckCase& c : cases) {
        tarcopt preset = defaults();
        // An archive name is set for every case, so that check passes unless a case clears it.
        preset.nam = QStringLiteral("docs");
        c.change(preset);
        const OkCheckResult result = checkBeforeSave({c.name, preset, c.include, c.discAvailable});
        EXPECT_EQ(result.failedKey, QLatin1String(c.failedKey)) << c.what;
        EXPECT_EQ(result.clearDiscTask, c.clearDisc) << c.what;
    }
}

TEST(PresetEditorRules, ZipDisablesRarOnlyControlsAndClearsThemOnChange) {
    tarcopt preset = defaults();
    preset.ra5 = true;
    preset.arr = true;
    preset.dic = 3;
    preset.drm = 2;
    preset.dra = true;
    preset.fmt = kZipFormat;

    // Opening: the controls are disabled but the values stay.
    const EditorControlStates zip = controlStates(preset);
    EXPECT_FALSE(zip.rar5);
    EXPECT_FALSE(zip.recoveryRecord);
    EXPECT_FALSE(zip.dictionary);
    EXPECT_FALSE(zip.directMode);
    EXPECT_TRUE(preset.ra5);
    EXPECT_EQ(preset.drm, 2);

    // Changing the format clears those values, and switching back to RAR enables the controls
    // without restoring them.
    formatChanged(preset);
    EXPECT_FALSE(preset.ra5);
    EXPECT_FALSE(preset.arr);
    EXPECT_EQ(preset.dic, 0);
    EXPECT_EQ(preset.drm, 0);

    // Back to RAR: enabled again, but nothing comes back ticked.
    preset.fmt = 0;
    formatChanged(preset);
    const EditorControlStates rar = controlStates(preset);
    EXPECT_TRUE(rar.rar5 && rar.recoveryRecord && rar.dictionary && rar.directMode);
    EXPECT_FALSE(preset.ra5);
    EXPECT_FALSE(preset.arr);
}

TEST(PresetEditorRules, DirectArchivingTurnsDeliveriesOffAndFixesTheMask) {
    tarcopt preset = defaults();
    preset.ftp = preset.smt = preset.cdw = true;
    preset.ems = QStringLiteral("*.rar");
    preset.dra = true;
    // Turning direct archiving on switches off the three delivery tasks and resets the mask to
    // "*.*".
    directArchivingChanged(preset);
    EXPECT_FALSE(preset.ftp || preset.smt || preset.cdw);
    EXPECT_EQ(preset.ems, QStringLiteral("*.*"));
    const EditorControlStates on = controlStates(preset);
    EXPECT_FALSE(on.deliveryTasks || on.overwrite || on.emptyMask);
    EXPECT_TRUE(on.directMode);
    EXPECT_EQ(on.emptyCaptionKey, QStringLiteral("cemptyerasedisk"));

    // Turning it off sets drm back to 0.
    preset.drm = 3;
    preset.dra = false;
    directArchivingChanged(preset);
    EXPECT_EQ(preset.drm, 0);
    const EditorControlStates off = controlStates(preset);
    EXPECT_TRUE(off.deliveryTasks && off.overwrite && off.emptyMask);
    EXPECT_FALSE(off.directMode);
    EXPECT_EQ(off.emptyCaptionKey, QStringLiteral("cemptymask"));
}

TEST(PresetEditorRules, PriorityBoxResetsSliderAndSleep) {
    tarcopt preset = defaults();
    preset.wpc = true;
    preset.wpp = 9;
    preset.wps = 4;
    // With the box ticked the slider value is kept; unticking resets both wpp and wps to 0.
    priorityBoxChanged(preset);
    EXPECT_EQ(preset.wpp, 9);
    EXPECT_TRUE(controlStates(preset).priority);
    preset.wpc = false;
    priorityBoxChanged(preset);
    EXPECT_EQ(preset.wpp, 0);
    EXPECT_EQ(preset.wps, 0);
    EXPECT_FALSE(controlStates(preset).priority);
    // Ticked again, the slider is at 0: "Default".
    preset.wpc = true;
    priorityBoxChanged(preset);
    EXPECT_EQ(priorityLabelKey(preset.wpp), QStringLiteral("priordef"));

    // Thresholds: 0 is default, 1 to 6 low, 7 to 10 normal and 11 to 15 high.
    const std::pair<int, const char*> labels[] = {
        {0, "priordef"},  {1, "priorlow"},   {6, "priorlow"},  {7, "priornrm"},
        {10, "priornrm"}, {11, "priorhigh"}, {15, "priorhigh"}};
    for (const auto& [priority, key] : labels)
        EXPECT_EQ(priorityLabelKey(priority), QLatin1String(key)) << priority;
}

TEST(PresetEditorRules, DictionaryListFollowsTheFormat) {
    // The first choice is the text passed in; the RAR4 list has 8 choices from 64k to 4m and the
    // RAR5 list 15 ending at 1g.
    const QStringList rar4 = dictionaryChoices(false, QStringLiteral("Auto"));
    const QStringList rar5 = dictionaryChoices(true, QStringLiteral("Automatisch"));
    EXPECT_EQ(rar4.size(), 8);
    EXPECT_EQ(rar4.mid(1, 1), QStringList{QStringLiteral("64k")});
    EXPECT_EQ(rar4.last(), QStringLiteral("4m"));
    EXPECT_EQ(rar5.size(), 15);
    EXPECT_EQ(rar5.first(), QStringLiteral("Automatisch"));
    EXPECT_EQ(rar5.last(), QStringLiteral("1g"));
    // The archive name is wrapped in "*" and given ".*", so "data" becomes "*data*.*".
    EXPECT_EQ(maskForArchiveName(QStringLiteral("data")), QStringLiteral("*data*.*"));
}

TEST(PresetEditorRules, NewPresetNamesThatWouldLeaveTheFolderOrOverwriteAreRefused) {
    const QStringList existing{QStringLiteral("Docs"), QStringLiteral("Photos")};
    // Duplicates are matched ignoring case; separators, "..", a leading dot, control characters
    // and "?" are refused, while spaces and non-ASCII letters are allowed.
    const std::pair<const char*, const char*> cases[] = {
        {"Mail", ""},
        {"docs", "presetnameexists"},
        {"PHOTOS", "presetnameexists"},
        {"a/b", "presetnameinvalid"},
        {"a\\b", "presetnameinvalid"},
        {"..", "presetnameinvalid"},
        {"x..y", "presetnameinvalid"},
        {".hidden", "presetnameinvalid"},
        {"tab\there", "presetnameinvalid"},
        {"what?", "presetnameinvalid"},
        {"Backup 2016", ""},
        {"Überweisungen", ""},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(newPresetNameRefusal(QString::fromUtf8(name), existing), QLatin1String(key))
            << name;
}

TEST(PresetEditorRules, DroppedFoldersAndNeighbourReduction) {
    // Without the only-files box a path is added once, whatever its case.
    QStringList lines{QStringLiteral("/data/Docs")};
    // Without the only-files box a folder already listed in another case is not added again.
    dropOnIncludeList(lines, QStringLiteral("/data/docs"), true, false);
    EXPECT_EQ(lines, QStringList{QStringLiteral("/data/Docs")});

    // With it, a folder becomes its files even when that line is in the list; only a
    // neighbour of the same text is reduced away.
    lines = {QStringLiteral("/data/Docs/*.*"), QStringLiteral("/other")};
    dropOnIncludeList(lines, QStringLiteral("/data/Docs"), true, true);
    collapseEqualNeighbours(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("/data/Docs/*.*"), QStringLiteral("/other"),
                                  QStringLiteral("/data/Docs/*.*")}));
    lines = {QStringLiteral("/other"), QStringLiteral("/data/docs/*.*")};
    // Here the last line differs only in case, so the appended line is its neighbour and is
    // collapsed.
    dropOnIncludeList(lines, QStringLiteral("/data/Docs"), true, true);
    collapseEqualNeighbours(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("/other"), QStringLiteral("/data/docs/*.*")}));

    // Files and folders that end in "/" are taken as they are.
    EXPECT_EQ(includeLineForPath(QStringLiteral("/a/file.txt"), false, true),
              QStringLiteral("/a/file.txt"));
    EXPECT_EQ(includeLineForPath(QStringLiteral("/a/"), true, true), QStringLiteral("/a/"));

    // Trace: "a","A","a" becomes "a"; "b" stays; "a" stays; "B","b" becomes "B", giving a, b, a,
    // B, so each run keeps its first spelling.
    QStringList runs{"a", "A", "a", "b", "a", "B", "b"};
    collapseEqualNeighbours(runs);
    EXPECT_EQ(runs, (QStringList{"a", "b", "a", "B"}));
}

TEST(PresetEditorRules, AttributeSwitchAndBoxes) {
    // The boxes are in the order A, R, H, S, and the switch lists the ticked letters in that order
    // after "-e"; no ticked box gives an empty switch.
    const std::pair<AttributeBoxes, const char*> cases[] = {
        {{}, ""},
        {{true, false, false, false}, "-eA"},
        {{false, true, true, false}, "-eRH"},
        {{true, true, true, true}, "-eARHS"},
        {{false, false, false, true}, "-eS"},
    };
    for (const auto& [boxes, text] : cases) {
        EXPECT_EQ(attributeSwitch(boxes), QLatin1String(text));
        EXPECT_EQ(attributeBoxes(QLatin1String(text)), boxes) << text;
    }
    // Letters in another order or case, as typed into an older file, still tick the boxes.
    EXPECT_EQ(attributeBoxes(QStringLiteral("-eSa")), (AttributeBoxes{true, false, false, true}));
}

} // namespace
} // namespace stowline::ui
