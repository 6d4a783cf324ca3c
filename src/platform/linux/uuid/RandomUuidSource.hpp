#pragma once

#include "core/ports/UuidSource.hpp"

namespace sentrel::linux_platform {

// Version-4 (random) UUIDs from the system's random source: the same generator as every other
// UUID of the process (randomUuidText), behind the port. Safe to call from any thread.
class RandomUuidSource final : public UuidSource {
public:
    std::string newUUIDString() override;
};

}  // namespace sentrel::linux_platform
