#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>

namespace stowline::platform {

// Notifications through org.freedesktop.Notifications on the session bus. Calls never
// wait for the service: a missing or hanging service holds nothing up.
class FreedesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    bool notify(const QString& summary, const QString& body, Urgency urgency,
                const QList<Action>& actions) override;
    void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    ActionHandler handler_;
    // The ids the service gave our notifications that are still open: only their
    // actions are ours.
    QSet<uint> ours_;
};

} // namespace stowline::platform
