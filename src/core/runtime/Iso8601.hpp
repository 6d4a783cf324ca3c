#pragma once

#include <string>

#include "core/runtime/Clock.hpp"

namespace sentrel {

// `t` as ISO 8601 text in UTC with whole seconds (the fraction is dropped, rounding toward the
// past), e.g. "2025-01-31T08:15:00Z".
std::string formatIso8601(TimePoint t);

}  // namespace sentrel
