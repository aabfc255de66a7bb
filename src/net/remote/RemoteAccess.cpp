/*
 * Owns the HTTP server and the remote site, and passes each request to RemoteSite::handle. start
 * checks the credentials and the rap port before listening, then logs every URL where the server
 * can be reached. stop closes the server and flushes the site's refusal counts. A second start or
 * stop only logs that the server is already in that state.
 */
#include "net/remote/RemoteAccess.h"

#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "scheduler/ScheduleEntry.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace stowline::remote {

// site_ is declared before server_, so it is built first. The handler lambda captures this and
// calls site_ on each request.
RemoteAccess::RemoteAccess(RemoteServices services, QObject* parent)
    : QObject(parent), s_(services), site_(services),
      server_([this](const protocols::HttpRequest& request) { return site_.handle(request); }) {}

QHostAddress RemoteAccess::configuredAddress() {
    const QString text = qEnvironmentVariable("STOWLINE_REMOTE_ADDRESS");
    const QHostAddress address(text);
    return text.isEmpty() || address.isNull() ? QHostAddress(QHostAddress::Any) : address;
}

void RemoteAccess::start() {
    const core::MessageTable& m = s_.messages;
    if (server_.isListening()) {
        s_.log.WriteLog(m.text(u"httpisrunning"));
        return;
    }
    const QString portText = s_.options.rap;
    s_.log.WriteLog(m.text(u"httpstartingonport") + portText + QLatin1Char('.'));
    if (s_.options.rlo.isEmpty() || s_.options.rpa.isEmpty()) {
        logUnableToStart(m.text(u"httpnocredentials"));
        return;
    }
    const std::optional<qint32> port = scheduler::parseDecimal(portText);
    // The range 1 to 65535 is checked before the narrowing cast to quint16, so "70000" is refused
    // rather than wrapped.
    if (!port || *port < 1 || *port > 65535) {
        logUnableToStart(core::formatMessage(m.text(u"httpbadport"), {portText}));
        return;
    }
    if (!server_.listen(configuredAddress(), static_cast<quint16>(*port))) {
        // A port already in use gets its own message; any other socket failure logs the server's
        // error text.
        logUnableToStart(server_.addressInUse()
                             ? core::formatMessage(m.text(u"httpportused"), {portText})
                             : m.text(u"httpword") + QStringLiteral("SocketError: ") +
                                   server_.errorString() + QLatin1Char('.'));
        return;
    }
    s_.log.WriteLog(m.text(u"httpstarted"));
    logAvailability(portText);
}

void RemoteAccess::stop() {
    if (!server_.isListening()) {
        s_.log.WriteLog(s_.messages.text(u"httpnotrunning"));
        return;
    }
    server_.close();
    site_.flushRefusalCounts();
    s_.log.WriteLog(s_.messages.text(u"httpstopped"));
}

void RemoteAccess::logUnableToStart(const QString& reason) {
    s_.log.WriteError(s_.messages.text(u"httpunabletostart"));
    s_.log.WriteError(reason);
}

void RemoteAccess::logAvailability(const QString& portText) {
    // Port 80 is the HTTP default, so the URLs leave it out; any other port is appended as
    // ":port".
    const QString portPart =
        portText == QLatin1String("80") ? QString() : QLatin1Char(':') + portText;
    const auto available = [&](const QString& host) {
        s_.log.WriteLog(s_.messages.text(u"httpavailas") + QStringLiteral(" http://") + host +
                        portPart + QLatin1Char('/'));
    };
    available(QHostInfo::localHostName().toLower());
    const QHostAddress listening = configuredAddress();
    // When listening on Any, every interface address is listed, loopback included. IPv6 addresses
    // are wrapped in brackets, as URL hosts require.
    const QList<QHostAddress> addresses = listening == QHostAddress(QHostAddress::Any)
                                              ? QNetworkInterface::allAddresses()
                                              : QList<QHostAddress>{listening};
    for (const QHostAddress& address : addresses)
        available(address.protocol() == QAbstractSocket::IPv6Protocol
                      ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                      : address.toString());
}

} // namespace stowline::remote
