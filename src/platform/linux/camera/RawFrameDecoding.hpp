#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/presence/Frame.hpp"

namespace sentrel::linux_platform {

// Uncompressed camera layouts beyond YUYV (ImageDecoding), as a shared camera service hands
// them out. Each gives a BGRA frame, or nothing when the size is refused (see kMaxImageSide) or
// the bytes are too few for it.

// Packed RGB with 3 or 4 bytes a pixel; the offsets say where red, green and blue sit in a pixel
// (RGB: 0, 1, 2; BGRx: 2, 1, 0; xRGB: 1, 2, 3). Rows are `stride` bytes apart.
struct PackedRgbLayout {
    int bytesPerPixel = 4;
    int red = 0;
    int green = 1;
    int blue = 2;
};
std::optional<Frame> decodePackedRgb(std::span<const std::uint8_t> bytes, int width, int height,
                                     int stride, PackedRgbLayout layout);

// UYVY (YUV 4:2:2, U Y0 V Y1).
std::optional<Frame> decodeUyvy(std::span<const std::uint8_t> bytes, int width, int height,
                                int stride);

// NV12: a luma plane of `height` rows, then one interleaved U/V row per two luma rows, both with
// rows `stride` bytes apart and the chroma plane starting at `chromaOffset`.
std::optional<Frame> decodeNv12(std::span<const std::uint8_t> bytes, int width, int height,
                                int stride, std::size_t chromaOffset);

// I420: a luma plane, then a U and a V plane at half the size in both directions, their rows
// `stride / 2` bytes apart, one after the other.
std::optional<Frame> decodeI420(std::span<const std::uint8_t> bytes, int width, int height,
                                int stride);

}  // namespace sentrel::linux_platform
