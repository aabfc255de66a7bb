#pragma once

#include "platform/MountTable.h"

namespace stowline::platform {

// The kernel's table of this process's mounts.
class ProcMountTable final : public MountTable {
public:
    std::optional<QByteArray> read() const override;
};

} // namespace stowline::platform
