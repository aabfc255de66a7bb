#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace stowline::platform {

// Desktop notifications (the bubbles of the desktop's notification service), shown also
// while the program's window is hidden.
class DesktopNotifier {
public:
    enum class Urgency { Low = 0, Normal = 1, Critical = 2 };
    struct Action {
        QString key;   // handed back to the action handler when chosen
        QString label; // what the bubble's button says
    };
    // Called with the key of an action a person chose in one of our notifications.
    using ActionHandler = std::function<void(const QString& key)>;

    virtual ~DesktopNotifier() = default;
    // Sends one notification without waiting for the service; false when there is no
    // service to send it to.
    virtual bool notify(const QString& summary, const QString& body, Urgency urgency,
                        const QList<Action>& actions) = 0;
    virtual void setActionHandler(ActionHandler handler) = 0;
};

} // namespace stowline::platform
