#include "ProgramRun.h"

#include "FtpSmtpServers.h"
#include "TestSupport.h"

#include "backup/Preset.h"
#include "core/Options.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace stowline::e2e;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(100);
    }
    return condition();
}

QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The first line a helper prints on its standard output (a display number, a bus address).
QString firstLine(QProcess& process) {
    QByteArray printed;
    waitUntil([&] {
        process.waitForReadyRead(100);
        printed += process.readAllStandardOutput();
        return printed.contains('\n');
    });
    return QString::fromLocal8Bit(printed.left(printed.indexOf('\n'))).trimmed();
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

// A desktop of our own: an X server without a screen (Xvfb) and a private session bus on
// which, on request, python3-dbusmock plays the StatusNotifierWatcher that tray icons
// register with. Everything started here ends with the object.
class Desktop {
public:
    static bool available() {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty() &&
               QProcess::execute(kPython,
                                 {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0;
    }

    explicit Desktop(const QString& folder)
        : watcherLog_(folder + QStringLiteral("/watcher.log")),
          notificationLog_(folder + QStringLiteral("/notifications.log")) {
        xserver_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24")});
        display_ = QLatin1Char(':') + firstLine(xserver_);
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
        busAddress_ = firstLine(bus_);
    }
    ~Desktop() {
        stop(watcher_);
        stop(notifications_);
        stop(bus_);
        stop(xserver_);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool started() const { return display_.size() > 1 && !busAddress_.isEmpty(); }

    bool startTrayWatcher() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        watcher_.setProcessEnvironment(environment);
        watcher_.start(kPython,
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                        QStringLiteral("--template"),
                        QStringLiteral(STOWLINE_E2E_DIR "/desktop/status_notifier_watcher.py"),
                        QStringLiteral("-l"), watcherLog_});
        return waitUntil([&] {
            return output(QStringLiteral("dbus-send"),
                          {QStringLiteral("--bus=") + busAddress_, QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"),
                           QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                           QStringLiteral("string:org.kde.StatusNotifierWatcher")})
                .contains(QStringLiteral("boolean true"));
        });
    }

    enum class LeakCheck { AtExit, Off };

    // The program in `sandbox`, on this desktop.
    void startProgram(const ProgramSandbox& sandbox, QProcess& process,
                      const QStringList& arguments = {},
                      LeakCheck leakCheck = LeakCheck::AtExit) const {
        QProcessEnvironment environment = leakCheck == LeakCheck::AtExit
                                              ? sandbox.environment()
                                              : withoutLeakCheck(sandbox.environment());
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(STOWLINE_BINARY), arguments);
        process.waitForStarted();
    }

    // Whether a window whose title holds `title` is mapped on the screen.
    bool showsWindow(const QString& title) const {
        static const QRegularExpression windowLine(
            QStringLiteral(R"(^\s*(0x[0-9a-f]+) "([^"]*)\")"));
        const QStringList tree =
            output(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display_,
                                                QStringLiteral("-root"), QStringLiteral("-tree")})
                .split(QLatin1Char('\n'));
        for (const QString& line : tree) {
            const QRegularExpressionMatch match = windowLine.match(line);
            if (match.hasMatch() && match.captured(2).contains(title) &&
                output(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display_,
                                                    QStringLiteral("-id"), match.captured(1)})
                    .contains(QStringLiteral("IsViewable")))
                return true;
        }
        return false;
    }

    static bool canType() {
        return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }

    // Runs xdotool on this display; false when it failed. `printed` takes its output.
    bool xdotool(const QStringList& arguments, QString* printed = nullptr) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return false;
        if (printed)
            *printed = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return true;
    }

    // The first mapped window whose title holds `title`, as xdotool names it.
    QString windowId(const QString& title) const {
        QString found;
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), title},
                &found);
        return found.section(QLatin1Char('\n'), 0, 0);
    }

    // Presses `key` in the focused window until a window whose title holds `title` shows,
    // a few times at most; its id. A key that arrives before the toolkit has taken in the
    // window's activation can find no shortcut and be lost, so a press that opened nothing
    // is repeated. A repeated press cannot open a second window: the one that opened is modal.
    QString pressUntilShown(const QString& key, const QString& title) const {
        QString shown;
        for (int attempt = 0; attempt < 5 && shown.isEmpty(); ++attempt) {
            if (!xdotool({QStringLiteral("key"), key}))
                return QString();
            waitUntil(
                [&] {
                    shown = windowId(title);
                    return !shown.isEmpty();
                },
                3000);
        }
        return shown;
    }

    bool keys(const QStringList& names) const {
        return xdotool(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} +
            names);
    }

    bool type(const QString& text) const {
        return xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    // Gives the window `id` the keyboard, with a click into its title area first so that
    // the toolkit takes it as activated.
    bool focus(const QString& id) const {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                        QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("click"),
                        QStringLiteral("1")}) &&
               xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }

    // Minimizes the window `id` as a window manager would (this desktop has none).
    bool iconify(const QString& id) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        process.setProcessEnvironment(environment);
        process.start(kPython, {QStringLiteral(STOWLINE_E2E_DIR "/desktop/iconify.py"), id});
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    // python3-dbusmock's notification daemon on the session bus; it logs every Notify.
    bool startNotificationDaemon() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        notifications_.setProcessEnvironment(environment);
        notifications_.start(kPython,
                             {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                              QStringLiteral("--template"), QStringLiteral("notification_daemon"),
                              QStringLiteral("-l"), notificationLog_});
        return waitUntil([&] {
            return output(QStringLiteral("dbus-send"),
                          {QStringLiteral("--bus=") + busAddress_, QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"),
                           QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                           QStringLiteral("string:org.freedesktop.Notifications")})
                .contains(QStringLiteral("boolean true"));
        });
    }
    // The Notify calls the daemon logged (a call's text runs on over the line breaks of
    // its body).
    QStringList notifications() const {
        QFile log(notificationLog_);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression callStart(QStringLiteral(R"((?=^\d+\.\d+ ))"),
                                                  QRegularExpression::MultilineOption);
        return QString::fromUtf8(log.readAll())
            .split(callStart, Qt::SkipEmptyParts)
            .filter(QRegularExpression(QStringLiteral(R"(^\d+\.\d+ Notify )")));
    }
    QString watcherLog() const {
        QFile log(watcherLog_);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // The tray icon's tool tip as the notification area reads it: the ToolTip property
    // of the StatusNotifierItem the program registered with the watcher.
    QString trayToolTip() const {
        QFile log(watcherLog_);
        if (!log.open(QIODevice::ReadOnly))
            return QString();
        static const QRegularExpression registered(
            QStringLiteral("RegisterStatusNotifierItem \"([^\"]+)\""));
        // The icon registers again each time it is added (/SHOW): the last one counts.
        QRegularExpressionMatch match;
        for (QRegularExpressionMatchIterator it =
                 registered.globalMatch(QString::fromUtf8(log.readAll()));
             it.hasNext();)
            match = it.next();
        if (!match.hasMatch())
            return QString();
        QProcess gdbus;
        gdbus.setProcessChannelMode(QProcess::MergedChannels);
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--address"), busAddress_,
                     QStringLiteral("--dest"), match.captured(1), QStringLiteral("--object-path"),
                     QStringLiteral("/StatusNotifierItem"), QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
        gdbus.waitForFinished(10000);
        return QString::fromLocal8Bit(gdbus.readAll());
    }

    // A person choosing `action` in notification `id`: the daemon emits ActionInvoked.
    bool chooseNotificationAction(uint id, const QString& action) const {
        return QProcess::execute(
                   QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--address"), busAddress_,
                    QStringLiteral("--dest"), QStringLiteral("org.freedesktop.Notifications"),
                    QStringLiteral("--object-path"),
                    QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                    QStringLiteral("org.freedesktop.Notifications"),
                    QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                    QStringLiteral("[<uint32 %1>, <'%2'>]").arg(id).arg(action)}) == 0;
    }

    // A picture of the whole screen in `file` (ImageMagick's import); false when none.
    bool screenshot(const QString& file) const {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            return false;
        return QProcess::execute(QStringLiteral("import"),
                                 {QStringLiteral("-display"), display_, QStringLiteral("-window"),
                                  QStringLiteral("root"), file}) == 0;
    }

    bool trayItemRegistered() const {
        QFile log(watcherLog_);
        return log.open(QIODevice::ReadOnly) &&
               log.readAll().contains("RegisterStatusNotifierItem");
    }

private:
    QString watcherLog_;
    QString notificationLog_;
    QProcess notifications_;
    QProcess xserver_;
    QProcess bus_;
    QProcess watcher_;
    QString display_;
    QString busAddress_;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Desktop::available())
            GTEST_SKIP() << "Xvfb, dbus-daemon, xwininfo or python3-dbusmock is not installed";
        QDir().mkpath(sandbox.dataFolder());
        desktop.emplace(sandbox.path(QStringLiteral("tmp")));
        ASSERT_TRUE(desktop->started());
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Ends the program the way a second instance does, with "/EXIT"; what the program
    // printed on its standard error (a sanitizer's report on a failed exit code).
    QByteArray exitProgram() {
        QProcess second;
        EXPECT_TRUE(sandbox.runToEnd(second, {QStringLiteral("/EXIT")}));
        EXPECT_TRUE(program.waitForFinished(15000));
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(sandbox.logMessages().contains(QStringLiteral("SWL halts.")));
        return errors;
    }

    // The main window once it shows; empty when it did not.
    QString mainWindow() {
        QString window;
        waitUntil([&] {
            window = desktop->windowId(QStringLiteral("Stowline"));
            return !window.isEmpty();
        });
        return window;
    }

    BackupSandbox sandbox;
    std::optional<Desktop> desktop;
    QProcess program;
};

TEST_F(DesktopTest, TheWindowShowsAndTheTrayIconRegisters) {
    ASSERT_TRUE(desktop->startTrayWatcher());
    desktop->startProgram(sandbox, program);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")))
        << program.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return desktop->showsWindow(QStringLiteral("Stowline")); }));
    EXPECT_TRUE(waitUntil([&] { return desktop->trayItemRegistered(); }));
    EXPECT_FALSE(exitProgram().contains("no notification area"));
}

TEST_F(DesktopTest, SkinFilesThatAreFifosAreErrorLinesAndTheWindowShows) {
    // Opened like files, a FIFO as the skin or one of its pictures held the start for
    // good: no window, and SIGTERM ignored.
    const QString skin = sandbox.dataFolder() + QStringLiteral("/swl.ocs");
    const QString picture = sandbox.dataFolder() + QStringLiteral("/picture.bmp");
    const struct {
        const char* name;
        QString refused;
        std::function<void()> arrange;
    } cases[] = {
        {"skin file", skin, [&] { makeFifo(skin); }},
        {"skin picture", picture,
         [&] {
             QFile::remove(skin);
             makeFifo(picture);
             QFile file(skin);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(("MW_Image=" + picture + "\r\n").toUtf8());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const int readyBefore = sandbox.logMessages().count(QStringLiteral("SWL is ready now."));
        desktop->startProgram(sandbox, program);
        EXPECT_TRUE(waitUntil([&] {
            return sandbox.logMessages().count(QStringLiteral("SWL is ready now.")) ==
                   readyBefore + 1;
        }));
        EXPECT_TRUE(waitUntil([&] { return desktop->showsWindow(QStringLiteral("Stowline")); }));
        exitProgram();
        EXPECT_EQ(sandbox.logMessages().count(QStringLiteral("Cannot read ") + c.refused +
                                              QStringLiteral(": it is not a regular file [!]")),
                  1)
            << sandbox.logMessages().join('\n').toStdString();
    }
}

TEST_F(DesktopTest, StartedHiddenTheWindowWaitsForShow) {
    ASSERT_TRUE(desktop->startTrayWatcher());
    desktop->startProgram(sandbox, program, {QStringLiteral("/hide")});
    EXPECT_TRUE(waitUntil([&] { return desktop->trayItemRegistered(); }));
    // Hidden for good, perhaps: the program reports itself ready all the same.
    EXPECT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    EXPECT_FALSE(desktop->showsWindow(QStringLiteral("Stowline")));

    QProcess second;
    ASSERT_TRUE(sandbox.runToEnd(second, {QStringLiteral("/SHOW")}));
    EXPECT_TRUE(waitUntil([&] { return desktop->showsWindow(QStringLiteral("Stowline")); }));
    exitProgram();
    EXPECT_EQ(sandbox.logMessages().count(QStringLiteral("SWL is ready now.")), 1);
}

TEST_F(DesktopTest, WithoutANotificationAreaTheProgramSaysSoOnceAndGoesOn) {
    desktop->startProgram(sandbox, program);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    EXPECT_TRUE(waitUntil([&] { return desktop->showsWindow(QStringLiteral("Stowline")); }));
    QProcess second;
    ASSERT_TRUE(sandbox.runToEnd(second, {QStringLiteral("/SHOWICON")}));
    EXPECT_EQ(exitProgram().count("no notification area"), 1);
}

// Key presses that go through the X server as a person's would: the window takes the
// focus, Home selects the first preset of the list and Return runs it.
TEST_F(DesktopTest, ReturnInThePresetListRunsTheSelectedPreset) {
    if (!Desktop::canType())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    desktop->startProgram(sandbox, program);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        window = desktop->windowId(QStringLiteral("Stowline"));
        return !window.isEmpty();
    }));
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200"),
                          QStringLiteral("Home"), QStringLiteral("Return")}));
    EXPECT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done.")))
        << sandbox.logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(sandbox.destination()).entryList(QDir::Files).size(), 1);
    exitProgram();
}

// A preset made in the preset editor with the keyboard, as a person would: Insert opens the
// editor, Ctrl+Tab moves between its tabs, Alt+O is OK. The preset then runs, and its
// archive holds the included folder without the files of the excluded mask.
TEST_F(DesktopTest, PresetCreatedInTheEditorRunsWithItsLists) {
    if (!Desktop::canType() || QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty())
        GTEST_SKIP() << "xdotool or bsdtar is not installed (scripts/setup.sh installs them)";
    QFile junk(sandbox.source() + QStringLiteral("/sub/scratch.tmp"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("throw me away\n");
    junk.close();
    QDir().mkpath(sandbox.destination());
    // No leak check at exit: once the editor has been shown on a real X display, Qt now
    // and then keeps the text of its volume list past exit (docs/sanitizers.md).
    desktop->startProgram(sandbox, program, {}, Desktop::LeakCheck::Off);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    QString main;
    ASSERT_TRUE(waitUntil([&] {
        main = desktop->windowId(QStringLiteral("Stowline"));
        return !main.isEmpty();
    }));
    const auto keys = [&](const QStringList& names) {
        return desktop->xdotool(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} +
            names);
    };
    const auto type = [&](const QString& text) {
        return desktop->xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    };
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
    const QString editor =
        desktop->pressUntilShown(QStringLiteral("Insert"), QStringLiteral("Preset"));
    ASSERT_FALSE(editor.isEmpty());
    // A click into the window gives it the pointer's focus as well.
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor,
                                  QStringLiteral("400"), QStringLiteral("5"),
                                  QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editor}));
    // General tab: name, archive name, the date mask kept, volumes "None".
    ASSERT_TRUE(type(QStringLiteral("Docs")));
    ASSERT_TRUE(keys({QStringLiteral("Tab")}));
    ASSERT_TRUE(type(QStringLiteral("docs")));
    ASSERT_TRUE(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(type(QStringLiteral("None")));
    // Actions tab: the folder task and its folder.
    ASSERT_TRUE(keys({QStringLiteral("ctrl+Tab"), QStringLiteral("space"), QStringLiteral("Tab")}));
    ASSERT_TRUE(type(sandbox.destination()));
    // File lists tab: the source folder in, the mask out.
    ASSERT_TRUE(keys({QStringLiteral("ctrl+Tab")}));
    ASSERT_TRUE(type(sandbox.source()));
    ASSERT_TRUE(keys({QStringLiteral("Tab")}));
    ASSERT_TRUE(type(QStringLiteral("*.tmp")));
    ASSERT_TRUE(keys({QStringLiteral("alt+o")}));
    // The box that says "Preset has been added." takes Return.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(sandbox.dataFolder() + QStringLiteral("/presets/Docs.pst")); }));
    stowline::backup::tarcopt stored;
    ASSERT_TRUE(sandbox.loadPreset(QStringLiteral("Docs"), stored));
    EXPECT_EQ(stored.vol, QStringLiteral("None"));
    ASSERT_TRUE(keys({QStringLiteral("Return")}));
    ASSERT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Preset")); }));

    ASSERT_TRUE(desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
    ASSERT_TRUE(keys({QStringLiteral("Home"), QStringLiteral("Return")}));
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done.")))
        << sandbox.logMessages().join(QLatin1Char('\n')).toStdString();
    const QStringList archives = QDir(sandbox.destination()).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"),
                 {QStringLiteral("-tf"), sandbox.destination() + QLatin1Char('/') + archives[0]});
    bsdtar.waitForFinished();
    const QString listing = QString::fromUtf8(bsdtar.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("notes.txt"))) << listing.toStdString();
    EXPECT_FALSE(listing.contains(QStringLiteral("scratch.tmp"))) << listing.toStdString();
    exitProgram();
}

// F9 opens the settings dialog; Return takes its OK, which stores the options and the skin
// in use (swl.ocs). Without a skin file at start-up, skins are off and stay off.
TEST_F(DesktopTest, SettingsOpenWithF9AndOkStoresTheSkin) {
    if (!Desktop::canType())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    desktop->startProgram(sandbox, program);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        window = desktop->windowId(QStringLiteral("Stowline"));
        return !window.isEmpty();
    }));
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    const QString settings =
        desktop->pressUntilShown(QStringLiteral("F9"), QStringLiteral("Settings"));
    ASSERT_FALSE(settings.isEmpty());
    const QString skinFile = sandbox.dataFolder() + QStringLiteral("/swl.ocs");
    EXPECT_FALSE(QFileInfo::exists(skinFile));
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), settings}));
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Settings")); }));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(skinFile); }));
    QFile skin(skinFile);
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    EXPECT_TRUE(skin.readAll().startsWith("; Stowline 3.01 skin\r\n"));
    exitProgram();
}

// OK in the settings applies the file-manager verbs at once: verbs gone from the file
// managers' folders (as after unticking and ticking again) are back without a restart.
TEST_F(DesktopTest, SettingsOkAppliesTheFileManagerVerbsAtOnce) {
    if (!Desktop::canType())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    const QString home = sandbox.path(QStringLiteral("home"));
    const QStringList verbs{
        home + QStringLiteral("/.local/share/nautilus/scripts/SWL-KEEPER"),
        home + QStringLiteral("/.local/share/nautilus/scripts/SWL-RECYCLE"),
        home + QStringLiteral("/.local/share/kio/servicemenus/stowline-swl-bin.desktop")};
    desktop->startProgram(sandbox, program);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    for (const QString& verb : verbs) {
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(verb); })) << qPrintable(verb);
        ASSERT_TRUE(QFile::remove(verb));
    }
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        window = desktop->windowId(QStringLiteral("Stowline"));
        return !window.isEmpty();
    }));
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    const QString settings =
        desktop->pressUntilShown(QStringLiteral("F9"), QStringLiteral("Settings"));
    ASSERT_FALSE(settings.isEmpty());
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), settings}));
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Settings")); }));
    for (const QString& verb : verbs)
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(verb); })) << qPrintable(verb);
    exitProgram();
}

// The picker of files and folders runs over the open preset editor, which waits for it
// and keeps all that was typed: Escape in the picker changes nothing, OK adds the picked
// entry below the typed line, and the editor's OK then stores both.
TEST_F(DesktopTest, ThePickerLeavesThePresetEditorOpenWithItsEdits) {
    if (!Desktop::canType())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    QDir().mkpath(sandbox.destination());
    desktop->startProgram(sandbox, program, {}, Desktop::LeakCheck::Off);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    const QString main = mainWindow();
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
    const QString editor =
        desktop->pressUntilShown(QStringLiteral("Insert"), QStringLiteral("Preset"));
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_TRUE(desktop->focus(editor));
    ASSERT_TRUE(desktop->type(QStringLiteral("Docs")));
    ASSERT_TRUE(desktop->keys({QStringLiteral("Tab")}));
    ASSERT_TRUE(desktop->type(QStringLiteral("docs")));
    ASSERT_TRUE(desktop->keys(
        {QStringLiteral("ctrl+Tab"), QStringLiteral("space"), QStringLiteral("Tab")}));
    ASSERT_TRUE(desktop->type(sandbox.destination()));
    // File lists: a typed line, then from the include list over the exclude list, the
    // two text-editor buttons and the files-only box to "Add files and folders...".
    ASSERT_TRUE(desktop->keys({QStringLiteral("ctrl+Tab")}));
    const QString typed = sandbox.path(QStringLiteral("typed"));
    ASSERT_TRUE(desktop->type(typed));
    const auto openPicker = [&](const QStringList& keys) {
        if (!desktop->keys(keys))
            return QString();
        QString picker;
        waitUntil([&] {
            picker = desktop->windowId(QStringLiteral("Include and exclude"));
            return !picker.isEmpty();
        });
        if (!picker.isEmpty() && !desktop->focus(picker))
            return QString();
        return picker;
    };
    QString picker =
        openPicker({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                    QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_FALSE(picker.isEmpty());
    ASSERT_TRUE(desktop->keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(waitUntil([&] { return desktop->windowId(QStringLiteral("Include")).isEmpty(); }));
    QThread::msleep(500);
    ASSERT_TRUE(desktop->showsWindow(QStringLiteral("Preset")))
        << "the editor closed with the picker";

    // The keyboard is back on the editor's button that opens the picker.
    ASSERT_TRUE(desktop->focus(editor));
    picker = openPicker({QStringLiteral("space")});
    ASSERT_FALSE(picker.isEmpty());
    // A click into the picker's file list (at /, which has entries enough) selects an
    // entry; Tab goes on to Include, seven more to OK.
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), picker,
                                  QStringLiteral("250"), QStringLiteral("150"),
                                  QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(desktop->keys({QStringLiteral("Tab"), QStringLiteral("space")}));
    ASSERT_TRUE(desktop->keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                               QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                               QStringLiteral("Tab"), QStringLiteral("space")}));
    ASSERT_TRUE(waitUntil([&] { return desktop->windowId(QStringLiteral("Include")).isEmpty(); }));
    QThread::msleep(500);
    ASSERT_TRUE(desktop->showsWindow(QStringLiteral("Preset")))
        << "the editor closed with the picker";

    ASSERT_TRUE(desktop->focus(editor));
    ASSERT_TRUE(desktop->keys({QStringLiteral("alt+o")}));
    const QString includeFile = sandbox.dataFolder() + QStringLiteral("/presets/Docs.inc");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(includeFile); }));
    QFile include(includeFile);
    ASSERT_TRUE(include.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(include.readAll());
    // The typed line and, below it, the entry picked.
    const QStringList stored =
        lines.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    ASSERT_EQ(stored.size(), 2) << lines.toStdString();
    EXPECT_EQ(stored[0], typed);
    EXPECT_TRUE(stored[1].startsWith(QLatin1Char('/'))) << lines.toStdString();
    // "Preset has been added." takes Return; the main window answers the keyboard again.
    ASSERT_TRUE(desktop->keys({QStringLiteral("Return")}));
    ASSERT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Preset")); }));
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
    EXPECT_FALSE(
        desktop->pressUntilShown(QStringLiteral("F9"), QStringLiteral("Settings")).isEmpty());
    ASSERT_TRUE(desktop->keys({QStringLiteral("Escape")}));
    exitProgram();
}

// The preset editor opened and closed again and again from the first moment. Each opening
// asks the disc library for its recorders, whose drive scan runs on a thread of the
// library's own; a scan left running wrote its result into the stack of whatever ran
// next, which crashed the program now and then. Every cycle must open and close the
// editor, and the program must end cleanly (with the sanitizers' checks at exit).
TEST_F(DesktopTest, ThePresetEditorOpensAndClosesFiftyTimesRightAfterStart) {
    if (!Desktop::canType())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    desktop->startProgram(sandbox, program, {}, Desktop::LeakCheck::Off);
    const QString main = mainWindow();
    ASSERT_FALSE(main.isEmpty());
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_EQ(program.state(), QProcess::Running)
            << "cycle " << cycle << ": " << program.readAllStandardError().toStdString();
        ASSERT_TRUE(
            desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
        const QString editor =
            desktop->pressUntilShown(QStringLiteral("Insert"), QStringLiteral("Preset"));
        ASSERT_FALSE(editor.isEmpty())
            << "cycle " << cycle << ": " << program.readAllStandardError().toStdString();
        ASSERT_TRUE(
            desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editor}));
        ASSERT_TRUE(desktop->keys({QStringLiteral("Escape")}));
        ASSERT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Preset")); }))
            << "cycle " << cycle;
    }
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    exitProgram();
}

// Settings that cannot be stored are not reported as stored: with swl.opt in the way (a
// folder of that name, so that the new file cannot be renamed over it) OK keeps the
// dialog open, says which file and why in a message box and writes an error line.
TEST_F(DesktopTest, SettingsThatCannotBeStoredKeepTheDialogOpen) {
    if (!Desktop::canType())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    desktop->startProgram(sandbox, program);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    const QString main = mainWindow();
    ASSERT_FALSE(main.isEmpty());
    const QString optionsFile = sandbox.dataFolder() + QStringLiteral("/swl.opt");
    QFile::remove(optionsFile);
    ASSERT_TRUE(QDir().mkpath(optionsFile + QStringLiteral("/in-the-way")));
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
    const QString settings =
        desktop->pressUntilShown(QStringLiteral("F9"), QStringLiteral("Settings"));
    ASSERT_FALSE(settings.isEmpty());
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), settings}));
    ASSERT_TRUE(desktop->keys({QStringLiteral("Return")}));
    // The message box has the program's name as its whole title.
    QString box;
    EXPECT_TRUE(waitUntil([&] {
        return desktop->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QStringLiteral("^SWL for WinRAR$")},
                                &box) &&
               !box.isEmpty();
    })) << "no message box";
    EXPECT_TRUE(desktop->showsWindow(QStringLiteral("Settings")));
    const QString error = sandbox.logMessages().join(QLatin1Char('\n'));
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot save ") + optionsFile + QStringLiteral(": ")))
        << error.toStdString();
    if (!box.isEmpty()) {
        ASSERT_TRUE(desktop->xdotool(
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box.section('\n', 0, 0)}));
        ASSERT_TRUE(desktop->keys({QStringLiteral("Return")}));
    }
    EXPECT_TRUE(desktop->showsWindow(QStringLiteral("Settings")));
    // With the way clear again, OK stores the settings and closes the dialog.
    ASSERT_TRUE(QDir(optionsFile).removeRecursively());
    ASSERT_TRUE(
        desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), settings}));
    ASSERT_TRUE(desktop->keys({QStringLiteral("Return")}));
    EXPECT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Settings")); }));
    EXPECT_TRUE(QFileInfo(optionsFile).isFile());
    exitProgram();
}

// "Edit in text editor" without VISUAL or EDITOR goes through the desktop's opener, which
// hands the file to an editor and returns at once: here an "editor" that saves its change
// only when the test says so. The preset editor asks whether the editing is done instead
// of reading the list back at once, follows the file, and its OK keeps the edited list.
TEST_F(DesktopTest, EditingInTheTextEditorThroughTheOpenerKeepsTheEdits) {
    if (!Desktop::canType() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdotool or xdg-open is not installed";
    for (const char* variable :
         {"VISUAL", "EDITOR", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
        qunsetenv(variable);
    const QString started = sandbox.path(QStringLiteral("editor-started"));
    const QString save = sandbox.path(QStringLiteral("editor-save"));
    const QString added = sandbox.path(QStringLiteral("added-in-the-editor"));
    // The editor of the desktop, for text files, in the sandbox's HOME.
    const QString script = sandbox.path(QStringLiteral("list-editor.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "touch '%1'\n"
                                  "(i=0; while [ ! -e '%2' ] && [ $i -lt 300 ]; do sleep 0.2; "
                                  "i=$((i+1)); done; echo '%3' >> \"$1\") "
                                  "</dev/null >/dev/null 2>&1 &\n")
                       .arg(started, save, added)
                       .toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        const QString applications = sandbox.path(QStringLiteral("home/.local/share/applications"));
        QDir().mkpath(applications);
        QFile entry(applications + QStringLiteral("/list-editor.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=List editor\n"
                                   "Exec=%1 %f\nMimeType=text/plain;\n")
                        .arg(script)
                        .toUtf8());
        QDir().mkpath(sandbox.path(QStringLiteral("home/.config")));
        QFile defaults(sandbox.path(QStringLiteral("home/.config/mimeapps.list")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\ntext/plain=list-editor.desktop\n");
    }
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source());
    desktop->startProgram(sandbox, program, {}, Desktop::LeakCheck::Off);
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    const QString main = mainWindow();
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(desktop->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
    ASSERT_TRUE(desktop->keys({QStringLiteral("Home")}));
    const QString editor = desktop->pressUntilShown(QStringLiteral("F4"), QStringLiteral("Preset"));
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_TRUE(desktop->focus(editor));
    // File lists: from the include list over the exclude list to its text-editor button;
    // Yes to "Update your include list...".
    ASSERT_TRUE(
        desktop->keys({QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab"),
                       QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}));
    ASSERT_TRUE(waitUntil(
        [&] { return !desktop->windowId(QStringLiteral("^SWL for WinRAR$")).isEmpty(); }));
    ASSERT_TRUE(desktop->keys({QStringLiteral("alt+y")}));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); })) << "the opener was not used";
    // The opener has returned; the editing goes on.
    const bool asked = waitUntil(
        [&] { return !desktop->windowId(QStringLiteral("^SWL for WinRAR$")).isEmpty(); }, 5000);
    EXPECT_TRUE(asked) << "no question whether the editing is done";
    QFile(save).open(QIODevice::WriteOnly);
    const QString includeFile = sandbox.dataFolder() + QStringLiteral("/presets/Docs.inc");
    const auto includeText = [&] {
        QFile file(includeFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return includeText().contains(added); }));
    QThread::msleep(500);
    if (asked) {
        ASSERT_TRUE(desktop->keys({QStringLiteral("alt+y")}));
        ASSERT_TRUE(waitUntil(
            [&] { return desktop->windowId(QStringLiteral("^SWL for WinRAR$")).isEmpty(); }));
    }
    ASSERT_TRUE(desktop->focus(editor));
    ASSERT_TRUE(desktop->keys({QStringLiteral("alt+o")}));
    ASSERT_TRUE(waitUntil([&] { return !desktop->showsWindow(QStringLiteral("Preset")); }));
    const QString stored = includeText();
    EXPECT_TRUE(stored.contains(sandbox.source())) << stored.toStdString();
    EXPECT_TRUE(stored.contains(added)) << stored.toStdString();
    exitProgram();
}

// Without a notification area a hidden window has no icon to come back from: /hide says
// how to bring it back, and a second start, or "/SHOW" while the scheduler is off, shows
// the window of the instance that runs.
TEST_F(DesktopTest, WithoutATrayAHiddenWindowComesBackOnASecondStart) {
    sandbox.changeOptions([](stowline::core::topt& options) { options.son = false; });
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {{"a second start", {}}, {"/SHOW", {QStringLiteral("/SHOW")}}};
    int starts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->startProgram(sandbox, program, {QStringLiteral("/hide")});
        ++starts;
        ASSERT_TRUE(waitUntil([&] {
            return sandbox.logMessages().count(QStringLiteral("SWL is ready now.")) == starts;
        }));
        EXPECT_FALSE(desktop->showsWindow(QStringLiteral("Stowline")));
        EXPECT_TRUE(waitUntil([&] {
            return sandbox.logMessages()
                .join(QLatin1Char('\n'))
                .contains(QStringLiteral("has no notification area for the tray icon"));
        }));

        QProcess second;
        desktop->startProgram(sandbox, second, c.arguments);
        const bool ended = second.waitForFinished(15000);
        EXPECT_TRUE(ended) << "the second start waits for an answer";
        if (!ended) {
            second.kill();
            second.waitForFinished();
        }
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(waitUntil([&] { return desktop->showsWindow(QStringLiteral("Stowline")); }));
        // "/EXIT" is a schedule entry, which waits for the scheduler: a signal ends it.
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(15000));
    }
}

// Minimizing hides the window to the tray only when there is a tray to bring it back
// from; without one the window stays, minimized, where the window manager keeps it.
TEST_F(DesktopTest, MinimizingHidesToTheTrayOnlyWhenThereIsOne) {
    const struct {
        bool tray;
        bool stillShown;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tray ? "with a tray" : "without a tray");
        desktop.reset();
        desktop.emplace(sandbox.path(QStringLiteral("tmp")));
        ASSERT_TRUE(desktop->started());
        if (c.tray)
            ASSERT_TRUE(desktop->startTrayWatcher());
        desktop->startProgram(sandbox, program);
        const QString main = mainWindow();
        ASSERT_FALSE(main.isEmpty());
        if (c.tray)
            ASSERT_TRUE(waitUntil([&] { return desktop->trayItemRegistered(); }));
        ASSERT_TRUE(desktop->iconify(main));
        QThread::msleep(1500);
        EXPECT_EQ(desktop->showsWindow(QStringLiteral("Stowline")), c.stillShown);
        exitProgram();
    }
}
// A preset whose FTP server is down fails: its run ends with the count of its error lines,
// swl.res keeps the failure, and the tray's tool tip names the preset; the next good run
// clears all of it. Screenshots of the window go to STOWLINE_SCREENSHOT_DIR when set.
TEST_F(DesktopTest, AFailedRunShowsInTheTrayUntilTheNextGoodRun) {
    ASSERT_TRUE(desktop->startTrayWatcher());
    ASSERT_TRUE(desktop->startNotificationDaemon());
    const QString closed =
        QStringLiteral("127.0.0.1:%1").arg(stowline::protocols::test::closedPort());
    const QStringList ftpFields = {"ctf=0", "ftp=1", "fus=user", "fpa=secret", "ffo=up"};
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                      ftpFields + QStringList{QStringLiteral("fse=") + closed});
    sandbox.addPreset(QStringLiteral("Mail"), sandbox.source());
    // Hidden, as a scheduled run at night finds it.
    desktop->startProgram(sandbox, program, {QStringLiteral("/hide")});
    ASSERT_TRUE(sandbox.waitForLogLine(QStringLiteral("SWL is ready now.")));
    ASSERT_TRUE(waitUntil([&] { return desktop->trayItemRegistered(); }));

    QProcess second;
    ASSERT_TRUE(sandbox.runToEnd(second, {QStringLiteral("Docs")}));
    static const QRegularExpression finishedWithErrors(
        QStringLiteral(R"(^Docs: Finished with (\d+) error\(s\)\. \[!\]$)"));
    QRegularExpressionMatch last;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList messages = sandbox.logMessages();
            last = finishedWithErrors.match(messages.value(messages.size() - 1));
            return last.hasMatch();
        },
        90000))
        << sandbox.logMessages().join(QLatin1Char('\n')).toStdString();
    QStringList messages = sandbox.logMessages();
    messages = messages.mid(messages.lastIndexOf(QStringLiteral("Docs: Called by the scheduler.")));
    const qsizetype errorLines = messages.filter(QStringLiteral("[!]")).size() - 1;
    EXPECT_EQ(last.captured(1).toLongLong(), errorLines);
    EXPECT_FALSE(messages.contains(QStringLiteral("Docs: Done.")));

    const QString resultsFile = sandbox.dataFolder() + QStringLiteral("/swl.res");
    auto resultLine = [&] {
        QFile file(resultsFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(resultLine().contains(QStringLiteral("<P>Docs</P><R>failed</R>")))
        << resultLine().toStdString();
    EXPECT_TRUE(resultLine().contains(QStringLiteral("<E>Docs: FTP")))
        << resultLine().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return desktop->trayToolTip().contains(QStringLiteral("Last run failed: Docs"));
    })) << desktop->trayToolTip().toStdString()
        << desktop->watcherLog().toStdString();
    // One critical notification names the preset and its first error.
    EXPECT_TRUE(waitUntil([&] { return !desktop->notifications().isEmpty(); }));
    const QStringList sent = desktop->notifications();
    ASSERT_EQ(sent.size(), 1) << sent.join('\n').toStdString();
    EXPECT_TRUE(sent.first().contains(QStringLiteral("Docs: Failed")))
        << sent.first().toStdString();
    EXPECT_TRUE(sent.first().contains(QStringLiteral("Docs: FTP"))) << sent.first().toStdString();
    EXPECT_TRUE(sent.first().contains(QStringLiteral("runagain:Docs")))
        << sent.first().toStdString();
    static const QRegularExpression critical(QStringLiteral(R"(urgency\W+(?:dbus\.Byte\()?2)"));
    EXPECT_TRUE(critical.match(sent.first()).hasMatch()) << sent.first().toStdString();

    QProcess show;
    ASSERT_TRUE(sandbox.runToEnd(show, {QStringLiteral("/SHOW")}));
    EXPECT_TRUE(waitUntil([&] { return desktop->showsWindow(QStringLiteral("Stowline")); }));
    const QString pictures = qEnvironmentVariable("STOWLINE_SCREENSHOT_DIR");
    if (!pictures.isEmpty())
        desktop->screenshot(pictures + QStringLiteral("/main-window-failed.png"));

    // With the server up, "Run again" in the notification runs the preset once more.
    stowline::protocols::test::FtpServer ftp;
    sandbox.addPreset(QStringLiteral("Docs"), sandbox.source(),
                      ftpFields + QStringList{QStringLiteral("fse=") + ftp.address()});
    ASSERT_TRUE(desktop->chooseNotificationAction(1, QStringLiteral("runagain:Docs")));
    EXPECT_TRUE(sandbox.waitForLogLine(QStringLiteral("Docs: Done."), 60000))
        << sandbox.logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return resultLine().contains(QStringLiteral("<P>Docs</P><R>succeeded</R>"));
    })) << resultLine().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const QString tip = desktop->trayToolTip();
        return tip.contains(QStringLiteral("Stowline")) && !tip.contains(QStringLiteral("failed"));
    })) << desktop->trayToolTip().toStdString();
    if (!pictures.isEmpty())
        desktop->screenshot(pictures + QStringLiteral("/main-window-cleared.png"));
    EXPECT_EQ(desktop->notifications().size(), 1) << "a good run is not told by default";
    exitProgram();
}

} // namespace
