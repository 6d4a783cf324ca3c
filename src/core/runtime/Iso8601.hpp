#pragma once

#include <string>

#include "core/runtime/Clock.hpp"

namespace sentrel {

// Internet date and time in UTC with whole seconds, e.g. "2025-01-06T09:00:00Z". Fractions of a
// second are dropped (rounded down, also before 1970).
std::string formatIso8601(TimePoint t);

}  // namespace sentrel
