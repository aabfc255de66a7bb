#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace stowline::core {
class EventLog;
class MessageTable;
struct topt;
} // namespace stowline::core

namespace stowline::remote {

// The metrics of /metrics, also written as a node_exporter text file: stowline.prom in
// the folder of the option mtf (none when it is empty), so that a machine without the
// remote control is monitored too. The file is replaced through a new file renamed over
// it: the collector never reads half a file.
class MetricsFile final {
public:
    // Ticks write at most this often; a changed result writes at once.
    static constexpr qint64 kTickSeconds = 10;
    static constexpr const char* kFileName = "stowline.prom";

    MetricsFile(const core::topt& options, core::EventLog& log, const core::MessageTable& messages,
                std::function<QByteArray()> metrics);

    // A result changed: the file is written now.
    void write(const QDateTime& now);
    // A scheduler tick: written when kTickSeconds have passed since the last write.
    void tick(const QDateTime& now);

private:
    const core::topt& options_;
    core::EventLog& log_;
    const core::MessageTable& messages_;
    std::function<QByteArray()> metrics_;
    QDateTime lastWrite_;
    bool failureLogged_ = false; // one error line per run of failures
};

} // namespace stowline::remote
