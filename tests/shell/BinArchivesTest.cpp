/*
 * Tests BinArchives, which gathers file paths into a keeper or a recycle archive by launching an
 * archiver with a list file of the queued paths. The parameter tests check the archiver command
 * lines on their own. The queue tests drive a RecordingProcessLauncher, end its processes by hand
 * while processEventsUntil runs the event loop, and then read back the list file, the prompts and
 * the on-screen log. BinState holds one program's folders, options, log and prompts on a temporary
 * folder and builds BinArchives last, from all of them. The BinArchivesWithArchiver fixture runs
 * the archiver at STOWARC_BINARY and reads the archives it writes with bsdtar.
 */
#include "shell/BinArchives.h"
#include "ControlCharacterNames.h"
#include "LogMessages.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/OptionFields.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "platform/CommandLineSplit.h"
#include "platform/fakes/RecordingProcessLauncher.h"
#include "platform/fakes/RecordingPrompts.h"
#include "platform/fakes/RecordingSoundPlayer.h"
#include "platform/linux/QProcessLauncher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace stowline;
using shell::BinArchives;
using shell::BinKind;

namespace {

// Same as the scheduler helper, but with a 15 second default so a slow archiver start does not
// fail a wait.
bool processEventsUntil(const std::function<bool()>& done, int milliseconds = 15000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // List lines end in CRLF; SkipEmptyParts drops the empty piece after the last line break, so a
    // list of ten paths reads as ten entries.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Answers the recycle question after running `whileAsked` (items arriving meanwhile).
class AnsweringPrompts final : public platform::Prompts {
public:
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
    // Records the question, runs the pending callback, then pops the next answer; with no answers
    // left the reply is No.
    bool askYesNo(const QString& text) override {
        questions << text;
        if (whileAsked)
            std::exchange(whileAsked, {})();
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    bool askText(const QString&, const QString&, QString&, bool) override { return false; }
    bool askOpenFile(const QString&, QString&) override { return false; }

    QStringList messages, errors, questions;
    QList<bool> answers;
    std::function<void()> whileAsked;
};

struct BinState {
    // The launcher is held by reference and must outlive this state, as it does in each test here.
    explicit BinState(platform::ProcessLauncher& launcher) : launcher(launcher) {
        // Program files go in the temporary root and data in its data subfolder, so a list file
        // such as swlbin-k.txt is written under root/data.
        folders.program = root.path();
        folders.data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(folders.data);
        core::SetOptionDefaults(options, {folders.program, folders.data, QSize()});
        // A path that is not a RAR archiver, so the command lines take the bundled archiver's
        // form.
        options.pwi = QStringLiteral("/opt/archiver/stowarc");
        // Shortens the collection delay so items queued together are gathered and launched
        // quickly.
        bins.setCollectionDelay(50);
    }
    QStringList logMessages() { return stowline::testing::withoutTimeStamps(log.model().lines()); }

    // root comes first because the constructor reads root.path() to fill folders.
    QTemporaryDir root;
    core::Folders folders;
    core::topt options;
    core::MessageTable messages;
    core::ProgramFlags flags;
    core::SystemClock clock;
    platform::RecordingSoundPlayer sound;
    core::EventLog log{folders, flags, options, messages, clock, sound};
    AnsweringPrompts prompts;
    platform::ProcessLauncher& launcher;
    // Declared last because it is built from folders, options, messages, log, prompts and
    // launcher.
    BinArchives bins{{folders, options, messages, log, prompts, launcher}};
};

} // namespace

TEST(BinArchiveParameters, PiecesForEachArchiveAndOption) {
    core::topt options;
    options.obf = QStringLiteral("/bin dir");
    // obc is passed through as the method switch: 3 becomes -m3 in every expected line below.
    options.obc = 3;
    options.pwi = QStringLiteral("/usr/lib/stowline/stowarc");
    struct Case {
        const char* name;
        BinKind kind;
        std::function<void(core::topt&)> set;
        const char* expected;
    };
    // Each case starts from these options, changes only what `set` does, and the whole command
    // line must match, down to the double space after -r.
    const Case cases[] = {
        {"keeper, nothing else",
         BinKind::Keeper,
         {},
         R"(a -ep3 -m3 -ibck -dh -r  -cfg- -ol -lit "/bin dir/keeper.rar" "@/data/swlbin-k.txt")"},
        {"keeper with versions and its password", BinKind::Keeper,
         [](core::topt& o) {
             o.obv = 5;
             o.okp = QStringLiteral("k pass");
             // obp is set but does not appear: a keeper call takes only the okp password, shown as
             // "-hpk pass" and kept whole by the quotes.
             o.obp = QStringLiteral("r");
         },
         R"(a -ep3 -m3 -ibck -dh -r  -cfg- -ol -lit "-hpk pass" -ver5 "/bin dir/keeper.rar" "@/data/swlbin-k.txt")"},
        {"recycle deletes after a test, with its own password", BinKind::Recycle,
         [](core::topt& o) {
             o.okp = QStringLiteral("k");
             o.obp = QStringLiteral("r\"q");
         },
         R"(a -df -ep3 -m3 -ibck -dh -r  -cfg- -ol -lit -t "-hpr\"q" "/bin dir/recycle.rar" "@/data/swlbin-k.txt")"},
        {"a RAR archiver never asks for a password", BinKind::Keeper,
         [](core::topt& o) { o.pwi = QStringLiteral("/usr/bin/rar"); },
         R"(a -ep3 -m3 -ibck -dh -r  -cfg- -ol -p- "/bin dir/keeper.rar" "@/data/swlbin-k.txt")"},
    };
    for (const Case& c : cases) {
        core::topt edited = options;
        if (c.set)
            c.set(edited);
        EXPECT_EQ(shell::binArchiveParameters(c.kind, edited, QStringLiteral("/data/swlbin-k.txt")),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
    // A clean of age 30 becomes "d -to30d" on the recycle archive with the mask *.*.
    EXPECT_EQ(shell::binCleanParameters(BinKind::Recycle, options, 30),
              QStringLiteral(R"(d -to30d "/bin dir/recycle.rar" *.*)"));
}

TEST(BinArchiveParameters, PasswordArrivesAsOneArgumentExactlyAsTyped) {
    core::topt options;
    options.obf = QStringLiteral("/b");
    for (const QString& password : {QStringLiteral("two words"), QStringLiteral("a \"quoted\" one"),
                                    QStringLiteral("ends in \\"), QStringLiteral("-p- x")}) {
        options.okp = password;
        // Splits the built command line back into arguments, as the launcher would see them, to
        // check the quoting.
        const QStringList arguments = platform::SplitCommandLine(
            shell::binArchiveParameters(BinKind::Keeper, options, QStringLiteral("/l.txt")));
        // "-p- x" checks that a password looking like a switch stays inside the single -hp
        // argument.
        EXPECT_TRUE(arguments.contains(QStringLiteral("-hp") + password)) << qPrintable(password);
        // The list file, prefixed with @, must stay the final argument whatever the password
        // holds.
        EXPECT_EQ(arguments.last(), u"@/l.txt");
    }
}

TEST(BinArchivesQueue, ItemsArrivingTogetherGoInOneCallWithTheirList) {
    platform::RecordingProcessLauncher launcher;
    BinState state(launcher);
    // obn on: a good call must end with the "\nDone." message checked below.
    state.options.obn = true;
    for (int i = 0; i < 10; ++i)
        state.bins.QueueBinItem(QStringLiteral("K/home/u/file %1").arg(i));
    // An unknown letter is dropped: the list below holds only the ten K items.
    state.bins.QueueBinItem(QStringLiteral("X/ignored"));
    ASSERT_TRUE(processEventsUntil([&] { return !launcher.started.isEmpty(); }));
    const QString list = state.folders.inData(QStringLiteral("swlbin-k.txt"));
    ASSERT_EQ(readLines(list).size(), 10);
    EXPECT_EQ(readLines(list).first(), u"/home/u/file 0");
    // The archive folder in obf is created before the archiver is launched.
    EXPECT_TRUE(QDir(state.options.obf).exists());

    // Ending the recorded process with exit code 0 stands for a good archiver run.
    launcher.processes.first()->end(0);
    ASSERT_TRUE(processEventsUntil([&] { return !state.bins.isArchiving(BinKind::Keeper); }));
    EXPECT_EQ(launcher.started.size(), 1);
    // The list file is removed once the call is over.
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_EQ(state.prompts.messages, QStringList{QStringLiteral("\nDone.")});
}

TEST(BinArchivesQueue, ItemsArrivingDuringACallWaitForTheNextOne) {
    platform::RecordingProcessLauncher launcher;
    BinState state(launcher);
    state.options.obn = false;
    state.bins.QueueBinItem(QStringLiteral("K/a"));
    ASSERT_TRUE(processEventsUntil([&] { return launcher.started.size() == 1; }));
    state.bins.QueueBinItem(QStringLiteral("K/b"));
    // Waits 300 ms while still processing events, long enough for a second launch to have shown up
    // if queued items did not wait.
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(launcher.started.size(), 1);
    launcher.processes.first()->end(0);
    ASSERT_TRUE(processEventsUntil([&] { return launcher.started.size() == 2; }));
    // The list is written afresh for each call, so the second one holds only /b.
    EXPECT_EQ(readLines(state.folders.inData(QStringLiteral("swlbin-k.txt"))),
              QStringList{QStringLiteral("/b")});
    // obn is off: a good call shows nothing.
    EXPECT_TRUE(state.prompts.messages.isEmpty());
}

TEST(BinArchivesQueue, FailuresAreReportedAndNeverAsDone) {
    struct Case {
        const char* name;
        bool startable;
        int exitCode;
    };
    for (const Case& c : {Case{"archiver exits with an error", true, 2},
                          Case{"archiver cannot be started", false, 0}}) {
        platform::RecordingProcessLauncher launcher;
        BinState state(launcher);
        state.options.obn = true;
        // Marking the archiver path unstartable makes the launch fail, so no process exists to
        // end.
        if (!c.startable)
            launcher.unstartable << state.options.pwi;
        std::optional<bool> outcome;
        // archived carries the kind and whether the call went well; outcome stays empty until it
        // is emitted.
        QObject::connect(&state.bins, &BinArchives::archived,
                         [&outcome](BinKind, bool ok) { outcome = ok; });
        state.bins.QueueBinItem(QStringLiteral("K/a"));
        ASSERT_TRUE(processEventsUntil([&] { return !launcher.started.isEmpty(); })) << c.name;
        if (c.startable)
            launcher.processes.first()->end(c.exitCode);
        ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); })) << c.name;
        // Both failures must emit false, show no "Done." and raise exactly one error.
        EXPECT_FALSE(*outcome) << c.name;
        EXPECT_TRUE(state.prompts.messages.isEmpty()) << c.name;
        ASSERT_EQ(state.prompts.errors.size(), 1) << c.name;
        EXPECT_TRUE(
            state.prompts.errors.first().startsWith(u"\nProblem occured when working with SWL-BIN"))
            << c.name;
        // The list file is removed after a failed call too.
        EXPECT_FALSE(QFile::exists(state.folders.inData(QStringLiteral("swlbin-k.txt"))));
    }
}

TEST(BinArchivesQueue, RecycleAsksAndNoDropsTheItems) {
    platform::RecordingProcessLauncher launcher;
    BinState state(launcher);
    // One No answer: the three recycle items are asked about once, as a group.
    state.prompts.answers = {false};
    for (const char* path : {"R/a", "R/b", "R/c"})
        state.bins.QueueBinItem(QString::fromLatin1(path));
    ASSERT_TRUE(processEventsUntil([&] { return !state.prompts.questions.isEmpty(); }));
    EXPECT_EQ(state.prompts.questions,
              QStringList{QStringLiteral("\nMove 3 item(s) to SWL-RECYCLE?")});
    processEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(launcher.started.isEmpty());
    // After a No, the items are dropped from the queue rather than kept for the next call.
    EXPECT_TRUE(state.bins.queued(BinKind::Recycle).isEmpty());
}

TEST(BinArchivesQueue, ItemsArrivingWhileTheQuestionIsOpenAreAskedAboutAfterwards) {
    platform::RecordingProcessLauncher launcher;
    BinState state(launcher);
    state.prompts.answers = {true, true};
    // An item queued while the question is open must not join the call being asked about.
    state.prompts.whileAsked = [&state] { state.bins.QueueBinItem(QStringLiteral("R/late")); };
    state.bins.QueueBinItem(QStringLiteral("R/first"));
    ASSERT_TRUE(processEventsUntil([&] { return launcher.started.size() == 1; }));
    EXPECT_EQ(readLines(state.folders.inData(QStringLiteral("swlbin-r.txt"))),
              QStringList{QStringLiteral("/first")});
    launcher.processes.first()->end(0);
    ASSERT_TRUE(processEventsUntil([&] { return launcher.started.size() == 2; }));
    // The late item gets its own question and its own call after the first ends.
    EXPECT_EQ(state.prompts.questions.size(), 2);
    EXPECT_EQ(readLines(state.folders.inData(QStringLiteral("swlbin-r.txt"))),
              QStringList{QStringLiteral("/late")});
}

TEST(BinArchivesQueue, ItemsThatCouldStandForOtherFilesAreRefusedWithAnErrorLine) {
    platform::RecordingProcessLauncher launcher;
    BinState state(launcher);
    QStringList refused;
    // Every name with a control character is placed under an absolute folder, so only the
    // character is what gets it refused.
    for (const QString& name : stowline::testing::namesWithControlCharacters())
        refused << QStringLiteral("/home/u/") + name;
    // Relative: the program would resolve it in its own folder.
    refused << QStringLiteral("notes.txt") << QStringLiteral("../notes.txt");
    // Each refused path is queued for both archives, giving two refusals per path.
    for (const QString& item : refused) {
        state.bins.QueueBinItem(QLatin1Char('K') + item);
        state.bins.QueueBinItem(QLatin1Char('R') + item);
    }
    // A RAR archiver reads every line of its list as a mask; the bundled one is told not to.
    state.options.pwi = QStringLiteral("/usr/bin/rar");
    // With a RAR archiver the * in the name would be read as a mask, so the item is refused.
    EXPECT_FALSE(state.bins.addItem(BinKind::Keeper, QStringLiteral("/home/u/*")));
    state.options.pwi = QStringLiteral("/opt/archiver/stowarc");
    // The same wildcard name is accepted with the bundled archiver.
    EXPECT_TRUE(state.bins.addItem(BinKind::Keeper, QStringLiteral("/home/u/*")));

    EXPECT_EQ(state.bins.queued(BinKind::Keeper), QStringList{QStringLiteral("/home/u/*")});
    EXPECT_TRUE(state.bins.queued(BinKind::Recycle).isEmpty());
    const QStringList errors = state.logMessages().filter(QStringLiteral("Item refused"));
    // Two refusals for each listed path plus the one wildcard refusal under the RAR archiver.
    EXPECT_EQ(errors.size(), 2 * refused.size() + 1) << qPrintable(errors.join(u'|'));
    // Each refusal is one line, the control character shown rather than written.
    EXPECT_EQ(state.log.model().lines().size(), errors.size());
    // The first name holds a line break between A and B, which the log shows as <U+000A>.
    EXPECT_TRUE(errors.first().contains(u"/home/u/A<U+000A>B")) << qPrintable(errors.first());
    // No recycle item was accepted, so no question was asked.
    EXPECT_TRUE(state.prompts.questions.isEmpty());
}

TEST(BinArchivesQueue, CleanWaitsForTheRunningCallOfItsArchive) {
    platform::RecordingProcessLauncher launcher;
    BinState state(launcher);
    state.options.obn = false;
    // An empty keeper archive is put in place so the clean has a file to work on.
    QDir().mkpath(state.options.obf);
    QFile archive(shell::binArchivePath(state.options, BinKind::Keeper));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.close();
    state.bins.QueueBinItem(QStringLiteral("K/home/u/a"));
    ASSERT_TRUE(processEventsUntil([&] { return launcher.started.size() == 1; }));

    // The keeper call ends while the clean waits; an item arriving meanwhile waits too.
    QStringList startedWhileCalling;
    // After 300 ms the clean must still be waiting: only the keeper call has been launched. This
    // timer then queues one more item and ends the keeper call.
    QTimer::singleShot(300, [&] {
        startedWhileCalling = launcher.started;
        state.bins.QueueBinItem(QStringLiteral("K/home/u/b"));
        launcher.processes.first()->end(0);
    });
    QTimer endClean;
    // Every 20 ms, ends the second launched process, the clean, once it exists.
    QObject::connect(&endClean, &QTimer::timeout, [&] {
        if (launcher.processes.size() >= 2 && launcher.processes[1])
            launcher.processes[1]->end(0);
    });
    endClean.start(20);
    // cleanOlderThan returns only after its clean ends, so the timers above do their work while it
    // waits; an empty string means success.
    EXPECT_EQ(state.bins.cleanOlderThan(false, 90), QString());
    endClean.stop();
    EXPECT_EQ(startedWhileCalling.size(), 1) << qPrintable(startedWhileCalling.join(u'|'));
    ASSERT_EQ(launcher.started.size(), 2) << qPrintable(launcher.started.join(u'|'));
    // Launch records hold the program and its arguments joined by |, so the clean's arguments
    // start with "d -to90d ".
    EXPECT_TRUE(launcher.started[1].contains(u"|d -to90d ")) << qPrintable(launcher.started[1]);
    ASSERT_TRUE(processEventsUntil([&] { return launcher.started.size() == 3; }));
    // The item queued during the keeper call is launched only after the clean, as the third call.
    EXPECT_TRUE(launcher.started[2].contains(u"|a ")) << qPrintable(launcher.started[2]);
}

// With the bundled archiver: the archives it writes are read back with bsdtar.
class BinArchivesWithArchiver : public ::testing::Test {
protected:
    BinArchivesWithArchiver() {
        // Uses the real archiver, so all archive contents below come from an actual run.
        state_.options.pwi = QStringLiteral(STOWARC_BINARY);
        QDir().mkpath(files());
    }
    QString files() const { return state_.root.filePath(QStringLiteral("files")); }
    QString makeFile(const QString& name, int ageDays = 0) {
        const QString path = files() + QLatin1Char('/') + name;
        QFile file(path);
        // No check on open: the directory was created in the constructor, and a missing file would
        // surface when the archive is read.
        file.open(QIODevice::WriteOnly);
        file.write("contents of " + name.toUtf8());
        // Flushed before back-dating, so the buffered write cannot land after the new modification
        // time and reset it.
        file.flush();
        if (ageDays > 0)
            file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays),
                             QFileDevice::FileModificationTime);
        return path;
    }
    // bsdtar's listing or extraction; the exit code in `code`.
    QString bsdtar(const QStringList& arguments, int* code = nullptr) {
        QProcess tar;
        tar.start(QStringLiteral("bsdtar"), arguments);
        // Waits up to 30 seconds; standard error is not returned.
        tar.waitForFinished(30000);
        if (code)
            *code = tar.exitCode();
        return QString::fromUtf8(tar.readAllStandardOutput());
    }
    void archive(BinKind kind, const QStringList& paths) {
        std::optional<bool> outcome;
        // The connection is removed when the helper returns, because the lambda writes to a local
        // that no longer exists after that.
        const QMetaObject::Connection connection = QObject::connect(
            &state_.bins, &BinArchives::archived, [&outcome](BinKind, bool ok) { outcome = ok; });
        const auto disconnect = qScopeGuard([&connection] { QObject::disconnect(connection); });
        // addItem instead of QueueBinItem: the kind is passed directly, with no leading letter.
        for (const QString& path : paths)
            state_.bins.addItem(kind, path);
        // Waits up to a minute for the archived signal, since the archiver runs for real.
        ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }, 60000));
        // On a failed call, the recorded errors are printed with the assertion.
        ASSERT_TRUE(*outcome) << qPrintable(state_.prompts.errors.join(u'|'));
    }

    platform::QProcessLauncher launcher_;
    BinState state_{launcher_};
};

TEST_F(BinArchivesWithArchiver, PasswordWithABlankEncryptsWithExactlyThatPassword) {
    // The password holds a blank and quotes, so the archive must be readable with exactly this
    // text and no shorter part of it.
    state_.options.okp = QStringLiteral("my \"secret\" pass");
    const QString file = makeFile(QStringLiteral("doc.txt"));
    archive(BinKind::Keeper, {file});
    const QString keeper = shell::binArchivePath(state_.options, BinKind::Keeper);
    int code = 0;
    EXPECT_EQ(
        bsdtar({QStringLiteral("-xOf"), keeper, QStringLiteral("--passphrase"), state_.options.okp},
               &code),
        u"contents of doc.txt");
    EXPECT_EQ(code, 0);
    // "my" is the password's first word; if the password were split at the blank this would
    // succeed.
    bsdtar({QStringLiteral("-xOf"), keeper, QStringLiteral("--passphrase"), QStringLiteral("my")},
           &code);
    EXPECT_NE(code, 0);
    // Kept with its full path; the file itself stays.
    EXPECT_TRUE(bsdtar({QStringLiteral("-tf"), keeper}).contains(file.mid(1)));
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(BinArchivesWithArchiver, RecycleMovesTheItemsIntoTheArchive) {
    // A Yes to the recycle question, or the items would be dropped.
    state_.prompts.answers = {true};
    const QStringList paths{makeFile(QStringLiteral("one.txt")),
                            makeFile(QStringLiteral("two.txt"))};
    archive(BinKind::Recycle, paths);
    const QString listing =
        bsdtar({QStringLiteral("-tf"), shell::binArchivePath(state_.options, BinKind::Recycle)});
    for (const QString& path : paths) {
        EXPECT_TRUE(listing.contains(path.mid(1))) << qPrintable(listing);
        // Recycle moves: each file is in the archive and gone from its folder.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(BinArchivesWithArchiver, CleanRemovesEntriesOlderThanTheAge) {
    const QString old = makeFile(QStringLiteral("old.txt"), 100);
    const QString recent = makeFile(QStringLiteral("recent.txt"), 10);
    archive(BinKind::Keeper, {old, recent});
    // 100 days is past the 90-day limit and 10 days is not, so only old.txt goes.
    EXPECT_EQ(state_.bins.cleanOlderThan(false, 90), QString());
    const QString listing =
        bsdtar({QStringLiteral("-tf"), shell::binArchivePath(state_.options, BinKind::Keeper)});
    EXPECT_FALSE(listing.contains(u"old.txt")) << qPrintable(listing);
    EXPECT_TRUE(listing.contains(u"recent.txt"));
    // No recycle archive yet: nothing to clean, nothing wrong.
    EXPECT_EQ(state_.bins.cleanOlderThan(true, 90), QString());
    state_.options.pwi = state_.root.filePath(QStringLiteral("no-archiver"));
    // An archiver path that does not exist gives back a non-empty error text.
    EXPECT_NE(state_.bins.cleanOlderThan(false, 90), QString());
}

// The program's own recycle call on a home folder: exactly the item chosen is moved into
// the archive, whatever its name holds and whatever it points to.
TEST_F(BinArchivesWithArchiver, RecycleMovesOnlyTheChosenItem) {
    // Each case recycles one item plus sentinel.txt and lists what must end up in the archive
    // besides the sentinel.
    struct Case {
        const char* name;
        QString item;
        QStringList archived; // besides sentinel.txt, which every call takes along
    };
    const Case cases[] = {
        {"a line break", QStringLiteral("readme\n*"), {}},
        {"a file named *", QStringLiteral("docs/*"), {QStringLiteral("docs/*")}},
        {"a file named ?.txt", QStringLiteral("docs/?.txt"), {QStringLiteral("docs/?.txt")}},
        {"a link to a folder", QStringLiteral("link"), {QStringLiteral("link")}},
    };
    const QStringList tree{QStringLiteral("docs/*"),           QStringLiteral("docs/?.txt"),
                           QStringLiteral("docs/a.txt"),       QStringLiteral("docs/sub/b.txt"),
                           QStringLiteral("readme"),           QStringLiteral("target/t.txt"),
                           QStringLiteral(".config/app.conf"), QStringLiteral("sentinel.txt")};
    // A name resolved in the current folder would land here, in a home of the test's own.
    const QString before = QDir::currentPath();
    // The current folder is restored after the test, even when an assertion returns early.
    const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });
    for (int index = 0; index < int(std::size(cases)); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // Each case gets its own home and, below, its own archive folder, so archives do not carry
        // entries from earlier cases.
        const QString home = files() + QStringLiteral("/home%1").arg(index);
        for (const QString& file : tree) {
            QDir().mkpath(QFileInfo(home + u'/' + file).absolutePath());
            QFile created(home + u'/' + file);
            ASSERT_TRUE(created.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QFile::link(home + QStringLiteral("/target"), home + QStringLiteral("/link")));
        // The home becomes the current folder so a name resolved there would take files in this
        // home and show up in the checks.
        ASSERT_TRUE(QDir::setCurrent(home));
        state_.options.obf = state_.root.filePath(QStringLiteral("bin%1").arg(index));
        state_.prompts.answers = {true};

        archive(BinKind::Recycle, {home + u'/' + c.item, home + QStringLiteral("/sentinel.txt")});
        const QStringList archived = c.archived + QStringList{QStringLiteral("sentinel.txt")};
        QStringList expected;
        for (const QString& name : archived)
            expected << home.mid(1) + u'/' + name;
        QStringList listing =
            bsdtar({QStringLiteral("-tf"), shell::binArchivePath(state_.options, BinKind::Recycle)})
                .split(u'\n', Qt::SkipEmptyParts);
        // Both lists are sorted because the archive's order is not part of what is checked.
        listing.sort();
        expected.sort();
        EXPECT_EQ(listing, expected);
        for (const QString& file : tree)
            EXPECT_EQ(QFile::exists(home + u'/' + file), !archived.contains(file))
                << qPrintable(file);
        EXPECT_EQ(QFileInfo(home + QStringLiteral("/link")).isSymLink(),
                  !archived.contains(u"link"));
    }
    // Only the "readme\n*" case logs a control-character refusal, once.
    EXPECT_EQ(state_.logMessages().filter(QStringLiteral("control character")).size(), 1);
}
