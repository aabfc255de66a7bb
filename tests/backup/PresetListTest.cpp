/*
 * Tests the preset list, which scans the presets folder for complete sets of side files, keeps a
 * sorted and selectable model of them, and duplicates, renames and deletes presets after
 * prompting. The fixture builds a real event log and option defaults inside temporary folders,
 * with a manual clock and recording fakes for sounds and prompts. Each test writes side files and
 * calls ScanPresets to rebuild the model. It then checks the listed names, the files left on disk
 * (through folder snapshots) and the log lines. Prompt answers are queued on the fake before a
 * command runs, and the questions it asked are inspected afterwards.
 */
#include "backup/PresetList.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/OptionFields.h"
#include "core/Options.h"
#include "platform/fakes/RecordingPrompts.h"
#include "platform/fakes/RecordingSoundPlayer.h"

#include "ControlCharacterNames.h"
#include "FileSizeLimit.h"
#include "TestFolders.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

using testing::readBytes;
using testing::TestFolders;
using testing::writeBytes;

// The eleven side-file extensions a preset can have. The tests show a preset is listed only with
// all of .pst, .inc and .exc, and that duplication leaves out the three .lg ones.
const QStringList kAllExtensions = {".pst", ".inc", ".exc", ".flt", ".not", ".cmt",
                                    ".bmp", ".hst", ".lgc", ".lgf", ".lgs"};

class PresetListTest : public ::testing::Test {
protected:
    PresetListTest() {
        // Option defaults are set before any test body runs, from the temporary program and data
        // folders, so path options point inside this test's folders.
        core::SetOptionDefaults(options, {dirs.folders.program, dirs.folders.data, {}});
    }

    // Writes the given side files of `name`, each holding a line that names it.
    void makePreset(const QString& name, const QStringList& extensions = {".pst", ".inc", ".exc"}) {
        // Each file holds one CRLF-ended line with its own file name, so a snapshot can show which
        // original content ended up under which name after a rename.
        for (const QString& extension : extensions)
            writeBytes(dirs.preset(name + extension), (name + extension + "\r\n").toUtf8());
    }

    // Every file of the presets folder with its content.
    QMap<QString, QByteArray> folderSnapshot() const {
        QMap<QString, QByteArray> files;
        // Only regular files are taken, so a directory named like a side file never appears.
        // Comparing two snapshots proves that nothing was added, removed or changed.
        for (const QString& file : QDir(dirs.folders.presets).entryList(QDir::Files))
            files.insert(file, readBytes(dirs.preset(file)));
        return files;
    }

    // Names in the model's current row order, so the result reflects the active sort.
    QStringList listed() const { return list.model().presetNames(); }
    const QStringList& logLines() { return log.model().lines(); }
    bool logEndsWith(const QString& message) {
        // Log lines carry a prefix ending in "] ", so the check matches the message after it
        // rather than the whole line.
        return !logLines().isEmpty() && logLines().last().endsWith("] " + message);
    }

    TestFolders dirs;
    core::topt options;
    core::MessageTable messages;
    // A fixed manual clock keeps the log's time prefix independent of when the test runs.
    core::ManualClock clock{QDateTime(QDate(2016, 3, 20), QTime(23, 0))};
    core::ProgramFlags flags;
    platform::RecordingSoundPlayer sound;
    platform::RecordingPrompts prompts;
    // The log and the list hold references to the members above; members are built in declaration
    // order, so this order must be kept.
    core::EventLog log{dirs.folders, flags, options, messages, clock, sound};
    PresetList list{dirs.folders, options, messages, log, prompts};
};

TEST_F(PresetListTest, ListsOnlyCompletePresets) {
    makePreset("Docs");
    makePreset("Mail", {".pst", ".inc"});
    makePreset("Photos", {".inc", ".exc"});
    // An upper-case .PST does not count as the .pst file, so Upper is left out.
    makePreset("Upper", {".PST", ".inc", ".exc"});
    // A name that starts with a dot is still listed.
    makePreset(".hidden");
    // Side files with an empty name give no preset.
    makePreset("", {".pst", ".inc", ".exc"});
    // A directory called Folder.pst does not stand in for the .pst file, so Folder stays unlisted
    // despite its .inc and .exc.
    ASSERT_TRUE(QDir().mkpath(dirs.preset("Folder.pst")));
    makePreset("Folder", {".inc", ".exc"});
    list.ScanPresets();
    // Sorted by name ascending, ".hidden" comes before "Docs".
    EXPECT_EQ(listed(), QStringList({".hidden", "Docs"}));
}

TEST_F(PresetListTest, PictureIsTheOwnThenTheDefaultThenNone) {
    makePreset("Docs", {".pst", ".inc", ".exc", ".bmp"});
    makePreset("Mail");
    list.ScanPresets();
    const auto picture = [&](int row) {
        return list.model().index(row, 0).data(PresetListModel::PicturePathRole);
    };
    // Row 0 is Docs under the default name sort; its own .bmp is used.
    EXPECT_EQ(picture(0).toString(), dirs.preset("Docs.bmp"));
    // Mail has no picture of its own, and no default picture exists yet, so the role gives an
    // invalid variant.
    EXPECT_FALSE(picture(1).isValid());

    // A defpres.bmp in the program folder becomes the fallback after a rescan; two bytes are
    // enough for this test.
    writeBytes(dirs.folders.program + "/defpres.bmp", "BM");
    list.ScanPresets();
    EXPECT_EQ(picture(1).toString(), dirs.folders.program + "/defpres.bmp");
}

TEST_F(PresetListTest, SortFollowsTheColumnOptions) {
    for (const char* name : {"Gamma", "Alpha", "Beta"})
        makePreset(name);
    // The scheduler fills the run texts when the list was rebuilt, before it is sorted.
    QObject::connect(&list, &PresetList::listRebuilt, [&] {
        PresetListModel& model = list.model();
        // Alpha and Gamma get identical texts, both later than Beta's, so the name tie-break can
        // be checked.
        model.setLastRunText(model.findPreset("Alpha"), "2016.03.02 10:00:00 ");
        model.setLastRunText(model.findPreset("Gamma"), "2016.03.02 10:00:00 ");
        model.setLastRunText(model.findPreset("Beta"), "2016.03.01 00:00:00");
    });
    // Each case gives a sort column, a direction and the expected name order.
    const struct {
        int column;
        bool ascending;
        QStringList order;
    } cases[] = {
        {0, true, {"Alpha", "Beta", "Gamma"}},
        {0, false, {"Gamma", "Beta", "Alpha"}},
        {2, true, {"Beta", "Alpha", "Gamma"}},
        // Equal texts stay ordered by name ascending, whatever the direction.
        {2, false, {"Alpha", "Gamma", "Beta"}},
        // Every next-run text is empty: the names decide.
        {1, false, {"Alpha", "Beta", "Gamma"}},
    };
    for (const auto& c : cases) {
        options.lvc = c.column;
        // All three direction flags are set alike, so whichever column options.lvc picks follows
        // c.ascending. The header click below shows that column 2 uses lt3.
        options.lt1 = options.lt2 = options.lt3 = c.ascending;
        // Each rescan applies the current options and fires listRebuilt again.
        list.ScanPresets();
        EXPECT_EQ(listed(), c.order) << c.column << c.ascending;
    }

    // A click on a heading turns its direction round and sorts by it; the names order
    // the equal texts even when the rows came in the other order.
    list.model().sort(0, Qt::DescendingOrder);
    options.lvc = 0;
    options.lt1 = true;
    options.lt3 = true;
    // lt3 starts true, so the click on column 2 flips it to false (descending) and stores 2 in
    // lvc.
    list.model().sortByHeaderClick(2, options);
    EXPECT_EQ(options.lvc, 2);
    EXPECT_FALSE(options.lt3);
    // Descending by text puts the two equal later texts first, ordered Alpha then Gamma by name,
    // and Beta last.
    EXPECT_EQ(listed(), QStringList({"Alpha", "Gamma", "Beta"}));
    // Column 2 shows the run text, and row 2 is Beta.
    EXPECT_EQ(list.model().index(2, 2).data().toString(), "2016.03.01 00:00:00");
}

TEST_F(PresetListTest, SelectionFollowsItsPresetThroughSortsAndRebuilds) {
    makePreset("Docs");
    makePreset("Mail");
    list.ScanPresets();
    QStringList changes;
    QObject::connect(&list.model(), &PresetListModel::selectionChanged,
                     [&](const QString& name) { changes << name; });

    // Matching is case-sensitive unless asked otherwise, so "docs" finds nothing.
    EXPECT_FALSE(list.model().select("docs"));
    EXPECT_TRUE(list.model().select("docs", Qt::CaseInsensitive));
    EXPECT_EQ(list.model().selectedPreset(), "Docs");
    EXPECT_EQ(list.model().selectedRow(), 0);
    list.model().sort(0, Qt::DescendingOrder);
    // After the descending sort the rows are Mail, Docs; the selection follows the preset to row
    // 1.
    EXPECT_EQ(list.model().selectedRow(), 1);

    makePreset("Archive");
    list.ScanPresets();
    // A rebuild that still contains Docs keeps it selected, whatever its new row.
    EXPECT_EQ(list.model().selectedPreset(), "Docs");
    QFile::remove(dirs.preset("Docs.exc"));
    // Without its .exc, Docs is no longer complete, so the rescan drops it and the selection is
    // cleared.
    list.ScanPresets();
    EXPECT_EQ(list.model().selectedPreset(), "");
    EXPECT_EQ(list.model().selectedRow(), -1);
    // Only real changes signal: the failed select, the sort and the rebuild that kept Docs emit
    // nothing.
    EXPECT_EQ(changes, QStringList({"Docs", ""}));
}

TEST_F(PresetListTest, DuplicateCopiesTheSideFilesButNotTheCleanerHistories) {
    makePreset("Docs", kAllExtensions);
    // Notes with LF line ends and a byte that is not UTF-8 are copied as lines, unchanged.
    writeBytes(dirs.preset("Docs.not"), "first\nsecond \xe9t\xe9\n");
    list.ScanPresets();
    ASSERT_TRUE(list.model().select("Docs"));
    // The empty first answer makes the name question come again, hence two identical questions.
    prompts.textAnswers = {"", "Docs2"};
    list.DuplicatePreset();

    EXPECT_EQ(prompts.questions, QStringList(2, "SWL - Duplicate preset"));
    for (const QString& extension : kAllExtensions) {
        // The .lg files (the cleaner histories) are not copied; every other side file is.
        const bool copied = !extension.startsWith(".lg");
        EXPECT_EQ(QFile::exists(dirs.preset("Docs2" + extension)), copied)
            << extension.toStdString();
        // Notes are left out of the byte comparison because their line ends are rewritten.
        if (copied && extension != ".not") {
            EXPECT_EQ(readBytes(dirs.preset("Docs2" + extension)),
                      readBytes(dirs.preset("Docs" + extension)));
        }
    }
    // Each LF became CRLF, and the non-UTF-8 bytes passed through as they were.
    EXPECT_EQ(readBytes(dirs.preset("Docs2.not")), "first\r\nsecond \xe9t\xe9\r\n");
    EXPECT_EQ(listed(), QStringList({"Docs", "Docs2"}));
    // The new copy is listed, but the selection stays on the source preset.
    EXPECT_EQ(list.model().selectedPreset(), "Docs");
}

TEST_F(PresetListTest, ADuplicateThatFillsTheDiskLeavesNoCopyAndLogsWhy) {
    makePreset("Docs");
    // A 4002-byte .inc, larger than the limit below, so copying it fails partway.
    writeBytes(dirs.preset("Docs.inc"), QByteArray(4000, 'i') + "\r\n");
    list.ScanPresets();
    const QMap<QString, QByteArray> before = folderSnapshot();
    bool duplicated = true;
    {
        // The limit lasts only for this block, so the snapshot and the log checks run without it.
        stowline::testing::FileSizeLimit disk(1000);
        // If the limit could not be set, the test stops instead of checking a copy that never
        // failed.
        ASSERT_TRUE(disk.applied());
        duplicated = list.duplicatePresetAs("Docs", "Docs2");
    }
    EXPECT_FALSE(duplicated);
    // No partial Docs2 files are left behind.
    EXPECT_EQ(folderSnapshot(), before);
    ASSERT_GE(logLines().size(), 2);
    EXPECT_TRUE(logLines()
                    .at(logLines().size() - 2)
                    .endsWith("] Unable to duplicate the preset. Invalid filename? [!]"));
    // The last line names the target file that failed, followed by ": " and a reason.
    EXPECT_TRUE(logLines().last().contains(dirs.preset("Docs2.inc") + ": "))
        << logLines().last().toStdString();
}

TEST_F(PresetListTest, RenameMovesAllElevenSideFiles) {
    makePreset("Docs", kAllExtensions);
    const QMap<QString, QByteArray> before = folderSnapshot();
    list.ScanPresets();
    ASSERT_TRUE(list.model().select("Docs"));
    prompts.textAnswers = {"Weekly docs"};
    list.RenamePreset();

    const QMap<QString, QByteArray> after = folderSnapshot();
    // Exactly eleven files: every side file moved, and none remains under the old name.
    ASSERT_EQ(after.size(), 11);
    for (const QString& extension : kAllExtensions)
        EXPECT_EQ(after.value("Weekly docs" + extension), before.value("Docs" + extension))
            << extension.toStdString();
    EXPECT_EQ(listed(), QStringList({"Weekly docs"}));
    // A successful rename writes nothing to the log.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(PresetListTest, NameInUseOrInvalidIsRefusedAndNothingChanges) {
    makePreset("Docs", kAllExtensions);
    makePreset("Mail");
    // Notes is unlisted because it lacks .pst, yet a rename onto it would overwrite its .lgc, so
    // that name is refused too.
    makePreset("Notes", {".lgc"}); // not listed, but its history would be overwritten
    list.ScanPresets();
    const QMap<QString, QByteArray> before = folderSnapshot();
    const QString cantRename = "Unable to rename the preset. Invalid filename? [!]";
    const QString cantDuplicate = "Unable to duplicate the preset. Invalid filename? [!]";
    const struct {
        // A pointer to member, so rename and duplicate cases share one loop.
        bool (PresetList::*operation)(const QString&, const QString&);
        const char* newName;
        QString message;
    } cases[] = {
        {&PresetList::renamePresetAs, "Mail", cantRename},
        {&PresetList::renamePresetAs, "Notes", cantRename},
        {&PresetList::renamePresetAs, "sub/Docs", cantRename},
        {&PresetList::renamePresetAs, "..", cantRename},
        {&PresetList::renamePresetAs, kNewPresetMarker, cantRename},
        {&PresetList::duplicatePresetAs, "Mail", cantDuplicate},
        {&PresetList::duplicatePresetAs, "Docs", cantDuplicate},
        {&PresetList::duplicatePresetAs, "Notes", cantDuplicate},
        {&PresetList::duplicatePresetAs, "a:b", cantDuplicate},
        {&PresetList::duplicatePresetAs, "line\nbreak", cantDuplicate},
        {&PresetList::renamePresetAs, "tab\there", cantRename},
        {&PresetList::renamePresetAs, "next\xc2\x85line", cantRename}, // U+0085
    };
    for (const auto& c : cases) {
        // Calls the chosen operation on the fixture's list through the member pointer.
        EXPECT_FALSE((list.*c.operation)("Docs", c.newName)) << c.newName;
        EXPECT_TRUE(logEndsWith(c.message)) << c.newName;
        // No refused case touches a single file.
        EXPECT_EQ(folderSnapshot(), before) << c.newName;
    }
    EXPECT_EQ(listed(), QStringList({"Docs", "Mail"}));
    // Renaming onto its own name changes nothing and is no error.
    EXPECT_TRUE(list.renamePresetAs("Docs", "Docs"));
    // One log line per refused case, so the self-rename added none.
    EXPECT_EQ(logLines().size(), int(std::size(cases)));
}

TEST_F(PresetListTest, NamesWithControlCharactersAreNeitherGivenNorListed) {
    makePreset("Docs");
    list.ScanPresets();
    const QMap<QString, QByteArray> before = folderSnapshot();
    // SCOPED_TRACE tags any failure with the name being tried.
    for (const QString& name : stowline::testing::namesWithControlCharacters()) {
        SCOPED_TRACE(name.toStdString());
        // The name check is static, and it is applied by both rename and duplicate.
        EXPECT_FALSE(PresetList::isValidPresetName(name));
        EXPECT_FALSE(list.renamePresetAs("Docs", name));
        EXPECT_TRUE(logEndsWith("Unable to rename the preset. Invalid filename? [!]"));
        EXPECT_FALSE(list.duplicatePresetAs("Docs", name));
        EXPECT_TRUE(logEndsWith("Unable to duplicate the preset. Invalid filename? [!]"));
        EXPECT_EQ(folderSnapshot(), before);
    }

    // Files made by other means: the preset is left out of the list, and the log says
    // why on one line.
    makePreset("A\nB");
    makePreset(QStringLiteral("C\u2028D"));
    list.ScanPresets();
    EXPECT_EQ(listed(), QStringList({"Docs"}));
    // The last two log lines, one for each refused name.
    const QStringList last = logLines().mid(logLines().size() - 2);
    // The control character is written as a code-point tag, so the refusal stays on one log line.
    EXPECT_TRUE(
        last.filter("The name \"A<U+000A>B\" holds a control character; refused. [!]").size() == 1)
        << last.join('|').toStdString();
    // The line separator U+2028 is refused and tagged in the same way.
    EXPECT_TRUE(last.filter("C<U+2028>D").size() == 1);
}

TEST_F(PresetListTest, DeleteAsksThenRemovesEverySideFile) {
    makePreset("Docs", kAllExtensions);
    // A lower-case "docs" preset with three files checks that deleting "Docs" leaves names that
    // differ only in case alone.
    makePreset("docs");
    list.ScanPresets();
    QStringList deleted;
    QObject::connect(&list, &PresetList::presetDeleted,
                     [&](const QString& name) { deleted << name; });
    ASSERT_TRUE(list.model().select("Docs"));

    // Answering no leaves all 14 files (11 plus 3).
    prompts.yesNoAnswers = {false};
    list.DeletePreset();
    EXPECT_EQ(prompts.questions, QStringList{"\nThis preset will be deleted. Proceed?"});
    EXPECT_EQ(folderSnapshot().size(), 14);

    prompts.yesNoAnswers = {true};
    list.DeletePreset();
    // QMap keys come sorted, and only the lower-case preset's three files remain.
    EXPECT_EQ(folderSnapshot().keys(), QStringList({"docs.exc", "docs.inc", "docs.pst"}));
    // presetDeleted fires once, with the name of the preset removed.
    EXPECT_EQ(deleted, QStringList{"Docs"});
    EXPECT_EQ(listed(), QStringList{"docs"});
}

TEST_F(PresetListTest, CommandsNeedASelectedPreset) {
    makePreset("Docs");
    list.ScanPresets();
    // Answers are queued, but with nothing selected no command should consume them.
    prompts.textAnswers = {"Docs2"};
    prompts.yesNoAnswers = {true};
    list.DuplicatePreset();
    list.RenamePreset();
    list.DeletePreset();
    // Nothing is selected after the scan, so no command asks anything.
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_EQ(folderSnapshot().size(), 3);
}

TEST_F(PresetListTest, AdminPasswordGuardsEveryCommand) {
    // With spm set and sgp holding the password, every command first asks for the admin password.
    options.spm = true;
    options.sgp = "Secret";
    makePreset("Docs");
    list.ScanPresets();
    ASSERT_TRUE(list.model().select("Docs"));
    const QMap<QString, QByteArray> before = folderSnapshot();

    // Cancelled: dropped silently. Wrong letter case: an error box, and dropped.
    for (const QStringList& answers : {QStringList(), QStringList{"secret", "Docs2"}}) {
        prompts.textAnswers = answers;
        // A yes is queued, so a delete that got past the password check would go through.
        prompts.yesNoAnswers = {true};
        // NewPreset reports a refused password by returning false.
        EXPECT_FALSE(list.NewPreset());
        prompts.textAnswers = answers;
        list.DuplicatePreset();
        prompts.textAnswers = answers;
        list.RenamePreset();
        prompts.textAnswers = answers;
        list.DeletePreset();
        EXPECT_EQ(folderSnapshot(), before);
    }
    // Four errors, one for each command in the wrong-case round; cancelling showed none.
    EXPECT_EQ(prompts.errors, QStringList(4, "\nIncorrect password."));
    EXPECT_TRUE(prompts.questions.contains("Enter admin password"));
    // The password check comes first, so the duplicate name question was never reached.
    EXPECT_FALSE(prompts.questions.contains("SWL - Duplicate preset"));

    prompts.textAnswers = {"Secret"};
    EXPECT_TRUE(list.NewPreset());
    prompts.textAnswers = {"Secret", "Docs2"};
    list.DuplicatePreset();
    prompts.textAnswers = {"Secret", "Docs3"};
    list.RenamePreset();
    // Docs was duplicated as Docs2, then renamed to Docs3.
    EXPECT_EQ(listed(), QStringList({"Docs2", "Docs3"}));
    ASSERT_TRUE(list.model().select("Docs3"));
    prompts.yesNoAnswers = {true};
    prompts.textAnswers = {"Secret"};
    list.DeletePreset();
    EXPECT_EQ(listed(), QStringList{"Docs2"});
    // No new errors once the right password was given.
    EXPECT_EQ(prompts.errors.size(), 4);
}

} // namespace
} // namespace stowline::backup
