/*
 * Converts raw camera frames in packed 3- or 4-byte RGB, UYVY, NV12 and I420 layouts into BGRA
 * pixels with rows exactly width*4 bytes apart and alpha set to 255. Each decoder first checks the
 * size against kMaxImageSide, the even sides that chroma subsampling needs, the stride, and that
 * the span reaches the last byte it will read, returning empty on any failure. Only then does it
 * allocate and convert. The YUV decoders share one fixed-point BT.601 pixel routine, and every
 * result is built with Frame::make.
 */
#include "platform/linux/camera/RawFrameDecoding.hpp"

#include <algorithm>
#include <vector>

#include "platform/linux/camera/ImageDecoding.hpp"

namespace sentrel::linux_platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool acceptableSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// Whether `bytes` hold `rows` rows `stride` apart, the last `rowBytes` long, from `offset`.
bool holds(Bytes bytes, std::size_t offset, int rows, int stride, std::size_t rowBytes) {
    // Non-positive rows are refused here because rows - 1 would otherwise wrap when converted to
    // size_t.
    if (stride <= 0 || rows <= 0)
        return false;
    // The last row needs only rowBytes, not a full stride, so a buffer without trailing padding
    // still passes; e.g. offset 0, 480 rows, stride 1280, rowBytes 1280 needs 1280*479+1280 =
    // 614400 bytes.
    const std::size_t needed =
        offset + static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows - 1) + rowBytes;
    return bytes.size() >= needed;
}

std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// One BT.601 limited-range pixel, in integers scaled by 256, written as BGRA.
void putYuv(std::uint8_t* out, int luma, int u, int v) {
    // Coefficients are the limited-range factors times 256, and +128 rounds before the shift; e.g.
    // luma 235 with u = v = 128 gives c = 65262, and (65262+128)>>8 = 255 for all three channels,
    // while luma 16 gives 0.
    const int c = 298 * (luma - 16);
    const int du = u - 128;
    const int dv = v - 128;
    out[0] = clampByte((c + 516 * du + 128) >> 8);
    out[1] = clampByte((c - 100 * du - 208 * dv + 128) >> 8);
    out[2] = clampByte((c + 409 * dv + 128) >> 8);
    out[3] = 255;
}

std::vector<std::uint8_t> bgraPixels(int width, int height) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4 *
                                     static_cast<std::size_t>(height));
}

}  // namespace

std::optional<Frame> decodePackedRgb(Bytes bytes, int width, int height, int stride,
                                     PackedRgbLayout layout) {
    const int size = layout.bytesPerPixel;
    // Each channel index must fall inside one pixel, so a 4-byte layout may leave one byte (such
    // as padding or alpha) unread.
    const bool layoutFits = (size == 3 || size == 4) && layout.red >= 0 && layout.red < size &&
                            layout.green >= 0 && layout.green < size && layout.blue >= 0 &&
                            layout.blue < size;
    // Requiring stride >= width*size keeps rows from overlapping; the holds check guarantees the
    // last pixel of the last row is in the span.
    if (!layoutFits || !acceptableSize(width, height) || stride < width * size ||
        !holds(bytes, 0, height, stride, static_cast<std::size_t>(width) * size))
        return std::nullopt;
    auto pixels = bgraPixels(width, height);
    std::uint8_t* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(stride) * y;
        for (int x = 0; x < width; ++x, in += size, out += 4) {
            out[0] = in[layout.blue];
            out[1] = in[layout.green];
            out[2] = in[layout.red];
            out[3] = 255;
        }
    }
    return Frame::make(width, height, width * 4, std::move(pixels));
}

std::optional<Frame> decodeUyvy(Bytes bytes, int width, int height, int stride) {
    if (!acceptableSize(width, height) || width % 2 != 0 || stride < width * 2 ||
        !holds(bytes, 0, height, stride, static_cast<std::size_t>(width) * 2))
        return std::nullopt;
    auto pixels = bgraPixels(width, height);
    std::uint8_t* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(stride) * y;
        // Each 4-byte UYVY group is U, Y0, V, Y1: two pixels share one chroma pair, which is why
        // width must be even.
        for (int x = 0; x < width; x += 2, in += 4, out += 8) {
            putYuv(out, in[1], in[0], in[2]);
            putYuv(out + 4, in[3], in[0], in[2]);
        }
    }
    return Frame::make(width, height, width * 4, std::move(pixels));
}

std::optional<Frame> decodeNv12(Bytes bytes, int width, int height, int stride,
                                std::size_t chromaOffset) {
    const auto rowBytes = static_cast<std::size_t>(width);
    // The chroma plane must start after the whole luma plane and reuse the luma stride, holding
    // width bytes of interleaved U,V pairs per row for height/2 rows.
    if (!acceptableSize(width, height) || width % 2 != 0 || height % 2 != 0 || stride < width ||
        !holds(bytes, 0, height, stride, rowBytes) ||
        chromaOffset < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) ||
        !holds(bytes, chromaOffset, height / 2, stride, rowBytes))
        return std::nullopt;
    auto pixels = bgraPixels(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* luma = bytes.data() + static_cast<std::size_t>(stride) * y;
        const std::uint8_t* chroma =
            bytes.data() + chromaOffset + static_cast<std::size_t>(stride) * (y / 2);
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, out += 4)
            putYuv(out, luma[x], chroma[x & ~1], chroma[(x & ~1) + 1]);
    }
    return Frame::make(width, height, width * 4, std::move(pixels));
}

std::optional<Frame> decodeI420(Bytes bytes, int width, int height, int stride) {
    if (!acceptableSize(width, height) || width % 2 != 0 || height % 2 != 0 || stride < width ||
        stride % 2 != 0)
        return std::nullopt;
    // The planes are taken as contiguous, with U right after luma and V after U, each chroma row
    // half the luma stride, hence the even stride; e.g. 640x480 with stride 640 puts U at 307200
    // and V at 384000.
    const int chromaStride = stride / 2;
    const std::size_t uOffset = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const std::size_t vOffset =
        uOffset + static_cast<std::size_t>(chromaStride) * static_cast<std::size_t>(height / 2);
    const auto chromaRow = static_cast<std::size_t>(width / 2);
    // Checking the V plane alone covers U, which lies wholly before it; for 640x480 the span must
    // reach 384000+320*239+320 = 460800 bytes.
    if (!holds(bytes, 0, height, stride, static_cast<std::size_t>(width)) ||
        !holds(bytes, vOffset, height / 2, chromaStride, chromaRow))
        return std::nullopt;
    auto pixels = bgraPixels(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* luma = bytes.data() + static_cast<std::size_t>(stride) * y;
        const std::size_t chromaLine = static_cast<std::size_t>(chromaStride) * (y / 2);
        const std::uint8_t* u = bytes.data() + uOffset + chromaLine;
        const std::uint8_t* v = bytes.data() + vOffset + chromaLine;
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, out += 4)
            putYuv(out, luma[x], u[x / 2], v[x / 2]);
    }
    return Frame::make(width, height, width * 4, std::move(pixels));
}

}  // namespace sentrel::linux_platform
