/*
 * Keeps every notification in `sent`, in call order, and always reports success; choose() hands
 * any key to the handler given to setActionHandler, whether or not a sent notification offered
 * that action.
 */
#pragma once

#include "platform/DesktopNotifier.h"

namespace stowline::platform {

// Records the notifications sent; tests call choose() as a person clicking an action.
class RecordingNotifier final : public DesktopNotifier {
public:
    struct Sent {
        QString summary;
        QString body;
        Urgency urgency;
        QList<Action> actions;
    };
    bool notify(const QString& summary, const QString& body, Urgency urgency,
                const QList<Action>& actions) override {
        sent.append({summary, body, urgency, actions});
        return true;
    }
    void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }
    void choose(const QString& key) {
        // Without a handler, choose() does nothing.
        if (handler_)
            handler_(key);
    }
    QList<Sent> sent;

private:
    ActionHandler handler_;
};

} // namespace stowline::platform
