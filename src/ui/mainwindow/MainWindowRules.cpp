/*
 * Computes the main window's texts and geometry from plain inputs: the tray balloon and tool tip,
 * the box for an event log line, the window frame at start-up and after a maximize, the layout of
 * the two lists and the widths of the preset list's columns. Every function reads only its
 * arguments and the limits below, and keeps no state between calls. So the functions can be called
 * in any order and give the same result for the same input.
 */
#include "ui/mainwindow/MainWindowRules.h"

#include "core/MessageTable.h"
#include "core/Options.h"
#include "scheduler/ScheduleEntry.h"

namespace stowline::ui {

namespace {
// What the notification area's balloon holds.
constexpr int kBalloonTitleLength = 63;
// A count of QChar units: text.left cuts at this length even in the middle of a line or a word.
constexpr int kBalloonTextLength = 255;
// Entries past this count show as a single line of three dots.
constexpr int kBalloonEntries = 3;

const QLatin1StringView kLineEnd{"\r\n"};
const QLatin1StringView kErrorMarkText{"[!]"};

// Used whenever the stored frame is empty or lies off every screen.
constexpr QRect kDefaultPlacement{30, 30, 640, 480};
// restoredFrameAfterMaximize centres a frame of this size on the screen.
constexpr QSize kRestoredAfterMaximize{620, 440};
constexpr int kMaximizeWidthMargin = 30;

constexpr int kListMargin = 10;
constexpr int kAutomaticRunColumnWidth = 160;
constexpr int kNarrowWindowWidth = 530;
constexpr int kColumnSlack = 30;
constexpr int kAutomaticResultColumnWidth = 110;

// "[yyyy.mm.dd hh:nn:ss] ": the message starts behind it.
constexpr int kStampStart = 1;
// The stamp is read from index 1 for 19 characters; the message begins at index 22, after the
// closing bracket and a blank.
constexpr int kStampLength = 19;
constexpr int kMessageStart = 22;
} // namespace

bool commandKeysAllowed(Qt::KeyboardModifiers modifiers) {
    // True when neither key or both keys are held: Alt alone gives true == false, which is false,
    // and Ctrl+Alt gives true.
    return modifiers.testFlag(Qt::AltModifier) == modifiers.testFlag(Qt::ControlModifier);
}

QString trayBalloonText(bool schedulerOn, const QList<scheduler::tschdata>& entries,
                        bool operationInProgress, const QString& runningPreset,
                        const core::MessageTable& messages) {
    QString text;
    if (!schedulerOn) {
        text = messages.text(u"schedulerisoff") + kLineEnd;
    } else if (!entries.isEmpty()) {
        // Example: five entries give three dated lines and then a line of three dots.
        for (qsizetype i = 0; i < entries.size() && i < kBalloonEntries; ++i)
            text +=
                entries[i].date.trimmed() + QStringLiteral(" - ") + entries[i].presname + kLineEnd;
        if (entries.size() > kBalloonEntries)
            text += QStringLiteral("...") + kLineEnd;
    } else {
        text = messages.text(u"schedulerisempty") + kLineEnd;
    }
    if (operationInProgress)
        text += kLineEnd + QLatin1Char('\'') + runningPreset + QLatin1Char('\'') +
                messages.text(u"isrunningnow") + kLineEnd;
    // The cut may end the text mid-line and drop its last CR LF.
    return text.left(kBalloonTextLength);
}

QString trayBalloonTitle(const core::MessageTable& messages) {
    return messages.text(u"swlschedulertip").left(kBalloonTitleLength);
}

QString trayToolTip(const QString& progress, const QStringList& presetsNeedingAttention,
                    const core::MessageTable* messages, const QStringList& stalePresets,
                    const QStringList& missedRuns) {
    QString tip = QStringLiteral("Stowline");
    if (!progress.isEmpty())
        tip += QLatin1Char('\n') + progress;
    // Without a message table the attention, stale and missed lines cannot be worded, so only the
    // name and the progress show.
    if (!messages)
        return tip;
    // Each non-empty list adds one line: the key's message with its placeholder filled by the
    // names joined with ", ".
    const auto add = [&](QStringView key, const QStringList& names) {
        if (!names.isEmpty())
            tip +=
                QLatin1Char('\n') + core::formatMessage(messages->text(key), {names.join(u", ")});
    };
    add(u"trayattention", presetsNeedingAttention);
    add(u"traystale", stalePresets);
    add(u"traymissedrun", missedRuns);
    return tip;
}

LogLineDetails logLineDetails(const QString& line, const QDateTime& now,
                              const core::MessageTable& messages) {
    const QString message = line.mid(kMessageStart);
    // A line of 22 characters or fewer has no message: the box shows a fixed smiley and is not an
    // error.
    if (message.isEmpty())
        return {QStringLiteral("         :-)"), false};
    QString text = message;
    const QDateTime stamp = QDateTime::fromString(line.mid(kStampStart, kStampLength),
                                                  QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    // A line without a readable time stamp shows its message alone.
    if (stamp.isValid()) {
        // Counts calendar days and ignores the time of day; a stamp later than now gives a
        // negative count, which falls to the days-ago branch.
        const qint64 days = stamp.date().daysTo(now.date());
        // dow1 is Sunday; Qt counts Monday as 1 and Sunday as 7.
        const QString weekday =
            messages.text(QStringLiteral("dow%1").arg(stamp.date().dayOfWeek() % 7 + 1));
        QString when;
        if (days == 0)
            when = messages.text(u"eventoccuredtoday") + QStringLiteral(" (") +
                   messages.text(u"eventonword") + weekday + QStringLiteral(").");
        else if (days == 1)
            when = messages.text(u"eventoccuredyesterday") + QStringLiteral(" (") +
                   messages.text(u"eventonword") + weekday + QStringLiteral(").");
        else
            when = messages.text(u"eventoccuredon") + QLatin1Char(' ') + weekday +
                   QStringLiteral(", ") + QString::number(days) + messages.text(u"daysago");
        text += kLineEnd + kLineEnd + when;
    }
    // Only the first [!] marks the line as an error and is removed; any later one stays in the
    // text.
    const qsizetype mark = text.indexOf(kErrorMarkText);
    if (mark < 0)
        return {text, false};
    text.remove(mark, kErrorMarkText.size());
    return {text, true};
}

QRect startupPlacement(const core::topt& options, const QList<QRect>& screens) {
    const QRect stored(options.px1, options.py1, options.px2, options.py2);
    // px2 and py2 serve as the width and height, not as a right and bottom corner.
    if (stored.width() <= 0 || stored.height() <= 0)
        return kDefaultPlacement;
    // Any overlap with a single screen, however small, keeps the stored frame.
    for (const QRect& screen : screens)
        if (screen.intersects(stored))
            return stored;
    return kDefaultPlacement;
}

std::optional<QRect> restoredFrameAfterMaximize(const QRect& frame, const QRect& screen) {
    // Example: on a screen 1920 wide, a frame up to 1890 wide gives nothing; a frame 1900 wide
    // gives 620x440, centred.
    if (frame.width() <= screen.width() - kMaximizeWidthMargin)
        return std::nullopt;
    QRect restored(QPoint(), kRestoredAfterMaximize);
    restored.moveCenter(screen.center());
    return restored;
}

ListPlacement listPlacement(const QSize& client, int presetListHeight) {
    // Example: a client area of 640x480 with height 200 gives the preset list (10,10,620,200) and
    // the log list (10,220,620,240), which ends 20 pixels above the bottom.
    const int width = client.width() - 2 * kListMargin;
    return {QRect(kListMargin, kListMargin, width, presetListHeight),
            QRect(kListMargin, presetListHeight + 2 * kListMargin, width,
                  client.height() - presetListHeight - 4 * kListMargin)};
}

std::array<int, 4> automaticColumnWidths(int listWidth, int windowWidth) {
    // Example: a list 600 wide in a window 700 wide gives the name column 600-320-110-30 = 140; in
    // a window narrower than 530 the other three columns get 0 and the name column gets 570.
    const bool narrow = windowWidth < kNarrowWindowWidth;
    const int runColumn = narrow ? 0 : kAutomaticRunColumnWidth;
    const int resultColumn = narrow ? 0 : kAutomaticResultColumnWidth;
    return {listWidth - 2 * runColumn - resultColumn - kColumnSlack, runColumn, runColumn,
            resultColumn};
}

} // namespace stowline::ui
