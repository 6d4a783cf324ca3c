#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime/Clock.hpp"

namespace sentrel {

// What a browser pause left behind: which tab to find again and the token under which the page
// itself keeps the list of paused elements.
struct BrowserPause {
    std::string bundleID;  // "com.apple.Safari" or "com.google.Chrome"
    // "sentrel_" + 32 upper-case hexadecimal digits; names the page's record of the pause.
    std::string token;
    TimePoint createdAt;
    std::optional<std::int64_t> windowID;
    // Safari: the tab's index in its window (from 1); Chrome: the tab's id.
    std::optional<std::int64_t> tabIndex;
    // How many tabs an unfinished token search has already covered, and the tab snapshot that
    // count refers to.
    std::int64_t scanOffset = 0;
    std::optional<std::string> tabOrder;

    bool operator==(const BrowserPause&) const = default;
};

}  // namespace sentrel
