/*
 * Tests the shortcut and file-manager helpers: names and item lists are checked as plain values,
 * and written launchers and scripts are checked by running desktop-file-validate, gio launch, sh
 * and the scripts themselves. A shell script stands in for the program and records the arguments
 * each start receives, and the tests read that record back by polling because a launch may return
 * before the started program has written anything. A process-wide file size limit plays the part
 * of a full disk, and a temporary home holds the file-manager folders.
 */
#include "shell/Shortcuts.h"
#include "shell/DesktopEntry.h"
#include "shell/FileManagerVerbs.h"

#include "FileSizeLimit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace stowline;

namespace {

// Runs a program and gives its standard output and error; `code` gets the exit code.
QString run(const QString& program, const QStringList& arguments, int* code = nullptr,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Output and error are merged, so a validator's complaint comes back as one string for the
    // failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait lasts at most 30 seconds, and the result is whatever has been read by then.
    process.waitForFinished(30000);
    if (code)
        *code = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// A program in place of stowline that appends each argument it gets to `record`, one
// call per line, arguments separated by "|".
QString recordingProgram(const QTemporaryDir& dir, const QString& record) {
    // The space in the name makes launchers and scripts quote the program path.
    const QString path = dir.filePath(QStringLiteral("record me"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // Each call writes one line that starts with | and puts | before every argument, so arguments
    // a and "b c" record as |a|b c. The record path is put inside single quotes, so it must not
    // contain one.
    script.write(QStringLiteral("#!/bin/sh\nline=\nfor a do line=\"$line|$a\"; done\n"
                                "printf '%s\\n' \"$line\" >> '%1'\n")
                     .arg(record)
                     .toUtf8());
    script.close();
    // Launchers and scripts need the owner execute bit to start the script.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

// Re-reads the whole file every 50 ms until it has at least count non-empty lines or 15 seconds
// pass. It returns what it last read, which may be fewer lines, so callers check the size.
QStringList waitForLines(const QString& path, qsizetype count) {
    QDeadlineTimer deadline(15000);
    QStringList lines;
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() >= count)
            break;
        QThread::msleep(50);
    }
    return lines;
}

} // namespace

// Adding the hide item and a final command is idempotent: feeding the result back gives the same
// list. A different final command replaces the old one, so the size stays 4, and with hide off and
// no command the presets pass through unchanged.
TEST(ShortcutItems, HideAndFinalCommandAreAddedOnce) {
    const QStringList presets{QStringLiteral("Docs"), QStringLiteral("Photos")};
    const QStringList once = shell::shortcutItems(presets, true, QStringLiteral("/shutdown"));
    EXPECT_EQ(once, (QStringList{QStringLiteral("/hide"), QStringLiteral("Docs"),
                                 QStringLiteral("Photos"), QStringLiteral("/shutdown")}));
    EXPECT_EQ(shell::shortcutItems(once, true, QStringLiteral("/shutdown")), once);
    // Another final command replaces the one before.
    EXPECT_EQ(shell::shortcutItems(once, true, QStringLiteral("/reboot")).last(), u"/reboot");
    EXPECT_EQ(shell::shortcutItems(once, true, QStringLiteral("/reboot")).size(), 4);
    EXPECT_EQ(shell::shortcutItems(presets, false, QString()), presets);
}

TEST(ShortcutName, NamePartsAndASafeFileName) {
    struct Case {
        QStringList items;
        const char* expected;
    };
    // Known commands lose their slash and become upper case; any other slash or a line break
    // becomes _.
    const Case cases[] = {
        {{"/hide", "Docs", "Photos", "/shutdown"}, "SWL - HIDE, Docs, Photos, SHUTDOWN.desktop"},
        {{"/exit", "/safeexit", "/hibernate", "/suspend", "/reboot"},
         "SWL - EXIT, SAFEEXIT, HIBERNATE, SUSPEND, REBOOT.desktop"},
        // hand-typed commands keep their case; a "/" cannot stand in a file name
        {{"/EXIT", "a/b"}, "SWL - _EXIT, a_b.desktop"},
        {{"line\nbreak"}, "SWL - line_break.desktop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::shortcutFileName(c.items), QString::fromUtf8(c.expected));

    // 300 copies of é make 600 UTF-8 bytes. The name must be cut to at most kLongestShortcutName
    // bytes plus 8 for ".desktop", and it must still end in a whole é, so the cut falls between
    // characters.
    const QString longName = shell::shortcutFileName({QString(300, QChar(0x00e9))});
    EXPECT_LE(longName.toUtf8().size(), shell::kLongestShortcutName + 8);
    EXPECT_TRUE(longName.endsWith(u"\u00e9.desktop"));
}

// Writes a launcher for the recording script and validates it. It then starts that launcher and a
// second one with awkward names through gio, which applies the desktop-entry unquoting; each
// recorded call must give back the items exactly.
TEST(ShortcutEntry, ExecLineGivesTheItemsBackThroughTheDesktopRules) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("calls.txt"));
    const QString program = recordingProgram(dir, record);
    const QStringList items = shell::shortcutItems(
        {QStringLiteral("Docs"), QStringLiteral("Photos")}, true, QStringLiteral("/shutdown"));
    const QString folder = dir.filePath(QStringLiteral("Desktop"));
    // An empty string from writeShortcut means success.
    ASSERT_EQ(shell::writeShortcut(folder, program, items), QString());
    const QString entry = folder + QStringLiteral("/SWL - HIDE, Docs, Photos, SHUTDOWN.desktop");
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(QFile::permissions(entry) & QFile::ExeOwner);

    int code = -1;
    const QString validation = run(QStringLiteral("desktop-file-validate"), {entry}, &code);
    EXPECT_EQ(code, 0) << qPrintable(validation);

    // Names that need every quoting rule, then the real launcher's unquoting.
    const QStringList awkward{QStringLiteral("/hide"),       QStringLiteral("a b"),
                              QStringLiteral("50% \"off\""), QStringLiteral("back\\slash"),
                              QStringLiteral("$HOME `x`"),   QStringLiteral("it's")};
    ASSERT_EQ(shell::writeShortcut(folder, program, awkward), QString());
    run(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
    run(QStringLiteral("gio"),
        {QStringLiteral("launch"), folder + QLatin1Char('/') + shell::shortcutFileName(awkward)});
    // Both gio launches must have recorded a line before the results are compared.
    const QStringList calls = waitForLines(record, 2);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(0), u"|/hide|Docs|Photos|/shutdown");
    EXPECT_EQ(calls.at(1), QLatin1Char('|') + awkward.join(QLatin1Char('|')));
}

// No folder can be created under a regular file, so writeShortcut must return a non-empty error.
TEST(ShortcutEntry, FailureToWriteIsReported) {
    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("file"));
    QFile(blocked).open(QIODevice::WriteOnly);
    EXPECT_NE(shell::writeShortcut(blocked + QStringLiteral("/below"), QStringLiteral("/bin/true"),
                                   {QStringLiteral("Docs")}),
              QString());
}

// A small launcher is written, then rewritten with over 1000 bytes under a 64-byte file size
// limit. The rewrite must report an error, and the file must still hold its old content
// afterwards.
TEST(ShortcutEntry, AFullDiskKeepsTheOldLauncherAndIsReported) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher.desktop"));
    ASSERT_EQ(shell::writeDesktopFile(path, QStringLiteral("[Desktop Entry]\n")), QString());
    QString error;
    {
        stowline::testing::FileSizeLimit disk(64);
        // setrlimit can fail, and the test stops rather than run without the limit.
        ASSERT_TRUE(disk.applied());
        error = shell::writeDesktopFile(path, QStringLiteral("[Desktop Entry]\n") +
                                                  QString(1000, QLatin1Char('x')));
    }
    EXPECT_NE(error, QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[Desktop Entry]\n");
}

// Data and config homes point into a temporary directory, so the tests write no files into the
// real user folders.
class FileManagerVerbs : public ::testing::Test {
protected:
    FileManagerVerbs() {
        folders_.dataHome = home_.filePath(QStringLiteral(".local/share"));
        folders_.configHome = home_.filePath(QStringLiteral(".config"));
    }
    QTemporaryDir home_;
    shell::VerbFolders folders_;
};

// The first call creates the script at nautilusScriptPath(false) but not at (true). The second
// call, with every flag on, adds that script and the restore script. Withdrawing removes all four
// files, and the Dolphin service menu must pass validation after each install.
TEST_F(FileManagerVerbs, InstalledWhileOnWithdrawnWhenOff) {
    shell::RegisterBinVerbs(folders_, QStringLiteral("/usr/bin/stowline"), true, false);
    EXPECT_TRUE(QFile::exists(shell::nautilusScriptPath(folders_, false)));
    EXPECT_FALSE(QFile::exists(shell::nautilusScriptPath(folders_, true)));
    int code = -1;
    const QString validation = run(QStringLiteral("desktop-file-validate"),
                                   {shell::dolphinServiceMenuPath(folders_)}, &code);
    EXPECT_EQ(code, 0) << qPrintable(validation);

    shell::RegisterBinVerbs(folders_, QStringLiteral("/usr/bin/stowline"), true, true, true);
    EXPECT_TRUE(QFile::exists(shell::nautilusScriptPath(folders_, true)));
    EXPECT_TRUE(QFile::exists(shell::nautilusRestoreScriptPath(folders_)));
    run(QStringLiteral("desktop-file-validate"), {shell::dolphinServiceMenuPath(folders_)}, &code);
    EXPECT_EQ(code, 0);
    shell::WithdrawBinVerbs(folders_);
    EXPECT_FALSE(QFile::exists(shell::nautilusRestoreScriptPath(folders_)));
    EXPECT_FALSE(QFile::exists(shell::nautilusScriptPath(folders_, false)));
    EXPECT_FALSE(QFile::exists(shell::nautilusScriptPath(folders_, true)));
    EXPECT_FALSE(QFile::exists(shell::dolphinServiceMenuPath(folders_)));
}

// An ordinary file where the scripts folder belongs makes both Nautilus scripts fail. Each failure
// is one line that starts with its path and ": ", first (false) then (true), and the Dolphin menu
// is still written.
TEST_F(FileManagerVerbs, FilesThatCannotBeWrittenAreReportedOneLineEach) {
    // A file where the Nautilus scripts folder belongs.
    ASSERT_TRUE(QDir().mkpath(folders_.dataHome + QStringLiteral("/nautilus")));
    QFile blocker(folders_.dataHome + QStringLiteral("/nautilus/scripts"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList errors =
        shell::RegisterBinVerbs(folders_, QStringLiteral("/usr/bin/stowline"), true, true);
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.at(0).startsWith(shell::nautilusScriptPath(folders_, false) + ": "));
    EXPECT_TRUE(errors.at(1).startsWith(shell::nautilusScriptPath(folders_, true) + ": "));
    EXPECT_TRUE(QFile::exists(shell::dolphinServiceMenuPath(folders_)));
}

// Merging keeps other actions and adds ours only once, and merging an empty block takes ours out,
// giving back the original text exactly.
TEST_F(FileManagerVerbs, ThunarActionsOfOthersAreKept) {
    const QString theirs = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Open "
        "Terminal Here</name>\n\t<unique-id>1-1</unique-id>\n\t<command>exo-open "
        "%f</command>\n</action>\n</actions>\n");
    const QString ours =
        shell::mergeThunarActions(theirs, QStringLiteral("<action><unique-id>"
                                                         "stowline-swl-keeper"
                                                         "</unique-id></action>\n"));
    EXPECT_TRUE(ours.contains(u"Open Terminal Here"));
    EXPECT_TRUE(ours.contains(u"stowline-swl-keeper"));
    // Installing twice does not add the action twice; withdrawing restores the file.
    EXPECT_EQ(shell::mergeThunarActions(ours, QStringLiteral("<action><unique-id>stowline-swl-"
                                                             "keeper</unique-id></action>\n")),
              ours);
    EXPECT_EQ(shell::mergeThunarActions(ours, QString()), theirs);
}

// The Nautilus script runs with a relative and an absolute item from the temporary home. Thunar's
// command is then taken from the actions file, unescaped, and has %F replaced by two shell-quoted
// paths, one holding an apostrophe written as '\''. Each item must give its own call, with
// relative items made absolute against the working directory.
TEST_F(FileManagerVerbs, EachSelectedItemStartsTheProgramOnce) {
    const QString record = home_.filePath(QStringLiteral("calls.txt"));
    const QString program = recordingProgram(home_, record);
    shell::RegisterBinVerbs(folders_, program, true, true);

    // Nautilus: the items as arguments, relative to the folder shown.
    QProcess script;
    script.setWorkingDirectory(home_.path());
    script.start(shell::nautilusScriptPath(folders_, false),
                 {QStringLiteral("a file.txt"), QStringLiteral("/abs/dir")});
    script.waitForFinished(15000);
    // Thunar: its command line with %F replaced by the quoted items.
    QFile uca(shell::thunarActionsPath(folders_));
    ASSERT_TRUE(uca.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(uca.readAll());
    // 9 is the length of "<command>", so from points just past the opening tag.
    const qsizetype from = xml.indexOf(u"<command>") + 9;
    QString command = xml.mid(from, xml.indexOf(u"</command>") - from);
    // Reverses the escapes &amp;, &quot; and &#39;, so sh receives the raw command.
    command.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    command.replace(QStringLiteral("%F"), QStringLiteral("'/x/one' '/x/it'\\''s'"));
    run(QStringLiteral("sh"), {QStringLiteral("-c"), command});

    // Two lines come from the Nautilus script, which was waited for first, and two from the Thunar
    // command.
    const QStringList calls = waitForLines(record, 4);
    EXPECT_EQ(
        calls,
        (QStringList{QStringLiteral("|/SWL-KEEPER|") + home_.path() + QStringLiteral("/a file.txt"),
                     QStringLiteral("|/SWL-KEEPER|/abs/dir"), QStringLiteral("|/SWL-KEEPER|/x/one"),
                     QStringLiteral("|/SWL-KEEPER|/x/it's")}));
}

// With only the restore flag on, no plain Nautilus script is made. The restore script and the
// Thunar restore action are made, and the script passes the item made absolute against its working
// directory.
TEST_F(FileManagerVerbs, RestorePreviousVersionStartsTheProgramWithTheItem) {
    const QString record = home_.filePath(QStringLiteral("calls.txt"));
    const QString program = recordingProgram(home_, record);
    shell::RegisterBinVerbs(folders_, program, false, false, true);
    EXPECT_FALSE(QFile::exists(shell::nautilusScriptPath(folders_, false)));
    QProcess script;
    script.setWorkingDirectory(home_.path());
    script.start(shell::nautilusRestoreScriptPath(folders_), {QStringLiteral("letter.txt")});
    script.waitForFinished(15000);
    QFile uca(shell::thunarActionsPath(folders_));
    ASSERT_TRUE(uca.open(QIODevice::ReadOnly));
    EXPECT_TRUE(uca.readAll().contains("stowline-swl-restore"));
    EXPECT_EQ(waitForLines(record, 1), QStringList{QStringLiteral("|/SWL-RESTORE|") + home_.path() +
                                                   QStringLiteral("/letter.txt")});
}
