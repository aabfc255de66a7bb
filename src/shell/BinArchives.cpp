/*
 * Gathers paths queued for two bin archives, keeper and recycle, and adds each batch with the
 * configured archiver in the background. A single-shot timer per bin collects items until none
 * arrive for the delay. The batch is then written to a list file and the archiver is started with
 * parameters built by the free functions here. Recycle batches are confirmed first. Each Bin's
 * process, listBusy and cleaning state keeps one operation at a time per archive: the timer
 * restarts while one runs, and cleanOlderThan waits for running calls before removing old entries
 * itself.
 */
#include "shell/BinArchives.h"

#include "core/ControlCharacters.h"
#include "core/EventLog.h"
#include "core/EventWait.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/CommandLineSplit.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace stowline::shell {

namespace {

// Adds a leading space and quotes the argument by the platform rule, so each appended parameter is
// separated and may contain spaces.
QString quoted(const QString& argument) {
    return QLatin1Char(' ') + platform::QuoteCommandLineArgument(argument);
}

QString binName(BinKind kind) {
    return kind == BinKind::Keeper ? QStringLiteral("keeper") : QStringLiteral("recycle");
}

// Each kind has its own list file, so keeper and recycle calls running at once never overwrite
// each other's list.
QString listFileName(BinKind kind) {
    return kind == BinKind::Keeper ? QStringLiteral("swlbin-k.txt")
                                   : QStringLiteral("swlbin-r.txt");
}

} // namespace

// Example: obf "D:/Bin" with Keeper gives "D:/Bin/keeper.rar".
QString binArchivePath(const core::topt& options, BinKind kind) {
    return options.obf + QLatin1Char('/') + binName(kind) + QLatin1String(".rar");
}

// Only the base name is compared: "rar.exe" counts, "7z.exe" does not, and "a.rar.exe" does not
// because the base name stops at the first dot.
bool isRarArchiver(const QString& archiver) {
    return QFileInfo(archiver).baseName().endsWith(QLatin1String("rar"), Qt::CaseInsensitive);
}

// The order is: the add command, then -df for recycle only, then the compression level from obc.
// Fixed switches, password and versioning follow, and the quoted archive path and @list file come
// last.
QString binArchiveParameters(BinKind kind, const core::topt& options, const QString& listFile) {
    const bool recycle = kind == BinKind::Recycle;
    QString parameters = recycle ? QStringLiteral("a -df -ep3 -m") : QStringLiteral("a -ep3 -m");
    parameters += QString::number(options.obc);
    parameters += QLatin1String(" -ibck -dh -r  -cfg-");
    // A link chosen is kept (and recycled) as the link, never what it points to; the
    // bundled archiver also takes every line of the list as that name literally.
    parameters += QLatin1String(" -ol");
    if (!isRarArchiver(options.pwi))
        parameters += QLatin1String(" -lit");
    // Files are only deleted once the archive holding them tested good.
    if (recycle)
        parameters += QLatin1String(" -t");
    // Each kind has its own password, obp for recycle and okp for keeper. Without one, a rar
    // archiver gets -p- so it never asks for a password.
    const QString& password = recycle ? options.obp : options.okp;
    if (!password.isEmpty())
        parameters += quoted(QLatin1String("-hp") + password);
    else if (isRarArchiver(options.pwi))
        parameters += QLatin1String(" -p-");
    // A nonzero obv becomes -ver with that number, and 0 adds nothing.
    if (options.obv != 0)
        parameters += QLatin1String(" -ver") + QString::number(options.obv);
    parameters += quoted(binArchivePath(options, kind));
    parameters += quoted(QLatin1Char('@') + listFile);
    return parameters;
}

// Returns an empty string for an acceptable item, otherwise the message to log. Control characters
// are checked first and shown visibly so the logged line stays readable. Only rar archivers get
// the wildcard refusal.
QString binItemRefusal(const QString& path, const QString& archiver,
                       const core::MessageTable& messages) {
    if (core::holdsControlCharacter(path))
        return core::formatMessage(messages.text(u"binitemcontrolchar"),
                                   {core::withVisibleControlCharacters(path)});
    if (!QDir::isAbsolutePath(path))
        return core::formatMessage(messages.text(u"binitemnotabsolute"), {path});
    if (isRarArchiver(archiver) &&
        (path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?'))))
        return core::formatMessage(messages.text(u"binitemwildcard"), {path});
    return QString();
}

// Example: days 30 gives "d -to30d", then the quoted archive path and "*.*": entries older than 30
// days are deleted from the archive.
QString binCleanParameters(BinKind kind, const core::topt& options, int days) {
    return QStringLiteral("d -to%1d").arg(days) + quoted(binArchivePath(options, kind)) +
           QLatin1String(" *.*");
}

// An obt of 1 shows the keeper window and 2 the recycle window, each only while that bin is on.
// Any other value, or a bin switched off, gives none.
std::optional<BinKind> shownBinWindow(int obt, bool keeperOn, bool recycleOn) {
    if (obt == 1 && keeperOn)
        return BinKind::Keeper;
    if (obt == 2 && recycleOn)
        return BinKind::Recycle;
    return std::nullopt;
}

BinArchives::BinArchives(BinServices services, QObject* parent)
    : QObject(parent), services_(services) {
    // Each timer's lambda holds a pointer to keeper_ or recycle_, members that live as long as the
    // timers themselves.
    for (Bin* each : {&keeper_, &recycle_}) {
        each->timer.setSingleShot(true);
        each->timer.setInterval(kCollectionDelayMs);
        connect(&each->timer, &QTimer::timeout, this, [this, each] { collectionEnded(*each); });
    }
}

BinArchives::~BinArchives() {
    for (Bin* each : {&keeper_, &recycle_}) {
        // While an archiver call still runs its list file remains; otherwise archiverEnded has
        // already removed it.
        if (each->process && !each->listFile.isEmpty())
            QFile::remove(each->listFile);
    }
}

void BinArchives::setCollectionDelay(int milliseconds) {
    keeper_.timer.setInterval(milliseconds);
    recycle_.timer.setInterval(milliseconds);
}

// The first character names the bin: "KC:/a.txt" queues "C:/a.txt" for the keeper. Any other first
// character, lowercase included, or an empty text is dropped without a message.
void BinArchives::QueueBinItem(const QString& text) {
    if (text.startsWith(QLatin1Char('K')))
        addItem(BinKind::Keeper, text.mid(1));
    else if (text.startsWith(QLatin1Char('R')))
        addItem(BinKind::Recycle, text.mid(1));
}

bool BinArchives::addItem(BinKind kind, const QString& path) {
    if (path.isEmpty())
        return false;
    if (const QString refusal = binItemRefusal(path, services_.options.pwi, services_.messages);
        !refusal.isEmpty()) {
        services_.log.WriteError(refusal);
        return false;
    }
    Bin& target = bin(kind);
    target.queue << path;
    // Every accepted item restarts the timer, so a burst becomes one call that starts once the
    // delay passes with no new item.
    target.timer.start();
    return true;
}

void BinArchives::collectionEnded(Bin& target) {
    // A call still running, or the recycle question still open: the items wait for the
    // next turn of the timer.
    if (target.process || target.listBusy || target.cleaning) {
        target.timer.start();
        return;
    }
    if (target.queue.isEmpty())
        return;
    // The items asked about are taken out of the queue first; whatever arrives while the
    // question is open waits for a call of its own.
    const QStringList items = std::exchange(target.queue, {});
    if (target.kind == BinKind::Recycle) {
        // listBusy stays set while the question is open, so a clean or another turn of the timer
        // waits for the answer.
        target.listBusy = true;
        const bool yes = services_.prompts.askYesNo(
            QLatin1Char('\n') + core::formatMessage(services_.messages.text(u"recycleconfirm"),
                                                    {QString::number(items.size())}));
        target.listBusy = false;
        // On "no" the asked items are dropped, not queued again; only items that arrived during
        // the question get a new turn.
        if (!yes) {
            if (!target.queue.isEmpty())
                target.timer.start();
            return;
        }
    }
    startArchiver(target, items);
}

void BinArchives::startArchiver(Bin& target, const QStringList& items) {
    target.listFile = services_.folders.inData(listFileName(target.kind));
    QString error;
    // On either failure the bin reports, emits archived false and leaves process null, so the next
    // collection can still start.
    if (!core::writeTextLinesAtomically(target.listFile, items, &error)) {
        reportProblem(target.listFile + QLatin1String(": ") + error);
        emit archived(target.kind, false);
        return;
    }
    QDir().mkpath(services_.options.obf);
    target.process = services_.launcher.start(
        services_.options.pwi,
        binArchiveParameters(target.kind, services_.options, target.listFile), true, &error);
    if (!target.process) {
        QFile::remove(target.listFile);
        reportProblem(services_.options.pwi + QLatin1String(": ") + error);
        emit archived(target.kind, false);
        return;
    }
    connect(target.process.get(), &platform::RunningProcess::finished, this,
            [this, &target] { archiverEnded(target); });
    // A program that ended before the connection was made.
    if (target.process->hasFinished())
        archiverEnded(target);
}

void BinArchives::archiverEnded(Bin& target) {
    // Returns at once on a second call for the same run, as when the finished signal follows the
    // direct call made in startArchiver.
    if (!target.process)
        return;
    const int exitCode = target.process->exitCode();
    // Deleted later: this runs inside the process's own signal.
    target.process.release()->deleteLater();
    QFile::remove(target.listFile);
    // Only exit code 0 counts as success. Any other code shows the problem message without detail;
    // obn asks for a done message after a success.
    const bool ok = exitCode == 0;
    if (!ok)
        reportProblem(QString());
    else if (services_.options.obn)
        services_.prompts.showMessage(QLatin1Char('\n') + services_.messages.text(u"doneword"));
    emit archived(target.kind, ok);
    // Items that arrived while the archiver ran get their turn, and a timer already counting is
    // left alone.
    if (!target.queue.isEmpty() && !target.timer.isActive())
        target.timer.start();
}

void BinArchives::reportProblem(const QString& detail) {
    QString text = QLatin1Char('\n') + services_.messages.text(u"swlbinproblem");
    if (!detail.isEmpty())
        text += QLatin1String("\n\n") + detail;
    services_.prompts.showError(text);
}

QString BinArchives::cleanOlderThan(bool recycle, int days) {
    const BinKind kind = recycle ? BinKind::Recycle : BinKind::Keeper;
    Bin& target = bin(kind);
    // Both would rebuild the archive and rename it into place, and the later rename
    // would win: the clean waits for the call (and the call's timer for the clean).
    target.cleaning = true;
    core::waitProcessingEvents([&target] { return !target.process && !target.listBusy; },
                               core::WaitRules().wakeUpEvery(std::chrono::milliseconds(100)));
    // From here on every return clears cleaning.
    const auto cleaned = qScopeGuard([&target] { target.cleaning = false; });
    // No archive means nothing to clean, which counts as success and returns an empty string.
    if (!QFile::exists(binArchivePath(services_.options, kind)))
        return QString();
    QString error;
    std::unique_ptr<platform::RunningProcess> process = services_.launcher.start(
        services_.options.pwi, binCleanParameters(kind, services_.options, days), true, &error);
    if (!process)
        return services_.options.pwi + QLatin1String(": ") + error;
    // The clean runs synchronously while events are processed. A nonzero exit code is appended to
    // the problem text, for example " (2)".
    core::waitProcessingEvents([&process] { return process->hasFinished(); },
                               core::WaitRules().wakeUpEvery(std::chrono::milliseconds(500)));
    if (process->exitCode() != 0)
        return services_.messages.text(u"swlbinproblem") +
               QStringLiteral(" (%1)").arg(process->exitCode());
    return QString();
}

} // namespace stowline::shell
