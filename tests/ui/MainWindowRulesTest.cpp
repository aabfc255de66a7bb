/*
 * Checks the pure rules behind the main window, mostly by running a table of cases through one
 * function and comparing each result. The rules covered are which modifier keys let command keys
 * act, the tray balloon text and title and their length limits, the text shown for a log line, and
 * where the window opens. The rest are the frame restored after a maximize and the sizes of the
 * lists and columns. Each function gets its messages, time and screen rectangles as arguments, so
 * no window is ever made.
 */
#include "ui/mainwindow/MainWindowRules.h"

#include "core/MessageTable.h"
#include "core/Options.h"
#include "scheduler/ScheduleEntry.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace stowline::ui {
namespace {

// Entry i is dated the i-th of March 2016 at 02:00 and named "Docs" plus i, so entries(2) gives
// dates 2016.03.01 and 2016.03.02 with Docs1 and Docs2. The single-digit day format only holds for
// counts up to 9.
QList<scheduler::tschdata> entries(int count) {
    QList<scheduler::tschdata> list;
    for (int i = 1; i <= count; ++i)
        list.append({QStringLiteral("2016.03.0%1 02:00:00 ").arg(i),
                     QStringLiteral("Docs%1").arg(i), QString()});
    return list;
}

// Alt and Ctrl block command keys when held alone or with Shift, but Alt and Ctrl held together
// let them act.
TEST(MainWindowRules, CommandKeysActUnlessAltOrCtrlIsHeldAlone) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool allowed;
    } cases[] = {
        {Qt::NoModifier, true},
        {Qt::ShiftModifier, true},
        {Qt::AltModifier, false},
        {Qt::ControlModifier, false},
        {Qt::AltModifier | Qt::ShiftModifier, false},
        {Qt::AltModifier | Qt::ControlModifier, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandKeysAllowed(c.modifiers), c.allowed) << c.modifiers.toInt();
}

// With more than three entries, the first three are shown and then "..."; a running preset adds a
// blank line and its own line after the schedule.
TEST(MainWindowRules, BalloonTellsTheScheduleAndTheRunningPreset) {
    const core::MessageTable messages;
    const struct {
        const char* name;
        bool schedulerOn;
        int entryCount;
        bool running;
        QString expected;
    } cases[] = {
        {"scheduler off", false, 2, false, QStringLiteral("Scheduler is turned off \r\n")},
        {"empty", true, 0, false, QStringLiteral("Schedule is empty \r\n")},
        {"two entries", true, 2, false,
         QStringLiteral("2016.03.01 02:00:00 - Docs1\r\n2016.03.02 02:00:00 - Docs2\r\n")},
        {"five entries show three", true, 5, false,
         QStringLiteral("2016.03.01 02:00:00 - Docs1\r\n2016.03.02 02:00:00 - Docs2\r\n"
                        "2016.03.03 02:00:00 - Docs3\r\n...\r\n")},
        {"running", true, 0, true,
         QStringLiteral("Schedule is empty \r\n\r\n'Mail' is running at the moment\r\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trayBalloonText(c.schedulerOn, entries(c.entryCount), c.running,
                                  QStringLiteral("Mail"), messages),
                  c.expected)
            << c.name;
}

// An 80-character title message is cut to 63 characters, and text grown by a 300-character preset
// name is cut to 255.
TEST(MainWindowRules, BalloonTextAndTitleAreCutToWhatABalloonHolds) {
    core::MessageTable messages;
    messages.replace(u"swlschedulertip", QString(80, QLatin1Char('t')));
    EXPECT_EQ(trayBalloonTitle(messages).size(), 63);
    EXPECT_EQ(trayBalloonText(true, {}, true, QString(300, QLatin1Char('n')), messages).size(),
              255);
}

// "Yesterday" counts calendar days: 23:00 the day before is only nine hours back but still
// yesterday, and 1 March is 7 days before the 8th.
TEST(MainWindowRules, LogLineDetailsCountCalendarDaysAndMarkErrors) {
    const core::MessageTable messages;
    // Tuesday, 8 March 2016, in the morning.
    const QDateTime now(QDate(2016, 3, 8), QTime(8, 0));
    const struct {
        const char* name;
        QString line;
        QString text;
        bool isError;
    } cases[] = {
        {"today", QStringLiteral("[2016.03.08 07:59:00] Done."),
         QStringLiteral("Done.\r\n\r\nThe event occurred today (on Tuesday)."), false},
        {"late last night is yesterday", QStringLiteral("[2016.03.07 23:00:00] Done."),
         QStringLiteral("Done.\r\n\r\nThe event occurred yesterday (on Monday)."), false},
        {"days ago", QStringLiteral("[2016.03.01 09:00:00] Done."),
         QStringLiteral("Done.\r\n\r\nThe event occurred on Tuesday, 7 days ago."), false},
        {"sunday", QStringLiteral("[2016.03.06 12:00:00] Done."),
         QStringLiteral("Done.\r\n\r\nThe event occurred on Sunday, 2 days ago."), false},
        {"only the first mark goes", QStringLiteral("[2016.03.08 07:00:00] Docs: [!] lost [!]"),
         QStringLiteral("Docs:  lost [!]\r\n\r\nThe event occurred today (on Tuesday)."), true},
        {"empty message", QStringLiteral("[2016.03.08 07:00:00] "), QStringLiteral("         :-)"),
         false},
        {"unreadable stamp", QStringLiteral("[2016.13.45 07:00:00] Odd."), QStringLiteral("Odd."),
         false},
    };
    // Each case checks the text and the error mark separately, so a case can fail on one alone.
    for (const auto& c : cases) {
        const LogLineDetails details = logLineDetails(c.line, now, messages);
        EXPECT_EQ(details.text, c.text) << c.name;
        EXPECT_EQ(details.isError, c.isError) << c.name;
    }
}

// The stored frame goes in as left, top, width and height (px1, py1, px2, py2). A zero width or
// height, or a frame on neither screen, falls back to 30,30 at 640x480; the second screen, from x
// 1280 on, counts as a screen.
TEST(MainWindowRules, StartupPlacementFallsBackWhenTheStoredFrameIsUnusable) {
    const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768)};
    const struct {
        const char* name;
        QRect stored;
        QRect expected;
    } cases[] = {
        {"stored", QRect(100, 50, 700, 500), QRect(100, 50, 700, 500)},
        {"second screen", QRect(1400, 100, 700, 500), QRect(1400, 100, 700, 500)},
        {"no width", QRect(100, 50, 0, 500), QRect(30, 30, 640, 480)},
        {"no height", QRect(100, 50, 700, 0), QRect(30, 30, 640, 480)},
        {"on no screen", QRect(5000, 4000, 700, 500), QRect(30, 30, 640, 480)},
    };
    for (const auto& c : cases) {
        core::topt options;
        options.px1 = c.stored.left();
        options.py1 = c.stored.top();
        options.px2 = c.stored.width();
        options.py2 = c.stored.height();
        EXPECT_EQ(startupPlacement(options, screens), c.expected) << c.name;
    }
}

// The limit lies between 1250 and 1251 on a 1280-wide screen. The default 620x440 frame is
// centred: (1280-620)/2 = 330 and (1024-440)/2 = 292.
TEST(MainWindowRules, OnlyAWindowNearlyAsWideAsTheScreenRestoresToTheDefaultSize) {
    const QRect screen(0, 0, 1280, 1024);
    EXPECT_EQ(restoredFrameAfterMaximize(QRect(0, 0, 1251, 700), screen),
              QRect(330, 292, 620, 440));
    EXPECT_EQ(restoredFrameAfterMaximize(QRect(0, 0, 1250, 700), screen), std::nullopt);
}

// Both lists sit 10 in from each side, so 580 wide. The log list starts 10 below the 150-high
// preset list (10+150+10 = 170) and ends 20 above the bottom (170+210 = 380). The column widths
// add up to the first argument less 30: 660 for 690, and for 480 the first column takes all 450.
TEST(MainWindowRules, ListsAndColumnsFollowTheClientArea) {
    const ListPlacement placement = listPlacement(QSize(600, 400), 150);
    EXPECT_EQ(placement.presetList, QRect(10, 10, 580, 150));
    EXPECT_EQ(placement.logList, QRect(10, 170, 580, 210));
    EXPECT_EQ(automaticColumnWidths(690, 710), (std::array<int, 4>{230, 160, 160, 110}));
    EXPECT_EQ(automaticColumnWidths(480, 529), (std::array<int, 4>{450, 0, 0, 0}));
}

} // namespace
} // namespace stowline::ui
