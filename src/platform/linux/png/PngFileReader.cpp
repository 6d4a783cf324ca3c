#include "platform/linux/png/PngFileReader.hpp"

#include <png.h>

namespace sentrel::linux_platform {

std::optional<CapturedImage> readPngFile(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0)
        return std::nullopt;
    image.format = PNG_FORMAT_BGRA;
    CapturedImage captured;
    captured.width = static_cast<int>(image.width);
    captured.height = static_cast<int>(image.height);
    captured.bytesPerRow = static_cast<std::size_t>(image.width) * 4;
    captured.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, captured.pixels.data(),
                              static_cast<png_int_32>(captured.bytesPerRow), nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return captured;
}

}  // namespace sentrel::linux_platform
