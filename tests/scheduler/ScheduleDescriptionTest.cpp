// The schedule list's words for an entry, over the kinds of entries the scheduler window
// and the command line make.

#include "scheduler/ScheduleDescription.h"

#include "core/MessageTable.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace stowline::scheduler {
namespace {

TEST(ScheduleDescription, SaysHowOftenAndWhenInWords) {
    // 14 March 2016 was a Monday.
    const QDateTime monday(QDate(2016, 3, 14), QTime(18, 30));
    // Each case dates an entry on the Monday at its time. As the cases show, interval is in
    // minutes, repeat 0 reads as once, a positive repeat n as n+1 times, and the mask's first
    // seven characters run Monday to Sunday.
    struct Case {
        qint32 repeat;
        qint32 interval;
        const char* dow;
        QTime time;
        const char* words;
    };
    // Whole days name the time, e.g. 2880 minutes gives "Every 2 days at 02:00". Shorter intervals
    // leave the time out and stay in minutes unless they are whole hours, so 180 gives "Every 3
    // hours" but 90 stays "Every 90 minutes". A mask lacking days lists the days instead.
    const Case cases[] = {
        {0, 1440, "11111110", QTime(10, 0), "Once, 2016-03-14 10:00"},
        {0, 1, "10000000", QTime(10, 0, 5), "Once, 2016-03-14 10:00:05"},
        {-1, 1440, "11111110", QTime(2, 0), "Every day at 02:00"},
        {-1, 1440, "11111111", QTime(2, 0), "Every day at 02:00"},
        {-1, 2880, "11111110", QTime(2, 0), "Every 2 days at 02:00"},
        {-1, 10080, "11111110", QTime(18, 30), "Every week on Monday at 18:30"},
        {-1, 5, "11111110", QTime(18, 30), "Every 5 minutes"},
        {-1, 1, "11111110", QTime(18, 30), "Every minute"},
        {-1, 60, "11111110", QTime(18, 30), "Every hour"},
        {-1, 180, "11111110", QTime(18, 30), "Every 3 hours"},
        {-1, 90, "11111110", QTime(18, 30), "Every 90 minutes"},
        {-1, 1440, "10010000", QTime(18, 30), "Mondays and Thursdays at 18:30"},
        {-1, 1440, "00000010", QTime(7, 0), "Sundays at 07:00"},
        {-1, 1440, "11111000", QTime(7, 0),
         "Mondays, Tuesdays, Wednesdays, Thursdays and "
         "Fridays at 07:00"},
        {-1, 60, "00000110", QTime(7, 0), "Every hour on Saturdays and Sundays"},
        {3, 1440, "11111110", QTime(2, 0), "Every day at 02:00, 4 times"},
    };
    // A default-built MessageTable supplies the words every case is compared against.
    const core::MessageTable messages;
    for (const Case& c : cases) {
        tschopt entry;
        entry.presname = QStringLiteral("Docs");
        entry.date = wallClock(QDateTime(monday.date(), c.time));
        entry.repeat = c.repeat;
        entry.interval = c.interval;
        entry.dow = QString::fromLatin1(c.dow);
        // The expected words are read as UTF-8 and printed on failure to name the case.
        EXPECT_EQ(describeScheduleEntry(entry, messages), QString::fromUtf8(c.words)) << c.words;
    }
    // A row edited by hand into something unreadable shows as it stands.
    EXPECT_EQ(describeStoredEntry({QStringLiteral("not a date"), QStringLiteral("Docs"),
                                   QStringLiteral("REPEAT=x")},
                                  messages),
              QStringLiteral("REPEAT=x"));
}

} // namespace
} // namespace stowline::scheduler
