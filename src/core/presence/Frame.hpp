#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sentrel {

// One camera frame as the video output delivers it: 32-bit BGRA pixels (blue, green, red, alpha
// bytes), rows top to bottom, each row `bytesPerRow` bytes long (at least 4 * width; the rest is
// padding). Copies share the pixels, which nobody changes once the frame exists.
// A sample buffer without an image (CMSampleBufferGetImageBuffer giving none) is modelled by
// the caller as no Frame at all (std::optional<Frame>).
struct Frame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bgra;

    // Whether the dimensions describe pixels that the buffer really holds.
    bool isWellFormed() const {
        if (width <= 0 || height <= 0 || !bgra)
            return false;
        const auto row = static_cast<std::uint64_t>(bytesPerRow);
        return row >= 4 * static_cast<std::uint64_t>(width) &&
               row * static_cast<std::uint64_t>(height) <= bgra->size();
    }
};

}  // namespace sentrel
