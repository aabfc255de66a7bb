#include "platform/linux/ProcMountTable.h"

#include <QFile>

namespace stowline::platform {

namespace {
// Far above any real table; a file in /proc reports no size, so reading is capped.
constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;
} // namespace

std::optional<QByteArray> ProcMountTable::read() const {
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    return table.read(kMaxTableBytes);
}

} // namespace stowline::platform
