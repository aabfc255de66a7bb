/*
 * Exercises SchedulerEngine against an InstanceState built in a temporary directory with the
 * presets Docs and Mail, a settable clock, and recording fakes for the host, power actions,
 * program launcher and cross-instance update signal. Most tests put entries straight into the
 * schedule, move the clock and call the timer slot by hand through tick(). They then compare what
 * the fakes recorded, what the schedule holds, and the log lines gathered since the last newLog()
 * call. Gtest rebuilds the fixture for every TEST_F, but table-driven tests loop over cases inside
 * one fixture, so each loop first clears the calls, requests, flags or entries left by the
 * previous case. A few tests start the engine's own timer and pump events with processEventsUntil
 * to check ticks that come without a direct call.
 */
#include "SchedulerTestSupport.h"

#include "core/TextFiles.h"
#include "scheduler/MissedRuns.h"

#include <QFile>
#include <QTimer>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace stowline;
using namespace stowline::scheduler;
using namespace stowline::scheduler::testing;
using namespace std::chrono_literals;

namespace {

// One engine is wired to the fixture's state and fakes through references, so anything a test
// changes on them is seen by the engine on its next tick.
class SchedulerEngineTest : public ::testing::Test {
protected:
    // The clock starts at 10:00 on the 18th, the moment most entries are scheduled for, so an
    // entry at at(18, 10) is due on the first tick.
    SchedulerEngineTest()
        : state(dir.path(), {QStringLiteral("Docs"), QStringLiteral("Mail")}, at(18, 10)) {
        // The scheduler must be on for tick() to do anything; DoesNothingWhileTheSchedulerIsOff
        // switches it back off.
        state.options.son = true;
        // shp also feeds the grace period that MissedRuns applies in the last test.
        state.options.shp = 1;
    }

    // Adds an entry without the log lines of AddScheduleEntry.
    void schedule(const QString& presname, const QDateTime& date, qint32 repeat = 0,
                  qint32 interval = 1, qint32 ondelay = 0, bool precise = true,
                  const QString& dow = QStringLiteral("11111110")) {
        // Fields not set here keep tschopt's defaults. The default dow sets the first seven
        // characters and clears the eighth, which the day-mask test names the day-skip flag.
        tschopt entry;
        entry.date = date;
        entry.presname = presname;
        entry.repeat = repeat;
        entry.interval = interval;
        entry.ondelay = ondelay;
        entry.precise = precise;
        entry.dow = dow;
        state.schedule.insert(entry);
        state.schedule.RefreshSchedule();
    }
    // Calls the timer slot directly, so each test decides exactly when a tick happens and at which
    // clock time.
    void tick() { engine.schtimerTimer(); }
    // The log lines written from now on.
    QStringList newLog() {
        const QStringList messages = state.logMessages();
        const QStringList fresh = messages.mid(logSeen);
        logSeen = messages.size();
        return fresh;
    }
    // value(0) yields a default entry on an empty schedule, so this returns an empty date rather
    // than failing once the entry has been removed.
    QString firstDate() const { return state.schedule.entries().value(0).date; }

    // Declared first because state's constructor reads dir.path(), and members are built in
    // declaration order.
    QTemporaryDir dir;
    InstanceState state;
    platform::RecordingPowerActions power;
    platform::RecordingProcessLauncher launcher;
    platform::FakeNamedEventListener scheduleUpdated;
    // Declared after every object it refers to, since it is built from references to them.
    SchedulerEngine engine{{state.schedule, state.flags, state.options, state.log, state.messages,
                            state.clock, state.host, power, launcher, scheduleUpdated}};
    // Index into state.logMessages() of the first line that newLog() has not yet returned.
    qsizetype logSeen = 0;
};

TEST_F(SchedulerEngineTest, DoesNothingWhileTheSchedulerIsOff) {
    // With son off, a due entry and a pending cross-instance signal are both left alone: no host
    // call, no signal test, no log line, and the entry stays in the schedule.
    state.options.son = false;
    schedule(QStringLiteral("Docs"), at(18, 9));
    scheduleUpdated.signalled = true;
    tick();
    EXPECT_TRUE(state.host.calls.isEmpty());
    EXPECT_EQ(scheduleUpdated.tests, 0) << "the signal is not even looked at";
    EXPECT_EQ(state.schedule.size(), 1);
    EXPECT_TRUE(newLog().isEmpty());
}

TEST_F(SchedulerEngineTest, RunsADuePresetOnceAfterSavingTheSchedule) {
    // The preset is named in lower case and is due five seconds after the clock's start. The host
    // is asked to select that spelling but runs the catalog's Docs, so preset names match
    // regardless of case.
    schedule(QStringLiteral("docs"), at(18, 10, 0, 5));
    tick();
    EXPECT_TRUE(state.host.calls.isEmpty()) << "not due yet";

    // The run hook checks the file while the run is in progress. The only entry has repeat=0 and
    // is removed, and a missing schedule file at that point is taken as proof that the emptied
    // schedule was saved before the run began.
    state.clock.set(at(18, 10, 0, 5));
    bool savedBeforeRun = false;
    state.host.duringRun = [&](const QString&) {
        savedBeforeRun = !QFile::exists(state.schedule.scheduleFilePath());
    };
    tick();
    EXPECT_EQ(state.host.calls,
              (QStringList{QStringLiteral("select:docs"), QStringLiteral("run:Docs")}));
    EXPECT_TRUE(savedBeforeRun);
    EXPECT_EQ(newLog(),
              (QStringList{QStringLiteral("docs: Called by the scheduler."),
                           QStringLiteral("docs: Removing from the schedule (repeat=0).")}));
    // A further tick finds nothing left, so there is still only one run.
    tick();
    EXPECT_EQ(state.host.runs().size(), 1);
}

TEST_F(SchedulerEngineTest, ReloadsWhenAnotherInstanceSignalled) {
    // The file is written behind the engine's back with an entry that is already due. Without the
    // update signal, the engine keeps its in-memory schedule and ignores the file.
    ASSERT_TRUE(core::writeTextLinesAtomically(
        state.schedule.scheduleFilePath(),
        {QStringLiteral("<D>2016.03.18 09:59:59 </D><P>Mail</P><O>REPEAT=0 INTERVAL=1 PRECISE=1 "
                        "ONDELAY=0 DOW=11111110</O>")}));
    tick();
    EXPECT_TRUE(state.host.calls.isEmpty());

    // The signal makes the next tick reload the file, consume the signal and run the due Mail
    // entry, all in that one tick.
    scheduleUpdated.signalled = true;
    tick();
    EXPECT_FALSE(scheduleUpdated.signalled);
    EXPECT_EQ(newLog().first(),
              QStringLiteral("Another instance of SWL has updated the scheduler."));
    EXPECT_EQ(state.host.runs(), QStringList{QStringLiteral("run:Mail")});
}

TEST_F(SchedulerEngineTest, CatchesUpOnceAndMovesOnFromTheSeriesOrFromNow) {
    // Both modes use the same setup: an endless hourly entry first due at 10:00, with the clock at
    // 13:20, so three hourly times have already passed.
    for (const bool precise : {true, false}) {
        SCOPED_TRACE(precise ? "precise" : "not precise");
        state.host.calls.clear();
        state.clock.set(at(18, 13, 20));
        schedule(QStringLiteral("Docs"), at(18, 10), -1, 60, 0, precise);
        // Two ticks show that the missed times are caught up with a single run, not one run per
        // missed hour.
        tick();
        tick();
        EXPECT_EQ(state.host.runs().size(), 1);
        // A precise entry moves to the next point of its own series after now: 11:00, 12:00 and
        // 13:00 are past, so 14:00. Otherwise the next time is counted from now, 13:20 + 60 min =
        // 14:20.
        EXPECT_EQ(firstDate(), precise ? QStringLiteral("2016.03.18 14:00:00 ")
                                       : QStringLiteral("2016.03.18 14:20:00 "));
        // An endless entry (repeat=-1) stays endless after the run.
        EXPECT_EQ(state.schedule.entryAt(0).repeat, -1);
        // Removed so the next loop pass starts from an empty schedule.
        state.schedule.removeAt(0);
    }
}

TEST_F(SchedulerEngineTest, LateEntriesFollowTheirDelayRule) {
    struct Case {
        const char* what;
        qint32 ondelay;
        qint32 repeat;
        int secondsLate;
        bool runs;
        QString lastLine;                 // after "Docs: Called by the scheduler."
        std::optional<qint32> repeatLeft; // nothing when the entry was removed
    };
    // ondelay picks what happens to a late entry: 2 removes it, 1 skips the run but keeps the
    // entry, and 0 runs it anyway. A run with no repeats left is not skipped even with 1. Being 0
    // seconds late counts as on time, while 2 seconds counts as late.
    const Case cases[] = {
        {"removed when late",
         2,
         -1,
         2,
         false,
         QStringLiteral("Docs: Delayed, removing from the schedule according to the options."),
         {}},
        {"within the tolerance is not late",
         2,
         0,
         0,
         true,
         QStringLiteral("Docs: Removing from the schedule (repeat=0)."),
         {}},
        {"skipped when late, using up a repeat", 1, 3, 2, false,
         QStringLiteral("Docs: Delayed, skipping the execution according to the options."), 2},
        {"the last run is never skipped",
         1,
         0,
         2,
         true,
         QStringLiteral("Docs: Removing from the schedule (repeat=0)."),
         {}},
        {"run anyway", 0, 3, 3600, true, QStringLiteral("Docs: Called by the scheduler."), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.host.calls.clear();
        // Drops the previous case's log lines.
        newLog();
        state.clock.set(at(18, 10).addSecs(c.secondsLate));
        schedule(QStringLiteral("Docs"), at(18, 10), c.repeat, 60, c.ondelay);
        tick();
        EXPECT_EQ(state.host.runs().size(), c.runs ? 1 : 0);
        const QStringList lines = newLog();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), QStringLiteral("Docs: Called by the scheduler."));
        EXPECT_EQ(lines.last(), c.lastLine);
        // A set repeatLeft means the entry must still be there; a skipped run still uses up one
        // repeat, so 3 becomes 2.
        ASSERT_EQ(state.schedule.size(), c.repeatLeft ? 1 : 0);
        if (c.repeatLeft) {
            EXPECT_EQ(state.schedule.entryAt(0).repeat, *c.repeatLeft);
            // The expected next time is the first hourly slot after now. Integer division keeps
            // only whole hours of lateness: 2 seconds late gives 11:00, and 3600 seconds late (now
            // 11:00) gives 12:00.
            EXPECT_EQ(firstDate(),
                      FormatScheduleDate(at(18, 11).addSecs(c.secondsLate / 3600 * 3600)));
            // Removed so the next case starts from an empty schedule.
            state.schedule.removeAt(0);
        }
    }
}

TEST_F(SchedulerEngineTest, RepeatCountsRunsAfterTheFirst) {
    // repeat=2 with an hourly interval, ticking from 10:00 through 14:00. The first run plus two
    // repeats gives three runs, after which the entry is gone and the last two ticks do nothing.
    schedule(QStringLiteral("Docs"), at(18, 10), 2, 60);
    for (int hour = 0; hour < 5; ++hour) {
        tick();
        state.clock.advanceSeconds(3600);
    }
    EXPECT_EQ(state.host.runs().size(), 3);
    EXPECT_TRUE(state.schedule.isEmpty());
}

TEST_F(SchedulerEngineTest, DayMasksChooseTheDaysOfRepeatingEntries) {
    struct Case {
        const char* what;
        QDateTime first;
        qint32 interval;
        const char* dow;
        QList<int> runDays; // days of March 2016 on which it ran
    };
    // Intervals are in minutes, so 10080 is a week and 1440 a day. In March 2016 the 14th is a
    // Monday, the 18th a Friday and the 19th a Saturday.
    const Case cases[] = {
        {"weekly on Mondays", at(14, 18), 10080, "10100000", {14, 21, 28}},
        {"daily on weekdays from a Friday",
         at(18, 18),
         1440,
         "11111000",
         {18, 21, 22, 23, 24, 25, 28}},
        {"daily on weekends with the day-skip flag",
         at(19, 18),
         1440,
         "00000111",
         {19, 20, 26, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<int> runDays;
        // The hook records the clock's day at each run, so runDays lists the days on which the
        // entry actually ran.
        state.host.duringRun = [&](const QString&) { runDays << state.clock.now().date().day(); };
        state.clock.set(c.first);
        schedule(QStringLiteral("Docs"), c.first, -1, c.interval, 0, true,
                 QString::fromLatin1(c.dow));
        // Hourly ticks up to 23:00 on the 28th land exactly on each day's 18:00 slot, so every due
        // time is met on time.
        while (state.clock.now() < at(28, 23)) {
            tick();
            state.clock.advanceSeconds(3600);
        }
        EXPECT_EQ(runDays, c.runDays);
        state.schedule.removeAt(0);
    }
}

TEST_F(SchedulerEngineTest, EntryWithoutANextTimeRunsOnceMoreAndIsRemoved) {
    struct Case {
        qint32 interval;
        const char* dow;
        QString line;
    };
    // Each case is an entry with no possible next time: a zero or negative interval, a mask with
    // no day set, or a weekly step from Friday the 18th that only lands on Fridays while the mask
    // leaves Friday out.
    const Case cases[] = {
        {0, "11111110",
         QStringLiteral("Docs: Cannot repeat with INTERVAL=0 and DOW=11111110; removing from the "
                        "schedule. [!]")},
        {-10, "11111110",
         QStringLiteral("Docs: Cannot repeat with INTERVAL=-10 and DOW=11111110; removing from the "
                        "schedule. [!]")},
        {60, "00000000",
         QStringLiteral("Docs: Cannot repeat with INTERVAL=60 and DOW=00000000; removing from the "
                        "schedule. [!]")},
        {10080, "10100000", // a weekly entry on a Friday, which the mask forbids
         QStringLiteral("Docs: Cannot repeat with INTERVAL=10080 and DOW=10100000; removing from "
                        "the schedule. [!]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        state.host.calls.clear();
        newLog();
        // ONDELAY=1 skips late runs, yet with the clock five minutes past the time the entry still
        // runs once, as the last run does in the delay cases. The warning follows and the entry is
        // removed.
        schedule(QStringLiteral("Docs"), at(18, 10), -1, c.interval, 1, true,
                 QString::fromLatin1(c.dow));
        state.clock.set(at(18, 10, 5));
        tick();
        EXPECT_EQ(state.host.runs().size(), 1);
        EXPECT_EQ(newLog(),
                  (QStringList{QStringLiteral("Docs: Called by the scheduler."), c.line}));
        EXPECT_TRUE(state.schedule.isEmpty());
    }
}

TEST_F(SchedulerEngineTest, DueEntriesAreHandledInTheirOrderWithEndingsLast) {
    struct Entry {
        const char* presname;
        int minute; // 10:<minute>
        qint32 repeat = 0;
    };
    struct Case {
        const char* what;
        QList<Entry> entries;
        bool busy;        // an operation in progress during every tick
        bool errorLogged; // for "/SAFEEXIT"
        QStringList done; // runs, closes, power requests and aborts, in order
        QStringList left; // the schedule afterwards
    };
    // Every entry has a 60-minute interval and the clock is at 10:02, so entries at minutes 0 and
    // 1 are due and those at 30 are not. The exit and power commands go after the other due
    // entries, and one of them also answers entries of its kind that are due with it.
    const Case cases[] = {
        {"an exit waits behind a preset another instance queued after it",
         {{"/exit", 0}, {"Docs", 1}, {"/EXIT", 1}},
         false,
         false,
         {"run:Docs", "close"},
         {}},
        {"every kind of entry goes before the endings",
         {{"/exit", 0}, {"/SHUTDOWN", 0}, {"/SUSPEND", 0}, {"/TRUNCLOG", 1}, {"Mail", 1}},
         false,
         false,
         {"run:Mail", "suspend", "poweroff"},
         {}},
        {"one pause answers the pauses due with it",
         {{"/SUSPEND", 0}, {"/hibernate", 1}},
         false,
         false,
         {"suspend"},
         {}},
        {"a safe exit that stays answers nothing",
         {{"/SAFEEXIT", 0}, {"/EXIT", 1}},
         false,
         true,
         {"close"},
         {}},
        {"an ending answered together still moves to its next time",
         {{"/EXIT", 0, -1}, {"/exit", 1}},
         false,
         false,
         {"close"},
         {"/EXIT"}},
        {"endings not yet due are left",
         {{"/EXIT", 0}, {"/EXIT", 30}, {"Docs", 30}},
         false,
         false,
         {"close"},
         {"/EXIT", "Docs"}},
        {"during a run an abort behind the exit reaches it",
         {{"/exit", 0}, {"Docs", 0}, {"/ABORT", 1}},
         true,
         false,
         {"abort"},
         {"/exit", "Docs"}},
        {"during a run an abort that is not due waits",
         {{"/exit", 0}, {"/ABORT", 30}},
         true,
         false,
         {},
         {"/exit", "/ABORT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's entries, calls, power requests and flags.
        while (!state.schedule.isEmpty())
            state.schedule.removeAt(0);
        state.host.calls.clear();
        power.requests.clear();
        state.flags.ErrorLogged = c.errorLogged;
        state.flags.OperationInProgress = c.busy;
        state.clock.set(at(18, 10, 2));
        for (const Entry& entry : c.entries)
            schedule(QString::fromLatin1(entry.presname), at(18, 10, entry.minute), entry.repeat,
                     60);
        QStringList done;
        // Several ticks let entries that wait behind a run or an ending come through, so done
        // holds everything the schedule leads to.
        for (int i = 0; i < 8; ++i) {
            const qsizetype calls = state.host.calls.size();
            const qsizetype requests = power.requests.size();
            tick();
            // select: calls only precede runs, so they are left out of done.
            for (const QString& call : state.host.calls.mid(calls))
                if (!call.startsWith(QLatin1String("select:")))
                    done << call;
            done << power.requests.mid(requests);
            // exchange reads and clears the abort flag, so each abort request is recorded once and
            // is not seen again on later ticks.
            if (std::exchange(state.flags.AbortRequested, false))
                done << QStringLiteral("abort");
        }
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(state.presnames(), c.left);
    }
    // Clears the busy flag left by the last case.
    state.flags.OperationInProgress = false;
}

TEST_F(SchedulerEngineTest, AnEndingAnsweredTogetherLeavesItsLinesBeforeTheEnd) {
    // Two exits are due at the same moment. Both are called and removed, the second is logged as
    // carried out together with the first, and a single close follows.
    schedule(QStringLiteral("/exit"), at(18, 10));
    schedule(QStringLiteral("/EXIT"), at(18, 10));
    bool savedBeforeClose = false;
    tick();
    // A missing schedule file right after the tick shows that the emptied schedule was written
    // before the close.
    savedBeforeClose = !QFile::exists(state.schedule.scheduleFilePath());
    EXPECT_TRUE(savedBeforeClose);
    EXPECT_EQ(newLog(),
              (QStringList{QStringLiteral("/exit: Called by the scheduler."),
                           QStringLiteral("/exit: Removing from the schedule (repeat=0)."),
                           QStringLiteral("/EXIT: Called by the scheduler."),
                           QStringLiteral("/EXIT: Removing from the schedule (repeat=0)."),
                           QStringLiteral("/EXIT: Carried out together with /exit.")}));
    EXPECT_EQ(state.host.calls, QStringList{QStringLiteral("close")});
}

TEST_F(SchedulerEngineTest, LatenessCountsFromTheFirstTickThatSawAnEntryMadeAfterItsTime) {
    enum class Source { Request, HandOver, StartUp };
    struct Case {
        const char* what;
        Source source;
        const char* request;  // made at 10:00:00.900, so its date is 10:00:00
        QList<int> ticksAtMs; // after 10:00:00; all but the last while a backup runs
        bool runs;
    };
    // With ONDELAY=2 a late entry is removed without a run, so runs tells whether the engine
    // judged it on time. For a request or a hand-over, lateness counts from the first tick that
    // saw the entry; for an entry loaded at start-up, it counts from its own date. So 1.95 s after
    // the date is on time in the first case but late in the last.
    const Case cases[] = {
        {"a request for now, first tick a second later",
         Source::Request,
         "[ONDELAY=2]Docs",
         {1950},
         true},
        {"a repeating request for now keeps its first run",
         Source::Request,
         "[ONDELAY=1][REPEAT=3]Docs",
         {1950},
         true},
        {"a request for now that then waited behind a run",
         Source::Request,
         "[ONDELAY=2]Docs",
         {1100, 5000},
         false},
        {"handed over by another instance", Source::HandOver, "[ONDELAY=2]Docs", {1950}, true},
        {"handed over during a run, then waited",
         Source::HandOver,
         "[ONDELAY=2]Docs",
         {1100, 5000},
         false},
        {"read at start-up after its time went by",
         Source::StartUp,
         "[ONDELAY=2]Docs",
         {1950},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.host.calls.clear();
        while (!state.schedule.isEmpty())
            state.schedule.removeAt(0);
        state.schedule.RefreshSchedule();
        newLog();
        // The request is made 0.9 s into 10:00; its date drops the fraction, so the entry is
        // already behind its time when made.
        const QDateTime made = at(18, 10).addMSecs(900);
        state.clock.set(made);
        tschopt entry;
        ParseScheduleRequest(QString::fromLatin1(c.request), entry, made, state.log,
                             state.messages);
        // Gives the entry the same every-day mask the other tests use.
        entry.dow = QStringLiteral("11111110");
        if (c.source == Source::Request) {
            state.schedule.AddScheduleEntry(entry);
        } else {
            // Another instance, or the last session, wrote it to swl.sch.
            ASSERT_TRUE(
                core::writeTextLinesAtomically(state.schedule.scheduleFilePath(),
                                               {FormatScheduleLine(FormatScheduleEntry(entry))}));
            // LoadSchedule reads the file as a start-up does; otherwise the update signal makes
            // the next tick reload it, as after a hand-over.
            if (c.source == Source::StartUp)
                state.schedule.LoadSchedule();
            else
                scheduleUpdated.signalled = true;
        }
        for (qsizetype i = 0; i < c.ticksAtMs.size(); ++i) {
            // Every tick but the last happens during a backup, so those ticks see the entry but
            // cannot run it; only the last tick is free to run it.
            state.flags.OperationInProgress = i + 1 < c.ticksAtMs.size();
            state.clock.set(at(18, 10).addMSecs(c.ticksAtMs.at(i)));
            tick();
        }
        EXPECT_EQ(state.host.runs().size(), c.runs ? 1 : 0);
        // A case that does not run must log exactly one delay line for Docs.
        EXPECT_EQ(newLog().filter(QStringLiteral("Docs: Delayed")).size(), c.runs ? 0 : 1);
    }
}

TEST_F(SchedulerEngineTest, TicksAtOnceWhenAnEntryFallsDueWithoutWaitingForTheTimer) {
    schedule(QStringLiteral("Docs"), at(18, 10));
    // With an hour-long period no regular tick comes during the test, so each run within two
    // seconds must come from a tick started at once.
    engine.start(std::chrono::hours(1));
    EXPECT_TRUE(processEventsUntil([&] { return state.host.runs().size() == 1; }, 2000))
        << "the first tick comes at once";

    tschopt entry;
    // A plain request for now, added through AddScheduleEntry. Its run must follow without any
    // timer tick.
    ParseScheduleRequest(QStringLiteral("Mail"), entry, state.clock.now(), state.log,
                         state.messages);
    state.schedule.AddScheduleEntry(entry);
    EXPECT_TRUE(processEventsUntil([&] { return state.host.runs().size() == 2; }, 2000))
        << "an entry added for now goes at once";

    // Entries inserted directly need an explicit tickSoon. After Docs runs, the /EXIT behind it
    // must also go without waiting for the hour-long timer.
    schedule(QStringLiteral("Docs"), at(18, 10));
    schedule(QStringLiteral("/EXIT"), at(18, 10));
    engine.tickSoon();
    EXPECT_TRUE(processEventsUntil(
        [&] { return state.host.calls.contains(QStringLiteral("close")); }, 2000))
        << "the entry after a run goes at once";
    engine.stop();
    // Three runs in all: Docs at the start, then Mail, then Docs again.
    EXPECT_EQ(state.host.runs().size(), 3);
}

TEST_F(SchedulerEngineTest, AbortQueuedBehindReachesTheRunningBackupThroughTheTimer) {
    // The run processes events like a real backup; the ticks of the running timer
    // must still come through and hand the abort on.
    bool abortedDuringRun = false;
    state.host.duringRun = [&](const QString&) {
        // The scope keeps the run marked as an operation while it pumps events, so the timer's
        // ticks find the engine busy and can only hand the due /ABORT on as an abort request.
        core::OperationScope operation(state.flags);
        abortedDuringRun = processEventsUntil([&] { return state.flags.AbortRequested; }, 5000);
    };
    schedule(QStringLiteral("Docs"), at(18, 10));
    schedule(QStringLiteral("/ABORT"), at(18, 10));
    // A 20 ms period gives many ticks within the run's five-second wait.
    engine.start(20ms);
    ASSERT_TRUE(processEventsUntil([&] { return !state.host.runs().isEmpty(); }));
    engine.stop();
    EXPECT_TRUE(abortedDuringRun);
    // Both the run entry and the abort entry are consumed.
    EXPECT_TRUE(state.schedule.isEmpty());
}

TEST_F(SchedulerEngineTest, PresetThenExitInTheSameSecondExitsAfterTheRun) {
    state.host.duringRun = [&](const QString&) {
        core::OperationScope operation(state.flags);
        tick(); // a tick during the run leaves "/EXIT" waiting
        EXPECT_FALSE(state.host.calls.contains(QStringLiteral("close")));
    };
    schedule(QStringLiteral("Docs"), at(18, 10));
    schedule(QStringLiteral("/EXIT"), at(18, 10));
    // The first tick runs Docs; the /EXIT due in the same second waits until the run is over.
    tick();
    EXPECT_EQ(state.host.calls,
              (QStringList{QStringLiteral("select:Docs"), QStringLiteral("run:Docs")}));
    // The next tick, with no operation open, closes the program without asking.
    tick();
    EXPECT_EQ(state.host.calls.last(), QStringLiteral("close"));
    EXPECT_TRUE(state.flags.CloseWithoutAsking);
}

TEST_F(SchedulerEngineTest, ProgramWindowPowerAndLogCommands) {
    struct Case {
        QString command;
        bool errorLogged;
        QStringList hostCalls;
        QStringList powerRequests;
        QStringList
            logAfterCall; // the lines after "<command>: Called by the scheduler." and the removal
        bool closesWithoutAsking;
    };
    // Command names match in any case, so /exit, /shutdown and /SafeExit behave like their
    // upper-case forms. With ErrorLogged set, /SAFEEXIT only logs that it was ignored. /EWX_LOGOFF
    // and unknown commands are consumed without any effect.
    const Case cases[] = {
        {QStringLiteral("/exit"), false, {QStringLiteral("close")}, {}, {}, true},
        {QStringLiteral("/SAFEEXIT"), false, {QStringLiteral("close")}, {}, {}, true},
        {QStringLiteral("/SafeExit"),
         true,
         {},
         {},
         {QStringLiteral("/SAFEEXIT call was ignored due to an error.")},
         false},
        {QStringLiteral("/SHOW"),
         false,
         {QStringLiteral("show"), QStringLiteral("tray")},
         {},
         {},
         false},
        {QStringLiteral("/SHOWICON"), false, {QStringLiteral("tray")}, {}, {}, false},
        {QStringLiteral("/REBOOT"),
         false,
         {},
         {QStringLiteral("reboot")},
         {QStringLiteral("Rebooting the system.")},
         false},
        {QStringLiteral("/shutdown"),
         false,
         {},
         {QStringLiteral("poweroff")},
         {QStringLiteral("Shutting down the system.")},
         false},
        {QStringLiteral("/LOGOFF"),
         false,
         {},
         {QStringLiteral("logoff")},
         {QStringLiteral("Logging off from the system.")},
         false},
        {QStringLiteral("/HIBERNATE"),
         false,
         {},
         {QStringLiteral("hibernate")},
         {QStringLiteral("Hibernating.")},
         false},
        {QStringLiteral("/SUSPEND"),
         false,
         {},
         {QStringLiteral("suspend")},
         {QStringLiteral("Suspending.")},
         false},
        {QStringLiteral("/EWX_LOGOFF"), false, {}, {}, {}, false},
        {QStringLiteral("/verify(Mail)"), false, {QStringLiteral("verify:Mail")}, {}, {}, false},
        // The name is all that stands between "(" and the final ")".
        {QStringLiteral("/VERIFY(Docs (old))"),
         false,
         {QStringLiteral("verify:Docs (old)")},
         {},
         {},
         false},
        {QStringLiteral("/NOSUCHTHING"), false, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        state.host.calls.clear();
        power.requests.clear();
        state.flags.ErrorLogged = c.errorLogged;
        // Reset per case because only the exit cases set it.
        state.flags.CloseWithoutAsking = false;
        newLog();
        schedule(c.command, at(18, 10));
        tick();
        EXPECT_EQ(state.host.calls, c.hostCalls);
        EXPECT_EQ(power.requests, c.powerRequests);
        // mid(2) drops the entry's own call and removal lines.
        EXPECT_EQ(newLog().mid(2), c.logAfterCall);
        EXPECT_EQ(state.flags.CloseWithoutAsking, c.closesWithoutAsking);
    }
}

TEST_F(SchedulerEngineTest, RefusedOrFailedPowerActionIsLoggedAndTheProgramGoesOn) {
    using Outcome = platform::PowerResult::Outcome;
    const struct {
        Outcome outcome;
        QString line;
    } cases[] = {
        {Outcome::Refused,
         QStringLiteral("Power action not carried out (STOWLINE_DRY_POWER is set): poweroff")},
        {Outcome::Failed, QStringLiteral("Power action could not be started: poweroff [!]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The power fake reports the chosen outcome. In both cases the engine logs the usual
        // announcement, then the outcome's line, and carries on.
        power.outcome = c.outcome;
        newLog();
        schedule(QStringLiteral("/SHUTDOWN"), at(18, 10));
        tick();
        EXPECT_EQ(newLog().mid(2),
                  (QStringList{QStringLiteral("Shutting down the system."), c.line}));
    }
}

TEST_F(SchedulerEngineTest, TruncLogShortensTheLog) {
    // A small log size with twenty lines already written makes the truncation visible in the file.
    state.options.lsz = 5;
    for (int i = 0; i < 20; ++i)
        state.log.WriteLog(QStringLiteral("filler %1").arg(i));
    schedule(QStringLiteral("/TRUNCLOG"), at(18, 10));
    tick();
    const QStringList lines = core::readTextLines(state.log.logFilePath()).value_or(QStringList());
    EXPECT_LE(lines.size(), 6);
    EXPECT_TRUE(state.logMessages().contains(QStringLiteral("Truncating the log file.")));
    // The truncation must not leave the operation flag set.
    EXPECT_FALSE(state.flags.OperationInProgress);
}

TEST_F(SchedulerEngineTest, SendLogChecksItsSettingsAndReadsTheHours) {
    struct Case {
        QString command;
        bool configured;
        bool sent;
        QStringList log; // after the two lines of the entry itself
        QStringList hostCalls;
    };
    const QString sentLine = QStringLiteral("Log report was successfully sent.");
    // Without a server setting the command logs an error and never asks the host to send. Hours
    // come only from a number closed by ')': '(48' and '(4x)' fall back to 24, as does no
    // parameter. logSent false makes the host report a failure.
    const Case cases[] = {
        {QStringLiteral("/SENDLOG(48)"),
         false,
         true,
         {QStringLiteral("/SENDLOG requires SMTP server name, FROM and TO emails specified on "
                         "settings/error reporting page. [!]")},
         {}},
        {QStringLiteral("/SENDLOG(48)"),
         true,
         true,
         {QStringLiteral("/SENDLOG requested log for 48 hours."), sentLine},
         {QStringLiteral("sendlog:48")}},
        {QStringLiteral("/sendlog(48"),
         true,
         true,
         {QStringLiteral("/SENDLOG requested log for 24 hours."), sentLine},
         {QStringLiteral("sendlog:24")}},
        {QStringLiteral("/SENDLOG(4x)"),
         true,
         true,
         {QStringLiteral("/SENDLOG requested log for 24 hours."), sentLine},
         {QStringLiteral("sendlog:24")}},
        {QStringLiteral("/SENDLOG"),
         true,
         false,
         {QStringLiteral("/SENDLOG requested log for 24 hours."),
          QStringLiteral("Couldn't send log report. [!]")},
         {QStringLiteral("sendlog:24")}},
    };
    bool busyWhileSending = false;
    // The send hook records whether an operation was open while the log was being sent; it needs
    // to be true only once.
    state.host.duringSend = [&] { busyWhileSending = state.flags.OperationInProgress; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        state.host.calls.clear();
        newLog();
        // An empty server setting leaves the configuration incomplete; the sender and recipient
        // stay set in every case.
        state.options.ssr = c.configured ? QStringLiteral("127.0.0.1:2525") : QString();
        state.options.sfm = QStringLiteral("swl@example.org");
        state.options.sto = QStringLiteral("admin@example.org");
        state.host.logSent = c.sent;
        schedule(c.command, at(18, 10));
        tick();
        EXPECT_EQ(newLog().mid(2), c.log);
        EXPECT_EQ(state.host.calls, c.hostCalls);
        // The operation opened for sending is closed again, whatever the outcome.
        EXPECT_FALSE(state.flags.OperationInProgress);
    }
    EXPECT_TRUE(busyWhileSending);
}

TEST_F(SchedulerEngineTest, UnscheduleRemovesTheNthEntryAfterItsOwnRemoval) {
    struct Case {
        QString command;
        QStringList left;
        QString lastLine;
    };
    // Each case starts with the command first, then Docs and Mail. The command removes itself,
    // then the nth of the remaining entries counting from 1. No parameter, or one not closed by
    // the final ')', means 1; 2 reaches Mail; 0 and 3 are out of range and remove nothing.
    const Case cases[] = {
        {QStringLiteral("/UNSCHEDULE"),
         {QStringLiteral("Mail")},
         QStringLiteral("Docs: Removing from the schedule (/unschedule request).")},
        {QStringLiteral("/unschedule(2)"),
         {QStringLiteral("Docs")},
         QStringLiteral("Mail: Removing from the schedule (/unschedule request).")},
        {QStringLiteral("/UNSCHEDULE(3)"),
         {QStringLiteral("Docs"), QStringLiteral("Mail")},
         QStringLiteral("Command \"/UNSCHEDULE(3)\" - invalid parameter. [!]")},
        {QStringLiteral("/UNSCHEDULE(0)"),
         {QStringLiteral("Docs"), QStringLiteral("Mail")},
         QStringLiteral("Command \"/UNSCHEDULE(0)\" - invalid parameter. [!]")},
        // Only from a hand-edited file: nothing named, nothing removed.
        {QStringLiteral("/UNSCHEDULE(x)"),
         {QStringLiteral("Docs"), QStringLiteral("Mail")},
         QStringLiteral("Command \"/UNSCHEDULE(x)\" - invalid parameter, set to 0. [!]")},
        // The parameter counts only when its ")" ends the command.
        {QStringLiteral("/UNSCHEDULE(2)x"),
         {QStringLiteral("Mail")},
         QStringLiteral("Docs: Removing from the schedule (/unschedule request).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        while (!state.schedule.isEmpty())
            state.schedule.removeAt(0);
        newLog();
        schedule(c.command, at(18, 10));
        schedule(QStringLiteral("Docs"), at(19, 10));
        schedule(QStringLiteral("Mail"), at(20, 10));
        tick();
        EXPECT_EQ(state.presnames(), c.left);
        EXPECT_EQ(newLog().last(), c.lastLine);
    }
    // After the last case only Mail remains, so the catalog has no next run for Docs and 10:00 on
    // the 20th for Mail.
    EXPECT_EQ(state.catalog.nextRuns, (QStringList{QString(), FormatScheduleDate(at(20, 10))}));
}

TEST_F(SchedulerEngineTest, ExecSyncStartsTheProgramAndGoesOnAtOnce) {
    // A variable written as %NAME% in the program path is expanded from the environment.
    qputenv("STOWLINE_TEST_TOOLS", "/opt/tools");
    schedule(QStringLiteral("/EXECSYNC(notepad.exe|C:\\a.txt)"), at(18, 10));
    schedule(QStringLiteral("/EXECSYNC(%STOWLINE_TEST_TOOLS%/run me|)"), at(18, 10));
    schedule(QStringLiteral("/EXECSYNC(|only arguments)"), at(18, 10));
    // Program and arguments are split at '|'. An entry with an empty program part starts nothing.
    // A program the launcher cannot start is still attempted and ends with an error line.
    schedule(QStringLiteral("/EXECSYNC(missing)"), at(18, 10));
    launcher.unstartable << QStringLiteral("missing");
    // Four ticks give every entry a chance to be handled.
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(launcher.started, (QStringList{QStringLiteral("notepad.exe|C:\\a.txt (detached)"),
                                             QStringLiteral("/opt/tools/run me| (detached)"),
                                             QStringLiteral("missing| (detached)")}));
    // Sync execution starts the program detached and does not hold an operation open.
    EXPECT_FALSE(state.flags.OperationInProgress);
    const QStringList log = state.logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("SCHEDULER -  Sync execution:  notepad.exe")));
    EXPECT_EQ(log.last(), QStringLiteral("Cannot execute external program [!]"));
    // Unset so the variable does not leak into later tests.
    qunsetenv("STOWLINE_TEST_TOOLS");
}

TEST_F(SchedulerEngineTest, ExecAsyncHoldsTheOperationUntilTheProgramEnds) {
    schedule(QStringLiteral("/EXECASYNC(notepad.exe)"), at(18, 10));
    schedule(QStringLiteral("Docs"), at(18, 10));
    bool busyMeanwhile = false;
    // The single shot fires while tick() is waiting for the program. It checks that the operation
    // is open and Docs has not run, then ends the process, which lets the wait finish.
    QTimer::singleShot(300, [&] {
        busyMeanwhile = state.flags.OperationInProgress && state.host.runs().isEmpty();
        ASSERT_EQ(launcher.processes.size(), 1);
        launcher.processes.first()->end(); // the program ends
    });
    // Started so the timer keeps ticking during the wait inside tick().
    engine.start(20ms);
    // This tick starts the program and returns only after it has ended.
    tick();
    EXPECT_EQ(launcher.started, QStringList{QStringLiteral("notepad.exe|")});
    EXPECT_TRUE(busyMeanwhile) << "no other entry ran while the program was open";
    EXPECT_FALSE(state.flags.OperationInProgress);
    EXPECT_FALSE(state.flags.AbortRequested);
    EXPECT_TRUE(
        state.logMessages().contains(QStringLiteral("SCHEDULER -  Async execution:  notepad.exe")));
    // Docs, due since the start, runs through the timer once the wait is over.
    EXPECT_TRUE(processEventsUntil([&] { return !state.host.runs().isEmpty(); }));
    engine.stop();
}

TEST_F(SchedulerEngineTest, ExecAsyncWaitEndsOnAnAbortEntryAndLeavesTheProgramRunning) {
    schedule(QStringLiteral("/EXECASYNC(notepad.exe)"), at(18, 10));
    schedule(QStringLiteral("/ABORT"), at(18, 10));
    // Timer ticks during the wait inside tick() find the due /ABORT, which ends the wait early.
    engine.start(20ms);
    tick();
    engine.stop();
    EXPECT_TRUE(state.flags.AbortRequested);
    EXPECT_FALSE(state.flags.OperationInProgress);
    EXPECT_TRUE(state.schedule.isEmpty());
    ASSERT_EQ(launcher.processes.size(), 1);
    ASSERT_TRUE(launcher.processes.first()) << "still kept while it runs";
    // Ending the wait does not terminate the program.
    EXPECT_FALSE(launcher.processes.first()->terminated);
    // Once it ends by itself it is let go.
    launcher.processes.first()->end();
    // Flushes deleteLater calls so the ended process object is destroyed and the launcher's
    // pointer to it turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(launcher.processes.first().isNull());
}

TEST_F(SchedulerEngineTest, EntryOfADeletedPresetIsConsumedWithoutARun) {
    // Gone is not among the fixture's presets. The engine still selects it and logs the call, but
    // nothing runs, and the entry stays with one repeat used up and no removal line.
    schedule(QStringLiteral("Gone"), at(18, 10), 2, 60);
    tick();
    EXPECT_EQ(state.host.calls, QStringList{QStringLiteral("select:Gone")});
    EXPECT_EQ(newLog(), QStringList{QStringLiteral("Gone: Called by the scheduler.")});
    EXPECT_EQ(state.schedule.entryAt(0).repeat, 1);
}

} // namespace

namespace {

// A run skipped for coming late stays missed until the preset runs again; a time that
// passes without a run counts once the tolerance and the grace period are over.
TEST_F(SchedulerEngineTest, MissedRunsComeFromTheSchedulesOwnDates) {
    // MissedRuns reads the schedule and options, and learns of skipped runs through the engine's
    // entrySkipped signal.
    MissedRuns missed(state.schedule, state.options);
    QObject::connect(&engine, &SchedulerEngine::entrySkipped, &engine,
                     [&](const QString& presname, const QDateTime& dueAt) {
                         missed.entrySkipped(presname, dueAt);
                     });
    // A scheduled time counts as missed only once more than this many seconds have passed since
    // it.
    const qint64 grace = MissedRuns::kGraceSeconds + state.options.shp;

    // The program was not running at 10:00; an entry that skips late runs is skipped.
    schedule(QStringLiteral("Docs"), at(18, 10), -1, 60, 1);
    // Two hours late with ONDELAY=1, so the 10:00 run is skipped and the entry moves on to 13:00,
    // the next hourly slot after now.
    state.clock.set(at(18, 12));
    tick();
    EXPECT_TRUE(state.host.runs().isEmpty());
    // Lookups ignore case in the preset name.
    EXPECT_EQ(missed.missedRun("docs", at(18, 12)), at(18, 10));
    EXPECT_EQ(missed.missedRun("Docs", at(18, 12, 30)), at(18, 10)) << "until the next run";
    // A starting run of the preset clears its missed time.
    missed.runStarting("Docs");
    EXPECT_FALSE(missed.missedRun("Docs", at(18, 12, 30)).isValid());

    // With the scheduler off the entry's time passes without a run.
    state.options.son = false;
    // With the scheduler off nothing consumes the entry, so its 13:00 time just passes; only Docs
    // is affected.
    state.clock.set(at(18, 13).addSecs(grace));
    tick();
    EXPECT_FALSE(missed.missedRun("Docs", at(18, 13).addSecs(grace)).isValid()) << "not yet";
    EXPECT_EQ(missed.missedRun("Docs", at(18, 13).addSecs(grace + 1)), at(18, 13));
    EXPECT_FALSE(missed.missedRun("Mail", at(18, 13).addSecs(grace + 1)).isValid());

    // Commands are no presets.
    missed.entrySkipped(QStringLiteral("/EXIT"), at(18, 10));
    // entrySkipped for a command records nothing.
    EXPECT_FALSE(missed.missedRun(QStringLiteral("/EXIT"), at(18, 20)).isValid());
}

} // namespace
