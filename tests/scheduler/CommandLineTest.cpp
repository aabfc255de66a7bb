/*
 * Tests how CarryOutCommandLine handles an argument list, both in a first instance that keeps
 * running and in a second instance that writes the schedule and closes. CommandLineTest builds one
 * InstanceState with presets Docs and Mail and a clock at at(18, 10). carryOut hands that state's
 * parts, plus a recording event sender, to CarryOutCommandLine. Each test then checks the returned
 * outcome, the host calls, the new log lines, the schedule, the scheduler switch and the sender's
 * signal count. HandOverTest instead joins two instances on one data folder through the real
 * local-socket event and a running SchedulerEngine.
 */
#include "ControlCharacterNames.h"
#include "SchedulerTestSupport.h"

#include "core/ControlCharacters.h"
#include "platform/linux/LocalSocketNamedEvent.h"
#include "scheduler/CommandLine.h"

#include <QElapsedTimer>
#include <QFile>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace stowline;
using namespace stowline::scheduler;
using namespace stowline::scheduler::testing;
using namespace std::chrono_literals;

namespace {

class CommandLineTest : public ::testing::Test {
protected:
    // state is built from dir.path(), so dir must be declared before state, because members are
    // constructed in declaration order.
    CommandLineTest()
        : state(dir.path(), {QStringLiteral("Docs"), QStringLiteral("Mail")}, at(18, 10)) {}

    // hold passes through as CarryOutCommandLine's third argument; the second-instance test
    // expects the sender to have been held at least 190 ms when given 200ms.
    CommandLineOutcome carryOut(const QStringList& arguments,
                                std::chrono::milliseconds hold = 50ms) {
        return CarryOutCommandLine(arguments,
                                   {state.schedule, state.flags, state.options, state.log,
                                    state.messages, state.clock, state.host, sender},
                                   hold);
    }

    QTemporaryDir dir;
    InstanceState state;
    // Records signals instead of sending them; the tests read signalCount and heldMilliseconds.
    platform::RecordingNamedEventSender sender;
};

TEST_F(CommandLineTest, FirstInstanceQueuesRequestsInTheirOrderAndKeepsRunning) {
    // In a first instance, /hide goes straight to the host as a "hide" call. Docs and /exit become
    // schedule entries at the clock's time, in argument order. Nothing is signalled, and /exit
    // does not set CloseWithoutAsking.
    EXPECT_EQ(carryOut({QStringLiteral("/hide"), QStringLiteral("Docs"), QStringLiteral("/exit")}),
              CommandLineOutcome::KeepRunning);
    EXPECT_EQ(state.host.calls, QStringList{QStringLiteral("hide")});
    EXPECT_EQ(state.presnames(), (QStringList{QStringLiteral("Docs"), QStringLiteral("/exit")}));
    EXPECT_EQ(state.logMessages(),
              (QStringList{QStringLiteral("SCHEDULER - Added: Docs @ 2016.03.18 10:00:00 "),
                           QStringLiteral("SCHEDULER - Added: /exit @ 2016.03.18 10:00:00 ")}));
    EXPECT_EQ(sender.signalCount, 0);
    EXPECT_FALSE(state.flags.CloseWithoutAsking);
}

TEST_F(CommandLineTest, SwitchesAndRequestsOfTheFirstInstance) {
    // Cases run in order on one shared state, so /SCHOFF followed by /schon leaves the switch on
    // for every later case; schedulerOn is the switch expected after each case.
    struct Case {
        QString argument;
        QStringList hostCalls;
        QStringList log;
        bool schedulerOn;
    };
    // A /language argument missing its closing bracket still reaches the host, and a file name
    // holding parentheses keeps them. Text after /hide makes it unknown. Bracketed requests are
    // added at their own DATE.
    const Case cases[] = {
        {QStringLiteral("/SCHOFF"),
         {},
         {QStringLiteral("SCHEDULER - turned OFF from command line.")},
         false},
        {QStringLiteral("/schon"),
         {},
         {QStringLiteral("SCHEDULER - turned ON from command line.")},
         true},
        {QStringLiteral("/svc"), {QStringLiteral("hide")}, {}, true},
        {QStringLiteral("/language(Deutsch.lng)"),
         {QStringLiteral("language:Deutsch.lng")},
         {},
         true},
        {QStringLiteral("/LANGUAGE(Deutsch.lng"),
         {QStringLiteral("language:Deutsch.lng")},
         {},
         true},
        {QStringLiteral("/Language(English (default).lng)"),
         {QStringLiteral("language:English (default).lng")},
         {},
         true},
        {QStringLiteral("/hide now"),
         {},
         {QStringLiteral("SCHEDULER - Unknown command - /hide now. [!]")},
         true},
        {QStringLiteral("[DATE=2016.03.20 23:00:00][REPEAT=-1][INTERVAL=1440]Docs"),
         {},
         {QStringLiteral("SCHEDULER - Added: Docs @ 2016.03.20 23:00:00 ")},
         true},
        {QStringLiteral("[DATE=2016.03.20 23:30:00][REPEAT=-1][INTERVAL=10080]/VERIFY(docs)"),
         {},
         {QStringLiteral("SCHEDULER - Added: /VERIFY(docs) @ 2016.03.20 23:30:00 ")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // Host calls are cleared and the log is compared only from logBefore on, so each case sees
        // just what its own argument produced.
        state.host.calls.clear();
        const qsizetype logBefore = state.logMessages().size();
        EXPECT_EQ(carryOut({c.argument}), CommandLineOutcome::KeepRunning);
        EXPECT_EQ(state.host.calls, c.hostCalls);
        EXPECT_EQ(state.logMessages().mid(logBefore), c.log);
        EXPECT_EQ(state.options.son, c.schedulerOn);
    }
    // Entry 0 is the Docs request at 23:00, sorted before the /VERIFY entry at 23:30. The stored
    // options gain PRECISE=1, ONDELAY=0 and the default day mask, none of which the request gave.
    EXPECT_EQ(state.schedule.entries().value(0).options,
              QStringLiteral("REPEAT=-1 INTERVAL=1440 PRECISE=1 ONDELAY=0 DOW=11111110"));
}

TEST_F(CommandLineTest, SecondInstanceWritesTheScheduleSignalsHoldsAndCloses) {
    // Marked as a second instance, the command line is written to the schedule file, signalled
    // once and held for the given 200 ms before Closed is returned; the checks allow 10 ms below
    // the hold.
    state.flags.SecondInstance = true;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(carryOut({QStringLiteral("Docs"), QStringLiteral("/shutdown")}, 200ms),
              CommandLineOutcome::Closed);
    EXPECT_GE(elapsed.elapsed(), 190);
    EXPECT_EQ(sender.signalCount, 1);
    EXPECT_GE(sender.heldMilliseconds, 190);
    EXPECT_EQ(state.host.calls, QStringList{QStringLiteral("close")});
    EXPECT_TRUE(state.flags.CloseWithoutAsking);
    EXPECT_EQ(state.schedule.size(), 2);
    EXPECT_TRUE(QFile::exists(state.schedule.scheduleFilePath()));
}

TEST_F(CommandLineTest, SecondInstanceRefusesSchedulerSwitchesAndEndsAtOnce) {
    // Both switches run on one sender; each pass resets the host calls, the second-instance flag
    // and son to true.
    for (const char* argument : {"/SCHON", "/schoff"}) {
        SCOPED_TRACE(argument);
        state.host.calls.clear();
        state.flags.SecondInstance = true;
        state.options.son = true;
        const qsizetype logBefore = state.logMessages().size();
        const qsizetype sizeBefore = state.schedule.size();
        EXPECT_EQ(carryOut({QStringLiteral("Docs"), QString::fromLatin1(argument),
                            QStringLiteral("Mail")}),
                  CommandLineOutcome::Closed);
        // The expected refusal is chosen by comparing the argument in upper case, so "/SCHON" and
        // "/schon" pick the same text.
        const QString refusal =
            QString::fromLatin1(argument).toUpper() == QLatin1String("/SCHON")
                ? QStringLiteral(
                      "SCHEDULER - cannot turn on: another instance of SWL is already running. [!]")
                : QStringLiteral("SCHEDULER - cannot turn off: another instance of SWL is already "
                                 "running. [!]");
        EXPECT_EQ(state.logMessages().mid(logBefore).last(), refusal);
        // Only Docs, given before the switch, is added, and Mail after it is not. The outcome is
        // still Closed with a close call, and son stays true.
        EXPECT_EQ(state.schedule.size(), sizeBefore + 1) << "only the request before the switch";
        EXPECT_EQ(state.host.calls, QStringList{QStringLiteral("close")});
        EXPECT_TRUE(state.options.son);
    }
    // Neither refusal signals the other instance.
    EXPECT_EQ(sender.signalCount, 0);
}

// Two instances on one data folder, talking through the real local-socket event.
class HandOverTest : public ::testing::Test {
protected:
    // Both instances take dataDir, so they share one schedule file; the first starts with the
    // scheduler on and the second is flagged as a second instance.
    HandOverTest()
        : first(dataDir.path(), {QStringLiteral("Docs")}, at(18, 10)),
          second(dataDir.path(), {QStringLiteral("Docs")}, at(18, 10)) {
        // XDG_RUNTIME_DIR is saved and pointed at runtimeDir for the test's life; the destructor
        // puts the saved value back.
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
        first.options.son = true;
        second.flags.SecondInstance = true;
    }
    ~HandOverTest() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    QByteArray savedRuntime;
    QTemporaryDir runtimeDir;
    // first and second are built from dataDir.path(), so dataDir must be declared before them.
    QTemporaryDir dataDir;
    InstanceState first;
    InstanceState second;
    platform::RecordingPowerActions power;
    platform::RecordingProcessLauncher launcher;
};

TEST_F(HandOverTest, FirstInstanceReloadsAndRunsWhatTheSecondHandedOver) {
    for (const bool schedulerOn : {false, true}) {
        SCOPED_TRACE(schedulerOn ? "scheduler on" : "scheduler off");
        for (InstanceState* instance : {&first, &second}) {
            // Both schedules are emptied and refreshed, so the second pass does not start with the
            // first pass's entries.
            while (!instance->schedule.isEmpty())
                instance->schedule.removeAt(0);
            instance->schedule.RefreshSchedule();
        }
        first.options.son = schedulerOn;
        // The listener must be listening under kScheduleEventName before the second instance's
        // sender signals; otherwise the handover has nowhere to arrive.
        platform::LocalSocketEventListener listener(QString::fromLatin1(kScheduleEventName));
        ASSERT_TRUE(listener.listen()) << listener.errorString().toStdString();
        SchedulerEngine engine({first.schedule, first.flags, first.options, first.log,
                                first.messages, first.clock, first.host, power, launcher,
                                listener});
        engine.start(50ms);

        platform::LocalSocketEventSender sender(QString::fromLatin1(kScheduleEventName));
        EXPECT_EQ(CarryOutCommandLine({QStringLiteral("Docs")},
                                      {second.schedule, second.flags, second.options, second.log,
                                       second.messages, second.clock, second.host, sender}),
                  CommandLineOutcome::Closed);
        // The predicate never succeeds, so events are processed for the full 200 ms, giving the
        // engine's listener and timer time to act on the signal.
        processEventsUntil([] { return false; }, 200);
        engine.stop();

        // With the scheduler on, the first instance logs the reload and runs Docs once; with it
        // off, it does neither, though the second instance still logged its addition.
        const bool reloaded = first.logMessages().contains(
            QStringLiteral("Another instance of SWL has updated the scheduler."));
        EXPECT_EQ(reloaded, schedulerOn);
        EXPECT_EQ(first.host.runs(),
                  schedulerOn ? QStringList{QStringLiteral("run:Docs")} : QStringList());
        EXPECT_TRUE(second.logMessages().contains(
            QStringLiteral("SCHEDULER - Added: Docs @ 2016.03.18 10:00:00 ")));
        // The signal died with its sender: switching on later does not find it.
        first.options.son = true;
        // Calling the timer handler directly after switching on shows that nothing runs late: runs
        // stay at one when on and zero when off.
        engine.schtimerTimer();
        EXPECT_EQ(first.host.runs().size(), schedulerOn ? 1 : 0);
    }
}

// Each name is tried bare, as the name of a request with settings, with a bad setting
// around it, and as a language file: none of it may reach the schedule, the host or a
// log line of its own.
TEST_F(CommandLineTest, ArgumentsWithControlCharactersAreRefusedWhole) {
    // Each fresh state lists the control-character name as a preset, so a refusal can only come
    // from the control-character check, not from an unknown preset.
    for (const QString& name : stowline::testing::namesWithControlCharacters()) {
        for (const QString& argument :
             {name, QStringLiteral("[DATE=2016.03.20 23:00:00]") + name,
              QStringLiteral("[FOO=") + name + QStringLiteral("]Docs"),
              QStringLiteral("/language(") + name + QStringLiteral(")")}) {
            SCOPED_TRACE(argument.toStdString());
            InstanceState fresh(dir.path(), {QStringLiteral("Docs"), name}, at(18, 10));
            // Docs follows the refused argument to show that the rest of the command line is still
            // carried out; hold is 0ms.
            EXPECT_EQ(CarryOutCommandLine({argument, QStringLiteral("Docs")},
                                          {fresh.schedule, fresh.flags, fresh.options, fresh.log,
                                           fresh.messages, fresh.clock, fresh.host, sender},
                                          0ms),
                      CommandLineOutcome::KeepRunning);
            EXPECT_EQ(fresh.presnames(), QStringList{QStringLiteral("Docs")});
            EXPECT_TRUE(fresh.host.calls.isEmpty());
            const QStringList lines = fresh.log.model().lines();
            // Exactly two log lines must appear: the refusal, quoting the whole argument with its
            // control characters made visible, then the addition of Docs.
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines[0].endsWith(
                QStringLiteral("] SCHEDULER - The name \"%1\" holds a control character; "
                               "refused. [!]")
                    .arg(core::withVisibleControlCharacters(argument))));
            EXPECT_TRUE(lines[1].contains(QStringLiteral("Added: Docs")));
            // Emptying the schedule before the next pass matters because every fresh state uses
            // the same folder, dir.
            fresh.schedule.removeAt(0);
            fresh.schedule.RefreshSchedule();
        }
    }
}

} // namespace
