/*
 * Turns each HTTP request into one reply for the remote-control site. handle checks the method and
 * then basic credentials, and passes GETs to page and POSTs to post. post admits only the two form
 * paths, and only after comesFromOwnPage accepts the request's origin and form token. Refused
 * logins and foreign posts go through noteRefusal, which logs the first at once and folds later
 * ones into a summary that a timer writes through flushRefusalCounts. The event-log page is joined
 * from per-line HTML that the constructor's signal handlers keep in step with the log model, and
 * the joined page is cached for the current second, settings and line count.
 */
#include "net/remote/RemoteSite.h"

#include "net/remote/StatusReports.h"

#include "backup/PresetFiles.h"
#include "backup/PresetListModel.h"
#include "core/Clock.h"
#include "core/ControlCharacters.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/PowerActions.h"
#include "scheduler/Schedule.h"
#include "scheduler/SchedulerEngine.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>

#include <algorithm>

namespace stowline::remote {

using protocols::HttpReply;
using protocols::HttpRequest;

namespace {

// Sets only the status and the body; the content type and headers stay as HttpReply starts them.
HttpReply htmlReply(const QByteArray& page, int status = 200) {
    HttpReply reply;
    reply.status = status;
    reply.body = page;
    return reply;
}

// The page text is sent as UTF-8 bytes.
HttpReply htmlReply(const QString& page, int status = 200) {
    return htmlReply(page.toUtf8(), status);
}

HttpReply notFound() {
    HttpReply reply = htmlReply(QStringLiteral("<HTML><BODY>404 Not Found</BODY></HTML>"), 404);
    return reply;
}

// Compares every byte whatever the first difference, so the time taken does not tell
// how much of a guess was right.
bool equalInConstantTime(const QByteArray& given, const QByteArray& expected) {
    // A length mismatch marks the result unequal from the start, but the loop still runs over
    // every given byte. It indexes expected modulo its size so a shorter expected is never read
    // past its end: "abcd" against "ab" is compared with a, b, a, b and still returns false. An
    // empty expected is compared with zero bytes.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |=
            static_cast<unsigned char>(given[i]) ^
            static_cast<unsigned char>(expected.isEmpty() ? 0 : expected[i % expected.size()]);
    return difference == 0;
}

// The value of one field of URL-encoded form data, decoded; empty when missing.
QString formField(const QByteArray& body, QByteArrayView name) {
    // The key is compared raw, before any decoding, and the first matching pair wins. A pair with
    // no '=' gives an empty value.
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (key != name)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // '+' becomes a space before percent-decoding, so an encoded plus survives: "a+b%2B"
        // decodes to "a b+".
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

// "scheme://host[:port]" of a URL, letter case and the default port dropped; empty when
// the text is no absolute URL (the "null" origin of a sandboxed page, for one).
QString originOf(const QByteArray& url) {
    // StrictMode rejects malformed text, and a relative reference or "null" has no scheme or host,
    // so each of these gives the empty origin.
    const QUrl parsed(QString::fromLatin1(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return {};
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port();
    const bool defaultPort = port < 0 || (scheme == QLatin1String("http") && port == 80) ||
                             (scheme == QLatin1String("https") && port == 443);
    const QString host = parsed.host().contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + parsed.host().toLower() + QLatin1Char(']')
                             : parsed.host().toLower();
    return scheme + QStringLiteral("://") + host +
           (defaultPort ? QString() : QLatin1Char(':') + QString::number(port));
}

// A hard-to-guess token for the hidden field of every form.
QString newFormToken() {
    // Six 32-bit words make 24 random bytes, which base64url encodes to exactly 32 characters with
    // no padding, so the token is never empty.
    std::array<quint32, 6> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<qint32> parseInteger(const QString& text) {
    return scheduler::parseDecimal(text);
}

// The archiver log page shows only the last lines: only the end of the log is read,
// however long the log has grown, allowing each line shown a few kilobytes.
std::optional<QStringList> readArchiverLogTail(const QString& path, int shownLines) {
    // A negative line setting reads nothing. For 25 lines the read is capped at 26 × 4096 = 106496
    // bytes, which is one line's allowance more than the lines shown, and never more than
    // kMaxTextFileBytes.
    constexpr qint64 kBytesPerLine = 4096;
    const qsizetype lines = std::max(shownLines, 0);
    return core::readLastTextLines(
        path, lines, std::min<qint64>((lines + 1) * kBytesPerLine, core::kMaxTextFileBytes));
}

} // namespace

// The token is made once per site object, so every form served during its lifetime carries the
// same value.
RemoteSite::RemoteSite(RemoteServices services, QObject* parent)
    : QObject(parent), s_(services), formToken_(newFormToken()) {
    // Lines appended from now on; the lines loaded from swl.log at start-up are a reset.
    core::LogListModel& lines = s_.log.model();
    // Each inserted row is counted if it is an error line and, while the cache is valid, its HTML
    // goes in at the same row so logLineHtml_ stays index-aligned with the model. While the cache
    // is invalid, eventLogHtml rebuilds it from the model later.
    connect(&lines, &core::LogListModel::rowsInserted, this,
            [this, &lines](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const QString& line = lines.lines().at(row);
                    if (core::EventLog::isErrorMessage(line))
                        ++errorLinesSinceStart_;
                    if (logLineHtmlValid_)
                        logLineHtml_.insert(row, logLineHtml(line));
                }
            });
    // A reset or a removal shifts rows, so the per-line cache cannot be patched and is dropped.
    // Clearing logPage_ puts its lineCount back to -1, which forces the next page to be rebuilt.
    const auto forget = [this] {
        logLineHtmlValid_ = false;
        logLineHtml_.clear();
        logPage_ = {};
    };
    connect(&lines, &core::LogListModel::modelReset, this, forget);
    connect(&lines, &core::LogListModel::rowsRemoved, this, forget);
}

QByteArray RemoteSite::eventLogPage(const PageContext& c) {
    // Milliseconds are cut off, so requests at 12:00:00.100 and 12:00:00.900 share one page while
    // 12:00:01.000 builds a new one. A new log line or changed settings also rebuild the page
    // within the same second.
    const QDateTime second = c.now.addMSecs(-c.now.time().msec());
    const qsizetype lineCount = s_.log.model().lines().size();
    if (logPage_.second != second || logPage_.lineCount != lineCount ||
        logPage_.settings.lines != c.settings.lines ||
        logPage_.settings.refresh != c.settings.refresh)
        logPage_ = {second, c.settings, lineCount, logPageOf(c, eventLogHtml())};
    return logPage_.page;
}

// Rebuilt in full only while invalid, which is at first use and after a reset or removal; between
// those, the constructor's insert handler keeps it current.
const QList<QByteArray>& RemoteSite::eventLogHtml() {
    if (!logLineHtmlValid_) {
        const QStringList& lines = s_.log.model().lines();
        logLineHtml_.clear();
        logLineHtml_.reserve(lines.size());
        for (const QString& line : lines)
            logLineHtml_.append(logLineHtml(line));
        logLineHtmlValid_ = true;
    }
    return logLineHtml_;
}

PageContext RemoteSite::context() const {
    // The context holds references to the message table and to settings_, so it must not outlive
    // this site. Its time is read once here for the whole page.
    return PageContext{s_.messages, s_.clock.now(), settings_, formToken_};
}

HttpReply RemoteSite::handle(const HttpRequest& request) {
    // The path is lower-cased, so "/LOG.HTM" finds the log page. The method is checked before
    // credentials, so any other method gets 405 without logging in, while unknown paths still need
    // credentials before they get their 404.
    const QByteArray path = request.path().toLower();
    if (request.method != "GET" && request.method != "POST") {
        HttpReply reply = htmlReply(QString(), 405);
        reply.headers.append({QByteArray("Allow"), QByteArray("GET, POST")});
        return reply;
    }
    if (!authorize(request)) {
        // The realm names the path as requested, without its control bytes: they could
        // split the header line or reach a terminal that shows it.
        const QByteArray realm = protocols::withoutControlBytes(request.target);
        HttpReply reply = htmlReply(unauthorizedPage(), 401);
        reply.contentType = "text/html";
        reply.headers.append({QByteArray("WWW-Authenticate"), "Basic Realm=" + realm});
        return reply;
    }
    if (request.method == "POST")
        return post(request, path);
    return page(path);
}

bool RemoteSite::authorize(const HttpRequest& request) {
    // The password may have been cleared in the settings while the server runs.
    if (s_.options.rlo.isEmpty() || s_.options.rpa.isEmpty())
        return false;
    // Once a login or password is empty, every request is refused, whatever credentials it
    // carries.
    bool offered = false;
    const QByteArray expected = (s_.options.rlo + QLatin1Char(':') + s_.options.rpa).toUtf8();
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            continue;
        // The scheme word is matched in any letter case, and mid(6) skips the six bytes of "Basic
        // ". Each Authorization header is tried in turn until one matches.
        const QByteArray upper = value.toUpper();
        if (!upper.startsWith("BASIC "))
            continue;
        offered = true;
        // Base64 that fails to decode counts as a wrong password rather than being decoded partly.
        const auto decoded = QByteArray::fromBase64Encoding(
            value.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && equalInConstantTime(*decoded, expected))
            return true;
    }
    // Only a request that offered Basic credentials is counted. A browser's first request, sent
    // before it shows the login prompt, carries none and so is not logged.
    if (offered)
        noteRefusal(failedLogins_, request.clientAddress,
                    s_.messages.text(u"httpnotauthorized") + QStringLiteral(" (") +
                        request.clientAddress + QStringLiteral(")."));
    return false;
}

void RemoteSite::noteRefusal(RefusalCount& count, const QString& address, const QString& line) {
    // The bound holds whatever the address: IPv6 gives an attacker as many as he likes.
    // The lines send no error report, which would wait for the mail server inside an
    // operation and so hold back the scheduler and every request behind it.
    const QDateTime now = s_.clock.now();
    // Example with 60 s: a refusal at 10:00:00 is logged at once. One at 10:00:20 is counted, and
    // a flush is queued for 60000 − 20000 = 40000 ms later, at 10:01:00. While refusals are still
    // unlogged, newer ones are counted even after the minute has passed.
    if (count.unlogged == 0 &&
        (!count.lastLine.isValid() || count.lastLine.secsTo(now) >= kRefusalLineSeconds)) {
        count.lastLine = now;
        s_.log.WriteUnreportedError(line);
        return;
    }
    ++count.unlogged;
    // The address of the refusal logged at once is not added to the set; only counted refusals
    // are.
    if (count.addresses.size() < kMaxCountedAddresses)
        count.addresses.insert(address);
    else if (!count.addresses.contains(address))
        count.moreAddresses = true;
    if (!count.flushQueued) {
        count.flushQueued = true;
        const qint64 waited =
            std::clamp<qint64>(count.lastLine.msecsTo(now), 0, kRefusalLineSeconds * 1000);
        QTimer::singleShot(std::chrono::milliseconds(kRefusalLineSeconds * 1000 - waited), this,
                           &RemoteSite::flushRefusalCounts);
    }
}

void RemoteSite::flushRefusals(RefusalCount& count, QStringView summaryKey) {
    // The flag is cleared first so that the next refusal queues a new timer.
    count.flushQueued = false;
    if (count.unlogged == 0)
        return;
    s_.log.WriteUnreportedError(
        core::formatMessage(s_.messages.text(summaryKey),
                            {QString::number(count.unlogged),
                             QString::number(count.addresses.size()) +
                                 (count.moreAddresses ? QStringLiteral("+") : QString())}));
    // lastLine is set to the summary's time, so a refusal within the next minute is counted rather
    // than logged at once.
    count = RefusalCount();
    count.lastLine = s_.clock.now();
}

void RemoteSite::flushRefusalCounts() {
    // One timer flushes both counts. A count with nothing pending only clears its queued flag, and
    // its own timer later finds nothing left to write.
    flushRefusals(failedLogins_, u"httpfailedloginscount");
    flushRefusals(foreignPosts_, u"httpforeignpostscount");
}

HttpReply RemoteSite::page(const QByteArray& path) {
    const PageContext c = context();
    if (path == "/")
        return htmlReply(startPage(c));
    if (path == "/log.htm")
        return htmlReply(eventLogPage(c));
    if (path == "/cp.htm")
        return htmlReply(controlPanelPage(c));
    if (path == "/command.htm")
        return htmlReply(commandPage(c));
    if (path == "/rarlog.htm")
        return htmlReply(
            archiverLogPage(c, readArchiverLogTail(s_.log.archiverLogPath(), c.settings.lines)));
    if (path == "/status.json")
        return statusReply("application/json", statusJson(status()));
    if (path == "/metrics")
        return statusReply("text/plain; version=0.0.4; charset=utf-8", metricsText(status()));
    if (path == "/schedule.htm")
        return htmlReply(schedulePage(c, s_.schedule.entries(), s_.presets.entries()));
    return notFound();
}

HttpReply RemoteSite::statusReply(const QByteArray& type, const QByteArray& body) {
    HttpReply reply;
    reply.contentType = type;
    reply.body = body;
    return reply;
}

ProgramStatus RemoteSite::status() const {
    // Each preset's .hst history is read from disk on every call; a missing file gives an empty
    // history.
    ProgramStatus status;
    status.now = s_.clock.now();
    status.schedulerOn = s_.options.son;
    status.busy = s_.flags.OperationInProgress;
    status.runningPreset = s_.flags.OperationInProgress ? s_.log.currentPresetName() : QString();
    // The progress source is asked only while a preset name is known for the running operation.
    if (!status.runningPreset.isEmpty() && progress_)
        status.progress = progress_();
    status.errorLinesSinceStart = errorLinesSinceStart_;
    for (const backup::PresetEntry& preset : s_.presets.entries()) {
        const QStringList history =
            core::readTextLines(s_.store.presetFilePath(preset.name, QStringLiteral(".hst")))
                .value_or(QStringList());
        status.presets.append(presetFacts(preset.name, preset.nextRunText, preset.lastRunText,
                                          history, preset.outcome));
        // presetFacts does not set stale, so the list entry's flag is copied in afterwards.
        status.presets.last().stale = preset.stale;
    }
    return status;
}

bool RemoteSite::comesFromOwnPage(const HttpRequest& request) const {
    // A browser names the page that posts in Origin, or at least in Referer; a page of
    // another site cannot forge either. Without both (a script, an old browser) the
    // token alone decides.
    const QString own = originOf("http://" + request.header("Host"));
    const QByteArray origin = request.header("Origin");
    const QByteArray referer = request.header("Referer");
    // Origin decides when it is present, and Referer is looked at only when Origin is absent.
    if (!origin.isEmpty() && originOf(origin) != own)
        return false;
    if (origin.isEmpty() && !referer.isEmpty() && originOf(referer) != own)
        return false;
    // Without a usable Host there is nothing to compare with, so a post that names any origin or
    // referer is refused. One that names neither is judged by the token alone.
    if (own.isEmpty() && !(origin.isEmpty() && referer.isEmpty()))
        return false;
    // The token is in every form this server serves; another site's page cannot read it.
    return equalInConstantTime(formField(request.body, "Token").toUtf8(), formToken_.toUtf8());
}

HttpReply RemoteSite::post(const HttpRequest& request, const QByteArray& path) {
    // Posts to other paths get 404 before any origin check and are not counted as foreign.
    if (path != "/cgi-bin/logsetup" && path != "/cgi-bin/command")
        return notFound();
    if (!comesFromOwnPage(request)) {
        noteRefusal(foreignPosts_, request.clientAddress,
                    core::formatMessage(s_.messages.text(u"httpforeignpost"),
                                        {request.clientAddress, QString::fromLatin1(path)}));
        // A foreign post is counted and answered with 403 and is never carried out.
        return htmlReply(formAnswerPage(s_.messages.text(u"httpforeignpostanswer")), 403);
    }
    if (path == "/cgi-bin/logsetup")
        return logSetup(request.body);
    if (path == "/cgi-bin/command")
        return command(request.body);
    return notFound();
}

HttpReply RemoteSite::logSetup(const QByteArray& body) {
    const QString refresh = formField(body, "Refresh");
    // The refresh text is kept exactly as typed when it parses as a decimal, and otherwise becomes
    // "10". Lines fall back to 40, so "Refresh=abc&Lines=" gives "10" and 40. settings_ is one
    // object shared by every client, and eventLogPage's settings comparison rebuilds the cached
    // page after a change.
    settings_.refresh = parseInteger(refresh) ? refresh : QStringLiteral("10");
    settings_.lines = parseInteger(formField(body, "Lines")).value_or(40);
    return htmlReply(formAnswerPage(s_.messages.text(u"httpupdatedparams")));
}

HttpReply RemoteSite::command(const QByteArray& body) {
    const QString command = formField(body, "Command");
    // An empty or missing command only shows the command page again, with status 200.
    if (command.isEmpty())
        return htmlReply(commandPage(context()));
    // A line break would forge lines in the log and in swl.sch.
    if (core::holdsControlCharacter(command)) {
        // Control characters are shown in visible form in the log line, and the command is
        // answered with 400 and not carried out.
        s_.log.WriteError(core::formatMessage(s_.messages.text(u"httpcommandrefused"),
                                              {core::withVisibleControlCharacters(command)}));
        return htmlReply(formAnswerPage(s_.messages.text(u"httpcommandnotaccepted")), 400);
    }
    HttpReply reply = htmlReply(formAnswerPage(s_.messages.text(u"httpcommandwassent")));
    // The answer leaves first: a reboot, a shutdown or the end of the program would
    // otherwise cut it off.
    reply.afterSent = [this, command] { carryOut(command); };
    return reply;
}

void RemoteSite::carryOut(const QString& command) {
    // Commands are matched in any letter case, so "/abort" also aborts.
    const QString upper = command.toUpper();
    if (upper == QLatin1String("/FORCEREBOOT")) {
        s_.log.WriteLog(s_.messages.text(u"httpforcereboot"));
        s_.log.WriteLog(QString());
        scheduler::logPowerOutcome(s_.power.ExitSystem(platform::SessionExit::Reboot), s_.log,
                                   s_.messages);
    } else if (upper == QLatin1String("/ABORT")) {
        s_.log.WriteLog(s_.messages.text(u"httpabortrequest"));
        // Only the flag is set; the running operation is not stopped here.
        s_.flags.AbortRequested = true;
    } else {
        s_.log.WriteLog(s_.messages.text(u"httpreceivedcommand") + QStringLiteral(" \"") + command +
                        QStringLiteral("\"."));
        scheduler::tschopt entry;
        // The default day mask goes in before parsing, so it applies whenever the request itself
        // names no days.
        entry.dow = QString::fromLatin1(scheduler::kDefaultDayMask);
        scheduler::ParseScheduleRequest(command, entry, s_.clock.now(), s_.log, s_.messages);
        s_.schedule.AddScheduleEntry(entry);
    }
}

} // namespace stowline::remote
