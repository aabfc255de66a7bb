/*
 * Sends notifications as asynchronous Notify calls on the session bus and passes the service's
 * ActionInvoked signals to the handler. Each id from a Notify reply joins `ours_` when the reply
 * arrives and leaves it on NotificationClosed, so an action counts only for a notification this
 * object sent that is still open. Without a connected bus no signals are subscribed and notify
 * returns false.
 */
#include "platform/linux/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace stowline::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5000;
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected())
        return;
    // The service sends these signals for the notifications of every client; the slots filter them
    // by id.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
}

bool FreedesktopNotifier::notify(const QString& summary, const QString& body, Urgency urgency,
                                 const QList<Action>& actions) {
    if (!bus_.isConnected())
        return false;
    QStringList actionList;
    for (const Action& action : actions)
        actionList << action.key << action.label;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(uchar(urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("stowline"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify arguments in order: application name, replaces-id 0 for a new bubble, icon name,
    // summary, body, actions as key and label pairs flattened into one list, hints, and expiry -1
    // for the server's default.
    call << QStringLiteral("Stowline") << uint(0) << QStringLiteral("stowline") << summary << body
         << actionList << hints << int(-1);
    // The watcher is owned by this object and deletes itself after its reply; true is returned
    // before the service answers, and a failed reply only leaves that id unknown, so its actions
    // are ignored.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isValid())
                    ours_.insert(reply.value());
                finished->deleteLater();
            });
    return true;
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& key) {
    // An action on a notification whose reply has not arrived yet, or on another client's
    // notification, is dropped.
    if (ours_.contains(id) && handler_)
        handler_(key);
}

void FreedesktopNotifier::onClosed(uint id, uint) {
    ours_.remove(id);
}

} // namespace stowline::platform
