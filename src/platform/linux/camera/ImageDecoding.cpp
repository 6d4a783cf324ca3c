#include "platform/linux/camera/ImageDecoding.hpp"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace sentrel::linux_platform {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool acceptableSize(long width, long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

std::optional<Frame> decodePng(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return std::nullopt;
    if (!acceptableSize(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGRA;
    const auto stride = static_cast<int>(PNG_IMAGE_ROW_STRIDE(image));
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), stride, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return Frame::make(static_cast<int>(image.width), static_cast<int>(image.height), stride,
                       std::move(bytes));
}

// libjpeg reports fatal errors through a callback that must not return: jump back out of the
// decoder instead of letting it exit the process.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

[[noreturn]] void jpegFatal(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->escape, 1);
}

void jpegSilent(j_common_ptr) {}

// Only C objects live between setjmp and the decoder calls, so the jump skips no destructor.
bool decodeJpegInto(std::FILE* file, std::vector<std::uint8_t>& bytes, int& width, int& height) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFatal;
    errors.base.output_message = jpegSilent;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (!acceptableSize(static_cast<long>(info.image_width),
                        static_cast<long>(info.image_height))) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    bytes.resize(stride * static_cast<std::size_t>(height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bytes.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<Frame> decodeJpeg(const std::filesystem::path& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    if (!decodeJpegInto(file.get(), bytes, width, height))
        return std::nullopt;
    return Frame::make(width, height, width * 4, std::move(bytes));
}

}  // namespace

std::optional<Frame> decodeImageFile(const std::filesystem::path& path) {
    std::array<unsigned char, 8> head{};
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file || std::fread(head.data(), 1, head.size(), file.get()) != head.size())
            return std::nullopt;
    }
    if (png_sig_cmp(head.data(), 0, head.size()) == 0)
        return decodePng(path);
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return decodeJpeg(path);
    return std::nullopt;
}

}  // namespace sentrel::linux_platform
