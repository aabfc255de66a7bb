#pragma once

#include "net/remote/RemotePages.h"
#include "net/remote/StatusReports.h"
#include "protocols/HttpServer.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>

namespace stowline::core {
class Clock;
class EventLog;
class MessageTable;
struct Folders;
struct ProgramFlags;
struct topt;
} // namespace stowline::core

namespace stowline::platform {
class PowerActions;
}

namespace stowline::backup {
class PresetListModel;
class PresetStore;
} // namespace stowline::backup

namespace stowline::scheduler {
class Schedule;
}

namespace stowline::remote {

// What the remote-control pages read and change; the application owns all of it.
struct RemoteServices {
    core::ProgramFlags& flags;
    const core::Folders& folders;
    const core::topt& options;
    const core::MessageTable& messages;
    core::EventLog& log;
    const core::Clock& clock;
    scheduler::Schedule& schedule;
    const backup::PresetListModel& presets;
    const backup::PresetStore& store;
    platform::PowerActions& power;
};

// The remote-control site: every page and form, behind basic authentication. It knows
// no sockets: it turns one request into one reply, so it is tested by calling it.
class RemoteSite final : public QObject {
    Q_OBJECT
public:
    // Failed logins, and posts from other sites, are logged at most once this long each,
    // whatever addresses they come from.
    static constexpr qint64 kRefusalLineSeconds = 60;
    // How many different addresses a count tells apart; more are "N+".
    static constexpr qsizetype kMaxCountedAddresses = 4096;

    explicit RemoteSite(RemoteServices services, QObject* parent = nullptr);

    protocols::HttpReply handle(const protocols::HttpRequest& request);

    const PageSettings& pageSettings() const { return settings_; }
    // The token every form of the site carries back in its hidden field "Token".
    const QString& formToken() const { return formToken_; }
    // The progress text of the running preset for /status.json and /metrics; the
    // program fills it where the run shows its progress. Empty when unknown.
    void setProgressSource(std::function<QString()> source) { progress_ = std::move(source); }
    // Logs the refusals counted but not yet logged: done by a timer, when the server
    // stops and when the program ends.
    void flushRefusalCounts();
    // What /status.json and /metrics report, as of now.
    ProgramStatus status() const;

private:
    // Refusals of requests that anyone can repeat at will. The first is logged at once;
    // those after it, until a minute has passed since the last line, become one line
    // with how many came from how many addresses. These lines send no error report.
    struct RefusalCount {
        QDateTime lastLine;
        qint64 unlogged = 0;
        QSet<QString> addresses;
        bool moreAddresses = false;
        bool flushQueued = false;
    };

    bool authorize(const protocols::HttpRequest& request);
    void noteRefusal(RefusalCount& count, const QString& address, const QString& line);
    void flushRefusals(RefusalCount& count, QStringView summaryKey);
    protocols::HttpReply page(const QByteArray& path);
    // The post names no other site as its origin and carries the form token.
    bool comesFromOwnPage(const protocols::HttpRequest& request) const;
    protocols::HttpReply post(const protocols::HttpRequest& request, const QByteArray& path);
    protocols::HttpReply logSetup(const QByteArray& body);
    protocols::HttpReply command(const QByteArray& body);
    void carryOut(const QString& command);
    static protocols::HttpReply statusReply(const QByteArray& type, const QByteArray& body);
    PageContext context() const;
    const QList<QByteArray>& eventLogHtml();
    QByteArray eventLogPage(const PageContext& context);

    RemoteServices s_;
    PageSettings settings_;
    const QString formToken_;
    std::function<QString()> progress_;
    RefusalCount failedLogins_;
    RefusalCount foreignPosts_;
    qint64 errorLinesSinceStart_ = 0;
    // The event log's lines as the log page shows them, kept in step with the list
    // (rebuilt after a reset), so a long log costs one join per request.
    QList<QByteArray> logLineHtml_;
    bool logLineHtmlValid_ = false;
    // The last event-log page: the same second, settings and log give the same bytes,
    // shared by every request that asks meanwhile.
    struct CachedLogPage {
        QDateTime second;
        PageSettings settings;
        qsizetype lineCount = -1;
        QByteArray page;
    };
    CachedLogPage logPage_;
};

} // namespace stowline::remote
