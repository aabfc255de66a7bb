#pragma once

#include "platform/MountTable.h"

namespace stowline::platform {

// A mount table a test writes.
class FixedMountTable final : public MountTable {
public:
    std::optional<QByteArray> read() const override { return table; }
    std::optional<QByteArray> table = QByteArray();
};

} // namespace stowline::platform
