/*
 * Turns a schedule entry into the sentence the schedule list shows, choosing message keys from its
 * repeat count, interval and day mask. describeScheduleEntry picks the shape: a one-off date, a
 * plain repetition, a weekday list at a time, or a repetition limited to weekdays. It then wraps a
 * limited series in a run count. repetition and dayList fill in the pieces, and
 * describeStoredEntry parses a stored row before describing it.
 */
#include "scheduler/ScheduleDescription.h"

#include "core/MessageTable.h"

#include <QStringList>

namespace stowline::scheduler {

namespace {
constexpr qint32 kMinutesPerHour = 60;
constexpr qint32 kMinutesPerDayCount = 24 * kMinutesPerHour;
constexpr qint32 kMinutesPerWeek = 7 * kMinutesPerDayCount;
constexpr int kWeekdays = 7;

QString timeOfDay(const QDateTime& date) {
    const QTime time = date.time();
    // Seconds show only when set, so 02:00:00 reads "02:00" but 02:00:30 keeps its seconds.
    return time.toString(time.second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
}

// The message key of a weekday, Sunday 1 to Saturday 7, for `mondayFirst` 0 to 6.
QString weekdayKey(const char* prefix, int mondayFirst) {
    // Monday (0) gives the prefix plus "2"; Sunday (6) gives (6 + 1) % 7 + 1, that is "1".
    return QString::fromLatin1(prefix) + QString::number((mondayFirst + 1) % kWeekdays + 1);
}

// The allowed weekdays, Monday first; all seven for a mask that allows every day.
QList<int> allowedWeekdays(const QString& dow) {
    const QString mask = normalizedDayMask(dow);
    QList<int> days;
    for (int day = 0; day < kWeekdays; ++day)
        if (mask.at(day) == QLatin1Char('1'))
            days << day;
    return days;
}

// "Mondays", "Mondays and Thursdays", "Mondays, Wednesdays and Fridays".
QString dayList(const QList<int>& days, const core::MessageTable& messages) {
    QStringList names;
    for (int day : days)
        names << messages.text(weekdayKey("dows", day));
    // Callers pass at least one day: describeScheduleEntry calls this only with one to six days.
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + messages.text(u"schandword") + last;
}

// How often the interval repeats, without the weekdays.
QString repetition(const tschopt& entry, const core::MessageTable& messages) {
    const qint32 minutes = entry.interval;
    const QString at = timeOfDay(entry.date);
    // A week is tested before whole days, so 10080 minutes reads as every week on the start date's
    // weekday, not every 7 days. dayOfWeek() - 1 turns Qt's Monday 1 into the Monday-first index
    // that weekdayKey takes.
    if (minutes == kMinutesPerWeek)
        return core::formatMessage(
            messages.text(u"scheveryweekat"),
            {messages.text(weekdayKey("dow", entry.date.date().dayOfWeek() - 1)), at});
    // 2880 minutes gives days = 2 and the plural message; exactly 1440 gives the singular one.
    if (minutes % kMinutesPerDayCount == 0) {
        const qint32 days = minutes / kMinutesPerDayCount;
        return days == 1 ? core::formatMessage(messages.text(u"scheverydayat"), {at})
                         : core::formatMessage(messages.text(u"scheverydaysat"),
                                               {QString::number(days), at});
    }
    if (minutes % kMinutesPerHour == 0) {
        const qint32 hours = minutes / kMinutesPerHour;
        return hours == 1
                   ? messages.text(u"scheveryhour")
                   : core::formatMessage(messages.text(u"scheveryhours"), {QString::number(hours)});
    }
    // Anything that is not a whole number of hours falls through to minutes, so 90 reads as 90
    // minutes.
    return minutes == 1
               ? messages.text(u"scheveryminute")
               : core::formatMessage(messages.text(u"scheveryminutes"), {QString::number(minutes)});
}
} // namespace

QString describeScheduleEntry(const tschopt& entry, const core::MessageTable& messages) {
    if (entry.repeat == 0)
        return core::formatMessage(
            messages.text(u"schonce"),
            {entry.date.date().toString(Qt::ISODate) + QLatin1Char(' ') + timeOfDay(entry.date)});
    const QList<int> days = allowedWeekdays(entry.dow);
    QString words;
    // An empty list and a full one both mean no weekday limit, so only the interval is described.
    if (days.isEmpty() || days.size() == kWeekdays)
        words = repetition(entry, messages);
    else if (entry.interval == kMinutesPerDayCount)
        words = core::formatMessage(messages.text(u"schondaysat"),
                                    {dayList(days, messages), timeOfDay(entry.date)});
    else
        words = core::formatMessage(messages.text(u"schondays"),
                                    {repetition(entry, messages), dayList(days, messages)});
    // repeat counts the runs after the first, so repeat 3 shows 4 times; a negative repeat is
    // described without a count.
    if (entry.repeat > 0)
        words = core::formatMessage(messages.text(u"schtimes"),
                                    {words, QString::number(entry.repeat + 1)});
    return words;
}

QString describeStoredEntry(const tschdata& stored, const core::MessageTable& messages) {
    const std::optional<tschopt> entry = ParseScheduleEntry(stored);
    return entry ? describeScheduleEntry(*entry, messages) : stored.options;
}

} // namespace stowline::scheduler
