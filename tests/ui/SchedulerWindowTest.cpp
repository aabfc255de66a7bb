/*
 * Tests the scheduler window by acting on its widgets as a person would: clicks, arrow and
 * function keys, typed text, and form fields set in one call. The fixture builds a temporary
 * folder and an InstanceState that knows the presets Docs and Mail, with its clock at Monday
 * 10:00. Prompts and the help viewer are recording fakes, so answers are queued in advance and
 * questions are read back afterwards. Each test opens the window, acts on children found by object
 * name, then checks the schedule, the schedule file's lines, the log and what the prompts
 * recorded.
 */
#include "ui/scheduler/SchedulerWindow.h"

#include "../scheduler/SchedulerTestSupport.h"
#include "core/TextFiles.h"
#include "platform/fakes/RecordingHelpViewer.h"
#include "platform/fakes/RecordingPrompts.h"
#include "ui/help/HelpTopics.h"
#include "ui/skins/SkinApplier.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <array>

namespace stowline::ui {
namespace {

using scheduler::RepeatMode;
using scheduler::ScheduleFormFields;
using scheduler::tschdata;
using scheduler::tschopt;
using scheduler::testing::at;
using scheduler::testing::InstanceState;

// 14 March 2016 was a Monday; the window's clock stands at 10:00 that day.
const QDate kMonday(2016, 3, 14);

class SchedulerWindowTest : public ::testing::Test {
protected:
    // The indicator test expects the scheduler to start ON, and the minimize test expects a
    // minimize to hide to the tray first. The empty manual page is created because the help tests
    // expect that exact file to be opened with no error reported.
    SchedulerWindowTest()
        : state(dir.path(), {QStringLiteral("Docs"), QStringLiteral("Mail")}, at(14, 10)) {
        state.options.son = true;
        state.options.smz = false;
        QDir(dir.path()).mkpath(QStringLiteral("manual"));
        QFile page(dir.filePath(QStringLiteral("manual/configuring_the_scheduler.htm")));
        page.open(QIODevice::WriteOnly);
    }

    // A missing widget is reported under its object name, but null is still returned, so a wrong
    // name fails the test before the caller dereferences the result.
    template <typename Widget> Widget* child(const char* name) {
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A click as the person makes it: clicked() follows, unlike setChecked().
    void click(const char* button) { child<QAbstractButton>(button)->click(); }
    // Pending events run first so the tree has laid out its rows before visualRect is asked for a
    // cell. The click lands in the centre of column 1 of the given row.
    void clickRow(int row) {
        QCoreApplication::processEvents();
        auto* list = child<QTreeView>("scheduleList");
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The old text is cleared, then the new text arrives as key presses, as typing would send it.
    // An empty string leaves the box empty.
    void typePreset(const QString& text) {
        QLineEdit* edit = child<QComboBox>("presetBox")->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Fields for a daily entry of `preset` on Monday 18:00.
    ScheduleFormFields daily(const QString& preset) {
        // Starting from window.fields() keeps every field not set here at the form's current
        // value. A repeat of -1 with one day gives the stored "REPEAT=-1 INTERVAL=1440" seen in
        // the expected lines.
        ScheduleFormFields fields = window.fields();
        fields.presetName = preset;
        fields.date = kMonday;
        fields.time = QTime(18, 0);
        fields.repeat = -1;
        fields.mode = RepeatMode::Interval;
        fields.days = 1;
        fields.hours = fields.minutes = 0;
        return fields;
    }
    // A missing schedule file reads as an empty list, so a test can check that deleting the last
    // entry also removed the file.
    QStringList fileLines() const {
        return core::readTextLines(state.schedule.scheduleFilePath()).value_or(QStringList());
    }
    QStringList logMessages() { return state.logMessages(); }

    // The order of declaration matters: dir must exist before state and help take its path, and
    // window comes last because it holds references to every member above it. Destruction runs in
    // reverse, so the window goes first.
    QTemporaryDir dir;
    InstanceState state;
    platform::RecordingPrompts prompts;
    platform::RecordingHelpViewer viewer;
    HelpTopics help{dir.path(), viewer, prompts, state.messages};
    // Counts calls of the window's hide-to-tray callback.
    int hiddenToTray = 0;
    SchedulerWindow window{{state.schedule, state.catalog, state.options, state.log, state.messages,
                            state.clock, prompts, help, [this] { ++hiddenToTray; }}};
};

// One daily entry at 18:00 is stored as one line. INTERVAL is in minutes, 1 day × 1440 = 1440. DOW
// lists Monday through Sunday followed by the day-skip flag, so all days ticked with no skip gives
// 11111110.
TEST_F(SchedulerWindowTest, AddedAndDeletedEntriesGoThroughTheScheduleFile) {
    window.open(QString());
    window.setFields(daily(QStringLiteral("Docs")));
    click("addButton");
    const QString line = QStringLiteral("<D>2016.03.14 18:00:00 </D><P>Docs</P><O>REPEAT=-1 "
                                        "INTERVAL=1440 PRECISE=1 ONDELAY=0 DOW=11111110</O>");
    EXPECT_EQ(fileLines(), QStringList{line});
    EXPECT_EQ(child<QTreeView>("scheduleList")->model()->rowCount(), 1);

    // Another instance reads the entry back from the file.
    InstanceState other(dir.path(), {QStringLiteral("Docs")}, at(14, 10));
    // The second instance can only learn of the entry by reading the file written by the first.
    other.schedule.LoadSchedule();
    ASSERT_EQ(other.schedule.size(), 1);
    EXPECT_EQ(other.schedule.entryAt(0).interval, 1440);

    // Delete asks first; No keeps the entry.
    clickRow(0);
    // Answers are used in order: the first delete gets No and keeps the entry, the second gets
    // Yes. The same question is recorded both times.
    prompts.yesNoAnswers = {false, true};
    click("deleteButton");
    EXPECT_EQ(state.schedule.size(), 1);
    click("deleteButton");
    EXPECT_EQ(prompts.questions,
              QStringList(2, QStringLiteral("\nThis preset will be removed from the schedule. "
                                            "Proceed?\n\nDocs: Every day at 18:00")));
    EXPECT_TRUE(state.schedule.isEmpty());
    // Deleting the last entry removes the file rather than leaving it empty.
    EXPECT_FALSE(QFile::exists(state.schedule.scheduleFilePath()));
    EXPECT_EQ(logMessages().last(),
              QStringLiteral("SCHEDULER - Deleted: Docs @ 2016.03.14 18:00:00 "));
}

// Adding the same fields twice stores two identical Docs lines but only one verify entry. The
// verify entry is set one minute later, at 18:01, with INTERVAL 7 × 1440 = 10080.
TEST_F(SchedulerWindowTest, VerifyWeeklyAddsOneWeeklyDrillAMinuteAfterThePresetsFirstRun) {
    window.open(QString());
    window.setFields(daily(QStringLiteral("Docs")));
    child<QCheckBox>("verifyWeekly")->setChecked(true);
    click("addButton");
    click("addButton");
    const QString docs = QStringLiteral("<D>2016.03.14 18:00:00 </D><P>Docs</P><O>REPEAT=-1 "
                                        "INTERVAL=1440 PRECISE=1 ONDELAY=0 DOW=11111110</O>");
    EXPECT_EQ(fileLines(),
              (QStringList{docs, docs,
                           QStringLiteral("<D>2016.03.14 18:01:00 </D><P>/VERIFY(Docs)</P><O>"
                                          "REPEAT=-1 INTERVAL=10080 PRECISE=1 ONDELAY=0 "
                                          "DOW=11111110</O>")}));
}

// Each typed name goes through the same checks as a chosen one. /SHUTDOWN is accepted as a command
// and Mail as a known preset. Nothing is refused as an unknown preset and /HELP as an unknown
// command, and each refusal is logged with "[!]".
TEST_F(SchedulerWindowTest, TypedNamesAreCheckedLikeEveryOtherEntry) {
    struct Case {
        QString typed;
        bool added;
        QString logLine;
    };
    const Case cases[] = {
        {QStringLiteral("/SHUTDOWN"), true,
         QStringLiteral("SCHEDULER - Added: /SHUTDOWN @ 2016.03.14 10:00:00 ")},
        {QStringLiteral("Mail"), true,
         QStringLiteral("SCHEDULER - Added: Mail @ 2016.03.14 10:00:00 ")},
        {QStringLiteral("Nothing"), false,
         QStringLiteral("SCHEDULER - No such preset - Nothing. [!]")},
        {QStringLiteral("/HELP"), false,
         QStringLiteral("SCHEDULER - Unknown command - /HELP. [!]")},
    };
    // The form's date and time are left as opened, so the added entries are logged at the clock's
    // time, 10:00 on Monday.
    window.open(QString());
    for (const Case& c : cases) {
        const qsizetype before = state.schedule.size();
        typePreset(c.typed);
        click("addButton");
        EXPECT_EQ(state.schedule.size(), before + (c.added ? 1 : 0)) << c.typed.toStdString();
        EXPECT_EQ(logMessages().last(), c.logLine);
    }
    // Only the two accepted names are in the schedule, in the order they were added.
    EXPECT_EQ(state.presnames(),
              (QStringList{QStringLiteral("/SHUTDOWN"), QStringLiteral("Mail")}));

    // An empty preset field adds nothing and says nothing.
    const QStringList log = logMessages();
    typePreset(QString());
    click("addButton");
    EXPECT_EQ(logMessages(), log);
}

TEST_F(SchedulerWindowTest, DaysOfWeekModeMakesADailyEntryForTheTickedDays) {
    // The window opens with Docs already chosen, so the form's preset box is not set here.
    window.open(QStringLiteral("Docs"));
    // Days-of-week mode ticks the precise box and locks it, and switching back to interval mode
    // unlocks it again.
    child<QRadioButton>("daysMode")->click();
    EXPECT_TRUE(child<QCheckBox>("preciseCheck")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("preciseCheck")->isEnabled());
    // Every day starts ticked, so these clicks untick them. What remains is Monday and Friday,
    // which is DOW 10001000, and a daily interval of 1440.
    for (const char* day : {"tuesday", "wednesday", "thursday", "saturday", "sunday"})
        click(day);
    child<QCalendarWidget>("calendar")->setSelectedDate(kMonday);
    child<QTimeEdit>("timeEdit")->setTime(QTime(18, 0));
    child<QSpinBox>("repeatSpin")->setValue(-1);
    click("addButton");

    ASSERT_EQ(state.schedule.size(), 1);
    EXPECT_EQ(state.schedule.entries().first().options,
              QStringLiteral("REPEAT=-1 INTERVAL=1440 PRECISE=1 ONDELAY=0 DOW=10001000"));

    child<QRadioButton>("intervalMode")->click();
    EXPECT_TRUE(child<QCheckBox>("preciseCheck")->isEnabled());
}

TEST_F(SchedulerWindowTest, ARepeatingEntryWithoutAnIntervalIsRefused) {
    window.open(QString());
    ScheduleFormFields fields = daily(QStringLiteral("Docs"));
    // With hours and minutes already at 0 from daily(), the interval is zero minutes while the
    // repeat is -1, so the add is refused with an error and nothing is stored.
    fields.days = 0;
    window.setFields(fields);
    click("addButton");
    EXPECT_TRUE(state.schedule.isEmpty());
    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral(
                                  "\nA repeating task needs an interval of at least one minute.")});
}

TEST_F(SchedulerWindowTest, ClickingARowShowsItsEntry) {
    tschopt entry;
    entry.presname = QStringLiteral("Mail");
    entry.date = scheduler::wallClock(QDateTime(QDate(2016, 3, 20), QTime(23, 0)));
    entry.repeat = 3;
    // 1590 minutes is 1440 + 150, which the form shows as 1 day, 2 hours and 30 minutes.
    entry.interval = 1590;
    // On-delay value 2 is shown by the radio button named ondelay3.
    entry.ondelay = 2;
    entry.precise = false;
    // Saturday and Sunday are 0, and the final 1 ticks the day-skip box.
    entry.dow = QStringLiteral("11111001");
    ASSERT_TRUE(state.schedule.AddScheduleEntry(entry));
    window.open(QString());
    clickRow(0);

    EXPECT_EQ(child<QComboBox>("presetBox")->currentText(), QStringLiteral("Mail"));
    EXPECT_EQ(child<QCalendarWidget>("calendar")->selectedDate(), QDate(2016, 3, 20));
    EXPECT_EQ(child<QTimeEdit>("timeEdit")->time(), QTime(23, 0));
    EXPECT_EQ(child<QSpinBox>("repeatSpin")->value(), 3);
    EXPECT_EQ(child<QSpinBox>("daysSpin")->value(), 1);
    EXPECT_EQ(child<QSpinBox>("hoursSpin")->value(), 2);
    EXPECT_EQ(child<QSpinBox>("minutesSpin")->value(), 30);
    EXPECT_FALSE(child<QCheckBox>("preciseCheck")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("ondelay3")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("saturday")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("sunday")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("daySkip")->isChecked());
    // 20 March 2016 is the Sunday six days after kMonday.
    EXPECT_TRUE(child<QLabel>("weekdayLabel")->text().startsWith(QStringLiteral("Sunday")));
}

TEST_F(SchedulerWindowTest, UpdateReplacesTheEntryOnlyWhenTheNewOneIsAccepted) {
    window.open(QString());
    window.setFields(daily(QStringLiteral("Docs")));
    click("addButton");
    const tschdata original = state.schedule.entries().first();
    clickRow(0);

    // Refused: the old entry stays, and nothing says it was deleted.
    typePreset(QStringLiteral("Nothing"));
    click("updateButton");
    EXPECT_EQ(state.schedule.entries(), QList<tschdata>{original});
    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Deleted")));

    // Accepted: the new entry takes the old one's place.
    typePreset(QStringLiteral("Mail"));
    child<QTimeEdit>("timeEdit")->setTime(QTime(19, 30));
    click("updateButton");
    ASSERT_EQ(state.schedule.size(), 1);
    EXPECT_EQ(state.schedule.entries().first().presname, QStringLiteral("Mail"));
    EXPECT_EQ(state.schedule.entries().first().date, QStringLiteral("2016.03.14 19:30:00 "));
    EXPECT_EQ(logMessages().last(),
              QStringLiteral("SCHEDULER - Deleted: Docs @ 2016.03.14 18:00:00 "));
    EXPECT_EQ(fileLines().size(), 1);
}

// An entry whose time has passed never starts a run the moment it is added: a repeating
// one starts at the next time of its series, a one-time one is added only when the
// person says so.
TEST_F(SchedulerWindowTest, AnEntryInThePastNeverRunsAtOnceUnasked) {
    // Each case gives the form values and the date the stored entry should end up with.
    struct Case {
        const char* name;
        QDate date;
        QTime time;
        qint32 repeat;
        qint32 minutes; // the interval
        std::array<bool, 7> weekdays;
        QList<bool> answers;    // to the question about a one-time entry in the past
        const char* storedDate; // nullptr: not added
    };
    const std::array<bool, 7> everyDay{true, true, true, true, true, true, true};
    const std::array<bool, 7> weekend{false, false, false, false, false, true, true};
    // With the clock at Monday 10:00, a repeating entry that has passed moves to its next time:
    // 02:00 goes to Tuesday 02:00, and a series of 5-minute steps from 08:00 is stored at 10:05.
    // Last week's daily 09:00 goes to Tuesday 09:00, and Friday's weekend entry goes to Saturday
    // the 19th. An entry set to exactly 10:00 stays at 10:00. A one-time entry in the past asks
    // first, and one set to now is added without asking.
    const Case cases[] = {
        {"daily, earlier today",
         kMonday,
         QTime(2, 0),
         -1,
         1440,
         everyDay,
         {},
         "2016.03.15 02:00:00 "},
        {"every 5 minutes since 08:00",
         kMonday,
         QTime(8, 0),
         -1,
         5,
         everyDay,
         {},
         "2016.03.14 10:05:00 "},
        {"daily from last week",
         kMonday.addDays(-7),
         QTime(9, 0),
         4,
         1440,
         everyDay,
         {},
         "2016.03.15 09:00:00 "},
        {"weekends, earlier",
         kMonday.addDays(-3),
         QTime(9, 0),
         -1,
         1440,
         weekend,
         {},
         "2016.03.19 09:00:00 "},
        {"daily, later today",
         kMonday,
         QTime(18, 0),
         -1,
         1440,
         everyDay,
         {},
         "2016.03.14 18:00:00 "},
        {"repeating, set to now",
         kMonday,
         QTime(10, 0),
         -1,
         5,
         everyDay,
         {},
         "2016.03.14 10:00:00 "},
        {"once, earlier, declined", kMonday, QTime(9, 0), 0, 1, everyDay, {false}, nullptr},
        {"once, earlier, accepted",
         kMonday,
         QTime(9, 0),
         0,
         1,
         everyDay,
         {true},
         "2016.03.14 09:00:00 "},
        {"once, now", kMonday, QTime(10, 0), 0, 1, everyDay, {}, "2016.03.14 10:00:00 "},
    };
    window.open(QString());
    QStringList allQuestions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The schedule is emptied between cases so each case sees only its own entry.
        while (!state.schedule.isEmpty())
            state.schedule.removeAt(0);
        prompts.questions.clear();
        prompts.yesNoAnswers = c.answers;
        ScheduleFormFields fields = daily(QStringLiteral("Docs"));
        fields.date = c.date;
        fields.time = c.time;
        fields.repeat = c.repeat;
        // Only the weekend case needs days-of-week mode; the others use interval mode.
        fields.mode = c.weekdays == everyDay ? RepeatMode::Interval : RepeatMode::DaysOfWeek;
        // The interval in minutes is split into form fields. For example, 1440 becomes 1 day, 0
        // hours and 0 minutes, and 5 becomes 0 days, 0 hours and 5 minutes.
        fields.days = c.minutes / 1440;
        fields.hours = c.minutes % 1440 / 60;
        fields.minutes = c.minutes % 60;
        fields.weekdays = c.weekdays;
        window.setFields(fields);
        click("addButton");
        EXPECT_EQ(prompts.questions.size(), c.answers.size());
        allQuestions << prompts.questions;
        if (!c.storedDate) {
            EXPECT_TRUE(state.schedule.isEmpty());
            continue;
        }
        ASSERT_EQ(state.schedule.size(), 1);
        EXPECT_EQ(state.schedule.entries().first().date, QString::fromLatin1(c.storedDate));
    }
    // Only the two one-time entries set to 09:00 ask; the one set to now does not. Both questions
    // have the same text.
    EXPECT_EQ(allQuestions,
              QStringList(2, QStringLiteral("\nThe time 2016-03-14 09:00 has passed. Add the "
                                            "entry anyway? It runs as soon as it is added.")));
}

// Keyboard alone: a row reached with the arrow keys loads like a click, and a time typed
// into the time field stays as typed.
TEST_F(SchedulerWindowTest, TheKeyboardLoadsRowsAndTypesTimes) {
    // Two daily entries are added: Docs at 20:00 in row 0 and Mail at 21:00 in row 1.
    for (int hour : {20, 21}) {
        tschopt entry;
        entry.presname = hour == 20 ? QStringLiteral("Docs") : QStringLiteral("Mail");
        entry.date = scheduler::wallClock(QDateTime(kMonday, QTime(hour, 0)));
        entry.repeat = -1;
        entry.interval = 1440;
        ASSERT_TRUE(state.schedule.AddScheduleEntry(entry));
    }
    window.open(QString());
    // Key presses reach the list only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* list = child<QTreeView>("scheduleList");
    list->setFocus();
    // After two Down presses row 1 is current and loaded into the form. Up then loads row 0.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(child<QComboBox>("presetBox")->currentText(), QStringLiteral("Mail"));
    EXPECT_EQ(child<QTimeEdit>("timeEdit")->time(), QTime(21, 0));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(child<QComboBox>("presetBox")->currentText(), QStringLiteral("Docs"));

    // A change of the schedule selects the row again without loading it over edits.
    typePreset(QStringLiteral("Mail"));
    state.schedule.RefreshSchedule();
    tschopt other;
    other.presname = QStringLiteral("Docs");
    other.date = scheduler::wallClock(QDateTime(kMonday, QTime(22, 0)));
    ASSERT_TRUE(state.schedule.AddScheduleEntry(other));
    EXPECT_EQ(child<QComboBox>("presetBox")->currentText(), QStringLiteral("Mail"));

    auto* time = child<QTimeEdit>("timeEdit");
    time->setFocus();
    // Typing a whole time, colons included, from the hour section sets every part of it. A second
    // typing from the hour section replaces the first time completely.
    time->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(time, QStringLiteral("02:00:00"));
    EXPECT_EQ(time->time().toString(), QStringLiteral("02:00:00"));
    time->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(time, QStringLiteral("23:45:30"));
    EXPECT_EQ(time->time().toString(), QStringLiteral("23:45:30"));
}

TEST_F(SchedulerWindowTest, TheLastTickedDayCannotBeCleared) {
    window.open(QString());
    // Unticking six days leaves only Sunday ticked, and no message has been shown so far.
    for (const char* day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
        click(day);
    EXPECT_TRUE(prompts.messages.isEmpty());
    // Clicking the last ticked day is refused: the box stays ticked and a message explains why.
    click("sunday");
    EXPECT_TRUE(child<QCheckBox>("sunday")->isChecked());
    EXPECT_EQ(prompts.messages,
              QStringList{
                  QStringLiteral("\nYou should select at least one day of week to add the task.")});
    // The day-skip box is no weekday.
    click("daySkip");
    click("daySkip");
    EXPECT_EQ(prompts.messages.size(), 1);
}

TEST_F(SchedulerWindowTest, TheIndicatorSwitchesTheScheduler) {
    window.open(QString());
    auto* indicator = child<QPushButton>("schedulerSwitch");
    EXPECT_EQ(indicator->text(), QStringLiteral("ON"));
    // The indicator button turns the scheduler off, updates its caption and logs the change. A
    // click on the panel turns it back on.
    click("schedulerSwitch");
    EXPECT_FALSE(state.options.son);
    EXPECT_EQ(indicator->text(), QStringLiteral("OFF"));
    EXPECT_EQ(logMessages().last(), QStringLiteral("SCHEDULER - turned OFF."));
    // Its panel switches it too.
    QTest::mouseClick(child<QWidget>("schedulerPanel"), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(state.options.son);
    EXPECT_TRUE(indicator->isChecked());
    EXPECT_EQ(logMessages().last(), QStringLiteral("SCHEDULER - turned ON."));
}

TEST_F(SchedulerWindowTest, HelpOpensTheSchedulerPage) {
    window.open(QString());
    click("helpButton");
    EXPECT_EQ(viewer.opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(
                                 QStringLiteral("manual/configuring_the_scheduler.htm")))});
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(SchedulerWindowTest, F1OpensHelpAndEscapeHidesTheWindow) {
    window.open(QString());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // F1 opens one help page, and Escape hides the window.
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(viewer.opened.size(), 1);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isHidden());
}

TEST_F(SchedulerWindowTest, MinimizingHidesToTheTrayUnlessStandardMinimizeIsChosen) {
    window.open(QString());
    // With standard minimize off, minimizing hides the window and calls the tray callback once.
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isHidden(); }));
    EXPECT_EQ(hiddenToTray, 1);

    // With standard minimize on, the window stays visible and minimized. The wait gives any hide
    // time to happen, and the counter stays at 1.
    state.options.smz = true;
    window.open(QString());
    window.setWindowState(Qt::WindowMinimized);
    QTest::qWait(50);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(hiddenToTray, 1);
}

TEST_F(SchedulerWindowTest, CaptionsComeFromTheLanguageFile) {
    QFile language(dir.filePath(QStringLiteral("Test.lng")));
    ASSERT_TRUE(language.open(QIODevice::WriteOnly));
    // The section is [FORMS], keys take the Form5 prefix, and lines end in CRLF. Form5 sets the
    // title, Form5schColumn2 sets header section 1, and the other two keys are the prefix plus a
    // widget's object name.
    language.write(
        "[FORMS]\r\nForm5=Planer\r\nForm5schColumn2=Vorgabe\r\nForm5ondelay3=Entfernen\r\n"
        "Form5addButton=Neu\r\n");
    language.close();
    window.changeLang(dir.path(), QStringLiteral("Test.lng"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Planer"));
    EXPECT_EQ(child<QTreeView>("scheduleList")->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Vorgabe"));
    EXPECT_EQ(child<QRadioButton>("ondelay3")->text(), QStringLiteral("Entfernen"));
    EXPECT_EQ(child<QPushButton>("addButton")->text(), QStringLiteral("Neu"));
}

// A picture of the window for review, written when STOWLINE_SCREENSHOT_DIR names a folder.
TEST_F(SchedulerWindowTest, Screenshot) {
    // Without the variable the test is skipped and writes nothing.
    const QString folder = qEnvironmentVariable("STOWLINE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "STOWLINE_SCREENSHOT_DIR is not set";
    tschopt entry;
    entry.presname = QStringLiteral("Docs");
    entry.date = scheduler::wallClock(QDateTime(QDate(2016, 3, 18), QTime(23, 0)));
    entry.repeat = -1;
    entry.interval = 1440;
    state.schedule.AddScheduleEntry(entry);
    // The second entry is a one-time /SHUTDOWN set one minute after the daily Docs entry.
    entry.presname = QStringLiteral("/SHUTDOWN");
    entry.date = entry.date.addSecs(60);
    entry.repeat = 0;
    state.schedule.AddScheduleEntry(entry);
    window.open(QStringLiteral("Docs"));
    child<QSpinBox>("repeatSpin")->setValue(-1);
    // The window is made at least 860 × 640, and the short wait lets it lay out and paint before
    // it is grabbed.
    window.resize(window.sizeHint().expandedTo(QSize(860, 640)));
    QTest::qWait(50);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/scheduler-window.png")));
}

// The skin colours the schedule list and the entry fields, and gives them back their
// normal look when skins go off.
TEST_F(SchedulerWindowTest, SkinColoursTheScheduleListAndTheFields) {
    window.open(QString());
    SkinApplier skins(dir.path());
    core::tskin skin;
    // Colours are written both with and without a leading '#', and the test expects each written
    // form to take effect.
    skin.SW_TableBackground = QStringLiteral("0000ff");
    skin.SW_TableColor = QStringLiteral("#ffff00");
    skin.LW_FileListBackground = QStringLiteral("00ff00");
    skin.LW_FileListColor = QStringLiteral("ff0000");
    auto* list = child<QTreeView>("scheduleList");
    auto* repeat = child<QSpinBox>("repeatSpin");
    // The spin box's base colour is recorded before any skin is applied, so it can be compared
    // once skins go off.
    const QColor normalBase = repeat->palette().color(QPalette::Base);
    skins.setSkin(skin, true);
    skins.attach(window, SkinnedWindow::Scheduler);

    const QImage picture = list->grab().toImage();
    // The list has no rows, so a pixel 5 px above its bottom edge shows the skinned table
    // background.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 5), QColor(Qt::blue));
    EXPECT_EQ(list->palette().color(QPalette::Text), QColor(Qt::yellow));
    EXPECT_EQ(repeat->palette().color(QPalette::Base), QColor(Qt::green));
    EXPECT_EQ(child<QComboBox>("presetBox")->palette().color(QPalette::Text), QColor(Qt::red));

    // Turning skins off gives both the list and the spin box the spin box's normal base colour
    // again.
    skins.setSkin(skin, false);
    EXPECT_EQ(repeat->palette().color(QPalette::Base), normalBase);
    EXPECT_EQ(list->palette().color(QPalette::Base), normalBase);
}

} // namespace
} // namespace stowline::ui
