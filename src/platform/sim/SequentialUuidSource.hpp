#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/ports/UuidSource.hpp"

namespace sentrel::sim {

// UUIDs 00000000-0000-4000-8000-000000000001, ...02, and so on.
class SequentialUuidSource final : public UuidSource {
public:
    std::string newUUIDString() override {
        return fmt::format("00000000-0000-4000-8000-{:012X}", ++count_);
    }

private:
    std::uint64_t count_ = 0;
};

}  // namespace sentrel::sim
