/*
 * Makes the system's start-up entries match the sta option. Each mode turns the unused mechanism
 * off and the wanted one on, and the step wrapper collects one error sentence per failed call. The
 * off step is stored in a local before the && so that a failed enable cannot skip it.
 */
#include "core/StartupMode.h"

#include "platform/StartupRegistration.h"

#include <functional>

namespace stowline::core {

bool ApplyStartupMode(int sta, platform::StartupRegistration& registration, QStringList* errors) {
    // Every step is tried; each failure adds its sentence.
    const auto step = [errors](const std::function<bool(QString*)>& call) {
        QString error;
        const bool done = call(&error);
        if (!done && errors && !error.isEmpty())
            *errors << error;
        return done;
    };
    const auto login = [&](const QStringList& arguments) {
        return step(
            [&](QString* error) { return registration.enableLoginStart(arguments, error); });
    };
    const auto noLogin = [&] {
        return step([&](QString* error) { return registration.disableLoginStart(error); });
    };
    const auto service = [&] {
        return step([&](QString* error) { return registration.enableService(error); });
    };
    const auto noService = [&] {
        return step([&](QString* error) { return registration.disableService(error); });
    };
    const QString hide = QStringLiteral("/hide");
    // Values outside the enum reach no case and fall through to turning both entries off, as
    // NotStarted does.
    switch (static_cast<StartupMode>(sta)) {
    case StartupMode::HiddenThenExit: {
        const bool serviceOff = noService();
        return login({hide, QStringLiteral("/exit")}) && serviceOff;
    }
    case StartupMode::Hidden: {
        const bool serviceOff = noService();
        return login({hide}) && serviceOff;
    }
    case StartupMode::Service: {
        const bool loginOff = noLogin();
        return service() && loginOff;
    }
    case StartupMode::NotStarted:
        break;
    }
    const bool loginOff = noLogin();
    return noService() && loginOff;
}

} // namespace stowline::core
