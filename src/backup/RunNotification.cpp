#include "backup/RunNotification.h"

#include "backup/PresetListModel.h"
#include "core/MessageTable.h"

namespace stowline::backup {

std::optional<RunNotification> runNotification(const QString& presetName, const RunOutcome& outcome,
                                               RunNotificationChoice choice,
                                               const core::MessageTable& messages) {
    const bool bad = needsAttention(outcome.result);
    if (outcome.result == RunResult::None || choice == RunNotificationChoice::None ||
        (choice == RunNotificationChoice::FailuresOnly && !bad))
        return std::nullopt;
    RunNotification notification;
    notification.summary =
        presetName + QStringLiteral(": ") + runResultText(outcome.result, messages);
    notification.critical = bad;
    QStringList body;
    if (outcome.errorLines > 0)
        body << core::formatMessage(messages.text(u"finishedwitherrors"),
                                    {QString::number(outcome.errorLines)});
    if (!outcome.firstError.isEmpty())
        body << outcome.firstError;
    // Notification services may read the body as markup: an error line is shown as text.
    notification.body = body.join(QLatin1Char('\n')).toHtmlEscaped();
    return notification;
}

} // namespace stowline::backup
