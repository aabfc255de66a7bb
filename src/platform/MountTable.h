#pragma once

#include <QByteArray>

#include <optional>

namespace stowline::platform {

// The table of mounted file systems, in the format of /proc/self/mounts (device, mount
// point, type, options, ... per line, blanks in names as octal escapes).
class MountTable {
public:
    virtual ~MountTable() = default;
    // Nothing when the table cannot be read.
    virtual std::optional<QByteArray> read() const = 0;
};

} // namespace stowline::platform
