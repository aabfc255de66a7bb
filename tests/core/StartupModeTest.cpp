/*
 * Checks how ApplyStartupMode turns an sta value into calls on a StartupRegistration. Each mode
 * both sets or clears the log-in entry and sets or clears the service, and failures are gathered
 * into an optional error list.
 */
#include "core/StartupMode.h"

#include "platform/fakes/RecordingStartupRegistration.h"

#include <gtest/gtest.h>

namespace stowline::core {
namespace {

// Modes 1 and 2 clear the service before adding the log-in entry; the others clear the log-in
// entry first. Any value outside 1 to 3 behaves like 0.
TEST(StartupMode, EachModeSetsTheLogInEntryAndTheServiceTogether) {
    const struct {
        int sta;
        QStringList calls;
    } cases[] = {
        {0, {"no-login", "no-service"}},    {1, {"no-service", "login /hide /exit"}},
        {2, {"no-service", "login /hide"}}, {3, {"no-login", "service"}},
        {4, {"no-login", "no-service"}}, // out of range: like 0
        {-1, {"no-login", "no-service"}},
    };
    for (const auto& c : cases) {
        platform::RecordingStartupRegistration registration;
        EXPECT_TRUE(ApplyStartupMode(c.sta, registration));
        EXPECT_EQ(registration.calls, c.calls) << "sta " << c.sta;
    }
}

// Each step that fails gives its own sentence, and the steps after it are still taken.
class FailingStartupRegistration final : public platform::StartupRegistration {
public:
    bool enableLoginStart(const QStringList&, QString* error) override {
        return fail(error, "Cannot write autostart");
    }
    bool disableLoginStart(QString*) override { return true; }
    bool enableService(QString*) override { return true; }
    // No reason given: nothing to add.
    bool disableService(QString*) override { return false; }

private:
    static bool fail(QString* error, const char* text) {
        *error = QString::fromLatin1(text);
        return false;
    }
};

// Mode 2 first clears the service, which fails without text, then still adds the log-in entry,
// whose text is the only error. Mode 0 fails on the service with no text, giving false with an
// empty list.
TEST(StartupMode, FailedStepsAreCollectedForTheErrorLines) {
    FailingStartupRegistration registration;
    QStringList errors;
    EXPECT_FALSE(ApplyStartupMode(2, registration, &errors));
    EXPECT_EQ(errors, QStringList{"Cannot write autostart"});
    errors.clear();
    EXPECT_FALSE(ApplyStartupMode(0, registration, &errors));
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
} // namespace stowline::core
