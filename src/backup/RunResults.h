#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace stowline::backup {

// How a preset's run ended. `None`: the preset has not run since results were kept.
enum class RunResult { None, Succeeded, SucceededWithWarnings, Failed, Aborted };

// The stored word of a result ("succeeded", "warnings", "failed", "aborted"; "none" for
// None); also the label value of the monitoring metrics.
QString runResultWord(RunResult result);
std::optional<RunResult> runResultFromWord(QStringView word);
// A result a person has to look at: failed or aborted.
inline bool needsAttention(RunResult result) {
    return result == RunResult::Failed || result == RunResult::Aborted;
}

// The end of a preset's last run as the program keeps it.
struct RunOutcome {
    RunResult result = RunResult::None;
    QDateTime finished;    // when the last run ended
    QDateTime lastSuccess; // the end of the last run that succeeded (warnings or not)
    int errorLines = 0;    // error lines the last run wrote
    QString firstError;    // the first of them as the log shows it (without time stamp)
};

// swl.res in the data folder, beside swl.las: one line per preset,
// "<P>name</P><R>word</R><T>stamp</T><S>stamp</S><N>count</N><E>first error</E>", stamps
// in the history format. Replaced as a whole through a new file renamed over it.
class RunResultsFile final {
public:
    explicit RunResultsFile(QString path) : path_(std::move(path)) {}

    // The outcomes of the file by preset name (lower case); empty when there is none.
    QHash<QString, RunOutcome> read() const;
    // Under the lock on swl.res.lock: re-reads the file, puts `outcome` in for
    // `presetName` (its lastSuccess carried over from the file when this run did not
    // succeed), drops lines of presets no longer in `presetNames`, and replaces the file.
    // Returns the outcome as stored; `error` says why the file could not be written.
    RunOutcome record(const QString& presetName, RunOutcome outcome, const QStringList& presetNames,
                      QString* error = nullptr) const;

    const QString& path() const { return path_; }

private:
    QString path_;
};

// One stored line and back; nothing for a line without a preset name.
QString formatRunOutcomeLine(const QString& presetName, const RunOutcome& outcome);
std::optional<std::pair<QString, RunOutcome>> parseRunOutcomeLine(const QString& line);

} // namespace stowline::backup
