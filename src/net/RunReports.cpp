/*
 * Collects a run's log lines and e-mails them as a report when the run ends neither succeeded nor
 * without a result. runStarting turns collection on when ser and erp are set, and collect keeps
 * the lines it receives through the log's lineWritten signal. runFinished queues the report.
 * Reports go out one at a time over a single SMTP client: requestDone steps through the requests,
 * and reportEnded queues the next send. While collecting, the log is told to defer its error
 * reports.
 */
#include "net/RunReports.h"

#include "backup/PresetListModel.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "net/DeliveryCommon.h"

namespace stowline::net {

using protocols::SmtpRequest;

QString runReportSubject(const QString& presetName, backup::RunResult result,
                         const core::MessageTable& messages) {
    return core::formatMessage(messages.text(u"runreportsubject"),
                               {presetName, backup::runResultText(result, messages).toLower()});
}

RunReports::RunReports(const core::topt& options, const core::MessageTable& messages,
                       core::EventLog& log, protocols::CurlDriver& driver, QObject* parent)
    : QObject(parent), options_(options), messages_(messages), log_(log), client_(driver) {
    connect(&log_, &core::EventLog::lineWritten, this, &RunReports::collect);
    connect(&client_, &protocols::SmtpClient::requestDone, this, &RunReports::requestDone);
}

RunReports::~RunReports() {
    stopCollecting();
}

void RunReports::runStarting() {
    lines_.clear();
    droppedLines_ = 0;
    collecting_ = options_.ser && options_.erp;
    log_.setErrorReportsDeferred(collecting_);
}

// When the list is full, the line at kMaxLines / 2 is dropped for each new one, so the first half
// stays fixed and the rest slides. With a limit of 4, lines a,b,c,d followed by e give a,b,d,e.
void RunReports::collect(const QString& line) {
    if (!collecting_)
        return;
    if (lines_.size() < kMaxLines) {
        lines_ << line;
        return;
    }
    // Keep the first half and the latest lines: the start says what ran, the end how.
    lines_.removeAt(kMaxLines / 2);
    lines_ << line;
    ++droppedLines_;
}

void RunReports::stopCollecting() {
    if (collecting_)
        log_.setErrorReportsDeferred(false);
    collecting_ = false;
}

// collecting_ is read before stopCollecting clears it. lines_ is cleared after the move, so it is
// empty for the next run. The left-out note goes in at index kMaxLines / 2, where lines were
// dropped.
void RunReports::runFinished(const QString& presetName, const backup::RunOutcome& outcome) {
    const bool collected = collecting_;
    stopCollecting();
    if (!collected || outcome.result == backup::RunResult::Succeeded ||
        outcome.result == backup::RunResult::None)
        return;
    Report report{runReportSubject(presetName, outcome.result, messages_), std::move(lines_)};
    lines_.clear();
    if (droppedLines_ > 0)
        report.lines.insert(kMaxLines / 2,
                            core::formatMessage(messages_.text(u"runreportlinesleftout"),
                                                {QString::number(droppedLines_)}));
    if (qsizetype(waiting_.size()) >= kMaxWaiting) {
        // An unreported error line: in this mode it would otherwise ask for a report itself.
        log_.WriteUnreportedError(
            core::formatMessage(messages_.text(u"runreportdropped"), {report.subject}));
        return;
    }
    waiting_.push_back(std::move(report));
    sendNext();
}

// Does nothing while a report is being sent, since reportEnded starts the next. The client is set
// up afresh from the options for every report.
void RunReports::sendNext() {
    if (sending_ || waiting_.empty())
        return;
    sending_ = true;
    quitting_ = false;
    delivered_ = false;
    error_.clear();
    const Report report = std::move(waiting_.front());
    waiting_.pop_front();
    log_.WriteLog(messages_.text(u"emailreportsend"));
    setUpSmtpClient(client_, {.server = options_.ssr,
                              .sender = options_.sfm,
                              .recipient = options_.sto,
                              .userName = options_.sur,
                              .password = options_.spd,
                              .tlsMode = options_.sss});
    client_.setSubject(report.subject);
    client_.setTextLines(report.lines);
    client_.openAsync();
}

// Only the first error's message is kept. An error before quitting sends QUIT if the client is
// still connected, so the report ends on its answer. An error while quitting ends the report at
// once.
void RunReports::requestDone(SmtpRequest request, int errorCode) {
    if (!sending_)
        return;
    if (errorCode != 0) {
        if (error_.isEmpty())
            error_ = client_.errorMessage();
        if (quitting_) {
            reportEnded(delivered_, error_);
            return;
        }
        // Log off (or drop the connection) before the report counts as failed.
        quitting_ = true;
        if (client_.isConnected())
            client_.quitAsync();
        else
            reportEnded(delivered_, error_);
        return;
    }
    switch (request) {
    case SmtpRequest::Open:
    case SmtpRequest::Helo:
    case SmtpRequest::Ehlo:
    case SmtpRequest::Auth:
    case SmtpRequest::Connect:
        client_.mailFromAsync();
        break;
    case SmtpRequest::MailFrom:
        client_.rcptToAsync();
        break;
    case SmtpRequest::RcptTo:
        client_.dataAsync();
        break;
    case SmtpRequest::Data:
        // After DATA, the report counts as sent even if the QUIT that follows fails.
        delivered_ = true;
        quitting_ = true;
        client_.quitAsync();
        break;
    case SmtpRequest::Quit:
        reportEnded(delivered_, error_);
        break;
    }
}

// The error text is logged only for a report that was not sent, so a failed QUIT after DATA goes
// unmentioned.
void RunReports::reportEnded(bool sent, const QString& error) {
    sending_ = false;
    if (!sent && !error.isEmpty())
        log_.WriteLog(error);
    log_.WriteLog(messages_.text(sent ? u"emailreportok" : u"emailreportbad") + options_.sto);
    emit reportDone(sent);
    // The next report starts once the client has finished with this one.
    QMetaObject::invokeMethod(this, &RunReports::sendNext, Qt::QueuedConnection);
}

} // namespace stowline::net
