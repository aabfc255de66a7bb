/*
 * Keeps the last outcome of each preset's run as one line per preset in a text file. Each line has
 * tagged fields: name, result word, finish time, last success, error count and first error.
 * formatRunOutcomeLine writes these fields and parseRunOutcomeLine picks them apart, with texts
 * escaped so they cannot break a tag or the line. RunResultsFile::record takes the file's update
 * lock, merges the new outcome into what is stored and rewrites the whole file atomically in the
 * order of the given preset names. Presets are matched by lower-cased name.
 */
#include "backup/RunResults.h"

#include "backup/PresetFiles.h"
#include "core/ControlCharacters.h"
#include "core/TextFiles.h"
#include "platform/FileUpdateLock.h"

#include <QSet>

namespace stowline::backup {

namespace {

struct ResultWord {
    RunResult result;
    const char16_t* word;
};
// Used in both directions, so a word once written must stay mapped to its result for stored files
// to read back.
constexpr ResultWord kResultWords[] = {
    {RunResult::None, u"none"},
    {RunResult::Succeeded, u"succeeded"},
    {RunResult::SucceededWithWarnings, u"warnings"},
    {RunResult::Failed, u"failed"},
    {RunResult::Aborted, u"aborted"},
};

// Texts are stored with "&" and "<" escaped, so that no name or error line can close a
// tag early, and with control characters made visible, so that none can split the line.
QString escaped(const QString& text) {
    QString out = core::withVisibleControlCharacters(text);
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return out;
}

QString unescaped(QString text) {
    // Undone in reverse order: "&lt;" first, so a stored "&amp;lt;" (the text "&lt;") comes back
    // as "&lt;" and not "<".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

std::optional<QString> tagText(const QString& line, QStringView tag) {
    const QString open = QLatin1Char('<') + tag.toString() + QLatin1Char('>');
    const QString close = QLatin1String("</") + tag.toString() + QLatin1Char('>');
    // Takes the first opening tag and the first closing tag after it. A field's own "<" is
    // escaped, so no closing tag can appear early inside it.
    const qsizetype from = line.indexOf(open);
    if (from < 0)
        return std::nullopt;
    const qsizetype to = line.indexOf(close, from + open.size());
    if (to < 0)
        return std::nullopt;
    return unescaped(line.mid(from + open.size(), to - from - open.size()));
}

QString stampText(const QDateTime& time) {
    // An invalid time is written as an empty field, and a field that does not parse reads back as
    // an invalid time.
    return time.isValid() ? formatHistoryStamp(time) : QString();
}

QDateTime stampTime(const std::optional<QString>& text) {
    if (!text)
        return {};
    return parseHistoryStamp(*text).value_or(QDateTime());
}

} // namespace

QString runResultWord(RunResult result) {
    for (const ResultWord& entry : kResultWords)
        if (entry.result == result)
            return QString::fromUtf16(entry.word);
    // A value missing from the table is written as "none".
    return QStringLiteral("none");
}

std::optional<RunResult> runResultFromWord(QStringView word) {
    for (const ResultWord& entry : kResultWords)
        if (word == QStringView(entry.word))
            return entry.result;
    return std::nullopt;
}

QString formatRunOutcomeLine(const QString& presetName, const RunOutcome& outcome) {
    return QStringLiteral("<P>%1</P><R>%2</R><T>%3</T><S>%4</S><N>%5</N><E>%6</E>")
        .arg(escaped(presetName), runResultWord(outcome.result), stampText(outcome.finished),
             stampText(outcome.lastSuccess), QString::number(outcome.errorLines),
             escaped(outcome.firstError));
}

std::optional<std::pair<QString, RunOutcome>> parseRunOutcomeLine(const QString& line) {
    const std::optional<QString> name = tagText(line, u"P");
    // A line without a name, or with an empty one, is left out by the reader.
    if (!name || name->isEmpty())
        return std::nullopt;
    RunOutcome outcome;
    // A word this version does not know (a later one's) reads as "no result".
    outcome.result =
        runResultFromWord(tagText(line, u"R").value_or(QString())).value_or(RunResult::None);
    outcome.finished = stampTime(tagText(line, u"T"));
    outcome.lastSuccess = stampTime(tagText(line, u"S"));
    // A missing or non-numeric count reads as 0, since toInt gives 0 on failure, and a negative
    // count is raised to 0.
    outcome.errorLines = qMax(0, tagText(line, u"N").value_or(QString()).toInt());
    outcome.firstError = tagText(line, u"E").value_or(QString());
    return std::pair{*name, outcome};
}

QHash<QString, RunOutcome> RunResultsFile::read() const {
    QHash<QString, RunOutcome> outcomes;
    const std::optional<QStringList> lines = core::readTextLines(path_);
    if (!lines)
        return outcomes;
    for (const QString& line : *lines)
        if (const auto parsed = parseRunOutcomeLine(line))
            outcomes.insert(parsed->first.toLower(), parsed->second);
    return outcomes;
}

RunOutcome RunResultsFile::record(const QString& presetName, RunOutcome outcome,
                                  const QStringList& presetNames, QString* error) const {
    // The lock is held until return, across the read and the write. Failing to get it only records
    // the error, and the update goes ahead.
    const platform::FileUpdateLock lock(path_);
    if (!lock.isHeld() && error)
        *error = lock.errorString();
    QHash<QString, RunOutcome> stored = read();
    const QString key = presetName.toLower();
    // A run without a success of its own keeps the last success stored for the preset.
    if (!outcome.lastSuccess.isValid())
        outcome.lastSuccess = stored.value(key).lastSuccess;
    stored.insert(key, outcome);

    QStringList lines;
    QSet<QString> written;
    // Lines follow presetNames, and a name repeated in another case is written once. Stored
    // presets that are not listed drop out of the file.
    for (const QString& name : presetNames) {
        const QString nameKey = name.toLower();
        if (written.contains(nameKey))
            continue;
        written.insert(nameKey);
        if (nameKey == key)
            lines << formatRunOutcomeLine(name, outcome);
        else if (const auto found = stored.constFind(nameKey); found != stored.constEnd())
            lines << formatRunOutcomeLine(name, *found);
    }
    // The recorded preset is appended when it is not among the listed names, so its outcome is
    // still written.
    if (!presetNames.contains(presetName, Qt::CaseInsensitive))
        lines << formatRunOutcomeLine(presetName, outcome);
    QString reason;
    // A write error replaces any lock error in *error, and the merged outcome is returned either
    // way.
    if (!core::writeTextLinesAtomically(path_, lines, &reason) && error)
        *error = reason;
    return outcome;
}

} // namespace stowline::backup
