/*
 * Appends one line per call to `calls`, in call order, and reports success without touching the
 * system or setting `error`, so a test can compare the list with the registrations it expected.
 */
#pragma once

#include "platform/StartupRegistration.h"

#include <QStringList>

namespace stowline::platform {

// Records each call as one line ("login /hide /exit", "no-login", "service",
// "no-service") and succeeds.
class RecordingStartupRegistration final : public StartupRegistration {
public:
    bool enableLoginStart(const QStringList& arguments, QString*) override {
        // Arguments {"/hide", "/exit"} record "login /hide /exit"; with no arguments the line is
        // just "login".
        calls << (QStringList{QStringLiteral("login")} + arguments).join(QLatin1Char(' '));
        return true;
    }
    bool disableLoginStart(QString*) override {
        calls << QStringLiteral("no-login");
        return true;
    }
    bool enableService(QString*) override {
        calls << QStringLiteral("service");
        return true;
    }
    bool disableService(QString*) override {
        calls << QStringLiteral("no-service");
        return true;
    }
    QStringList calls;
};

} // namespace stowline::platform
