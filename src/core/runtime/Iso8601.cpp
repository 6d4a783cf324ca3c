#include "core/runtime/Iso8601.hpp"

#include <ctime>

#include <fmt/format.h>

namespace sentrel {

std::string formatIso8601(TimePoint t) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    const std::time_t whole = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm parts{};
    if (gmtime_r(&whole, &parts) == nullptr)
        return {};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", parts.tm_year + 1900,
                       parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace sentrel
