#pragma once

#include "backup/RunResults.h"
#include "protocols/SmtpClient.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

namespace stowline::core {
class EventLog;
class MessageTable;
struct topt;
} // namespace stowline::core

namespace stowline::net {

// One e-mail report per run (options ser and erp), to the report recipient of the
// options: subject "Stowline: Docs failed", body the lines the run wrote. Reports go
// out on their own connection while the program goes on: nothing waits for the server,
// so neither the scheduler nor a run is held up by a slow or dead one. At most
// kMaxWaiting reports wait their turn; a report beyond that is dropped with an error line.
class RunReports final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunReports)
public:
    static constexpr qsizetype kMaxWaiting = 8;
    // A run that writes more keeps its first and last lines, with a note between them.
    static constexpr qsizetype kMaxLines = 2000;

    RunReports(const core::topt& options, const core::MessageTable& messages, core::EventLog& log,
               protocols::CurlDriver& driver, QObject* parent = nullptr);
    ~RunReports() override;

    // The run's first line is about to be written: from now on its lines are collected,
    // and its error lines send no report of their own.
    void runStarting();
    // The run has ended: its report joins the queue unless it succeeded cleanly.
    void runFinished(const QString& presetName, const backup::RunOutcome& outcome);

    // No report waits or is being sent.
    bool idle() const { return !sending_ && waiting_.empty(); }
    void setTimeoutSeconds(int seconds) { client_.setTimeoutSeconds(seconds); }
    void setTrustedCertificate(const QString& pemFile) { client_.setTrustedCertificate(pemFile); }

signals:
    // A report was sent (or could not be); the queue goes on with the next one.
    void reportDone(bool sent);

private:
    struct Report {
        QString subject;
        QStringList lines;
    };
    void collect(const QString& line);
    void stopCollecting();
    void sendNext();
    void requestDone(protocols::SmtpRequest request, int errorCode);
    void reportEnded(bool sent, const QString& error);

    const core::topt& options_;
    const core::MessageTable& messages_;
    core::EventLog& log_;
    protocols::SmtpClient client_;
    bool collecting_ = false;
    QStringList lines_;
    qsizetype droppedLines_ = 0;
    std::deque<Report> waiting_;
    bool sending_ = false;
    bool quitting_ = false;
    bool delivered_ = false; // the server took the message
    QString error_;
};

// The subject of a run report: "Stowline: Docs failed".
QString runReportSubject(const QString& presetName, backup::RunResult result,
                         const core::MessageTable& messages);

} // namespace stowline::net
