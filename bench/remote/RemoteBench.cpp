// The remote control's log page under load, against the same page served as a static
// file by `python3 -m http.server`, in one run: 1,000 authenticated GETs, 8 in
// parallel (curl --parallel), with a 10,000-line log shown whole. Meanwhile the
// scheduler carries out one "/SHOWICON" entry a second; the bench reports how late the
// latest one was, which shows whether the tick kept its period under the load.
//
//   stowline_bench_remote [path/to/stowline]
// Everything listens on 127.0.0.1 and ends with the bench. Exit code 1 when the
// program's throughput is below the static server's or an entry ran over 2 s late.

#include "core/Clock.h"
#include "core/OptionFields.h"
#include "core/Options.h"
#include "core/OptionsFile.h"
#include "core/TextFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace stowline;

namespace {

// kTickEntries schedule entries, one per second: 40 entries due from firstDue to firstDue plus 39
// s.
constexpr int kRequests = 1000;
constexpr int kParallel = 8;
constexpr int kLogLines = 10000;
constexpr int kTickEntries = 40;

// Lets the system pick a free port by listening on port 0, reads it, and frees it when the probe
// goes out of scope, so the program or the static server can bind it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Blocks for up to ten minutes (600000 ms) and returns only curl's standard output.
QByteArray runCurl(const QStringList& arguments) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    curl.waitForFinished(600000);
    return curl.readAllStandardOutput();
}

// Seconds for kRequests GETs of `url`, kParallel at a time.
double timeLoad(const QString& url, const QString& credential, const QString& configPath) {
    // A curl config with one url/output pair per request, 1,000 pairs in all, the bodies going to
    // /dev/null.
    QStringList config;
    for (int i = 0; i < kRequests; ++i)
        config << QStringLiteral("url = \"%1\"").arg(url)
               << QStringLiteral("output = \"/dev/null\"");
    core::writeTextLinesAtomically(configPath, config);
    QStringList arguments{
        QStringLiteral("-s"),       QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
        QString::number(kParallel), QStringLiteral("-K"),         configPath};
    if (!credential.isEmpty())
        arguments << QStringLiteral("-u") << credential;
    QElapsedTimer timer;
    timer.start();
    runCurl(arguments);
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Polls every 100 ms, seconds times 10 times, then checks once more after the last sleep:
// waitFor(done, 20) tries 201 times over about 20 s and returns the last result.
bool waitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return done();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QString binary =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(STOWLINE_BINARY);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("program"));
    QDir(root.path()).mkpath(QStringLiteral("data"));
    QDir(root.path()).mkpath(QStringLiteral("home"));
    QDir(root.path()).mkpath(QStringLiteral("static"));
    QDir(root.path()).mkpath(QStringLiteral("runtime"));
    // The folder serves as XDG_RUNTIME_DIR below, which the XDG base directory rules want owned by
    // the user with mode 0700.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString program = root.filePath(QStringLiteral("program"));
    const QString data = root.filePath(QStringLiteral("data"));
    core::writeTextLinesAtomically(program + QStringLiteral("/swlinfo.dat"), {data});

    const quint16 port = freePort();
    core::topt options;
    core::SetOptionDefaults(options, {program, data, QSize()});
    options.rae = true;
    // The port found above; rlo and rpa must match the credential "bench:load" that every request
    // to the program sends.
    options.rap = QString::number(port);
    options.rlo = QStringLiteral("bench");
    options.rpa = QStringLiteral("load");
    options.son = true;
    options.lsz = 0; // the whole log stays in the list
    core::SaveOptions(options, data);

    QStringList log;
    for (int i = 1; i <= kLogLines; ++i)
        log << QStringLiteral("[2016.03.03 09:05:07] Docs: line %1 of the bench log.").arg(i);
    core::writeTextLinesAtomically(data + QStringLiteral("/swl.log"), log);

    // One "/SHOWICON" a second, starting when the load is under way.
    const QDateTime firstDue = QDateTime::currentDateTime().addSecs(8);
    QStringList schedule;
    for (int i = 0; i < kTickEntries; ++i)
        schedule << QStringLiteral("<D>%1 </D><P>/SHOWICON</P><O>REPEAT=0 INTERVAL=1 PRECISE=1 "
                                   "ONDELAY=0 DOW=11111110</O>")
                        .arg(firstDue.addSecs(i).toString(QLatin1String(core::kHistoryTimeFormat)));
    core::writeTextLinesAtomically(data + QStringLiteral("/swl.sch"), schedule);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_RUNTIME_DIR point into the temporary tree, and without DISPLAY and
    // WAYLAND_DISPLAY the program starts with no display.
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("STOWLINE_PROGRAM_DIR"), program);
    environment.insert(QStringLiteral("STOWLINE_DRY_POWER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("STOWLINE_REMOTE_ADDRESS"), QStringLiteral("127.0.0.1"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess stowline;
    stowline.setProcessEnvironment(environment);
    stowline.setStandardOutputFile(QProcess::nullDevice());
    stowline.setStandardErrorFile(QProcess::nullDevice());
    stowline.start(binary, {QStringLiteral("/hide")});
    // Re-reads the whole log on each call and looks for a line ending with the text; a missing or
    // unreadable log counts as no match.
    const auto logHolds = [&](const QString& text) {
        const QStringList lines =
            core::readTextLines(data + QStringLiteral("/swl.log")).value_or(QStringList());
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.endsWith(text); });
    };
    // Up to 20 s for the server to log that it started; otherwise the program is killed and the
    // bench fails.
    if (!waitFor([&] { return logHolds(QStringLiteral("HTTP - Started.")); }, 20)) {
        std::fprintf(stderr, "The program did not start its server.\n");
        stowline.kill();
        return 1;
    }

    std::fprintf(stderr, "server started\n");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString credential = QStringLiteral("bench:load");
    // A form post carries the token of the command page.
    const QByteArray commandPage = runCurl({QStringLiteral("-s"), QStringLiteral("-u"), credential,
                                            base + QStringLiteral("/command.htm")});
    const QByteArray tokenField = "name=\"Token\" value=\"";
    const qsizetype tokenStart = commandPage.indexOf(tokenField) + tokenField.size();
    const QString token = QString::fromLatin1(
        commandPage.mid(tokenStart, commandPage.indexOf('"', tokenStart) - tokenStart));
    // Posting Lines=10000 with the page's token makes the log page show all 10,000 lines; the page
    // fetched next is saved as the static copy, so both servers send the same bytes.
    runCurl({QStringLiteral("-s"), QStringLiteral("-u"), credential, QStringLiteral("-d"),
             QStringLiteral("Lines=%1&Refresh=0&Token=%2").arg(kLogLines).arg(token),
             base + QStringLiteral("/cgi-bin/logsetup")});
    const QByteArray page = runCurl({QStringLiteral("-s"), QStringLiteral("-u"), credential,
                                     base + QStringLiteral("/log.htm")});
    QFile file(root.filePath(QStringLiteral("static/log.htm")));
    file.open(QIODevice::WriteOnly);
    file.write(page);
    file.close();

    const quint16 staticPort = freePort();
    QProcess python;
    // It logs every request on standard error; unread, the pipe would fill and stop it.
    python.setStandardOutputFile(QProcess::nullDevice());
    python.setStandardErrorFile(QProcess::nullDevice());
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                  root.filePath(QStringLiteral("static")), QString::number(staticPort)});
    const QString staticUrl = QStringLiteral("http://127.0.0.1:%1/log.htm").arg(staticPort);
    waitFor([&] { return !runCurl({QStringLiteral("-s"), staticUrl}).isEmpty(); }, 10);

    std::fprintf(stderr, "page of %lld bytes; static server up\n",
                 static_cast<long long>(page.size()));
    const QString config = root.filePath(QStringLiteral("curl.cfg"));
    // The program is timed first, then the static server; the second timeLoad rewrites the same
    // config file.
    const double programSeconds = timeLoad(base + QStringLiteral("/log.htm"), credential, config);
    std::fprintf(stderr, "program: %.2f s\n", programSeconds);
    const double staticSeconds = timeLoad(staticUrl, {}, config);
    std::fprintf(stderr, "static: %.2f s\n", staticSeconds);

    // Every "/SHOWICON" that fell due before the load ended: how late was it carried out?
    waitFor([&] { return QDateTime::currentDateTime() > firstDue.addSecs(kTickEntries + 2); },
            kTickEntries + 20);
    qint64 latest = 0;
    int carriedOut = 0;
    QList<QDateTime> dues;
    for (int i = 0; i < kTickEntries; ++i)
        dues << firstDue.addSecs(i);
    for (const QString& line :
         core::readTextLines(data + QStringLiteral("/swl.log")).value_or(QStringList())) {
        // Only lines written when the scheduler carried out /SHOWICON count; the n-th such line is
        // matched with the n-th due time.
        if (!line.endsWith(QLatin1String("/SHOWICON: Called by the scheduler.")))
            continue;
        const QDateTime when =
            QDateTime::fromString(line.mid(1, 19), QLatin1String(core::kHistoryTimeFormat));
        // Lines beyond the 40 due times still raise carriedOut but not latest; a 41st line makes
        // carriedOut differ from kTickEntries and fails the run.
        if (carriedOut < dues.size())
            latest = std::max(latest, dues[carriedOut].secsTo(when));
        ++carriedOut;
    }

    ::kill(static_cast<pid_t>(stowline.processId()), SIGTERM);
    stowline.waitForFinished(15000);
    python.terminate();
    python.waitForFinished(5000);

    // The static server's time over the program's, which equals the program's throughput over the
    // static one: 4.0 s static and 3.2 s program give 1.25x.
    const double ratio = staticSeconds / programSeconds;
    std::printf("log page of %d lines (%lld bytes), %d GETs, %d in parallel\n", kLogLines,
                static_cast<long long>(page.size()), kRequests, kParallel);
    std::printf("stowline:            %.2f s  (%.0f requests/s)\n", programSeconds,
                kRequests / programSeconds);
    std::printf("python3 http.server: %.2f s  (%.0f requests/s)\n", staticSeconds,
                kRequests / staticSeconds);
    std::printf("throughput ratio stowline/static: %.2fx\n", ratio);
    std::printf("scheduler entries carried out: %d of %d, latest %lld s after due\n", carriedOut,
                kTickEntries, static_cast<long long>(latest));
    // Exit 0 needs the program at least as fast as the static server, all 40 entries carried out
    // and none more than 2 s late.
    return ratio >= 1.0 && carriedOut == kTickEntries && latest <= 2 ? 0 : 1;
}
