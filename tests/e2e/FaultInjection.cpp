/*
 * Helpers for end-to-end fault-injection tests that run the program under strace and then inspect
 * what it left on disk. killedAtCall builds an strace prefix that kills the traced program at the
 * n-th call of one syscall, and callsOfBusiestProcess runs a command under strace and reports how
 * many such calls its busiest process made. damagedStateFiles checks the data folder's state files
 * against per-file line rules, with wholeLines as the shared reader that rejects torn files.
 * archiveListing and archiveMember read archives through bsdtar.
 */
#include "FaultInjection.h"

#include "ProgramRun.h"

#include "core/Options.h"
#include "core/OptionsFile.h"
#include "scheduler/ScheduleEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace stowline::e2e {

namespace {

// How many lines every whole swl.opt has, whatever the values: that of one just saved.
qsizetype optionFileLines() {
    // Computed once per process by saving default options into a temporary folder and counting the
    // lines of the result; a failed save yields -1, so every swl.opt then shows as the wrong
    // length.
    static const qsizetype lines = [] {
        QTemporaryDir folder;
        core::topt options;
        if (!core::SaveOptions(options, folder.path()))
            return qsizetype(-1);
        return wholeLines(folder.filePath(QStringLiteral("swl.opt")))
            .value_or(QStringList())
            .size();
    }();
    return lines;
}

// Uses the first occurrence of each marker and returns empty when either is absent or the close
// comes first; for "<D>x</D>", start 0 and end 4 give mid(3, 1), which is "x".
QString textBetween(const QString& line, QStringView open, QStringView close) {
    const qsizetype start = line.indexOf(open);
    const qsizetype end = line.indexOf(close);
    if (start < 0 || end < start)
        return {};
    return line.mid(start + open.size(), end - start - open.size());
}

// What is wrong with one state file; empty when it is whole. `lineFault` names what is
// wrong with one line, empty when the line is right.
QString damage(const QString& path, const std::function<QString(const QString&)>& lineFault) {
    // Only the first faulty line is reported, and a torn or empty file is reported before any line
    // rule runs.
    const std::optional<QStringList> lines = wholeLines(path);
    if (!lines)
        return path + QStringLiteral(": empty or its last line is torn");
    for (const QString& line : *lines) {
        const QString fault = lineFault(line);
        if (!fault.isEmpty())
            return path + QStringLiteral(": ") + fault + QStringLiteral(" in \"") + line +
                   QLatin1Char('"');
    }
    return {};
}

// A line counts as readable only if it both splits into fields and parses as an entry.
QString scheduleLineFault(const QString& line) {
    return scheduler::ParseScheduleEntry(scheduler::ParseScheduleLine(line))
               ? QString()
               : QStringLiteral("an unreadable schedule entry");
}

// Needs a parsable date between <D> tags and a non-empty <P> part.
QString lastRunLineFault(const QString& line) {
    return scheduler::ParseScheduleDate(textBetween(line, u"<D>", u"</D>")) &&
                   !textBetween(line, u"<P>", u"</P>").isEmpty()
               ? QString()
               : QStringLiteral("an unreadable last run");
}

QString logLineFault(const QString& line) {
    // Each line must begin with a bracketed four-digit year, two-digit month, day, hour, minute
    // and second, followed by a space.
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\] )"));
    return stamp.match(line).hasMatch() ? QString() : QStringLiteral("a line without a time");
}

// Exactly two TABs, so each history line has three fields.
QString deliveryHistoryLineFault(const QString& line) {
    return line.count(QLatin1Char('\t')) == 2 ? QString()
                                              : QStringLiteral("a history line without two TABs");
}

// Accepts every line, so only wholeness is checked.
QString anyLine(const QString&) {
    return {};
}

} // namespace

// -f follows child processes, and -o /dev/null discards the trace, so only the injection matters;
// for ("write", 3, ""), the last option is inject=write:signal=KILL:when=3, and the command to run
// is appended after this list.
QStringList killedAtCall(const QString& syscall, int n, const QString& onPath) {
    QStringList command{QStringLiteral("strace"),
                        QStringLiteral("-f"),
                        QStringLiteral("-qq"),
                        QStringLiteral("-o"),
                        QStringLiteral("/dev/null"),
                        QStringLiteral("-e"),
                        QStringLiteral("trace=") + syscall,
                        QStringLiteral("-e"),
                        QStringLiteral("inject=%1:signal=KILL:when=%2").arg(syscall).arg(n)};
    // -P limits tracing and injection to calls touching that path.
    if (!onPath.isEmpty())
        command << QStringLiteral("-P") << onPath;
    return command;
}

QProcessEnvironment tracedEnvironment(const ProgramSandbox& sandbox) {
    return withoutLeakCheck(sandbox.environment());
}

// Returns 0 when strace times out after 60 s, when it exits non-zero (strace exits with the traced
// program's status), or when the trace cannot be read.
int callsOfBusiestProcess(const ProgramSandbox& sandbox, const QString& syscall,
                          const QStringList& command) {
    const QString tracePath = sandbox.path(QStringLiteral("calls.trace"));
    QProcess strace;
    strace.setProcessEnvironment(tracedEnvironment(sandbox));
    strace.start(QStringLiteral("strace"),
                 QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                             tracePath, QStringLiteral("-e"), QStringLiteral("trace=") + syscall}
                     << command);
    if (!strace.waitForFinished(60000) || strace.exitCode() != 0)
        return 0;
    QFile trace(tracePath);
    if (!trace.open(QIODevice::ReadOnly))
        return 0;
    // "<pid>  <syscall>(" starts a call; resumed halves of interrupted calls do not count.
    const QRegularExpression call(QStringLiteral(R"(^(\d+)\s+%1\()").arg(syscall));
    std::map<QString, int> callsByProcess;
    while (!trace.atEnd()) {
        const QRegularExpressionMatch match = call.match(QString::fromUtf8(trace.readLine()));
        if (match.hasMatch())
            ++callsByProcess[match.captured(1)];
    }
    // The trace file is removed before counting so it does not stay in the sandbox.
    trace.remove();
    // With a parent making 12 calls and a child making 40, the result is 40.
    int busiest = 0;
    for (const auto& [process, calls] : callsByProcess)
        busiest = std::max(busiest, calls);
    return busiest;
}

// Returns nullopt when the file cannot be opened, is empty, or does not end in CRLF; "a\r\nb\r\n"
// splits into "a", "b" and a trailing empty string, which removeLast drops.
std::optional<QStringList> wholeLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || !bytes.endsWith("\r\n"))
        return std::nullopt;
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// swl.opt, swl.log and every existing preset .hst and .lg? file must be whole, while swl.sch and
// swl.las are checked only if present; each message names the file and its fault.
QStringList damagedStateFiles(const QString& dataFolder) {
    QStringList damaged;
    const auto check = [&](const QString& path, const std::function<QString(const QString&)>& rule,
                           bool mustExist) {
        if (!QFile::exists(path)) {
            if (mustExist)
                damaged << path + QStringLiteral(": missing");
            return;
        }
        const QString fault = damage(path, rule);
        if (!fault.isEmpty())
            damaged << fault;
    };
    const QDir data(dataFolder);
    check(data.filePath(QStringLiteral("swl.opt")), anyLine, true);
    // The length check runs only on a whole swl.opt, since a torn one is already reported by check
    // above.
    if (const std::optional<QStringList> options =
            wholeLines(data.filePath(QStringLiteral("swl.opt"))))
        if (options->size() != optionFileLines())
            damaged << QStringLiteral("swl.opt: %1 lines instead of %2")
                           .arg(options->size())
                           .arg(optionFileLines());
    check(data.filePath(QStringLiteral("swl.sch")), scheduleLineFault, false);
    check(data.filePath(QStringLiteral("swl.las")), lastRunLineFault, false);
    check(data.filePath(QStringLiteral("swl.log")), logLineFault, true);
    const QDir presets(data.filePath(QStringLiteral("presets")));
    // A missing presets folder lists no files, so nothing is added for it.
    for (const QString& name : presets.entryList({QStringLiteral("*.hst")}, QDir::Files))
        check(presets.filePath(name), deliveryHistoryLineFault, true);
    for (const QString& name : presets.entryList({QStringLiteral("*.lg?")}, QDir::Files))
        check(presets.filePath(name), anyLine, true);
    return damaged;
}

// bsdtar -tf prints one member path per line; a timeout, crash or non-zero exit gives nullopt.
std::optional<QStringList> archiveListing(const QString& archive) {
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
    if (!bsdtar.waitForFinished(30000) || bsdtar.exitStatus() != QProcess::NormalExit ||
        bsdtar.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(bsdtar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

std::optional<QByteArray> archiveMember(const QString& archive, const QString& name) {
    const std::optional<QStringList> listing = archiveListing(archive);
    if (!listing)
        return std::nullopt;
    // Takes the first member named exactly `name` or ending in "/name", so "notes.txt" matches
    // "home/src/notes.txt".
    const auto member = std::find_if(listing->begin(), listing->end(), [&](const QString& path) {
        return path == name || path.endsWith(QLatin1Char('/') + name);
    });
    if (member == listing->end())
        return std::nullopt;
    QProcess bsdtar;
    // -xOf writes only that member's bytes to standard output.
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive, *member});
    if (!bsdtar.waitForFinished(30000) || bsdtar.exitStatus() != QProcess::NormalExit ||
        bsdtar.exitCode() != 0)
        return std::nullopt;
    return bsdtar.readAllStandardOutput();
}

} // namespace stowline::e2e
