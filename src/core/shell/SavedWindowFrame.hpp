#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/KeyValueStore.hpp"
#include "core/ports/ScreenGeometry.hpp"

namespace sentrel {

// A window's frame as the defaults keep it under "NSWindow Frame " + the window's autosave name:
// eight numbers separated by spaces, the window's frame (x, y, width, height) and then the frame
// of the screen it was on, available area only.
struct SavedWindowFrame {
    ScreenRect window;
    ScreenRect screen;

    static constexpr std::string_view kKeyPrefix = "NSWindow Frame ";
    static std::string defaultsKey(std::string_view autosaveName);

    // Splits at spaces (runs of spaces count as one); exactly eight finite numbers give a frame.
    static std::optional<SavedWindowFrame> parse(std::string_view text);
    // Whole numbers without a fraction, others with as many digits as they need; locale-free.
    std::string format() const;
};

// The number of parts a saved frame text splits into at spaces, empty parts dropped.
std::size_t savedFramePartCount(std::string_view text);

// Removes the value saved under `key` when it reads as text (numbers read as their decimal text)
// that does not split into exactly eight parts, so that a damaged frame is never restored.
void discardMalformedSavedFrame(KeyValueStore& defaults, std::string_view key);

// The window frame saved under `key` when it may replace the centred position: it reads as a
// saved frame and its window rectangle still meets one of `screens` (their available areas). A
// frame left on a screen that is gone gives none, so the window opens centred instead of out of
// reach.
std::optional<ScreenRect> restorableSavedFrame(const KeyValueStore& defaults, std::string_view key,
                                               const std::vector<ScreenRect>& screens);

}  // namespace sentrel
