/*
 * Converts between the plain values of the scheduler window and schedule entries, in both
 * directions. buildScheduleEntry checks the fields and makes an entry with joinInterval and
 * dayMaskText. fieldsFromEntry and fieldsFromStored go back with splitInterval and the normalized
 * day mask, choosing the repeat mode from the entry's shape. startsInThePast and firstRunFrom move
 * a passed start to its next run, and weeklyDrillEntry derives the verify entry for a preset's
 * entry.
 */
#include "scheduler/ScheduleForm.h"

#include "scheduler/NextTime.h"

#include <algorithm>

namespace stowline::scheduler {

namespace {
constexpr qint32 kMinutesPerHour = 60;
constexpr int kDaysPerWeek = 7;

bool anyTicked(const std::array<bool, 7>& weekdays) {
    return std::any_of(weekdays.begin(), weekdays.end(), [](bool ticked) { return ticked; });
}

// The first date at or after `date` whose weekday is ticked; `date` when none is.
QDate firstTickedDay(const QDate& date, const std::array<bool, 7>& weekdays) {
    for (int offset = 0; offset < kDaysPerWeek; ++offset) {
        const QDate day = date.addDays(offset);
        // dayOfWeek is 1 for Monday, which matches index 0 of the Monday-first array.
        if (weekdays.at(day.dayOfWeek() - 1))
            return day;
    }
    // Reached only when no day is ticked, which buildScheduleEntry refuses before it gets here.
    return date;
}
} // namespace

IntervalParts splitInterval(qint32 minutes) {
    IntervalParts parts;
    // 1530 minutes gives 1 day, then the 90 left give 1 hour and 30 minutes; under 1440 the days
    // stay 0.
    if (minutes >= kMinutesPerDay) {
        parts.days = minutes / kMinutesPerDay;
        minutes %= kMinutesPerDay;
    }
    parts.hours = minutes / kMinutesPerHour;
    parts.minutes = minutes % kMinutesPerHour;
    return parts;
}

qint32 joinInterval(const IntervalParts& parts) {
    return parts.days * kMinutesPerDay + parts.hours * kMinutesPerHour + parts.minutes;
}

QString dayMaskText(const std::array<bool, 7>& weekdays, bool daySkip) {
    QString mask;
    for (const bool ticked : weekdays)
        mask += ticked ? QLatin1Char('1') : QLatin1Char('0');
    // Monday and Thursday ticked without day skip give "10010000": seven day digits, then the skip
    // flag.
    return mask + (daySkip ? QLatin1Char('1') : QLatin1Char('0'));
}

std::variant<tschopt, FormRefusal> buildScheduleEntry(const ScheduleFormFields& fields) {
    // The weekday check comes before either mode, so interval-mode fields with every box cleared
    // are refused too.
    if (!anyTicked(fields.weekdays))
        return FormRefusal{QStringLiteral("select1dow")};
    tschopt entry;
    entry.presname = fields.presetName;
    entry.repeat = fields.repeat;
    entry.ondelay = fields.lateChoice;
    entry.dow = dayMaskText(fields.weekdays, fields.daySkip);
    if (fields.mode == RepeatMode::DaysOfWeek) {
        // The days, hours and minutes fields are ignored in this mode; it always makes a daily
        // precise series.
        entry.interval = kMinutesPerDay;
        entry.precise = true;
        entry.date = wallClock(
            QDateTime(firstTickedDay(fields.date, fields.weekdays), fields.time, Qt::UTC));
        return entry;
    }
    entry.interval = joinInterval({fields.days, fields.hours, fields.minutes});
    // A one-off entry (repeat 0) may keep an interval of 0.
    if (entry.repeat != 0 && entry.interval < 1)
        return FormRefusal{QStringLiteral("intervaltooshort")};
    entry.precise = fields.precise;
    entry.date = wallClock(QDateTime(fields.date, fields.time, Qt::UTC));
    return entry;
}

ScheduleFormFields fieldsFromEntry(const tschopt& entry, const ScheduleFormFields& current) {
    ScheduleFormFields fields = current;
    fields.presetName = entry.presname;
    fields.date = entry.date.date();
    fields.time = entry.date.time();
    fields.repeat = entry.repeat;
    fields.precise = entry.precise;
    // Out-of-range late choices from a stored entry land on 0 or 2, so the window can show them.
    fields.lateChoice = std::clamp(entry.ondelay, 0, 2);
    const QString mask = normalizedDayMask(entry.dow);
    for (int day = 0; day < kDaysPerWeek; ++day)
        fields.weekdays[day] = mask.at(day) == QLatin1Char('1');
    fields.daySkip = mask.at(kDaysPerWeek) == QLatin1Char('1');

    const bool someDaysLeftOut = !std::all_of(fields.weekdays.begin(), fields.weekdays.end(),
                                              [](bool ticked) { return ticked; });
    // An all-ticked daily precise entry is what interval mode makes with 1 day, so it shows in
    // interval mode.
    if (entry.interval == kMinutesPerDay && entry.precise && anyTicked(fields.weekdays) &&
        someDaysLeftOut) {
        fields.mode = RepeatMode::DaysOfWeek;
        fields.days = fields.hours = fields.minutes = 0;
    } else {
        fields.mode = RepeatMode::Interval;
        const IntervalParts parts = splitInterval(std::max<qint32>(entry.interval, 0));
        fields.days = parts.days;
        fields.hours = parts.hours;
        fields.minutes = parts.minutes;
    }
    return fields;
}

ScheduleFormFields fieldsFromStored(const tschdata& stored, const ScheduleFormFields& current) {
    if (const std::optional<tschopt> entry = ParseScheduleEntry(stored))
        return fieldsFromEntry(*entry, current);
    ScheduleFormFields fields = current;
    fields.presetName = stored.presname;
    return fields;
}

QString weekdayNameKey(const QDate& date) {
    // dayOfWeek counts Monday = 1 to Sunday = 7; the names count Sunday = 1.
    return QStringLiteral("dow%1").arg(date.dayOfWeek() % kDaysPerWeek + 1);
}

bool startsInThePast(const tschopt& entry, const QDateTime& now) {
    constexpr qint64 kSameMinuteSeconds = 60;
    // Both sides go through wallClock so they compare alike. An entry at 10:00:00 with now at
    // 10:01:00 is 60 seconds back and still counts as now; 10:01:01 counts as past.
    return wallClock(entry.date).secsTo(wallClock(now)) > kSameMinuteSeconds;
}

tschopt firstRunFrom(tschopt entry, const QDateTime& now) {
    if (entry.repeat == 0 || !startsInThePast(entry, now))
        return entry;
    // The series of the chosen time, whether or not later runs follow it precisely.
    tschopt series = entry;
    // Only the copy is forced precise: the returned entry keeps its own flag and changes only its
    // date, which stays as it was when no next time is found.
    series.precise = true;
    if (const std::optional<QDateTime> next = NextScheduleTime(series, now))
        entry.date = *next;
    return entry;
}

std::optional<tschopt> weeklyDrillEntry(const tschopt& entry) {
    // A name starting with '/' is a command and an empty name names nothing, so neither gets a
    // drill.
    if (entry.presname.isEmpty() || entry.presname.startsWith(QLatin1Char('/')))
        return std::nullopt;
    constexpr qint32 kMinutesPerWeek = 7 * 1440;
    tschopt drill;
    drill.presname = QStringLiteral("/VERIFY(") + entry.presname + QLatin1Char(')');
    drill.date = entry.date.addSecs(60);
    // ondelay 0 is the run-anyway late choice, so a late drill still runs.
    drill.repeat = -1;
    drill.interval = kMinutesPerWeek;
    drill.ondelay = 0;
    drill.precise = true;
    drill.dow = QString::fromLatin1(kDefaultDayMask);
    return drill;
}

} // namespace stowline::scheduler
