/*
 * Gives each test a throwaway folder tree in which the real program binary runs with its own home,
 * XDG, runtime, temporary and program folders. It also gives helpers that start the program, read
 * its swl.log, and write or read presets and swl.opt through the program's own core and backup
 * code. The ProgramSandbox constructor lays out the folders and writes swlinfo.dat; environment()
 * then points the child process at them, and start and runToEnd launch it. BackupSandbox also
 * creates the data folder and one file to back up.
 */
#include "ProgramRun.h"

#include "LogMessages.h"

#include "backup/PresetFields.h"
#include "backup/PresetFiles.h"
#include "core/Clock.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/OptionsFile.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/HeadlessPrompts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

namespace stowline::e2e {

namespace {
// Calls `use` with the store of the presets in `dataFolder`, made as the program makes it.
template <typename Use> auto withPresetStore(const QString& dataFolder, Use use) {
    // Presets live in a presets folder under the data folder; it is created first so that saving a
    // preset has somewhere to write.
    core::Folders folders;
    folders.data = dataFolder;
    folders.presets = dataFolder + QStringLiteral("/presets");
    QDir().mkpath(folders.presets);
    // The store and the objects it is built from live only while `use` runs, so `use` must not
    // keep a reference to the store.
    const core::MessageTable messages;
    const core::SystemClock clock;
    platform::HeadlessPrompts prompts;
    backup::PresetStore store(folders, messages, clock, prompts);
    return use(store);
}
} // namespace

ProgramSandbox::ProgramSandbox() {
    for (const char* folder : {"home", "runtime", "program", "tmp"})
        QDir(root_.path()).mkpath(QLatin1String(folder));
    // The XDG runtime folder must be accessible to its owner only, so it is set to owner read,
    // write and execute.
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // swlinfo.dat holds one line naming the data folder; that folder is not created here, only by
    // BackupSandbox or by the program itself.
    core::writeTextLinesAtomically(programFolder() + QStringLiteral("/swlinfo.dat"),
                                   {dataFolder()});
}

QProcessEnvironment ProgramSandbox::environment() const {
    // Starts from the test's own environment so that PATH and the rest stay usable, then points
    // every per-user location into the sandbox.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
    environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("STOWLINE_PROGRAM_DIR"), programFolder());
    environment.insert(QStringLiteral("STOWLINE_DRY_POWER"), QStringLiteral("1"));
    // Unless useSystemBus gave an address, the bus points at a socket path inside the sandbox that
    // nothing creates, so bus connections fail.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       systemBus_.isEmpty()
                           ? QStringLiteral("unix:path=") + path(QStringLiteral("no-system-bus"))
                           : systemBus_);
    environment.insert(QStringLiteral("STOWLINE_REMOTE_ADDRESS"), QStringLiteral("127.0.0.1"));
    // Removing these keeps the child from inheriting the test's display server or platform plugin
    // choice.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

void ProgramSandbox::start(QProcess& process, const QStringList& arguments) const {
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(STOWLINE_BINARY), arguments);
    // The result of waitForStarted is not checked; a failed start shows up later as a process that
    // is not running.
    process.waitForStarted();
}

QStringList ProgramSandbox::logLines() const {
    // A log that does not exist yet reads as an empty list.
    return core::readTextLines(dataFolder() + QStringLiteral("/swl.log")).value_or(QStringList());
}

QStringList ProgramSandbox::logMessages() const {
    return stowline::testing::withoutTimeStamps(logLines());
}

void ProgramSandbox::addPreset(const QString& name, const QString& source,
                               const QStringList& fields) const {
    backup::tarcopt preset;
    backup::SetPresetDefaults(preset);
    preset.nam = name.toLower();
    preset.vol = QStringLiteral("None");
    preset.ctf = true;
    preset.dir = destination();
    for (const QString& field : fields) {
        // Each field is "key=value", split at the first '='; for "abc=x=y" the key is "abc" and
        // the value is "x=y".
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        backup::assignPresetValue(preset, *backup::findPresetField(field.left(equals)),
                                  field.mid(equals + 1));
    }
    // The preset is saved under `name` as given, with `source` as its only folder; a failed save
    // stops the whole test binary through qFatal.
    if (!withPresetStore(dataFolder(), [&](backup::PresetStore& store) {
            return store.SavePreset(name, preset, {source}, {}, {}, {});
        }))
        qFatal("Cannot store the preset %s in %s", qPrintable(name), qPrintable(dataFolder()));
}

bool ProgramSandbox::loadPreset(const QString& name, backup::tarcopt& preset) const {
    return withPresetStore(dataFolder(), [&](const backup::PresetStore& store) {
        return store.LoadPreset(name, preset);
    });
}

bool ProgramSandbox::runToEnd(QProcess& process, const QStringList& arguments,
                              int timeoutMs) const {
    start(process, arguments);
    if (process.waitForFinished(timeoutMs))
        return true;
    // On timeout the process is killed and reaped, so that the QProcess is never left with a
    // running child; the caller sees false.
    process.kill();
    process.waitForFinished();
    return false;
}

bool ProgramSandbox::waitForLogLine(const QString& message, int timeoutMs) const {
    // Rereads the whole log every 50 ms until the deadline. The "] " prefix makes only the text
    // after a line's time-stamp bracket count, so a message embedded inside another line's text
    // does not match.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QString& line : logLines())
            if (line.endsWith(QStringLiteral("] ") + message))
                return true;
        QThread::msleep(50);
    }
    return false;
}

BackupSandbox::BackupSandbox(const QString& file, const QByteArray& content) {
    QDir().mkpath(dataFolder());
    const QString filePath = source() + QLatin1Char('/') + file;
    QDir().mkpath(QFileInfo(filePath).path());
    QFile out(filePath);
    // A short write counts as a failure just like a failed open.
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        qFatal("Cannot write the file to back up: %s", qPrintable(filePath));
}

bool BackupSandbox::settle() const {
    QProcess process;
    // Uses runToEnd's default timeout of 30 seconds.
    return runToEnd(process, {QStringLiteral("/hide"), QStringLiteral("/exit")});
}

void BackupSandbox::changeOptions(const std::function<void(core::topt&)>& change) const {
    core::topt options;
    // Loads with a fresh message table and a callback that drops every message, so load problems
    // never reach the test.
    core::LoadOptions(options, {programFolder(), dataFolder(), QSize()}, core::MessageTable(),
                      [](const QString&) {});
    change(options);
    if (!core::SaveOptions(options, dataFolder()))
        qFatal("Cannot store the options in %s", qPrintable(dataFolder()));
}

QProcessEnvironment withoutLeakCheck(QProcessEnvironment environment) {
    // Appends to any sanitizer options already set, joined by ':'. For example, "halt_on_error=1"
    // becomes "halt_on_error=1:detect_leaks=0".
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("detect_leaks=0"));
    return environment;
}

void makeFifo(const QString& path) {
    // mkfifo fails on an existing path, so whatever is there is removed first; the FIFO is made
    // readable and writable by the owner only.
    QFile::remove(path);
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("Cannot make the FIFO %s", qPrintable(path));
}

} // namespace stowline::e2e
