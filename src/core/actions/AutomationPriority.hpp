#pragma once

#include <optional>

namespace sentrel {

// A higher value runs first.
enum class AutomationPriority { resume = 0, setup = 1, action = 2 };

inline std::optional<AutomationPriority> automationPriorityFromRawValue(int raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<AutomationPriority>(raw);
}

}  // namespace sentrel
