// A real backup, delivered by the real program as a copy and by FTP to pyftpdlib; its source
// folder is then deleted and brought back from each row of the restore window.
#include "ProgramRun.h"

#include "FtpSmtpServers.h"
#include "QtPrinters.h"

#include "backup/PresetFiles.h"
#include "core/Clock.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "platform/fakes/RecordingHelpViewer.h"
#include "platform/fakes/RecordingPrompts.h"
#include "protocols/CurlDriver.h"
#include "ui/help/HelpTopics.h"
#include "ui/restore/DesktopOpener.h"
#include "ui/restore/FtpDownloadWindow.h"
#include "ui/restore/RestoreWindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace stowline;
using protocols::test::FtpServer;
using protocols::test::readFile;
using protocols::test::writeFile;

namespace {

// Reports success without opening anything, so no restore step starts a desktop program during the
// test.
class NoOpener final : public ui::DesktopOpener {
public:
    bool openArchive(const QString&, const QString&) override { return true; }
    bool openFolder(const QString&) override { return true; }
};

// Maps each file's path relative to `folder` to its bytes, with hidden files and subfolders
// included. Because QMap is ordered, two trees compare equal whatever order the iterator found the
// files in.
QMap<QString, QByteArray> treeOf(const QString& folder) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return tree;
}

// The restored copy of the source: the folder that holds `marker` (a relative path of
// the source) wherever the archive put it below `folder`.
QString restoredRoot(const QString& folder, const QString& marker) {
    // Returns the first match only. Example: ".../from-copy/x/docs/notes.txt" with the
    // 14-character marker "docs/notes.txt" chops 15 characters and gives ".../from-copy/x".
    // Returns an empty string when no file matches.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1Char('/') + marker))
            return path.chopped(marker.size() + 1);
    }
    return {};
}

TEST(RestoreEndToEnd, DeletedSourceComesBackFromTheCopyAndFromTheUpload) {
    e2e::BackupSandbox sandbox(QStringLiteral("docs/notes.txt"), "keep me\n");
    ASSERT_TRUE(sandbox.settle());
    // Non-ASCII folder and file names must survive the archive, the FTP upload and the restore
    // unchanged.
    writeFile(sandbox.source() + QStringLiteral("/Grüße – été/naïve Datei.txt"), "non-ASCII");
    // 700 KiB with byte i = (i * 7919) % 253, for example byte 1 = 76. Since 7919 % 253 = 76 and
    // 76 shares no factor with 253, the pattern repeats only every 253 bytes.
    QByteArray noise(700 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) % 253);
    writeFile(sandbox.source() + QStringLiteral("/data/noise.bin"), noise);
    // An empty file must come back as an empty file, not be dropped.
    writeFile(sandbox.source() + QStringLiteral("/empty.txt"), "");
    // Snapshot taken before the backup. Both restores are compared against it.
    const QMap<QString, QByteArray> original = treeOf(sandbox.source());

    FtpServer ftp;
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                      {"ftp=1", "fse=" + ftp.address(), "fus=user", "fpa=secret", "ffo=up"});
    QProcess program;
    ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}, 60000));
    ASSERT_EQ(ftp.files(QStringLiteral("up")).size(), 1)
        << sandbox.logMessages().join('\n').toStdString();
    // With the source gone, each restore can only rebuild it from a delivery.
    ASSERT_TRUE(QDir(sandbox.source()).removeRecursively());

    // Points the store at the sandbox's folders, so it reads the presets and records that the real
    // program's run wrote.
    core::Folders folders;
    folders.program = sandbox.programFolder();
    folders.data = sandbox.dataFolder();
    folders.presets = folders.data + QStringLiteral("/presets");
    core::MessageTable messages;
    core::SystemClock clock;
    platform::RecordingPrompts prompts;
    backup::PresetStore store(folders, messages, clock, prompts);
    platform::RecordingHelpViewer viewer;
    ui::HelpTopics help(folders.program, viewer, prompts, messages);
    NoOpener opener;
    protocols::CurlDriver driver;
    core::topt options;
    // The download folder is created up front, inside the sandbox.
    options.pte = sandbox.path(QStringLiteral("downloads"));
    QDir().mkpath(options.pte);
    QString chosen;
    // The last entry returns `chosen`, which is captured by reference. Assigning `chosen` before
    // each restore therefore picks that restore's target folder.
    ui::RestoreServices services{store,
                                 options,
                                 messages,
                                 prompts,
                                 help,
                                 opener,
                                 driver,
                                 folders.data,
                                 folders.program,
                                 QString(),
                                 {},
                                 QStringLiteral(STOWARC_PATH),
                                 [&chosen](const QString&, const QString&) { return chosen; }};
    ui::RestoreWindow window(services, QStringLiteral("Docs"));
    ASSERT_TRUE(window.loadList());
    int copyRow = -1;
    int uploadRow = -1;
    // If several rows share a kind, the last one wins.
    for (int row = 0; row < window.rows().size(); ++row) {
        if (window.rows()[row].record.kind() == backup::kCopyKind)
            copyRow = row;
        if (window.rows()[row].record.kind() == backup::kFtpKind)
            uploadRow = row;
    }
    ASSERT_GE(copyRow, 0);
    ASSERT_GE(uploadRow, 0);

    chosen = sandbox.path(QStringLiteral("from-copy"));
    window.restoreToFolder(copyRow);
    EXPECT_EQ(treeOf(restoredRoot(chosen, QStringLiteral("docs/notes.txt"))), original)
        << prompts.messages.join('\n').toStdString() << prompts.errors.join('\n').toStdString();

    // Queued to run from inside the event loop that activateRow is expected to enter with a modal
    // FtpDownloadWindow. It starts the download, waits up to 30 s, and rejects the window if it is
    // still shown so that activateRow returns. A failed ASSERT here leaves only this lambda.
    QTimer::singleShot(0, [] {
        auto* download = qobject_cast<ui::FtpDownloadWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(download, nullptr);
        download->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !download->isRunning(); }, 30000));
        if (download->isVisible())
            static_cast<QDialog*>(download)->reject();
    });
    window.activateRow(uploadRow);
    // Set only after activateRow has returned, and before the restore asks for its folder.
    chosen = sandbox.path(QStringLiteral("from-upload"));
    window.restoreToFolder(uploadRow);
    EXPECT_EQ(treeOf(restoredRoot(chosen, QStringLiteral("docs/notes.txt"))), original)
        << prompts.messages.join('\n').toStdString() << prompts.errors.join('\n').toStdString();
    // No error prompt in either restore.
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// Three runs of the real program with the letter changed in between, the letter deleted,
// then found by name in the restore window and its middle version put back where it was.
TEST(RestoreEndToEnd, TheMiddleVersionOfADeletedFileComesBackWhereItWas) {
    const QString letter = QStringLiteral("letters/tuesday.txt");
    // Sizes 10, 19 and 18 bytes. The middle version is the only one 19 bytes long, which is how
    // its search hit is found below.
    const QByteArray versions[] = {"Dear Sir,\n", "Dear Madam,\nsecond\n", "Dear all,\nthird!!\n"};
    e2e::BackupSandbox sandbox(letter, versions[0]);
    ASSERT_TRUE(sandbox.settle());
    // A second file that no run changes. It must still be intact after the restore.
    writeFile(sandbox.source() + QStringLiteral("/notes.txt"), "other file");
    for (int run = 0; run < 3; ++run) {
        writeFile(sandbox.source() + u'/' + letter, versions[run]);
        // The preset is rewritten before each run with nam = docs1, docs2, docs3. The restore
        // window is expected to list three rows.
        sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                          {QStringLiteral("nam=docs%1").arg(run + 1)});
        QProcess program;
        ASSERT_TRUE(sandbox.runToEnd(program, {"/hide", "Docs", "/exit"}, 60000));
    }
    // Only the letter is deleted. notes.txt stays in place.
    ASSERT_TRUE(QFile::remove(sandbox.source() + u'/' + letter));

    core::Folders folders;
    folders.program = sandbox.programFolder();
    folders.data = sandbox.dataFolder();
    folders.presets = folders.data + QStringLiteral("/presets");
    core::MessageTable messages;
    core::SystemClock clock;
    platform::RecordingPrompts prompts;
    backup::PresetStore store(folders, messages, clock, prompts);
    platform::RecordingHelpViewer viewer;
    ui::HelpTopics help(folders.program, viewer, prompts, messages);
    NoOpener opener;
    protocols::CurlDriver driver;
    core::topt options;
    ui::RestoreServices services{store,
                                 options,
                                 messages,
                                 prompts,
                                 help,
                                 opener,
                                 driver,
                                 folders.data,
                                 folders.program,
                                 QString(),
                                 {},
                                 QStringLiteral(STOWARC_PATH),
                                 [](const QString&, const QString&) { return QString(); }};
    // Collects what the restore window logs, to compare with the single summary line below.
    QStringList logged;
    services.log = [&logged](const QString& line) { logged << line; };
    ui::RestoreWindow window(services, QStringLiteral("Docs"));
    ASSERT_TRUE(window.loadList());
    ASSERT_EQ(window.rows().size(), 3) << sandbox.logMessages().join('\n').toStdString();
    window.show();

    window.findChild<QLineEdit*>(QStringLiteral("searchfield"))->setText(QStringLiteral("tuesday"));
    window.findChild<QPushButton*>(QStringLiteral("searchbutton"))->click();
    // The search runs while the test waits. processEvents then lets queued updates reach the
    // results view before it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isSearching(); }, 30000));
    QCoreApplication::processEvents();
    auto* found = window.findChild<QTreeView*>(QStringLiteral("searchresults"));
    const QAbstractItemModel& results = *found->model();
    // One hit for each of the three versions.
    ASSERT_EQ(results.rowCount(), 3);
    int middle = -1;
    for (int row = 0; row < results.rowCount(); ++row) {
        // Column 0 holds the path and column 2 the size compared against the middle version's
        // length.
        EXPECT_TRUE(results.index(row, 0).data().toString().endsWith(letter));
        if (results.index(row, 2).data().toLongLong() == versions[1].size())
            middle = row;
    }
    ASSERT_GE(middle, 0);
    // Selects the whole row of the middle version.
    found->selectionModel()->select(results.index(middle, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
    window.findChild<QPushButton*>(QStringLiteral("restoreoriginal"))->click();

    EXPECT_EQ(readFile(sandbox.source() + u'/' + letter), versions[1])
        << prompts.messages.join('\n').toStdString() << prompts.errors.join('\n').toStdString();
    EXPECT_EQ(readFile(sandbox.source() + QStringLiteral("/notes.txt")), "other file");
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    // Exactly one summary line: one file restored, nothing skipped or failed.
    EXPECT_EQ(logged, QStringList{"Restore: 1 restored, 0 skipped, 0 failed"});
    // Nothing of the work folder is left in the data folder.
    EXPECT_TRUE(
        QDir(folders.data).entryList({QStringLiteral("restore-*")}, QDir::AllEntries).isEmpty());
}

} // namespace
