/*
 * Tracks bytes done per phase of a running job, estimates the time left from a smoothed rate, and
 * builds the status line while throttling the changed() signal. Each phase has one slot in phases_
 * indexed by its enum value. begin stamps the slot with a rising order number, so currentPhase and
 * text can find the latest phase and sort overlapping ones. update either restarts the estimate or
 * samples the rate. Every state change passes through noteChange, which with a single-shot timer
 * lets views hear at most one changed() per kMinimumInterval. All times come from the injected
 * clock.
 */
#include "backup/RunProgress.h"

#include "backup/BackupRun.h"
#include "core/Clock.h"
#include "core/MessageTable.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace stowline::backup {

std::optional<int> RunProgress::PhaseFigures::percent() const {
    if (total == kUnknownTotal)
        return std::nullopt;
    // A total of zero or less counts as complete. Otherwise the result is integer division: 150 of
    // 400 gives 37, and 399 of 400 gives 99.
    if (total <= 0 || done >= total)
        return 100;
    // Rounded down: 100 % only once everything is done.
    return static_cast<int>(done * 100 / total);
}

RunProgress::RunProgress(const core::Clock& clock, const core::MessageTable& messages,
                         QObject* parent)
    : QObject(parent), clock_(clock), messages_(messages) {
    // Single-shot, so a burst of changes inside the interval yields one deferred emit.
    pendingChange_.setSingleShot(true);
    connect(&pendingChange_, &QTimer::timeout, this, &RunProgress::emitChanged);
}

void RunProgress::reset() {
    // The counter restarts together with every record's order, so orders stay comparable within
    // one run.
    phases_ = {};
    nextOrder_ = 1;
    noteChange();
}

void RunProgress::begin(Phase phase, qint64 total) {
    PhaseRecord& record = phases_[index(phase)];
    // Any negative total becomes unknown. done returns to 0 and ended is cleared, so begin on a
    // running or ended phase starts it over.
    record.figures = PhaseFigures{true, false, 0, total < 0 ? kUnknownTotal : total};
    record.order = nextOrder_++;
    restartEstimate(record, clock_.now());
    noteChange();
}

void RunProgress::update(Phase phase, qint64 done, qint64 total) {
    PhaseRecord& record = phases_[index(phase)];
    PhaseFigures& figures = record.figures;
    // Reports for a phase not begun or already ended are ignored.
    if (!figures.begun || figures.ended)
        return;
    done = std::max<qint64>(0, done);
    total = total < 0 ? kUnknownTotal : total;
    // An unchanged report neither samples nor emits.
    if (done == figures.done && total == figures.total)
        return;
    const QDateTime now = clock_.now();
    // Going backwards, or a new total, discards the measured rate; a forward step only feeds the
    // sampler.
    if (done < figures.done || total != figures.total) {
        figures.done = done;
        figures.total = total;
        restartEstimate(record, now);
    } else {
        figures.done = done;
        sample(record, now);
    }
    noteChange();
}

void RunProgress::end(Phase phase) {
    PhaseFigures& figures = phases_[index(phase)].figures;
    if (!figures.begun || figures.ended)
        return;
    figures.ended = true;
    noteChange();
}

void RunProgress::finishRun() {
    for (PhaseRecord& record : phases_)
        if (record.figures.begun)
            record.figures.ended = true;
    noteChange();
}

void RunProgress::restartEstimate(PhaseRecord& record, const QDateTime& now) {
    record.sampleTime = now;
    record.sampleDone = record.figures.done;
    record.bytesPerSecond.reset();
    record.samples = 0;
}

void RunProgress::sample(PhaseRecord& record, const QDateTime& now) {
    // Elapsed time is measured from the start of the current span, not from the last update.
    const qint64 elapsed = record.sampleTime.msecsTo(now);
    if (elapsed < 0) {
        // The clock was set back: measure from here.
        restartEstimate(record, now);
        return;
    }
    // A shorter span stays open, and bytes keep adding up until at least a second has passed.
    if (elapsed < kSampleMilliseconds)
        return;
    // Exponential smoothing: a previous 1000 B/s and a new span of 2000 B/s give 0.3×2000 +
    // 0.7×1000 = 1300 B/s. The first span is taken as it is.
    const double rate =
        static_cast<double>(record.figures.done - record.sampleDone) * 1000.0 / elapsed;
    record.bytesPerSecond = record.bytesPerSecond
                                ? kSmoothing * rate + (1.0 - kSmoothing) * *record.bytesPerSecond
                                : rate;
    ++record.samples;
    record.sampleTime = now;
    record.sampleDone = record.figures.done;
}

std::optional<RunProgress::Phase> RunProgress::currentPhase() const {
    std::optional<Phase> latest;
    int latestOrder = 0;
    // Orders start at 1, so any running phase beats the initial 0, and the largest order is the
    // most recent begin.
    for (int i = 0; i < kPhaseCount; ++i) {
        const PhaseRecord& record = phases_[i];
        if (record.figures.begun && !record.figures.ended && record.order > latestOrder) {
            latest = static_cast<Phase>(i);
            latestOrder = record.order;
        }
    }
    return latest;
}

std::optional<int> RunProgress::percent() const {
    const std::optional<Phase> phase = currentPhase();
    return phase ? figures(*phase).percent() : std::nullopt;
}

std::optional<qint64> RunProgress::secondsLeft() const {
    const std::optional<Phase> phase = currentPhase();
    return phase ? secondsLeft(phases_[index(*phase)]) : std::nullopt;
}

std::optional<qint64> RunProgress::secondsLeft(const PhaseRecord& record) const {
    const PhaseFigures& figures = record.figures;
    // There is no estimate before two spans are measured, and none at a rate of zero.
    if (figures.total == kUnknownTotal || figures.done >= figures.total ||
        record.samples < kSamplesForEstimate || !record.bytesPerSecond ||
        *record.bytesPerSecond <= 0.0)
        return std::nullopt;
    // Rounded up: 100 bytes left at 30 B/s give 4 seconds.
    return static_cast<qint64>(
        std::ceil(static_cast<double>(figures.total - figures.done) / *record.bytesPerSecond));
}

QString RunProgress::text() const {
    QList<Phase> running;
    for (int i = 0; i < kPhaseCount; ++i)
        if (phases_[i].figures.begun && !phases_[i].figures.ended)
            running << static_cast<Phase>(i);
    // Sorted by begin order, so the phase begun first leads the joined line.
    std::sort(running.begin(), running.end(), [this](Phase a, Phase b) {
        return phases_[index(a)].order < phases_[index(b)].order;
    });
    QStringList parts;
    for (const Phase phase : std::as_const(running))
        parts << phaseText(phase);
    return parts.join(QStringLiteral(" | "));
}

QString RunProgress::phaseText(Phase phase) const {
    // Indexed by the phase's value, so each key must sit at its Phase's position.
    static constexpr std::array<QStringView, kPhaseCount> kNames{
        u"progressarchiving", u"progressdisc", u"progressemail", u"progressftp",
        u"progresscopy",      u"progresss3",   u"progressrclone"};
    const PhaseRecord& record = phases_[index(phase)];
    const PhaseFigures& figures = record.figures;
    const QString name = messages_.text(kNames[index(phase)]);
    // A known total shows percent, done and total, plus the time left once there is an estimate.
    // An unknown total shows only the bytes done, or just the name before the first byte.
    if (const std::optional<int> percent = figures.percent()) {
        QString line = core::formatMessage(
            messages_.text(u"progressofwhole"),
            {name, QString::number(*percent), sizeText(figures.done), sizeText(figures.total)});
        if (const std::optional<qint64> left = secondsLeft(record))
            line = core::formatMessage(messages_.text(u"progresstimeleft"),
                                       {line, durationText(*left)});
        return line;
    }
    if (figures.done == 0)
        return name;
    return core::formatMessage(messages_.text(u"progresssofar"), {name, sizeText(figures.done)});
}

QString RunProgress::durationText(qint64 seconds) const {
    // E.g. 125 s gives 2 minutes 5 seconds, and 3725 s gives 1 hour 2 minutes, with the seconds
    // dropped.
    if (seconds < 60)
        return core::formatMessage(messages_.text(u"progressseconds"), {QString::number(seconds)});
    if (seconds < 3600)
        return core::formatMessage(messages_.text(u"progressminutes"),
                                   {QString::number(seconds / 60), QString::number(seconds % 60)});
    return core::formatMessage(
        messages_.text(u"progresshours"),
        {QString::number(seconds / 3600), QString::number(seconds % 3600 / 60)});
}

void RunProgress::noteChange() {
    const QDateTime now = clock_.now();
    // A negative interval means the clock went back, and that case emits at once rather than
    // waiting.
    const qint64 sinceLast = lastEmitted_.isValid() ? lastEmitted_.msecsTo(now) : -1;
    if (!lastEmitted_.isValid() || sinceLast < 0 || sinceLast >= kMinimumInterval.count()) {
        emitChanged();
        return;
    }
    // A pending timer is not restarted, so later changes do not push its deadline back. A change
    // 100 ms after an emit waits 150 ms.
    if (!pendingChange_.isActive())
        pendingChange_.start(std::chrono::milliseconds(kMinimumInterval.count() - sinceLast));
}

void RunProgress::emitChanged() {
    // Stopping the timer covers an immediate emit while one is pending, so no second emit follows
    // it.
    pendingChange_.stop();
    lastEmitted_ = clock_.now();
    emit changed();
}

} // namespace stowline::backup
