#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sentrel {

// One camera image in 32-bit BGRA: four bytes per pixel (blue, green, red, alpha), rows
// `bytesPerRow` apart (at least width * 4). Copies share the immutable pixel bytes, so a frame
// can be handed between queues without copying the image.
struct Frame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;

    static constexpr int kBytesPerPixel = 4;

    // A frame that owns `bytes`; no check is made here, see isValid().
    static Frame make(int width, int height, int bytesPerRow, std::vector<std::uint8_t> bytes) {
        return Frame{width, height, bytesPerRow,
                     std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
    }

    // Whether the sizes describe an image the bytes can hold.
    bool isValid() const {
        if (width <= 0 || height <= 0 || !pixels)
            return false;
        const auto rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;
        const auto stride = static_cast<std::size_t>(bytesPerRow);
        if (bytesPerRow <= 0 || stride < rowBytes)
            return false;
        return pixels->size() >= stride * static_cast<std::size_t>(height - 1) + rowBytes;
    }

    // The first byte of row `y` (no bounds check beyond what isValid() guarantees).
    const std::uint8_t* row(int y) const {
        return pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerRow);
    }
};

}  // namespace sentrel
