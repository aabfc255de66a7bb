/*
 * Writes event lines to the on-screen list and appends them to swl.log. For error lines it also
 * sets the error flag, may play a sound and may pass the line to an e-mail report sender.
 * writeLine is the single path of every Write method: it formats the line with the clock's time,
 * appends it to the file and emits lineWritten. Error reports queue in pendingReports_ and go out
 * only while reportHolds_ is zero. File failures reach stderr once, until an append succeeds
 * again. TruncateLog, LoadFromFile and DeleteAllRecords bring the list back in step with the file.
 */
#include "core/EventLog.h"

#include "core/Clock.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/Prompts.h"
#include "platform/SoundPlayer.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace stowline::core {

namespace {
// Longer lines of swl.log are cut when read, so that a damaged or hostile log of a few
// huge lines can neither exhaust memory nor stay that size.
constexpr qsizetype kMaxLogLineBytes = 4096;
// Appended to each line that is cut at kMaxLogLineBytes while reading or shortening.
const QString kCutMark = QStringLiteral(" [...]");
} // namespace

EventLog::EventLog(const Folders& folders, ProgramFlags& flags, const topt& options,
                   const MessageTable& messages, const Clock& clock, platform::SoundPlayer& sound,
                   QObject* parent)
    : QObject(parent), folders_(folders), flags_(flags), options_(options), messages_(messages),
      clock_(clock), sound_(sound) {}

QString EventLog::logFilePath() const {
    return folders_.inData(QStringLiteral("swl.log"));
}

QString EventLog::formatLine(const QString& message) const {
    return QLatin1Char('[') + formatHistoryTime(clock_.now()) + QLatin1String("] ") + message;
}

bool EventLog::isErrorMessage(const QString& message) {
    // "[!]" anywhere makes an error line, with or without the blank in front.
    return message.contains(kErrorMark.sliced(1));
}

void EventLog::WriteLog(const QString& message) {
    writeLine(message, message);
}

void EventLog::WritePresetLog(const QString& message) {
    // Only the stored and shown text carries the preset name; the error test in writeLine looks at
    // the message alone, so a name holding the mark does not make an error line.
    writeLine(message, currentPresetName_ + QLatin1String(": ") + message);
}

// report is false: ErrorLogged, the sound and the file line happen as usual, only the e-mail path
// is skipped.
void EventLog::WriteUnreportedError(const QString& message) {
    const QString line = errorMessage(message);
    writeLine(line, line, false);
}

void EventLog::writeLine(const QString& message, const QString& shownMessage, bool report) {
    const bool isError = isErrorMessage(message);
    if (isError)
        flags_.ErrorLogged = true;
    // A second instance skips the list but still writes the file and emits the line.
    if (showsList_)
        model_.append(formatLine(shownMessage));
    if (isError && options_.soe)
        sound_.playAsync(options_.swf);
    const QString line = formatLine(shownMessage);
    appendToFile(line);
    emit lineWritten(line);
    // The line is queued and, unless a hold is active, sent at once, synchronously.
    if (isError && report && options_.ser && !reportsDeferred_ && sendErrorReport_) {
        pendingReports_ << line;
        sendPendingReports();
    }
}

void EventLog::releaseErrorReports() {
    // The guard keeps an unmatched release from driving the count below zero; queued reports go
    // out once the last hold is gone.
    if (reportHolds_ > 0)
        --reportHolds_;
    sendPendingReports();
}

void EventLog::sendPendingReports() {
    if (reportHolds_ > 0 || !sendErrorReport_)
        return;
    // The hold makes any error line written while a report is being sent only queue; the loop then
    // sends it after the current one, in order.
    holdErrorReports();
    while (!pendingReports_.isEmpty()) {
        const bool sent = sendErrorReport_(pendingReports_.takeFirst());
        // The result lines carry no error mark, so they never start another report.
        WriteLog(messages_.text(sent ? u"emailreportok" : u"emailreportbad") + options_.sto);
    }
    // A direct decrement instead of releaseErrorReports, so the flush does not call itself again.
    --reportHolds_;
}

void EventLog::appendToFile(const QString& line) {
    QString reason;
    // A successful append clears the flag, so the next failure is printed again.
    if (appendTextLine(logFilePath(), line, &reason)) {
        fileFailureReported_ = false;
        return;
    }
    reportFileFailure(QStringLiteral("write"), reason);
}

void EventLog::reportFileFailure(const QString& what, const QString& reason) {
    // Reported once per run of failures: a log that cannot be written must not flood
    // the terminal, and the line itself is still in the on-screen list.
    if (fileFailureReported_)
        return;
    fileFailureReported_ = true;
    std::fprintf(stderr, "Cannot %s the event log %s: %s\n", qPrintable(what),
                 qPrintable(logFilePath()), qPrintable(reason));
}

void EventLog::LoadFromFile() {
    // Without a file the list keeps what it holds.
    if (!QFile::exists(logFilePath()))
        return;
    const std::optional<QStringList> lines = readLogLines();
    if (!lines)
        return;
    model_.replaceAll(*lines);
}

void EventLog::TruncateLog() {
    // A limit of 0 or less shortens neither log.
    if (options_.lsz <= 0)
        return;
    OperationScope operation(flags_);
    // The archiver log is shortened first, even when swl.log does not exist.
    shortenArchiverLog();
    if (!QFile::exists(logFilePath()))
        return;
    QString reason;
    const std::optional<qsizetype> kept =
        shortenLogFile(logFilePath(), folders_.inData(QStringLiteral("swl.lo_")), options_.lsz,
                       kMaxLogLineBytes, kCutMark, &reason);
    // After a failure, neither the count line nor the reload follows.
    if (!reason.isEmpty()) {
        reportFileFailure(QStringLiteral("shorten"), reason);
        return;
    }
    // This line is appended after the shortening, so the file ends with it.
    if (kept)
        WriteLog(formatMessage(messages_.text(u"logwasreducedtolines"), {QString::number(*kept)}));
    // The reload makes the list match the shortened file, including the count line.
    if (showsList_)
        LoadFromFile();
}

QString EventLog::archiverLogPath() const {
    return folders_.inData(QStringLiteral("winrar.log"));
}

void EventLog::shortenArchiverLog() {
    if (options_.lsz <= 0)
        return;
    QString reason;
    shortenLogFile(archiverLogPath(), folders_.inData(QStringLiteral("winrar.lo_")), options_.lsz,
                   kMaxLogLineBytes, kCutMark, &reason);
    // Unlike swl.log failures, which go to stderr, this one becomes an error line and so may start
    // a report.
    if (!reason.isEmpty())
        WriteError(fileReadError(messages_, archiverLogPath(), reason));
}

std::optional<QStringList> EventLog::readLogLines(int* cutLines) {
    const std::optional<QStringList> lines =
        readCappedTextLines(logFilePath(), kMaxLogLineBytes, kCutMark, cutLines);
    // Returns nothing then, and LoadFromFile leaves the list unchanged.
    if (!lines)
        reportFileFailure(QStringLiteral("read"), QStringLiteral("not a readable file"));
    return lines;
}

void EventLog::DeleteAllRecords(platform::Prompts& prompts) {
    if (!QFile::exists(logFilePath()))
        return;
    if (!prompts.askYesNo(QLatin1Char('\n') + messages_.text(u"deletelog")))
        return;
    OperationScope operation(flags_);
    QFile file(logFilePath());
    // If the file cannot be removed, the list keeps its lines.
    if (!file.remove()) {
        reportFileFailure(QStringLiteral("delete"), file.errorString());
        return;
    }
    model_.replaceAll({});
}

bool EventLog::ExportTo(const QString& path, QString* error) const {
    // Writes the list's lines, which are not necessarily what swl.log holds at that moment.
    return writeTextLinesAtomically(path, model_.lines(), error);
}

} // namespace stowline::core
