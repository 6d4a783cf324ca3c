#include "platform/linux/camera/ImageDecoding.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the warning codes.
#include <jerror.h>

namespace sentrel::linux_platform {

namespace {

bool acceptableSize(long width, long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

std::optional<Frame> decodePng(std::span<const std::uint8_t> bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return std::nullopt;
    if (!acceptableSize(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGRA;
    const auto stride = static_cast<int>(PNG_IMAGE_ROW_STRIDE(image));
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return Frame::make(static_cast<int>(image.width), static_cast<int>(image.height), stride,
                       std::move(pixels));
}

// What the decoder warned about in one frame. Cameras send frames that libjpeg warns about but
// that decode whole: a few stray bytes before a marker (many UVC webcams do it in every frame),
// zero padding before the end marker, or no end marker at all. Those pictures are whole. A scan
// cut short is not: the decoder fills the rows it has no data for with grey, and the room would
// seem half empty. So the kind of warning decides, not their number.
struct JpegWarnings {
    bool dataEnded = false;  // the input ran out (premature end of file)
    bool damaged = false;    // any other warning: a short or corrupt scan, a bad table, ...
};

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    JpegWarnings warnings;
};

// libjpeg reports fatal errors through a callback that must not return: jump back out of the
// decoder instead of letting it exit the process.
[[noreturn]] void jpegFatal(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->escape, 1);
}

// Sorts warnings by kind (libjpeg's own emit_message would count and print them).
void jpegWarning(j_common_ptr info, int level) {
    if (level >= 0)
        return;  // trace messages
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    ++manager->base.num_warnings;
    switch (manager->base.msg_code) {
        case JWRN_EXTRANEOUS_DATA:
            break;  // bytes skipped before a marker; the segments themselves are whole
        case JWRN_JPEG_EOF:
            // The end marker is missing. Harmless when the scan had all its data; a scan that
            // needed more warns as well (the decoder hit the made-up end marker).
            manager->warnings.dataEnded = true;
            break;
        default:
            manager->warnings.damaged = true;
            break;
    }
}

void jpegSilent(j_common_ptr) {}

// Only C objects live between setjmp and the decoder calls, so the jump skips no destructor.
bool decodeJpegInto(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& pixels,
                    int& width, int& height) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    errors.warnings = {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFatal;
    errors.base.emit_message = jpegWarning;
    errors.base.output_message = jpegSilent;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Frames without Huffman tables get the standard ones from libjpeg-turbo itself.
    jpeg_mem_src(&info, input.data(), static_cast<unsigned long>(input.size()));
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
    pixels.resize(stride * static_cast<std::size_t>(height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
    }
    const bool allRows = info.output_scanline == info.output_height;
    if (allRows)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return allRows && !errors.warnings.damaged;
}

std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

std::optional<Frame> decodeJpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        return std::nullopt;
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    if (!decodeJpegInto(bytes, pixels, width, height))
        return std::nullopt;
    return Frame::make(width, height, width * 4, std::move(pixels));
}

std::optional<Frame> decodeYuyv(std::span<const std::uint8_t> bytes, int width, int height,
                                int bytesPerLine) {
    if (!acceptableSize(width, height) || width % 2 != 0 || bytesPerLine < width * 2)
        return std::nullopt;
    const auto line = static_cast<std::size_t>(bytesPerLine);
    if (bytes.size() <
        line * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 2)
        return std::nullopt;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4 *
                                     static_cast<std::size_t>(height));
    // BT.601 limited range, in integers scaled by 256.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bytes.data() + line * static_cast<std::size_t>(y);
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; x += 2, in += 4) {
            const int u = in[1] - 128;
            const int v = in[3] - 128;
            const int red = 409 * v + 128;
            const int green = -100 * u - 208 * v + 128;
            const int blue = 516 * u + 128;
            for (const int luma : {in[0], in[2]}) {
                const int c = 298 * (luma - 16);
                *out++ = clampByte((c + blue) >> 8);
                *out++ = clampByte((c + green) >> 8);
                *out++ = clampByte((c + red) >> 8);
                *out++ = 255;
            }
        }
    }
    return Frame::make(width, height, width * 4, std::move(pixels));
}

std::optional<Frame> decodeImage(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8)
        return std::nullopt;
    if (png_sig_cmp(bytes.data(), 0, 8) == 0)
        return decodePng(bytes);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decodeJpeg(bytes);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path) {
    // In blocks, not a character at a time: a camera folder is read 30 times a second.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kBlock = std::size_t{64} * 1024;
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(kBlock));
        bytes.resize(used + static_cast<std::size_t>(in.gcount()));
        if (!in)
            break;
    }
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<Frame> decodeImageFile(const std::filesystem::path& path) {
    const auto bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    return decodeImage(*bytes);
}

}  // namespace sentrel::linux_platform
