/*
 * Runs a restore drill for one preset: it reads the preset's delivery history, takes the newest
 * delivery of each kind that can be read back, brings its files to a place to test, and has the
 * archiver test them. verify drives the run and tallies verdicts into a RunOutcome. verifyTarget
 * finds or fetches the files, and test launches the archiver and judges its exit code. logVerdict
 * writes one line per delivery and counts error lines into errorLines_ and firstError_, which
 * verify resets first and copies out last. The work folder is emptied before fetching and removed
 * afterwards by a scope guard.
 */
#include "backup/RestoreDrill.h"

#include "backup/PresetFields.h"
#include "backup/PresetFiles.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/ProcessWait.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/CommandLineSplit.h"
#include "platform/ProcessLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

namespace stowline::backup {

namespace {
const QRegularExpression& zipVolume() {
    // Compiled once on first use. At least three digits are needed, so "x.zip.01" is its own set.
    static const QRegularExpression pattern(QStringLiteral("^(.+\\.zip)\\.\\d{3,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& rarVolume() {
    // The capture leaves out ".partN.rar", so archiveSetName adds ".rar" back: "X.PART2.RAR" gives
    // "X.rar".
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.part\\d+\\.rar$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The place a record's file lies in: its location without the file name.
QString placeOf(const DeliveryRecord& record) {
    // Keeps the trailing slash. A location without a slash gives lastIndexOf -1, hence left(0), an
    // empty place.
    return record.location.left(record.location.lastIndexOf(QLatin1Char('/')) + 1);
}

// "COPY" of "4-COPY SIZE".
QString kindWord(const DeliveryRecord& record) {
    // Takes the first space-separated word, then everything after its first hyphen; a word without
    // a hyphen gives an empty string.
    return record.kindText.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('-'), 1);
}
} // namespace

QString archiveSetName(const QString& fileName) {
    if (const QRegularExpressionMatch match = zipVolume().match(fileName); match.hasMatch())
        return match.captured(1);
    if (const QRegularExpressionMatch match = rarVolume().match(fileName); match.hasMatch())
        return match.captured(1) + QStringLiteral(".rar");
    return fileName;
}

QList<DrillTarget> drillTargets(const QList<DeliveryRecord>& records) {
    QList<DrillTarget> targets;
    // The records are newest first, so the first record of a kind seeds its target and later ones
    // join while they match.
    for (const QChar kind : {kDiscKind, kFtpKind, kCopyKind}) {
        DrillTarget target{kind, {}};
        QSet<QString> names;
        for (const DeliveryRecord& record : records) {
            if (record.kind() != kind)
                continue;
            const QString name = uploadedFileName(record.location);
            // Records of other kinds are skipped by the continue above. For example, "a.zip.002",
            // "a.zip.001", "a.zip.002" stops at the repeated name, leaving two files.
            if (!target.files.isEmpty()) {
                const DeliveryRecord& newest = target.files.first();
                if (placeOf(record) != placeOf(newest) || names.contains(name) ||
                    archiveSetName(name) != archiveSetName(uploadedFileName(newest.location)))
                    break;
            }
            names.insert(name);
            target.files << record;
        }
        if (!target.files.isEmpty())
            targets << target;
    }
    return targets;
}

QString drillTestPath(const QString& folder, const DrillTarget& target) {
    QStringList names;
    for (const DeliveryRecord& record : target.files)
        names << uploadedFileName(record.location);
    names.sort();
    // The names are sorted so the lowest volume comes first; an empty target gives an empty name.
    const QString first = names.value(0);
    const QString set = archiveSetName(first);
    // Only ZIP volume sets are tested by the set name: "a.zip.001" gives folder/a.zip, while
    // "x.part1.rar" or a single file is tested by its own name.
    const bool zipVolumes = set != first && zipVolume().match(first).hasMatch();
    return folder + QLatin1Char('/') + (zipVolumes ? set : first);
}

DrillVerdict verdictOfTestExitCode(int exitCode) {
    switch (exitCode) {
    case 0:
        return DrillVerdict::Verified;
    case 4:   // locked by another process
    case 7:   // wrong command line
    case 8:   // no memory
    case 255: // stopped
        return DrillVerdict::Unreadable;
    // Every code not listed above, negative ones included, counts as damaged.
    default:
        return DrillVerdict::Damaged;
    }
}

bool drillReplacesResult(RunResult drill, RunResult stored) {
    // With Failed stored and the drill Succeeded, this is false; with Succeeded stored and the
    // drill Failed, it is true.
    return drill == RunResult::Failed || !needsAttention(stored);
}

QString RestoreDrill::text(QStringView key) const {
    return s_.messages.text(key);
}

RunOutcome RestoreDrill::verify(const QString& presetName, const QDateTime& now) {
    core::OperationScope operation(s_.flags);
    const QString previousName = s_.log.currentPresetName();
    // The log's preset name is swapped for the drill, and the guard restores it on every return,
    // including both early ones.
    s_.log.setCurrentPresetName(presetName);
    const auto restoreName = qScopeGuard([&] { s_.log.setCurrentPresetName(previousName); });
    // Reset per call because logVerdict only adds to these.
    errorLines_ = 0;
    firstError_.clear();

    tarcopt preset;
    SetPresetDefaults(preset);
    // A preset that cannot be loaded ends the drill with a default RunOutcome.
    if (!s_.store.LoadPreset(presetName, preset)) {
        s_.log.WritePresetError(text(u"verifycannotload"));
        return {};
    }
    const QString historyPath = s_.store.presetFilePath(presetName, QStringLiteral(".hst"));
    // A history file that cannot be read counts as empty, so the drill reports nothing to verify.
    const QList<DrillTarget> targets = drillTargets(
        deliveryRecords(core::readTextLines(historyPath).value_or(QStringList()), false));
    if (targets.isEmpty()) {
        s_.log.WritePresetLog(text(u"verifynothing"));
        return {};
    }
    s_.log.WritePresetLog(text(u"verifystarting"));
    workFolder_ = s_.workFolder();
    // Emptied first so leftover files cannot mix with fetched ones; the guard below removes the
    // folder on every exit.
    QDir(workFolder_).removeRecursively();
    const auto removeWork = qScopeGuard([&] { QDir(workFolder_).removeRecursively(); });

    // One slot per DrillVerdict value, indexed by the enum's integer.
    int counts[4] = {0, 0, 0, 0};
    bool aborted = false;
    int number = 0;
    for (const DrillTarget& target : targets) {
        // Abort is checked only between targets here; verifyTarget also checks it after each
        // fetched file.
        if (s_.flags.AbortRequested) {
            aborted = true;
            break;
        }
        QString reason;
        // The number starts at 1 and names each fetched target's own subfolder.
        const DrillVerdict verdict = verifyTarget(preset, target, ++number, reason);
        ++counts[static_cast<int>(verdict)];
        logVerdict(target, verdict, reason);
    }
    const auto count = [&](DrillVerdict verdict) {
        return QString::number(counts[static_cast<int>(verdict)]);
    };
    s_.log.WritePresetLog(core::formatMessage(
        text(u"verifydone"), {count(DrillVerdict::Verified), count(DrillVerdict::Damaged),
                              count(DrillVerdict::Missing), count(DrillVerdict::Unreadable)}));

    RunOutcome outcome;
    outcome.finished = now;
    outcome.errorLines = errorLines_;
    outcome.firstError = firstError_;
    // Abort outranks failure, which outranks warnings. For example, one Verified and one
    // Unreadable give SucceededWithWarnings, while an abort after a damaged target still gives
    // Aborted.
    if (aborted)
        outcome.result = RunResult::Aborted;
    else if (counts[static_cast<int>(DrillVerdict::Damaged)] +
                 counts[static_cast<int>(DrillVerdict::Missing)] >
             0)
        outcome.result = RunResult::Failed;
    else if (counts[static_cast<int>(DrillVerdict::Unreadable)] > 0)
        outcome.result = RunResult::SucceededWithWarnings;
    else
        outcome.result = RunResult::Succeeded;
    // A drill proves old archives; the last successful backup stays what it was.
    outcome.lastSuccess = QDateTime();
    return outcome;
}

DrillVerdict RestoreDrill::verifyTarget(const tarcopt& preset, const DrillTarget& target,
                                        int number, QString& reason) {
    if (target.kind == kCopyKind) {
        // A copy is tested where it lies.
        for (const DeliveryRecord& record : target.files) {
            // The first missing file decides the verdict, before any test runs.
            if (!QFileInfo(record.location).isFile()) {
                reason = core::formatMessage(text(u"verifynofile"), {record.location});
                return DrillVerdict::Missing;
            }
        }
        const QString folder = QFileInfo(target.files.first().location).absolutePath();
        return test(preset, drillTestPath(folder, target), reason);
    }
    const QString folder = workFolder_ + QLatin1Char('/') + QString::number(number);
    // A folder that cannot be made counts as unreadable, with its path as the reason.
    if (!QDir().mkpath(folder)) {
        reason = folder;
        return DrillVerdict::Unreadable;
    }
    for (const DeliveryRecord& record : target.files) {
        const QString name = uploadedFileName(record.location);
        // Each volume is saved under its own name in one folder so sibling volumes lie together;
        // the first fetch that is not Verified is returned as is.
        const DeliveryFetcher::Result fetched =
            s_.fetcher.fetch(preset, record, folder + QLatin1Char('/') + name);
        if (fetched.verdict != DrillVerdict::Verified) {
            reason = fetched.reason;
            return fetched.verdict;
        }
        if (s_.flags.AbortRequested) {
            reason = text(u"abortrequested");
            return DrillVerdict::Unreadable;
        }
    }
    return test(preset, drillTestPath(folder, target), reason);
}

DrillVerdict RestoreDrill::test(const tarcopt& preset, const QString& path, QString& reason) {
    // RAR archives come from a RAR archiver the bundled one cannot read: no verdict rather
    // than a false alarm.
    if (path.endsWith(QLatin1String(".rar"), Qt::CaseInsensitive)) {
        reason = text(u"verifynorar");
        return DrillVerdict::Unreadable;
    }
    // The argument string starts with "t". A password argument is added only when preset.pas is
    // set and pwd is non-empty, and every argument is quoted.
    QString parameters = QStringLiteral("t");
    if (preset.pas && !preset.pwd.isEmpty())
        parameters += QLatin1Char(' ') +
                      platform::QuoteCommandLineArgument(QLatin1String("-hp") + preset.pwd);
    parameters += QLatin1Char(' ') + platform::QuoteCommandLineArgument(path);
    std::unique_ptr<platform::RunningProcess> tester =
        s_.launcher.start(s_.archiver(), parameters, true);
    if (!tester) {
        reason = text(u"errorrunningwinrar");
        return DrillVerdict::Unreadable;
    }
    // Any wait outcome other than Finished terminates the tester and yields Unreadable.
    if (core::waitForProgram(*tester, s_.flags) != core::WaitOutcome::Finished) {
        tester->terminate();
        reason = text(u"abortrequested");
        return DrillVerdict::Unreadable;
    }
    const int exitCode = tester->exitCode();
    // The reason is set even for exit code 0; logVerdict does not print it for Verified.
    reason = core::formatMessage(text(u"verifytestexitcode"), {QString::number(exitCode)});
    return verdictOfTestExitCode(exitCode);
}

void RestoreDrill::logVerdict(const DrillTarget& target, DrillVerdict verdict,
                              const QString& reason) {
    const DeliveryRecord& newest = target.files.first();
    // The line names the newest file's place and set name, not every volume.
    const QString where = placeOf(newest) + archiveSetName(uploadedFileName(newest.location));
    const QString kind = kindWord(newest);
    switch (verdict) {
    case DrillVerdict::Verified:
        s_.log.WritePresetLog(core::formatMessage(text(u"verifyverified"), {kind, where}));
        return;
    case DrillVerdict::Unreadable:
        s_.log.WritePresetLog(
            core::formatMessage(text(u"verifyunreadable"), {kind, where, reason}));
        return;
    case DrillVerdict::Damaged:
    case DrillVerdict::Missing: {
        const QString line = core::formatMessage(
            text(verdict == DrillVerdict::Damaged ? u"verifydamaged" : u"verifymissing"),
            {kind, where, reason});
        // Post-increment means only the first damaged or missing line sets firstError_, prefixed
        // with the preset name that verify put in the log.
        if (errorLines_++ == 0)
            firstError_ =
                s_.log.currentPresetName() + QStringLiteral(": ") + core::errorMessage(line);
        s_.log.WritePresetError(line);
        return;
    }
    }
}

} // namespace stowline::backup
