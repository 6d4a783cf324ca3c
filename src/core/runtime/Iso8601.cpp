#include "core/runtime/Iso8601.hpp"

#include <fmt/format.h>

#include <ctime>

namespace sentrel {

std::string formatIso8601(TimePoint t) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(t);
    const std::time_t secs = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm utc{};
    gmtime_r(&secs, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace sentrel
