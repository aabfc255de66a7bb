/*
 * Writes the metrics text to a file in the mtf folder, either at once through write or from tick
 * once kTickSeconds have passed. A save failure is logged only once until a later write succeeds.
 */
#include "net/remote/MetricsFile.h"

#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/TextFiles.h"

#include <QDir>

namespace stowline::remote {

MetricsFile::MetricsFile(const core::topt& options, core::EventLog& log,
                         const core::MessageTable& messages, std::function<QByteArray()> metrics)
    : options_(options), log_(log), messages_(messages), metrics_(std::move(metrics)) {}

void MetricsFile::tick(const QDateTime& now) {
    // A lastWrite_ later than now (clock set back) fails the <= test, so the file is written. With
    // kTickSeconds 10, after a write at second 0 the ticks skip until second 10.
    if (lastWrite_.isValid() && lastWrite_ <= now && lastWrite_.secsTo(now) < kTickSeconds)
        return;
    write(now);
}

void MetricsFile::write(const QDateTime& now) {
    if (options_.mtf.isEmpty())
        return;
    // lastWrite_ is set even when the save fails, so a failing file is retried at the tick rate
    // and not on every tick.
    lastWrite_ = now;
    const QString path = QDir(options_.mtf).filePath(QString::fromLatin1(kFileName));
    QString error;
    if (core::writeFileAtomically(path, metrics_(), &error)) {
        failureLogged_ = false;
        return;
    }
    if (failureLogged_)
        return;
    failureLogged_ = true;
    // Unreported: a report by e-mail every few seconds would be worse than the fault.
    log_.WriteUnreportedError(
        core::formatMessage(messages_.text(u"filecannotsave"), {path, error}));
}

} // namespace stowline::remote
