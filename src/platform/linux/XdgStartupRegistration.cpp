/*
 * Registers the program with the desktop through files under configHome: a desktop entry in
 * autostart for log-in start, and a systemd user unit plus its default.target.wants link for the
 * service. Files are written atomically with LF line ends, and the program path is quoted and
 * escaped for each format. enableService writes the unit, then reloads and enables it through
 * systemctl when the user manager answers, or makes the enablement link itself; disableService
 * tries every undo step and reports failure when any failed.
 */
#include "platform/linux/XdgStartupRegistration.h"

#include "platform/AtomicFile.h"
#include "platform/linux/UserServiceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace stowline::platform {

namespace {
const QString kUnitName = QStringLiteral("stowline.service");

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Desktop entries and unit files are read by other programs that expect LF line ends.
bool writeFile(const QString& path, const QStringList& lines, QString* error) {
    // mkpath also succeeds when the folder already exists; only a failure to create it stops the
    // write.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return fail(error, QStringLiteral("Cannot create the folder of %1").arg(path));
    QString reason;
    // Every line, the last too, ends in LF: the lines {"[Unit]", ""} become "[Unit]\n\n".
    if (!writeFileAtomically(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                             &reason))
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, reason));
    return true;
}

// Removes a file or a link (also a dangling one); true when nothing is left there.
bool removeEntry(const QString& path, QString* error) {
    // isSymLink is asked first because exists() follows a link and reports false for a dangling
    // one, which must still be removed.
    if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
        return true;
    if (QFile::remove(path))
        return true;
    return fail(error, QStringLiteral("Cannot remove %1").arg(path));
}

// Runs systemctl --user with `arguments`; false with a sentence when it failed.
bool runServiceManager(UserServiceManager& services, const QStringList& arguments, QString* error) {
    if (services.run(arguments))
        return true;
    return fail(error,
                QStringLiteral("systemctl --user %1 failed").arg(arguments.join(QLatin1Char(' '))));
}

// One argument inside double quotes, with `escaped` characters preceded by a backslash.
QString doubleQuoted(const QString& argument, QStringView escaped) {
    QString quoted = QStringLiteral("\"");
    // Example: argument a"b with escaped characters `"\` becomes "a\"b" including the surrounding
    // quotes.
    for (const QChar c : argument) {
        if (escaped.contains(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}
} // namespace

XdgStartupRegistration::XdgStartupRegistration(QString programPath, QString configHome,
                                               UserServiceManager& services)
    : programPath_(std::move(programPath)), configHome_(std::move(configHome)),
      services_(services) {}

QString XdgStartupRegistration::userConfigHome() {
    // An empty XDG_CONFIG_HOME is treated like an unset one.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty())
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString XdgStartupRegistration::autostartFile() const {
    return configHome_ + QStringLiteral("/autostart/stowline.desktop");
}

QString XdgStartupRegistration::unitFile() const {
    return configHome_ + QStringLiteral("/systemd/user/") + kUnitName;
}

QString XdgStartupRegistration::unitLink() const {
    return configHome_ + QStringLiteral("/systemd/user/default.target.wants/") + kUnitName;
}

QString XdgStartupRegistration::desktopExecValue(const QString& program,
                                                 const QStringList& arguments) {
    // Quoting of the Exec key, then the general escaping of desktop entry strings, in
    // which a backslash is doubled; "%" starts a field code unless doubled.
    QStringList parts{doubleQuoted(program, u"\"`$\\")};
    // Arguments are joined unquoted, separated by single blanks; only the replacements below
    // change them.
    parts += arguments;
    QString value = parts.join(QLatin1Char(' '));
    // Order matters: quoting has already put a backslash before `"`, backtick, `$` and backslash,
    // and now every backslash is doubled, so a path /a$b becomes "/a\$b" and then "/a\\$b" in the
    // file.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A path /x%y gives "/x%%y", so no field code is expanded.
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

QString XdgStartupRegistration::unitExecValue(const QString& program,
                                              const QStringList& arguments) {
    // systemd expands "%" specifiers and "$" variables; doubling keeps them literal.
    QStringList parts{doubleQuoted(program, u"\"\\")};
    parts += arguments;
    QString value = parts.join(QLatin1Char(' '));
    // Backslashes keep the single escape doubleQuoted gave them; only % and $ are doubled, so
    // /x%y$z becomes "/x%%y$$z".
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    value.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return value;
}

bool XdgStartupRegistration::enableLoginStart(const QStringList& arguments, QString* error) {
    return writeFile(autostartFile(),
                     {
                         QStringLiteral("[Desktop Entry]"),
                         QStringLiteral("Type=Application"),
                         QStringLiteral("Name=Stowline"),
                         QStringLiteral("Comment=Backup scheduler, started hidden at log-in"),
                         QStringLiteral("Exec=") + desktopExecValue(programPath_, arguments),
                         QStringLiteral("Terminal=false"),
                         QStringLiteral("X-GNOME-Autostart-enabled=true"),
                     },
                     error);
}

bool XdgStartupRegistration::disableLoginStart(QString* error) {
    return removeEntry(autostartFile(), error);
}

bool XdgStartupRegistration::enableService(QString* error) {
    const bool written = writeFile(
        unitFile(),
        {
            QStringLiteral("[Unit]"),
            QStringLiteral("Description=Stowline backup scheduler"),
            QString(),
            QStringLiteral("[Service]"),
            QStringLiteral("Type=simple"),
            QStringLiteral("ExecStart=") + unitExecValue(programPath_, {QStringLiteral("/svc")}),
            QStringLiteral("Restart=on-failure"),
            QString(),
            QStringLiteral("[Install]"),
            QStringLiteral("WantedBy=default.target"),
        },
        error);
    if (!written)
        return false;
    // daemon-reload comes before enable so the manager knows the newly written unit; && stops at
    // the first failure and leaves its sentence in `error`.
    if (services_.reachable())
        return runServiceManager(services_, {QStringLiteral("daemon-reload")}, error) &&
               runServiceManager(services_, {QStringLiteral("enable"), kUnitName}, error);
    // An existing link, wherever it points, counts as enabled and is left as it is.
    if (QFileInfo(unitLink()).isSymLink())
        return true;
    // The relative target ../stowline.service resolves from default.target.wants to the unit file
    // written in systemd/user.
    if (!QDir().mkpath(QFileInfo(unitLink()).path()) ||
        !QFile::link(QStringLiteral("../") + kUnitName, unitLink()))
        return fail(error, QStringLiteral("Cannot link %1").arg(unitLink()));
    return true;
}

bool XdgStartupRegistration::disableService(QString* error) {
    // Nothing to do, and no systemctl call on every exit, when the unit was never
    // installed.
    if (!QFileInfo::exists(unitFile()) && !QFileInfo(unitLink()).isSymLink())
        return true;
    // Read once, so that disable and the final daemon-reload both run or are both skipped.
    const bool reachable = services_.reachable();
    bool done =
        !reachable || runServiceManager(services_, {QStringLiteral("disable"), kUnitName}, error);
    // Each removal runs even after an earlier step failed, since the call stands left of &&;
    // `error` ends up with the sentence of the last failure.
    done = removeEntry(unitLink(), error) && done;
    done = removeEntry(unitFile(), error) && done;
    // The reload after the file is gone makes the manager drop the unit.
    if (reachable)
        done = runServiceManager(services_, {QStringLiteral("daemon-reload")}, error) && done;
    return done;
}

} // namespace stowline::platform
