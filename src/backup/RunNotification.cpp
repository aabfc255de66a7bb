/*
 * Turns a finished run's outcome, or a stale preset, into a desktop notification and sends it
 * through the platform notifier. runNotificationChoice maps the stored nfy number to a choice, and
 * runNotification builds the summary and escaped body from the outcome and the message table.
 * RunNotices reads the options at each call and sends every notification with two action keys made
 * from the preset's name. It routes the keys the notifier hands back to the show-log and run-again
 * callbacks given at construction.
 */
#include "backup/RunNotification.h"

#include "backup/PresetListModel.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "platform/DesktopNotifier.h"

namespace stowline::backup {

namespace {
// A key is this prefix followed by the preset name. The handler strips the prefix to recover the
// name, so a name may itself contain a colon.
const QLatin1String kShowLogKey("showlog:");
const QLatin1String kRunAgainKey("runagain:");
} // namespace

// E.g. stored 1, 7 or -1 all give FailuresOnly.
RunNotificationChoice runNotificationChoice(int stored) {
    switch (stored) {
    case 0:
        return RunNotificationChoice::None;
    case 2:
        return RunNotificationChoice::EveryRun;
    default:
        return RunNotificationChoice::FailuresOnly;
    }
}

std::optional<RunNotification> runNotification(const QString& presetName, const RunOutcome& outcome,
                                               RunNotificationChoice choice,
                                               const core::MessageTable& messages) {
    // needsAttention decides both what FailuresOnly lets through and the critical flag.
    const bool bad = needsAttention(outcome.result);
    // A run with no result is never notified, even with EveryRun.
    if (outcome.result == RunResult::None || choice == RunNotificationChoice::None ||
        (choice == RunNotificationChoice::FailuresOnly && !bad))
        return std::nullopt;
    RunNotification notification;
    notification.summary =
        presetName + QStringLiteral(": ") + runResultText(outcome.result, messages);
    notification.critical = bad;
    QStringList body;
    // The body holds at most two lines: the error count when positive and the first error when not
    // empty. With neither, the body is empty.
    if (outcome.errorLines > 0)
        body << core::formatMessage(messages.text(u"finishedwitherrors"),
                                    {QString::number(outcome.errorLines)});
    if (!outcome.firstError.isEmpty())
        body << outcome.firstError;
    // Notification services may read the body as markup: an error line is shown as text.
    notification.body = body.join(QLatin1Char('\n')).toHtmlEscaped();
    return notification;
}

RunNotices::RunNotices(platform::DesktopNotifier& notifier, const core::topt& options,
                       const core::MessageTable& messages, PresetAction showLog,
                       PresetAction runAgain)
    : notifier_(notifier), options_(options), messages_(messages) {
    // The callbacks are moved into the handler. An empty callback makes its action do nothing, and
    // a key with neither prefix is ignored.
    notifier_.setActionHandler(
        [showLog = std::move(showLog), runAgain = std::move(runAgain)](const QString& key) {
            if (key.startsWith(kShowLogKey) && showLog)
                showLog(key.mid(kShowLogKey.size()));
            else if (key.startsWith(kRunAgainKey) && runAgain)
                runAgain(key.mid(kRunAgainKey.size()));
        });
}

void RunNotices::runFinished(const QString& presetName, const RunOutcome& outcome) {
    // The option is read at each call, so a changed nfy applies from the next finished run.
    if (const std::optional<RunNotification> notification =
            runNotification(presetName, outcome, runNotificationChoice(options_.nfy), messages_))
        send(presetName, *notification);
}

void RunNotices::presetStale(const QString& presetName, int staleDays) {
    // A stale preset is reported under FailuresOnly as well as EveryRun; only None silences it.
    if (runNotificationChoice(options_.nfy) == RunNotificationChoice::None)
        return;
    RunNotification notification;
    notification.summary =
        presetName + QStringLiteral(": ") +
        core::formatMessage(messages_.text(u"stalesummary"), {QString::number(staleDays)});
    notification.body = core::formatMessage(messages_.text(u"presetstale"),
                                            {presetName, QString::number(staleDays)})
                            .toHtmlEscaped();
    notification.critical = true;
    send(presetName, notification);
}

void RunNotices::send(const QString& presetName, const RunNotification& notification) {
    using Urgency = platform::DesktopNotifier::Urgency;
    // Both actions are offered on every notification, stale or finished. critical maps to critical
    // urgency, anything else to normal.
    notifier_.notify(notification.summary, notification.body,
                     notification.critical ? Urgency::Critical : Urgency::Normal,
                     {{kShowLogKey + presetName, messages_.text(u"showlogword")},
                      {kRunAgainKey + presetName, messages_.text(u"runagainword")}});
}

} // namespace stowline::backup
