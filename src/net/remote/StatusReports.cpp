/*
 * Builds the machine-readable status reports. presetFacts works out one preset's last run, last
 * success, archive size and duration from its schedule texts, its delivery history lines and the
 * run's recorded outcome. statusJson and metricsText each render a ProgramStatus filled with those
 * facts: the first as indented JSON, the second in the Prometheus text format with HELP and TYPE
 * lines. Missing times and sizes become JSON null. In the metrics, some per-preset families write
 * zero in their place and others leave the sample out.
 */
#include "net/remote/StatusReports.h"

#include "backup/PresetFiles.h"
#include "scheduler/ScheduleEntry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace stowline::remote {

namespace {

QJsonValue timeValue(const QDateTime& time) {
    // An invalid time becomes JSON null; a valid one becomes ISO 8601 text without milliseconds.
    return time.isValid() ? QJsonValue(time.toString(Qt::ISODate)) : QJsonValue();
}

template <typename T> QJsonValue optionalValue(const std::optional<T>& value) {
    // The value is written as a double, so integers above 2^53 lose precision.
    return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue();
}

// A label value with backslash, double quote and line feed escaped.
QByteArray labelValue(const QString& text) {
    // The escaping works on UTF-8 bytes. The bytes of multi-byte characters never equal these
    // ASCII bytes, so they pass through unchanged: a"b plus a line feed becomes a\"b\n.
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// family must come before its samples: sample writes under the name that the latest family call
// stored.
class MetricsWriter {
public:
    void family(const char* name, const char* type, const char* help) {
        name_ = name;
        out_ += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void sample(double value, const QString& preset = QString(), const char* label = nullptr,
                const QString& labelText = QString()) {
        out_ += name_;
        // A null preset writes an unlabelled sample. An empty but non-null name still writes
        // preset="".
        if (!preset.isNull()) {
            out_ += "{preset=\"" + labelValue(preset) + '"';
            if (label)
                out_ += QByteArray(",") + label + "=\"" + labelValue(labelText) + '"';
            out_ += '}';
        }
        // Fifteen significant digits print a timestamp like 1700000000 in full rather than in
        // exponent form.
        out_ += ' ' + QByteArray::number(value, 'g', 15) + '\n';
    }
    QByteArray text() const { return out_; }

private:
    QByteArray name_;
    QByteArray out_;
};

} // namespace

PresetFacts presetFacts(const QString& name, const QString& nextRunText, const QString& lastRunText,
                        const QStringList& deliveryHistory, const backup::RunOutcome& outcome) {
    PresetFacts facts;
    facts.name = name;
    facts.nextRunText = nextRunText;
    // Blank next-run text stays unparsed, and text that fails to parse gives an invalid time.
    if (!nextRunText.trimmed().isEmpty())
        facts.nextRun = scheduler::ParseScheduleDate(nextRunText).value_or(QDateTime());
    facts.lastRun = backup::parseHistoryStamp(lastRunText).value_or(QDateTime());
    QDateTime newestOfLastRun;
    qint64 bytes = 0;
    // History lines are tab-separated as stamp, kind and path, and a line whose stamp does not
    // parse is skipped.
    for (const QString& line : deliveryHistory) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const std::optional<QDateTime> stamp = backup::parseHistoryStamp(fields.value(0));
        if (!stamp)
            continue;
        if (!facts.lastSuccess.isValid() || *stamp > facts.lastSuccess)
            facts.lastSuccess = *stamp;
        // Lines older than the last run, or every line when no last run is known, count only
        // toward lastSuccess. Example: last run 10:00, with copies at 09:00, 10:05 (1000 bytes)
        // and 10:07 (500 bytes), gives lastSuccess 10:07, bytes 1500 and a duration of 420 s.
        if (!facts.lastRun.isValid() || *stamp < facts.lastRun)
            continue;
        if (!newestOfLastRun.isValid() || *stamp > newestOfLastRun)
            newestOfLastRun = *stamp;
        // Sizes are those of the files as they stand now, and a copy that no longer exists adds
        // nothing.
        const QFileInfo copy(fields.value(2));
        // The kind is its first character: a verified copy's kind text goes on ("4-COPY SIZE").
        if (fields.value(1).startsWith(
                backup::deliveryKindText(backup::DeliveryKind::Copy).front()) &&
            copy.isFile())
            bytes += copy.size();
    }
    if (outcome.result != backup::RunResult::None) {
        // The run's own verdict: a run that delivered to one place and failed at another
        // has failed, and its copy is no success.
        facts.lastResult = outcome.result;
        facts.lastRunSucceeded = !backup::needsAttention(outcome.result);
        // The recorded outcome replaces the lastSuccess taken from the history, even with its own
        // value when that is invalid.
        facts.lastSuccess = outcome.lastSuccess;
        facts.lastFinished = outcome.finished;
        facts.lastErrorLines = outcome.errorLines;
        facts.firstError = outcome.firstError;
    } else if (facts.lastRun.isValid()) {
        // Without a recorded outcome, the run counts as succeeded when any delivery is stamped at
        // or after its start.
        facts.lastRunSucceeded = newestOfLastRun.isValid();
        facts.lastResult =
            *facts.lastRunSucceeded ? backup::RunResult::Succeeded : backup::RunResult::Failed;
    }
    // Size and duration are filled only when the last run succeeded and the history holds a
    // delivery since its start.
    if (facts.lastRunSucceeded.value_or(false) && newestOfLastRun.isValid()) {
        facts.lastArchiveBytes = bytes;
        facts.lastDurationSeconds = facts.lastRun.secsTo(newestOfLastRun);
    }
    return facts;
}

QByteArray statusJson(const ProgramStatus& status) {
    QJsonArray presets;
    for (const PresetFacts& facts : status.presets) {
        QJsonObject preset;
        preset[QLatin1String("name")] = facts.name;
        // nextRun is the trimmed schedule text as it stands, and nextRunTimestamp is the parsed
        // time in epoch seconds.
        preset[QLatin1String("nextRun")] = facts.nextRunText.trimmed().isEmpty()
                                               ? QJsonValue()
                                               : QJsonValue(facts.nextRunText.trimmed());
        preset[QLatin1String("lastRun")] = timeValue(facts.lastRun);
        // lastResult gives only success or failure, while result carries the finer word for the
        // run's result.
        preset[QLatin1String("lastResult")] =
            facts.lastRunSucceeded ? QJsonValue(*facts.lastRunSucceeded ? QLatin1String("success")
                                                                        : QLatin1String("failure"))
                                   : QJsonValue();
        preset[QLatin1String("result")] = facts.lastResult == backup::RunResult::None
                                              ? QJsonValue()
                                              : QJsonValue(backup::runResultWord(facts.lastResult));
        preset[QLatin1String("lastFinished")] = timeValue(facts.lastFinished);
        preset[QLatin1String("lastErrorLines")] = facts.lastErrorLines;
        preset[QLatin1String("firstError")] =
            facts.firstError.isEmpty() ? QJsonValue() : QJsonValue(facts.firstError);
        preset[QLatin1String("nextRunTimestamp")] =
            facts.nextRun.isValid() ? QJsonValue(double(facts.nextRun.toSecsSinceEpoch()))
                                    : QJsonValue();
        preset[QLatin1String("stale")] = facts.stale;
        preset[QLatin1String("lastSuccess")] = timeValue(facts.lastSuccess);
        preset[QLatin1String("lastArchiveBytes")] = optionalValue(facts.lastArchiveBytes);
        preset[QLatin1String("lastDurationSeconds")] = optionalValue(facts.lastDurationSeconds);
        presets.append(preset);
    }
    QJsonObject running;
    if (!status.runningPreset.isEmpty()) {
        running[QLatin1String("preset")] = status.runningPreset;
        running[QLatin1String("progress")] =
            status.progress.isEmpty() ? QJsonValue() : QJsonValue(status.progress);
    }
    QJsonObject root;
    root[QLatin1String("time")] = timeValue(status.now);
    root[QLatin1String("scheduler")] = status.schedulerOn;
    root[QLatin1String("busy")] = status.busy;
    // running is null while no preset name is running.
    root[QLatin1String("running")] = running.isEmpty() ? QJsonValue() : QJsonValue(running);
    root[QLatin1String("errorLinesSinceStart")] = static_cast<double>(status.errorLinesSinceStart);
    root[QLatin1String("presets")] = presets;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray metricsText(const ProgramStatus& status) {
    MetricsWriter m;
    m.family("stowline_up", "gauge", "1 while the program answers.");
    m.sample(1);
    m.family("stowline_scheduler_enabled", "gauge", "1 when the scheduler is on.");
    m.sample(status.schedulerOn ? 1 : 0);
    m.family("stowline_busy", "gauge", "1 while a backup or another operation runs.");
    m.sample(status.busy ? 1 : 0);
    m.family("stowline_error_lines_total", "counter",
             "Error lines logged since the program started.");
    m.sample(static_cast<double>(status.errorLinesSinceStart));

    // The HELP and TYPE lines are written even when no preset yields a value, so the family may
    // have no samples.
    const auto perPreset = [&](const char* name, const char* type, const char* help,
                               const auto& value) {
        m.family(name, type, help);
        for (const PresetFacts& facts : status.presets)
            if (const std::optional<double> v = value(facts))
                m.sample(*v, facts.name);
    };
    const auto seconds = [](const QDateTime& time) -> std::optional<double> {
        if (!time.isValid())
            return std::nullopt;
        return static_cast<double>(time.toSecsSinceEpoch());
    };
    // Every preset has a sample in each of these families every time: an alert rule
    // that compares with a missing series never fires.
    const auto secondsOrZero = [&](const QDateTime& time) -> std::optional<double> {
        return seconds(time).value_or(0);
    };
    perPreset("stowline_preset_last_run_timestamp_seconds", "gauge",
              "Start of the preset's last run; 0 when it never ran.",
              [&](const PresetFacts& f) { return secondsOrZero(f.lastRun); });
    perPreset("stowline_preset_last_success_timestamp_seconds", "gauge",
              "End of the preset's last successful run; 0 when it never succeeded.",
              [&](const PresetFacts& f) { return secondsOrZero(f.lastSuccess); });
    m.family("stowline_preset_last_result", "gauge",
             "1 for the result of the preset's last run (none: it has not run), 0 for the "
             "others.");
    // Each preset gets one sample per result word, five in all, with 1 on the one equal to its
    // lastResult.
    for (const PresetFacts& facts : status.presets)
        for (const backup::RunResult result :
             {backup::RunResult::None, backup::RunResult::Succeeded,
              backup::RunResult::SucceededWithWarnings, backup::RunResult::Failed,
              backup::RunResult::Aborted})
            m.sample(facts.lastResult == result ? 1 : 0, facts.name, "result",
                     backup::runResultWord(result));
    // Unlike the families above, an unscheduled preset has no sample here.
    perPreset("stowline_preset_next_run_timestamp_seconds", "gauge",
              "When the preset is next due by the schedule; absent when not scheduled.",
              [&](const PresetFacts& f) { return seconds(f.nextRun); });
    perPreset("stowline_preset_stale", "gauge",
              "1 when the preset has had no successful run for longer than it allows.",
              [](const PresetFacts& f) -> std::optional<double> { return f.stale ? 1 : 0; });
    perPreset("stowline_preset_last_archive_bytes", "gauge",
              "Size of the last successful run's archives in the destination folder.",
              [](const PresetFacts& f) -> std::optional<double> {
                  // Presets whose last run gave no size, or did not succeed, have no sample.
                  if (!f.lastArchiveBytes)
                      return std::nullopt;
                  return static_cast<double>(*f.lastArchiveBytes);
              });
    perPreset("stowline_preset_last_duration_seconds", "gauge",
              "From the start of the last successful run to its last delivery.",
              [](const PresetFacts& f) -> std::optional<double> {
                  if (!f.lastDurationSeconds)
                      return std::nullopt;
                  return static_cast<double>(*f.lastDurationSeconds);
              });
    return m.text();
}

} // namespace stowline::remote
