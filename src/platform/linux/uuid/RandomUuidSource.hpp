#pragma once

#include <mutex>
#include <random>

#include "core/ports/UuidSource.hpp"

namespace sentrel::linux_platform {

// Version-4 (random) UUIDs from the system's random source.
class RandomUuidSource final : public UuidSource {
public:
    std::string newUUIDString() override;

private:
    std::mutex mutex_;
    std::random_device random_;
};

}  // namespace sentrel::linux_platform
