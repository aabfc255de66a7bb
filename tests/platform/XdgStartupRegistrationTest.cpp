/*
 * Checks XdgStartupRegistration, which writes a log-in autostart desktop entry and a user service
 * unit under the user configuration folder. It enables the unit through a UserServiceManager or,
 * when none is reachable, by making the wants link itself. The fixture points HOME and the runtime
 * folder into a temporary folder and passes a FakeServiceManager that records each command line,
 * so the tests check both the files written and the manager calls in order. The Exec cases pin
 * down the different quoting rules of desktop entries and units, and the last test probes the
 * systemctl-backed manager only for reachability.
 */
#include "platform/linux/XdgStartupRegistration.h"
#include "platform/linux/UserServiceManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace stowline::platform {
namespace {

// Each run call is recorded as its arguments joined by spaces and returns succeeds; tests set
// isReachable and succeeds before acting, and the defaults are unreachable and succeeding.
class FakeServiceManager final : public UserServiceManager {
public:
    bool reachable() const override { return isReachable; }
    bool run(const QStringList& arguments) override {
        commands << arguments.join(QLatin1Char(' '));
        return succeeds;
    }
    bool isReachable = false;
    bool succeeds = true;
    QStringList commands;
};

QString contents(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty string, so a removed entry compares unequal to
    // any content.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Everything here happens under a temporary HOME with its own configuration and runtime
// folders, so neither the real autostart folder nor the real service manager is touched.
class XdgStartupRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        // Unset so userConfigHome falls back to HOME/.config unless a test sets it again.
        qunsetenv("XDG_CONFIG_HOME");
        // The run folder inside the temporary home is never created.
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    }

    QString configHome() const { return home.filePath(QStringLiteral(".config")); }

    // home and services are declared before registration so both exist when its initializer uses
    // them; moving these members below it would hand it an unconstructed folder and manager.
    QTemporaryDir home;
    FakeServiceManager services;
    // The configuration folder is passed in directly, built the same way configHome() builds it,
    // so every file lands in the temporary home.
    XdgStartupRegistration registration{QStringLiteral("/opt/stowline/stowline"),
                                        home.filePath(QStringLiteral(".config")), services};
};

TEST_F(XdgStartupRegistrationTest, ConfigHomeFollowsXdgConfigHomeElseHome) {
    // userConfigHome reads the environment on each call, so setting XDG_CONFIG_HOME afterwards
    // changes the next result.
    EXPECT_EQ(XdgStartupRegistration::userConfigHome(), configHome());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("cfg")).toUtf8());
    EXPECT_EQ(XdgStartupRegistration::userConfigHome(), home.filePath(QStringLiteral("cfg")));
}

TEST_F(XdgStartupRegistrationTest, LogInEntryIsWrittenReplacedAndRemoved) {
    const QString entry = configHome() + QStringLiteral("/autostart/stowline.desktop");
    // Log-in start touches only the desktop entry and never calls the manager, as the final check
    // on commands confirms.
    ASSERT_TRUE(
        registration.enableLoginStart({QStringLiteral("/hide"), QStringLiteral("/exit")}, nullptr));
    // The program path is quoted and each argument follows unquoted, separated by one space.
    EXPECT_EQ(contents(entry), QStringLiteral("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Stowline\n"
                                              "Comment=Backup scheduler, started hidden at log-in\n"
                                              "Exec=\"/opt/stowline/stowline\" /hide /exit\n"
                                              "Terminal=false\n"
                                              "X-GNOME-Autostart-enabled=true\n"));

    // Enabling again rewrites the whole entry, here with only /hide, instead of adding a second
    // Exec line.
    ASSERT_TRUE(registration.enableLoginStart({QStringLiteral("/hide")}, nullptr));
    EXPECT_TRUE(
        contents(entry).contains(QStringLiteral("\nExec=\"/opt/stowline/stowline\" /hide\n")));

    EXPECT_TRUE(registration.disableLoginStart(nullptr));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(registration.disableLoginStart(nullptr)); // already gone
    EXPECT_TRUE(services.commands.isEmpty());
}

TEST_F(XdgStartupRegistrationTest, ExecValuesKeepSpecialCharactersOfThePath) {
    const struct {
        const char* program;
        const char* desktop;
        const char* unit;
    } cases[] = {
        {"/usr/bin/stowline", R"("/usr/bin/stowline" /svc)", R"("/usr/bin/stowline" /svc)"},
        {"/home/a b/stowline", R"("/home/a b/stowline" /svc)", R"("/home/a b/stowline" /svc)"},
        {"/x/100%/s", R"("/x/100%%/s" /svc)", R"("/x/100%%/s" /svc)"},
        {"/x/$HOME/s", R"("/x/\\$HOME/s" /svc)", R"("/x/$$HOME/s" /svc)"},
        {"/x/a\"b/s", R"("/x/a\\"b/s" /svc)", R"("/x/a\"b/s" /svc)"},
        {"/x/a\\b/s", R"("/x/a\\\\b/s" /svc)", R"("/x/a\\b/s" /svc)"},
        {"/x/a`b/s", R"("/x/a\\`b/s" /svc)", R"("/x/a`b/s" /svc)"},
    };
    // Both forms quote the path and keep spaces; a desktop entry doubles % and puts a backslash
    // before $, quote, backslash and backtick, then doubles that backslash as the file's own
    // escaping, so $ becomes \\$ and a backslash \\\\; a unit doubles % and $ ($ becomes $$),
    // escapes quote and backslash once and leaves a backtick alone.
    for (const auto& c : cases) {
        const QString program = QString::fromUtf8(c.program);
        EXPECT_EQ(XdgStartupRegistration::desktopExecValue(program, {QStringLiteral("/svc")}),
                  QString::fromUtf8(c.desktop))
            << c.program;
        EXPECT_EQ(XdgStartupRegistration::unitExecValue(program, {QStringLiteral("/svc")}),
                  QString::fromUtf8(c.unit))
            << c.program;
    }
}

TEST_F(XdgStartupRegistrationTest, ServiceThroughAReachableManager) {
    services.isReachable = true;
    ASSERT_TRUE(registration.enableService(nullptr));
    const QString unit = configHome() + QStringLiteral("/systemd/user/stowline.service");
    EXPECT_EQ(contents(unit), QStringLiteral("[Unit]\n"
                                             "Description=Stowline backup scheduler\n"
                                             "\n"
                                             "[Service]\n"
                                             "Type=simple\n"
                                             "ExecStart=\"/opt/stowline/stowline\" /svc\n"
                                             "Restart=on-failure\n"
                                             "\n"
                                             "[Install]\n"
                                             "WantedBy=default.target\n"));
    // daemon-reload runs first, so the manager has read the new unit file by the time enable asks
    // for it.
    EXPECT_EQ(services.commands, (QStringList{QStringLiteral("daemon-reload"),
                                              QStringLiteral("enable stowline.service")}));

    services.commands.clear();
    ASSERT_TRUE(registration.disableService(nullptr));
    // On disable the order flips: the unit is disabled first, then the manager reloads, and the
    // unit file is gone afterwards.
    EXPECT_EQ(services.commands, (QStringList{QStringLiteral("disable stowline.service"),
                                              QStringLiteral("daemon-reload")}));
    EXPECT_FALSE(QFileInfo::exists(unit));
}

TEST_F(XdgStartupRegistrationTest, ServiceWithoutAManagerIsLinkedLikeEnableDoes) {
    ASSERT_TRUE(registration.enableService(nullptr));
    const QFileInfo link(configHome() +
                         QStringLiteral("/systemd/user/default.target.wants/stowline.service"));
    ASSERT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(),
              configHome() + QStringLiteral("/systemd/user/stowline.service"));
    EXPECT_TRUE(link.exists());                       // the link resolves
    ASSERT_TRUE(registration.enableService(nullptr)); // again: the link is already there

    ASSERT_TRUE(registration.disableService(nullptr));
    // A new QFileInfo is built because link caches what it read before the disable.
    EXPECT_FALSE(QFileInfo(link.filePath()).isSymLink());
    EXPECT_FALSE(
        QFileInfo::exists(configHome() + QStringLiteral("/systemd/user/stowline.service")));
    EXPECT_TRUE(services.commands.isEmpty());
}

// Nothing was installed, so there is nothing to disable or reload, and no command is sent even
// though the manager is reachable.
TEST_F(XdgStartupRegistrationTest, DisablingANeverInstalledServiceCallsNothing) {
    services.isReachable = true;
    EXPECT_TRUE(registration.disableService(nullptr));
    EXPECT_TRUE(services.commands.isEmpty());
}

TEST_F(XdgStartupRegistrationTest, FailingManagerIsReported) {
    services.isReachable = true;
    services.succeeds = false;
    QString error;
    EXPECT_FALSE(registration.enableService(&error));
    // daemon-reload is the first command of enable, so its failure is the one named and nothing
    // after it is tried.
    EXPECT_EQ(error, QStringLiteral("systemctl --user daemon-reload failed"));
    error.clear();
    EXPECT_FALSE(registration.disableService(&error));
    EXPECT_FALSE(error.isEmpty());
    // The files are removed even though the manager refused.
    EXPECT_FALSE(
        QFileInfo::exists(configHome() + QStringLiteral("/systemd/user/stowline.service")));
}

TEST_F(XdgStartupRegistrationTest, UnwritableConfigFolderFails) {
    // A file where the autostart folder belongs.
    ASSERT_TRUE(QDir().mkpath(configHome()));
    // The later mkpath of the autostart folder then fails, and the error must name that folder.
    QFile blocker(configHome() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(registration.enableLoginStart({QStringLiteral("/hide")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("autostart"))) << error.toStdString();
}

// With a runtime folder that holds no socket, or with no runtime folder set at all, the real
// manager reports itself unreachable.
TEST(SystemctlUserServiceManager, UnreachableWithoutTheManagersSocket) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_FALSE(SystemctlUserServiceManager().reachable());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(SystemctlUserServiceManager().reachable());
}

} // namespace
} // namespace stowline::platform
