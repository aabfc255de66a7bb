/*
 * Exercises the restore side of the program from the outside: how the desktop opener picks an
 * action for an archive, and how the restore window lists a preset's delivery history and marks
 * each entry. It also covers downloads of FTP uploads from a local test server, extraction to a
 * chosen folder, browsing and searching across deliveries, and the conflict question.
 * RestoreFixture builds a temporary program and data folder, saves a preset named "Docs", and
 * assembles RestoreServices from recording fakes, so most checks read what the prompts, help
 * viewer and opener recorded rather than what appeared on screen. Modal windows are driven by
 * whenShown, which must be queued before the call that opens them. Test archives are built by
 * running the archiver at STOWARC_PATH as a separate process.
 */
#include "ui/restore/RestoreWindow.h"
#include "ui/restore/ConflictDialog.h"
#include "ui/restore/FtpCheckWindow.h"
#include "ui/restore/FtpDownloadWindow.h"

#include "FtpSmtpServers.h"
#include "backup/PresetFiles.h"
#include "core/Clock.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/fakes/RecordingHelpViewer.h"
#include "platform/fakes/RecordingPrompts.h"
#include "protocols/CurlDriver.h"
#include "ui/help/HelpTopics.h"
#include "ui/restore/DesktopOpener.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace stowline::ui {
namespace {

using backup::DeliveryMark;
using protocols::test::FtpServer;
using protocols::test::readFile;
using protocols::test::testCertificate;
using protocols::test::writeFile;

// Records every request instead of opening anything, and reports success so the caller never takes
// its failure path; each archive entry is stored as "path with archiver" so one comparison checks
// both arguments.
class RecordingOpener final : public DesktopOpener {
public:
    bool openArchive(const QString& path, const QString& archiver) override {
        archives << path + QStringLiteral(" with ") + archiver;
        return true;
    }
    bool openFolder(const QString& path) override {
        folders << path;
        return true;
    }
    QStringList archives;
    QStringList folders;
};

// Opening an archive: the desktop's application for it; without one a windowed archiver;
// a command-line archiver would end at once and show nothing, so the folder is opened
// and that is reported.
TEST(XdgDesktopOpener, FallsBackToTheFolderForCommandLineArchivers) {
    // One row per situation: application is what the desktop lookup returns for the archive (empty
    // means none), expected is the single action the opener must take, and reported says whether
    // the folder fallback must be reported.
    struct Case {
        const char* name;
        QString application;
        QString archiver;
        QString expected;
        bool reported;
    };
    const QString archive = QStringLiteral("/data/SWL-BIN/keeper.rar");
    const Case cases[] = {
        {"the desktop has an application", QStringLiteral("ark.desktop"),
         QStringLiteral("/usr/lib/stowline/stowarc"),
         QStringLiteral("url /data/SWL-BIN/keeper.rar"), false},
        {"the bundled archiver", QString(), QStringLiteral("/usr/lib/stowline/stowarc"),
         QStringLiteral("url /data/SWL-BIN"), true},
        {"a RAR command line", QString(), QStringLiteral("/usr/bin/rar"),
         QStringLiteral("url /data/SWL-BIN"), true},
        {"no archiver at all", QString(), QString(), QStringLiteral("url /data/SWL-BIN"), true},
        {"an archiver with a window", QString(), QStringLiteral("/usr/bin/xarchiver"),
         QStringLiteral("start /usr/bin/xarchiver /data/SWL-BIN/keeper.rar"), false},
    };
    // Each case builds a fresh opener whose injected functions only record: the lookup returns the
    // case's application, URL opens are logged as "url" plus the local path, and program starts
    // are logged as "start" plus the program and its arguments.
    for (const Case& c : cases) {
        QStringList done;
        QStringList reports;
        // The first callback receives the archive path and the folder opened in its place; it is
        // called only when the opener falls back to the folder.
        XdgDesktopOpener opener(
            [&reports](const QString& path, const QString& folder) {
                reports << path + QStringLiteral(" in ") + folder;
            },
            {[&c](const QString&) { return c.application; },
             [&done](const QUrl& url) {
                 done << QStringLiteral("url ") + url.toLocalFile();
                 return true;
             },
             [&done](const QString& program, const QStringList& arguments) {
                 done << QStringLiteral("start ") + program + u' ' + arguments.join(u' ');
                 return true;
             }});
        // openArchive returns true in every case, including the fallbacks that show only the
        // folder.
        EXPECT_TRUE(opener.openArchive(archive, c.archiver)) << c.name;
        // Exactly one action per case: with a desktop application the archive itself is opened as
        // a URL; with a windowed archiver that program is started with the archive path as its
        // only argument.
        EXPECT_EQ(done, QStringList{c.expected}) << c.name;
        // E.g. for "/usr/bin/rar" the folder /data/SWL-BIN is opened and the single report reads
        // "/data/SWL-BIN/keeper.rar in /data/SWL-BIN"; cases that open the archive directly report
        // nothing.
        EXPECT_EQ(reports, c.reported ? QStringList{archive + QStringLiteral(" in /data/SWL-BIN")}
                                      : QStringList())
            << c.name;
    }
}

// Builds one history line as three tab-separated fields: stamp, kind, location. The stamps used in
// these tests end in a space, and the list shows them that way.
QString historyLine(const QString& stamp, const QString& kind, const QString& location) {
    return stamp + QLatin1Char('\t') + kind + QLatin1Char('\t') + location;
}

// A preset "Docs" with a delivery history, on a temporary data folder.
class RestoreFixture : public ::testing::Test {
protected:
    // The program folder is the temporary root, the data folder is "data" beneath it, and presets
    // live in data/presets. The copies and downloads folders are created up front because the
    // preset's dir and options.pte point at them, and the FTP downloads below arrive in
    // downloads().
    RestoreFixture() {
        folders.program = dir.path();
        folders.data = dir.filePath(QStringLiteral("data"));
        folders.presets = folders.data + QStringLiteral("/presets");
        QDir().mkpath(folders.presets);
        QDir().mkpath(copies());
        QDir().mkpath(downloads());
        options.pwi = QStringLiteral("/usr/bin/stowarc");
        options.pte = downloads();
        preset.dir = copies();
    }

    // Builds a fresh RestoreServices from the fixture's members on each call, so tests may change
    // options, preset or chosenFolder first. The short FTP limits (3 s overall, 2 s stall) let the
    // stalled-transfer cases end well inside the 20-second waits. The test certificate is trusted
    // so the TLS server case can connect. The last function answers every folder question with
    // chosenFolder.
    RestoreServices services() {
        RestoreFtpSettings ftp;
        ftp.timeoutSeconds = 3;
        ftp.stallSeconds = 2;
        ftp.trustedCertificate = testCertificate().certificate;
        return {store,
                options,
                messages,
                prompts,
                help,
                opener,
                driver,
                folders.data,
                folders.program,
                QString(),
                ftp,
                QStringLiteral(STOWARC_PATH),
                [this](const QString&, const QString&) { return chosenFolder; }};
    }
    // ASSERT inside a void helper only returns from the helper, so a failed save does not stop the
    // calling test by itself.
    void save() { ASSERT_TRUE(store.SavePreset(QStringLiteral("Docs"), preset, {}, {}, {}, {})); }
    // Saves the preset first so that presetFilePath resolves to its .hst file, then replaces the
    // whole history; calling it again overwrites rather than appends.
    void writeHistory(const QStringList& lines) {
        save();
        ASSERT_TRUE(core::writeTextLinesAtomically(
            store.presetFilePath(QStringLiteral("Docs"), QStringLiteral(".hst")), lines));
    }
    // EXPECT rather than ASSERT, so a window whose list failed to load is still returned and the
    // test's own checks report what is wrong.
    std::unique_ptr<RestoreWindow> window() {
        auto restore = std::make_unique<RestoreWindow>(services(), QStringLiteral("Docs"));
        EXPECT_TRUE(restore->loadList());
        return restore;
    }
    // Points the preset at the test server with fixed credentials and remote folder "up"; tlsMode
    // goes into fss, where the server cases use 0 for plain and 1 for explicit AUTH TLS.
    void useServer(const FtpServer& server, int tlsMode) {
        preset.fse = server.address();
        preset.fus = QStringLiteral("user");
        preset.fpa = QStringLiteral("secret");
        preset.ffo = QStringLiteral("up");
        preset.fss = tlsMode;
    }
    QString copies() const { return dir.filePath(QStringLiteral("copies")); }
    QString downloads() const { return dir.filePath(QStringLiteral("downloads")); }
    // Reduces each row to "kind file mark size", with the DeliveryMark as its integer value; e.g.
    // a copy whose file was removed shows as "4-COPY Docs3.zip 2 n/a".
    QStringList marks(const RestoreWindow& restore) const {
        QStringList shown;
        for (const RestoreRow& row : restore.rows())
            shown << row.record.kindText + QLatin1Char(' ') +
                         row.record.location.section(QLatin1Char('/'), -1) + QLatin1Char(' ') +
                         QString::number(static_cast<int>(row.mark)) + QLatin1Char(' ') +
                         row.sizeText;
        return shown;
    }

    // Members are constructed in declaration order, so folders, messages, clock and prompts must
    // stay above store, and viewer above help, because those constructors take them.
    QTemporaryDir dir;
    core::Folders folders;
    core::MessageTable messages;
    // A fixed clock keeps the store's timestamps the same on every run.
    core::ManualClock clock{QDateTime(QDate(2016, 3, 3), QTime(10, 0))};
    platform::RecordingPrompts prompts;
    backup::PresetStore store{folders, messages, clock, prompts};
    platform::RecordingHelpViewer viewer;
    HelpTopics help{folders.program, viewer, prompts, messages};
    RecordingOpener opener;
    protocols::CurlDriver driver;
    core::topt options;
    backup::tarcopt preset;
    QString chosenFolder;
};

// Five copies and two uploads, newest first; the copies exist with 10..50 bytes.
QStringList copiesAndUploads(const QString& copies) {
    QStringList lines;
    for (int i = 1; i <= 5; ++i) {
        const QString path = copies + QStringLiteral("/Docs%1.zip").arg(i);
        writeFile(path, QByteArray(10 * i, 'x'));
        lines << historyLine(QStringLiteral("2016.03.0%1 10:00:00 ").arg(6 - i),
                             QStringLiteral("4-COPY"), path);
        if (i == 2 || i == 4)
            lines << historyLine(QStringLiteral("2016.03.0%1 10:00:00 ").arg(6 - i),
                                 QStringLiteral("3-FTP"),
                                 QStringLiteral("127.0.0.1:21/up/Docs%1.zip").arg(i));
    }
    return lines;
}

using RestoreWindowTest = RestoreFixture;

// Checks the full list first, then the "only three per kind" filter.
TEST_F(RestoreWindowTest, ShowsEveryRecordAndOnlyTheThreeNewestOfEachKind) {
    QStringList lines = copiesAndUploads(copies());
    // A line with only two fields, placed before the Docs3 copy; it is skipped, so the list still
    // has exactly the seven well-formed records.
    lines.insert(3, QStringLiteral("half a line\t4-COPY"));
    writeHistory(lines);
    const auto restore = window();
    const QAbstractItemModel* list =
        restore->findChild<QTreeView*>(QStringLiteral("historyList"))->model();
    const auto text = [list](int row, int column, int role = Qt::DisplayRole) {
        return list->index(row, column).data(role).toString();
    };
    // Row 2 is the first upload; an upload's size is unknown before any check, so it shows "?".
    ASSERT_EQ(list->rowCount(), 7);
    EXPECT_EQ(text(2, 0), "2016.03.04 10:00:00 ");
    EXPECT_EQ(text(2, 1), "3-FTP");
    EXPECT_EQ(text(2, 2), "127.0.0.1:21/up/Docs2.zip");
    EXPECT_EQ(text(2, 3), "?");
    EXPECT_EQ(list->headerData(2, Qt::Horizontal).toString(), "Location");

    // With the filter on, the copies are cut to the three newest (Docs1-3), while both uploads
    // stay because there are only two of that kind, leaving 5 rows in their original order.
    restore->findChild<QCheckBox*>(QStringLiteral("only3items"))->click();
    QStringList shown;
    for (int i = 0; i < list->rowCount(); ++i)
        shown << text(i, 2).section(QLatin1Char('/'), -1);
    EXPECT_EQ(shown,
              (QStringList{"Docs1.zip", "Docs2.zip", "Docs2.zip", "Docs3.zip", "Docs4.zip"}));
}

// How each delivery was verified shows in the kind column and the tool tip of its mark;
// a line written before deliveries were verified says so.
TEST_F(RestoreWindowTest, TheMarkTellsHowTheDeliveryWasVerified) {
    // The kind column keeps any suffix after the kind, and the tool tip of the mark depends on it:
    // "SHA-256", "UNVERIFIED", or no suffix for a line from before verification.
    writeHistory(
        {historyLine(QStringLiteral("2016.03.05 10:00:00 "), QStringLiteral("3-FTP SHA-256"),
                     QStringLiteral("127.0.0.1:21/up/Docs3.zip")),
         historyLine(QStringLiteral("2016.03.04 10:00:00 "), QStringLiteral("3-FTP UNVERIFIED"),
                     QStringLiteral("127.0.0.1:21/up/Docs2.zip")),
         historyLine(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("3-FTP"),
                     QStringLiteral("127.0.0.1:21/up/Docs1.zip"))});
    const auto restore = window();
    const QAbstractItemModel* list =
        restore->findChild<QTreeView*>(QStringLiteral("historyList"))->model();
    const auto tip = [list](int row) {
        return list->index(row, 0).data(Qt::ToolTipRole).toString();
    };
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->index(0, 1).data().toString(), "3-FTP SHA-256");
    EXPECT_EQ(tip(0), "Verified: the SHA-256 of the delivered copy matched");
    EXPECT_EQ(tip(1), "Not verified: the destination offered no check");
    EXPECT_EQ(tip(2), "Recorded before deliveries were verified");
}

// loadList returns false both when no history file exists and when it is empty. A later false
// result keeps the rows of the last successful load, which is why 7 rows remain at the end.
TEST_F(RestoreWindowTest, MissingOrEmptyHistoryLeavesTheListAlone) {
    save();
    RestoreWindow restore(services(), QStringLiteral("Docs"));
    EXPECT_FALSE(restore.loadList());
    writeHistory({});
    EXPECT_FALSE(restore.loadList());
    writeHistory(copiesAndUploads(copies()));
    EXPECT_TRUE(restore.loadList());
    writeHistory({});
    EXPECT_FALSE(restore.loadList());
    EXPECT_EQ(restore.rows().size(), 7);
}

// Only the copies are rechecked: the removed Docs3 copy gets mark 2 with size "n/a", the remaining
// copies keep mark 1 with their byte counts, and the uploads stay at mark 0 with "?".
TEST_F(RestoreWindowTest, RefreshingCopiesMarksARemovedCopyNotAvailable) {
    writeHistory(copiesAndUploads(copies()));
    const auto restore = window();
    ASSERT_TRUE(QFile::remove(copies() + QStringLiteral("/Docs3.zip")));
    restore->findChild<QPushButton*>(QStringLiteral("refreshcopies"))->click();
    EXPECT_EQ(marks(*restore),
              (QStringList{"4-COPY Docs1.zip 1 10", "4-COPY Docs2.zip 1 20", "3-FTP Docs2.zip 0 ?",
                           "4-COPY Docs3.zip 2 n/a", "4-COPY Docs4.zip 1 40", "3-FTP Docs4.zip 0 ?",
                           "4-COPY Docs5.zip 1 50"}));
}

// The prepended mail line becomes row 0, shifting every copy down by one, so row 1 is Docs1 and
// row 4 is the removed Docs3.
TEST_F(RestoreWindowTest, DoubleClickOpensAnExistingCopyAndExplainsTheRest) {
    QStringList lines = copiesAndUploads(copies());
    lines.prepend(historyLine(QStringLiteral("2016.03.03 10:20:30 "), QStringLiteral("2-SMTP"),
                              QStringLiteral("ann@example.org/Docs.rar")));
    writeHistory(lines);
    ASSERT_TRUE(QFile::remove(copies() + QStringLiteral("/Docs3.zip")));
    const auto restore = window();

    restore->activateRow(1); // Docs1.zip
    // An existing copy is opened through the opener, with options.pwi passed as the archiver.
    EXPECT_EQ(opener.archives,
              QStringList{copies() + QStringLiteral("/Docs1.zip with /usr/bin/stowarc")});
    restore->activateRow(4); // Docs3.zip, gone
    restore->activateRow(0);
    // The gone copy and the mail line each produce one message and no open. The mail text names
    // the account and archive from the location and the date from the stamp, so nothing reaches
    // the opener after the first open.
    EXPECT_EQ(prompts.messages,
              (QStringList{"\nCannot locate this file",
                           "\nPlease start your e-mail client, open ann@example.org account and "
                           "locate a message with the subject \"Docs.rar (sent by SWL).\". It was "
                           "sent on 2016.03.03. Save the attached archive to your hard drive and "
                           "doubleclick it to open it in WinRAR."}));
    EXPECT_EQ(opener.archives.size(), 1);
}

// The folder link's tool tip is the preset's destination folder, and following the link opens that
// folder once.
TEST_F(RestoreWindowTest, FolderLinkOpensTheDestinationFolder) {
    writeHistory(copiesAndUploads(copies()));
    const auto restore = window();
    EXPECT_EQ(restore->findChild<QLabel*>(QStringLiteral("folderlink"))->toolTip(), copies());
    restore->openFolderLink();
    EXPECT_EQ(opener.folders, QStringList{copies()});
}

// Runs `act` on the modal window of type Window once it is shown.
template <typename Window> void whenShown(std::function<void(Window&)> act) {
    QTimer::singleShot(0, [act] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        act(*window);
        if (window->isVisible())
            static_cast<QDialog*>(window)->reject();
    });
}

// serverTls selects the test server's TLS mode; fss is the matching preset value handed to
// useServer.
struct ServerCase {
    const char* name;
    const char* serverTls;
    int fss;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ServerCase& c, std::ostream* out) {
    *out << c.name;
}

// Two server setups: plain FTP with fss 0, and explicit TLS with fss 1.
const ServerCase kServerCases[] = {{"plain", "none", 0}, {"auth_tls", "explicit", 1}};

class RestoreFtpTest : public RestoreFixture, public ::testing::WithParamInterface<ServerCase> {};

// The server holds "docs2.ZIP" but not Docs4, so the Docs2 upload is found (mark 1) despite the
// different letter case, and Docs4 becomes mark 2.
TEST_P(RestoreFtpTest, RefreshingUploadsMarksADeletedUploadMissing) {
    FtpServer server({}, QString::fromLatin1(GetParam().serverTls));
    useServer(server, GetParam().fss);
    writeFile(server.root() + QStringLiteral("/up/docs2.ZIP"), "two");
    writeHistory(copiesAndUploads(copies()));
    const auto restore = window();
    QString listingFile;
    // The check window must show the preset's remote folder "up"; act starts it and remembers
    // where the listing is written.
    whenShown<FtpCheckWindow>([&](FtpCheckWindow& check) {
        EXPECT_EQ(check.findChild<QLineEdit*>(QStringLiteral("folder"))->text(), "up");
        listingFile = check.listingPath();
        check.start();
    });
    restore->refreshUploads();
    EXPECT_EQ(marks(*restore).filter(QStringLiteral("3-FTP")),
              (QStringList{"3-FTP Docs2.zip 1 ?", "3-FTP Docs4.zip 2 ?"}));
    // The listing is written to ftpdir.txt in the data folder and deleted after use.
    EXPECT_EQ(listingFile, folders.data + QStringLiteral("/ftpdir.txt"));
    EXPECT_FALSE(QFile::exists(listingFile));
    // With TLS requested, the server must have received AUTH TLS.
    if (GetParam().fss != 0) {
        EXPECT_TRUE(server.commands().contains(QStringLiteral("AUTH TLS")));
    }
}

TEST_P(RestoreFtpTest, DownloadArrivesByteIdenticalAndOpens) {
    FtpServer server({}, QString::fromLatin1(GetParam().serverTls));
    useServer(server, GetParam().fss);
    // 3 MiB plus 17 bytes, so the size is not a whole number of KiB. The bytes follow a 251-step
    // cycle, so a lost, repeated or shifted block would not compare equal.
    QByteArray archive(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>((i * 131) % 251);
    writeFile(server.root() + QStringLiteral("/up/Docs.zip"), archive);
    // An earlier download of the run left an expected size behind; this one must not use it.
    writeFile(server.root() + QStringLiteral("/up/small.zip"), "abc");
    save();

    // The small file is downloaded first, then the large one, each in its own window. Every run
    // must emit downloaded with downloads()/name and end its log with the disconnect line.
    for (const QString& name : {QStringLiteral("small.zip"), QStringLiteral("Docs.zip")}) {
        FtpDownloadWindow download(services(), preset,
                                   backup::splitFtpLocation(server.address() + "/up/" + name));
        QString arrived;
        QObject::connect(&download, &FtpDownloadWindow::downloaded,
                         [&](const QString& path) { arrived = path; });
        download.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !download.isRunning(); }, 20000));
        const QString log =
            download.findChild<QPlainTextEdit*>(QStringLiteral("log"))->toPlainText();
        EXPECT_EQ(arrived, downloads() + QLatin1Char('/') + name) << log.toStdString();
        EXPECT_TRUE(log.endsWith(QStringLiteral("FTP - Disconnected."))) << log.toStdString();
    }
    EXPECT_EQ(readFile(downloads() + QStringLiteral("/Docs.zip")), archive);
    // Hidden files are listed too, so any temporary or partial file left by a download would fail
    // this comparison.
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"Docs.zip", "small.zip"}));
    // Each successful download is handed to the opener once.
    EXPECT_EQ(opener.archives.size(), 2);
}

// Some servers end a good transfer with 250 instead of 226.
TEST_F(RestoreWindowTest, DownloadEndingWith250Succeeds) {
    // One download against a server started with a fault option; success means the usual
    // disconnect line and the exact content in downloads().
    FtpServer server({"--fault", "stor250"});
    useServer(server, 0);
    writeFile(server.root() + QStringLiteral("/up/Docs.zip"), "archive");
    save();
    FtpDownloadWindow download(services(), preset,
                               backup::splitFtpLocation(server.address() + "/up/Docs.zip"));
    download.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !download.isRunning(); }, 20000));
    const QString log = download.findChild<QPlainTextEdit*>(QStringLiteral("log"))->toPlainText();
    EXPECT_TRUE(log.endsWith(QStringLiteral("FTP - Disconnected."))) << log.toStdString();
    EXPECT_EQ(readFile(downloads() + QStringLiteral("/Docs.zip")), "archive");
}

// Test instances are named after each case's name field.
INSTANTIATE_TEST_SUITE_P(Servers, RestoreFtpTest, ::testing::ValuesIn(kServerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// serverArguments start the test server with a fault, remoteName is requested under up/, and
// expectedLine must appear in the log.
struct FailedDownloadCase {
    const char* name;
    QStringList serverArguments;
    const char* remoteName;
    const char* expectedLine;
};

void PrintTo(const FailedDownloadCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedDownloadTest : public RestoreFixture,
                           public ::testing::WithParamInterface<FailedDownloadCase> {};

// The server holds an 8 MiB file, large enough to be still in transfer when a fault hits, while
// downloads() already holds an old Docs.zip.
TEST_P(FailedDownloadTest, LeavesNoPartialFileAndKeepsTheOldOne) {
    const FailedDownloadCase& c = GetParam();
    FtpServer server(c.serverArguments);
    useServer(server, 0);
    writeFile(server.root() + QStringLiteral("/up/Docs.zip"), QByteArray(8 * 1024 * 1024, 'a'));
    writeFile(downloads() + QStringLiteral("/Docs.zip"), "old");
    save();

    FtpDownloadWindow download(
        services(), preset,
        backup::splitFtpLocation(server.address() + "/up/" + QString::fromLatin1(c.remoteName)));
    // Replacing the old file was agreed; a failed download still must not destroy it.
    prompts.yesNoAnswers = {true};
    QObject::connect(&download, &FtpDownloadWindow::downloaded,
                     [] { ADD_FAILURE() << "reported as downloaded"; });
    download.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !download.isRunning(); }, 20000));
    const QString log = download.findChild<QPlainTextEdit*>(QStringLiteral("log"))->toPlainText();
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.expectedLine))) << log.toStdString();
    // Afterwards only the old Docs.zip remains, still holding "old": no partial file, no temporary
    // file, and nothing handed to the opener.
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{"Docs.zip"});
    // The replace question is only asked when the remote name equals the existing local file, so
    // the missing Gone.zip case asks nothing.
    EXPECT_EQ(prompts.questions.size(), QString::fromLatin1(c.remoteName) == "Docs.zip" ? 1 : 0);
    EXPECT_EQ(readFile(downloads() + QStringLiteral("/Docs.zip")), "old");
    EXPECT_TRUE(opener.archives.isEmpty());
}

// Stalled and dropped transfers end with an error line; a missing file ends with its own message
// naming the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedDownloadTest,
    ::testing::Values(
        FailedDownloadCase{"stalled", {"--fault", "stall-retr"}, "Docs.zip", "FTP - Error "},
        FailedDownloadCase{"dropped", {"--fault", "drop-retr"}, "Docs.zip", "FTP - Error "},
        FailedDownloadCase{"missing", {}, "Gone.zip", "FTP - Unable to download \"Gone.zip\"."}),
    [](const auto& info) { return std::string(info.param.name); });

// The server stalls the transfer of a large file, so it stays running until cancelled.
TEST_F(RestoreWindowTest, CancelEndsARunningDownloadWithoutAFile) {
    FtpServer server({"--fault", "stall-retr"});
    useServer(server, 0);
    writeFile(server.root() + QStringLiteral("/up/Docs.zip"), QByteArray(8 * 1024 * 1024, 'a'));
    save();
    FtpDownloadWindow download(services(), preset,
                               backup::splitFtpLocation(server.address() + "/up/Docs.zip"));
    download.start();
    // Cancelling before the transfer has begun would test something else, so the test waits for
    // the log to show that the download was tried.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return download.findChild<QPlainTextEdit*>(QStringLiteral("log"))
                ->toPlainText()
                .contains(QStringLiteral("Trying to download"));
        },
        10000));
    download.cancel();
    // Cancel must end the worker within 5 s and leave the downloads folder empty, hidden files
    // included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !download.isRunning(); }, 5000));
    EXPECT_TRUE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Files under `folder` with their contents, relative names.
QMap<QString, QByteArray> treeOf(const QString& folder) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return tree;
}

// Adds a source tree to archive and a separate target folder to restore into.
class RestoreToFolderTest : public RestoreFixture {
protected:
    // An archive of a small tree (with non-ASCII names), copied and recorded as a copy.
    QString archiveCopy(const QStringList& switches = {}) {
        writeFile(source() + QStringLiteral("/docs/report.txt"), "report");
        writeFile(source() + QStringLiteral("/docs/Grüße – été/naïve.txt"), "non-ASCII");
        writeFile(source() + QStringLiteral("/data.bin"), QByteArray(300000, '\x7f'));
        const QString archive = copies() + QStringLiteral("/Docs.zip");
        EXPECT_EQ(QProcess::execute(QStringLiteral(STOWARC_PATH),
                                    QStringList{"a", "-r", "-ep1", "-inul"} + switches +
                                        QStringList{archive, source() + QLatin1Char('/')}),
                  0);
        writeHistory({historyLine(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("4-COPY"),
                                  archive)});
        return archive;
    }
    QString source() const { return dir.filePath(QStringLiteral("source")); }
    QString target() const { return dir.filePath(QStringLiteral("restored")); }
};

// Row 0 is extracted into chosenFolder and must match the source byte for byte, with exactly one
// message naming the target and no errors.
TEST_F(RestoreToFolderTest, CopyComesBackAsTheOriginalTree) {
    archiveCopy();
    const auto restore = window();
    chosenFolder = target();
    restore->restoreToFolder(0);
    EXPECT_EQ(treeOf(target()), treeOf(source()));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral("was restored to ") + target()))
        << prompts.messages[0].toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// The archive is made with the extra switch "-hpRight", and "Right" is the password the second run
// supplies. In the first run only "Wrong" is queued: the question is asked again, the second one
// has no answer, and the restore ends having written nothing and shown no message.
TEST_F(RestoreToFolderTest, PasswordIsAskedForUntilRightOrCancelled) {
    archiveCopy({QStringLiteral("-hpRight")});
    const auto restore = window();
    chosenFolder = target();
    prompts.textAnswers = {QStringLiteral("Wrong")};
    restore->restoreToFolder(0);
    EXPECT_EQ(prompts.questions, (QStringList{"Archive password", "Archive password"}));
    EXPECT_TRUE(treeOf(target()).isEmpty());
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Questions are cleared so the second run counts only its own: one wrong answer, then the
    // right one.
    prompts.questions.clear();
    prompts.textAnswers = {QStringLiteral("Wrong"), QStringLiteral("Right")};
    restore->restoreToFolder(0);
    EXPECT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(treeOf(target()), treeOf(source()));
}

// Only report.txt exists in the target. Answering no keeps it, while the other files, such as
// data.bin, are still restored.
TEST_F(RestoreToFolderTest, ExistingFilesAreReplacedOnlyWhenAgreed) {
    archiveCopy();
    const auto restore = window();
    chosenFolder = target();
    writeFile(target() + QStringLiteral("/docs/report.txt"), "mine");
    prompts.yesNoAnswers = {false};
    restore->restoreToFolder(0);
    EXPECT_EQ(readFile(target() + QStringLiteral("/docs/report.txt")), "mine");
    EXPECT_EQ(readFile(target() + QStringLiteral("/data.bin")), readFile(source() + "/data.bin"));

    // Answering yes replaces it. Each run asks once, so two questions in all.
    prompts.yesNoAnswers = {true};
    restore->restoreToFolder(0);
    EXPECT_EQ(treeOf(target()), treeOf(source()));
    EXPECT_EQ(prompts.questions.size(), 2);
}

// The archive exists only on the server. Activating the upload row opens the download window,
// which act starts and waits on. Afterwards the row's local archive is the downloaded file, and
// restoring from it works like restoring a copy.
TEST_F(RestoreToFolderTest, UploadIsDownloadedAndThenRestored) {
    const QString archive = archiveCopy();
    FtpServer server;
    useServer(server, 0);
    writeFile(server.root() + QStringLiteral("/up/Docs.zip"), readFile(archive));
    QFile::remove(archive);
    writeHistory({historyLine(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("3-FTP"),
                              server.address() + QStringLiteral("/up/Docs.zip"))});
    const auto restore = window();
    whenShown<FtpDownloadWindow>([](FtpDownloadWindow& download) {
        download.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !download.isRunning(); }, 20000));
    });
    restore->activateRow(0);
    EXPECT_EQ(restore->localArchive(0), downloads() + QStringLiteral("/Docs.zip"));
    chosenFolder = target();
    restore->restoreToFolder(0);
    EXPECT_EQ(treeOf(target()), treeOf(source()));
}

// Row 0 is a copy whose file is gone, and row 1 is an upload never downloaded. Each gets its own
// message, and the target folder is never even created.
TEST_F(RestoreToFolderTest, RowsWithoutALocalArchiveSaySo) {
    archiveCopy();
    QFile::remove(copies() + QStringLiteral("/Docs.zip"));
    writeHistory({historyLine(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("4-COPY"),
                              copies() + QStringLiteral("/Docs.zip")),
                  historyLine(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("3-FTP"),
                              QStringLiteral("example.org:21/Docs.zip"))});
    const auto restore = window();
    chosenFolder = target();
    restore->restoreToFolder(0);
    restore->restoreToFolder(1);
    EXPECT_EQ(prompts.messages,
              (QStringList{"\nCannot locate this file",
                           "\nPlease download this archive first: double-click its line."}));
    EXPECT_FALSE(QFileInfo::exists(target()));
}

// A location with no folder part fills the download form with an empty folder; act only reads the
// fields, and whenShown then rejects the window without starting it.
TEST_F(RestoreWindowTest, FtpRowWithoutFolderOpensTheDownloadWithAnEmptyFolder) {
    options.pte = downloads();
    writeHistory({historyLine(QStringLiteral("2016.03.03 10:00:00 "), QStringLiteral("3-FTP"),
                              QStringLiteral("example.org:2121/Docs.zip"))});
    const auto restore = window();
    QStringList fields;
    whenShown<FtpDownloadWindow>([&](FtpDownloadWindow& download) {
        for (const char* name : {"server", "folder", "file", "localfile"})
            fields << download.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    });
    restore->activateRow(0);
    EXPECT_EQ(fields, (QStringList{"example.org:2121", "", "Docs.zip",
                                   downloads() + QStringLiteral("/Docs.zip")}));
}

// Three backups of a folder: the letter changes after the first and is gone in the third.
class BrowseAndSearchTest : public RestoreToFolderTest {
protected:
    void threeBackups() {
        writeFile(source() + QStringLiteral("/letters/tuesday.txt"), "first");
        writeFile(source() + QStringLiteral("/letters/old/monday.txt"), "monday");
        writeFile(source() + QStringLiteral("/notes.txt"), "notes");
        QStringList lines;
        for (int run = 1; run <= 3; ++run) {
            if (run == 2)
                writeFile(source() + QStringLiteral("/letters/tuesday.txt"), "second!");
            if (run == 3)
                QFile::remove(source() + QStringLiteral("/letters/tuesday.txt"));
            const QString archive = copies() + QStringLiteral("/Docs%1.zip").arg(run);
            EXPECT_EQ(QProcess::execute(
                          QStringLiteral(STOWARC_PATH),
                          {"a", "-r", "-ep1", "-inul", archive, source() + QLatin1Char('/')}),
                      0);
            lines.prepend(historyLine(QStringLiteral("2016.03.0%1 10:00:00 ").arg(run),
                                      QStringLiteral("4-COPY"), archive));
        }
        lines.prepend(historyLine(QStringLiteral("2016.03.04 10:00:00 "), QStringLiteral("3-FTP"),
                                  QStringLiteral("127.0.0.1:21/up/Docs4.zip")));
        writeHistory(lines);
    }
    // Depth first: each node's stored path, then its children's, which flattens the whole tree
    // into one list.
    static QStringList treeLines(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
        QStringList lines;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex name = model.index(row, 0, parent);
            lines << name.data(backup::ArchiveTreeModel::PathRole).toString();
            lines << treeLines(model, name);
        }
        return lines;
    }
    // Joins the first three columns of each top-level row with spaces.
    static QStringList resultLines(const QAbstractItemModel& model) {
        QStringList lines;
        for (int row = 0; row < model.rowCount(); ++row)
            lines << model.index(row, 0).data().toString() + u' ' +
                         model.index(row, 1).data().toString() + u' ' +
                         model.index(row, 2).data().toString();
        return lines;
    }
};

// Row 2 is Docs2, whose tree still holds tuesday.txt; top-level row 1 is notes.txt, whose size
// column is 5 bytes. Row 1 is Docs3, where the letter is gone.
TEST_F(BrowseAndSearchTest, SelectingADeliveryShowsItsFilesAsATree) {
    threeBackups();
    const auto restore = window();
    auto* history = restore->findChild<QTreeView*>(QStringLiteral("historyList"));
    auto* tree = restore->findChild<QTreeView*>(QStringLiteral("archivetree"));
    history->setCurrentIndex(history->model()->index(2, 0));
    EXPECT_EQ(treeLines(*tree->model()),
              (QStringList{"letters", "letters/old", "letters/old/monday.txt",
                           "letters/tuesday.txt", "notes.txt"}));
    EXPECT_EQ(tree->model()->index(1, 1).data().toLongLong(), 5);
    history->setCurrentIndex(history->model()->index(1, 0));
    EXPECT_EQ(treeLines(*tree->model()),
              (QStringList{"letters", "letters/old", "letters/old/monday.txt", "notes.txt"}));
    // An upload that was never downloaded has nothing to show, and says why.
    history->setCurrentIndex(history->model()->index(0, 0));
    EXPECT_EQ(tree->model()->rowCount(), 0);
    EXPECT_EQ(restore->findChild<QLabel*>(QStringLiteral("contentsstatus"))->text(),
              messages.text(u"restoredownloadfirst"));
}

TEST_F(BrowseAndSearchTest, SearchListsEveryVersionAndRestoresTheChosenOne) {
    threeBackups();
    const auto restore = window();
    // The search is case-insensitive ("TUESDAY" matches tuesday.txt) and runs in the background.
    // processEvents delivers any results still queued after isSearching turns false.
    restore->search(QStringLiteral("TUESDAY"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !restore->isSearching(); }, 30000));
    QCoreApplication::processEvents();
    auto* found = restore->findChild<QTreeView*>(QStringLiteral("searchresults"));
    EXPECT_EQ(restore->findChild<QTabWidget*>(QStringLiteral("contentstabs"))->currentWidget(),
              restore->findChild<QWidget*>(QStringLiteral("searchpage")));
    // One result per delivery that holds the file, newest first, with the stamp and size of that
    // version.
    EXPECT_EQ(resultLines(*found->model()),
              (QStringList{"letters/tuesday.txt 2016.03.02 10:00:00 7",
                           "letters/tuesday.txt 2016.03.01 10:00:00 5"}));

    // The older version, to a chosen folder with its stored path.
    found->selectionModel()->select(found->model()->index(1, 0),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    // Result row 1 is the run 1 version, so the restored letter must contain "first", under its
    // stored path inside the chosen folder.
    chosenFolder = target();
    restore->restoreSelection(false);
    EXPECT_EQ(treeOf(target()), (QMap<QString, QByteArray>{{"letters/tuesday.txt", "first"}}));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
}

// Each answer to the conflict question, on a file that is newer or older than the one
// restored ("first", from the first backup).
TEST_F(BrowseAndSearchTest, ConflictAnswersDecideWhatHappensToTheFileThere) {
    using backup::ConflictChoice;
    // choice is the answer given to every question, existingIsOlder sets the existing file's
    // modification time to 2000 or to tomorrow, and expected is the target tree afterwards.
    struct Case {
        const char* name;
        ConflictChoice choice;
        bool existingIsOlder;
        QMap<QString, QByteArray> expected;
    };
    const QString letter = QStringLiteral("letters/tuesday.txt");
    const QString kept = QStringLiteral("letters/tuesday (restored).txt");
    const Case cases[] = {
        {"replace", ConflictChoice::Replace, false, {{letter, "first"}}},
        {"keep both", ConflictChoice::KeepBoth, false, {{letter, "mine"}, {kept, "first"}}},
        {"skip", ConflictChoice::Skip, true, {{letter, "mine"}}},
        {"replace an older one", ConflictChoice::ReplaceIfOlder, true, {{letter, "first"}}},
        {"keep a newer one", ConflictChoice::ReplaceIfOlder, false, {{letter, "mine"}}},
    };
    threeBackups();
    chosenFolder = target();
    // Each case starts from a target holding only the "mine" letter with the case's modification
    // time, and uses a new window whose askConflict records the path and answers once without
    // apply-to-all.
    for (const Case& c : cases) {
        QDir(target()).removeRecursively();
        writeFile(target() + u'/' + letter, "mine");
        const QDateTime mtime = c.existingIsOlder ? QDateTime(QDate(2000, 1, 1), QTime(0, 0))
                                                  : QDateTime::currentDateTime().addDays(1);
        QFile file(target() + u'/' + letter);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(mtime, QFileDevice::FileModificationTime));
        file.close();
        QStringList asked;
        RestoreServices withAnswers = services();
        withAnswers.askConflict = [&](const QString& path, qint64, qint64) {
            asked << path;
            return std::optional<backup::ConflictAnswer>(backup::ConflictAnswer{c.choice, false});
        };
        RestoreWindow answering(withAnswers, QStringLiteral("Docs"));
        ASSERT_TRUE(answering.loadList());
        answering.search(QStringLiteral("tuesday"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answering.isSearching(); }, 30000));
        QCoreApplication::processEvents();
        auto* view = answering.findChild<QTreeView*>(QStringLiteral("searchresults"));
        view->selectionModel()->select(view->model()->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
        answering.restoreSelection(false);
        // Exactly one question, carrying the full target path of the conflicting file. KeepBoth
        // writes the restored version beside it as "tuesday (restored).txt", and ReplaceIfOlder
        // replaces only the file dated 2000.
        EXPECT_EQ(asked, QStringList{target() + u'/' + letter}) << c.name;
        EXPECT_EQ(treeOf(target()), c.expected) << c.name;
    }
}

// Row 1 is Docs3, so selecting its whole tree restores monday.txt and notes.txt, and both exist in
// the target. The first answer is Replace with apply-to-all, so one question covers both files.
// Once the queue is empty, askConflict returns nullopt, which cancels.
TEST_F(BrowseAndSearchTest, ApplyToAllAsksOnceAndCancelStopsTheRestore) {
    threeBackups();
    writeFile(target() + QStringLiteral("/letters/old/monday.txt"), "mine");
    writeFile(target() + QStringLiteral("/notes.txt"), "mine");
    QList<std::optional<backup::ConflictAnswer>> answers{
        backup::ConflictAnswer{backup::ConflictChoice::Replace, true}};
    int asked = 0;
    RestoreServices withAnswers = services();
    withAnswers.askConflict = [&](const QString&, qint64, qint64) {
        ++asked;
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    };
    QStringList logged;
    withAnswers.log = [&logged](const QString& line) { logged << line; };
    RestoreWindow restore(withAnswers, QStringLiteral("Docs"));
    ASSERT_TRUE(restore.loadList());
    auto* history = restore.findChild<QTreeView*>(QStringLiteral("historyList"));
    history->setCurrentIndex(history->model()->index(1, 0));
    auto* tree = restore.findChild<QTreeView*>(QStringLiteral("archivetree"));
    tree->selectAll();
    chosenFolder = target();
    restore.restoreSelection(false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(treeOf(target()), (QMap<QString, QByteArray>{{"letters/old/monday.txt", "monday"},
                                                           {"notes.txt", "notes"}}));
    // The log receives one summary line per restore, with counts of restored, skipped and failed
    // files.
    EXPECT_EQ(logged, QStringList{"Restore: 2 restored, 0 skipped, 0 failed"});

    // Cancelled at the first question: nothing is touched.
    writeFile(target() + QStringLiteral("/notes.txt"), "mine");
    // Replace-for-all does not carry over to a new restore: it asks again, gets nullopt, and stops
    // with zero counts and "(cancelled)", leaving notes.txt as "mine".
    restore.restoreSelection(false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readFile(target() + QStringLiteral("/notes.txt")), "mine");
    EXPECT_EQ(logged.last(), "Restore: 0 restored, 0 skipped, 0 failed (cancelled)");
}

// The question itself: each button is one answer, the box makes it one for all.
TEST(ConflictDialogTest, EachButtonGivesItsAnswer) {
    using backup::ConflictChoice;
    const std::pair<const char*, std::optional<ConflictChoice>> cases[] = {
        {"replace", ConflictChoice::Replace},
        {"keepboth", ConflictChoice::KeepBoth},
        {"skip", ConflictChoice::Skip},
        {"replaceolder", ConflictChoice::ReplaceIfOlder},
        {"cancel", std::nullopt},
    };
    for (const bool all : {false, true})
        for (const auto& [button, choice] : cases) {
            ConflictDialog dialog(QStringLiteral("/home/ann/letters/tuesday.txt"), 1000, 2000);
            dialog.findChild<QCheckBox*>(QStringLiteral("applytoall"))->setChecked(all);
            dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
            // Cancel yields no answer whatever the box says; every other button yields its choice,
            // with applyToAll matching the box.
            ASSERT_EQ(dialog.answer().has_value(), choice.has_value()) << button;
            if (choice) {
                EXPECT_EQ(dialog.answer()->choice, *choice) << button;
                EXPECT_EQ(dialog.answer()->applyToAll, all) << button;
            }
        }
}

} // namespace
} // namespace stowline::ui
