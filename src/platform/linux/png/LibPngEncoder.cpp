#include "platform/linux/png/LibPngEncoder.hpp"

#include <png.h>

#include <cstring>
#include <limits>

namespace sentrel::linux_platform {

std::optional<Bytes> LibPngEncoder::encodePNG(const CapturedImage& image) {
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    if (image.bytesPerRow < width * 4 || image.pixels.size() < image.bytesPerRow * height)
        return std::nullopt;
    if (width > static_cast<std::size_t>(std::numeric_limits<png_int_32>::max()) / 3)
        return std::nullopt;

    // The simplified API reports errors as a return value (no longjmp through our frames); it
    // takes packed B, G, R rows.
    Bytes bgr(width * height * 3);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* source = image.pixels.data() + y * image.bytesPerRow;
        std::uint8_t* target = bgr.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(target + x * 3, source + x * 4, 3);
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_BGR;
    const auto stride = static_cast<png_int_32>(width * 3);

    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, bgr.data(), stride, nullptr) == 0) {
        png_image_free(&png);
        return std::nullopt;
    }
    Bytes encoded(size);
    if (png_image_write_to_memory(&png, encoded.data(), &size, 0, bgr.data(), stride, nullptr) ==
        0) {
        png_image_free(&png);
        return std::nullopt;
    }
    encoded.resize(size);
    return encoded;
}

}  // namespace sentrel::linux_platform
