#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/presence/Frame.hpp"

namespace sentrel::linux_platform {

// The largest width or height accepted from an image; larger images are refused before any pixel
// memory is allocated.
inline constexpr int kMaxImageSide = 8192;

// Decodes a PNG or JPEG image (recognised by its first bytes, not its name) into a BGRA frame.
// Nothing for bytes of another kind, or an image that is damaged, cut off or too large: a JPEG
// whose scan was cut short or is corrupt (it would come out with its lower part grey) gives
// nothing too, so a broken frame never passes for a picture of the room. Stray bytes before a
// marker, padding before the end marker and a missing end marker are tolerated: webcams send
// them in whole frames.
std::optional<Frame> decodeImage(std::span<const std::uint8_t> bytes);
// The same for a whole file; nothing when it cannot be read.
std::optional<Frame> decodeImageFile(const std::filesystem::path& path);
// The whole contents of a file; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path);

// A Motion-JPEG camera frame: a JPEG that may lack its Huffman tables (cameras leave the standard
// ones out). Nothing unless every row decodes from the frame's own data (see decodeImage).
std::optional<Frame> decodeJpeg(std::span<const std::uint8_t> bytes);
// A YUYV (YUV 4:2:2, Y0 U Y1 V) camera frame of the given size, rows `bytesPerLine` apart.
// Nothing when the bytes are too few for the size.
std::optional<Frame> decodeYuyv(std::span<const std::uint8_t> bytes, int width, int height,
                                int bytesPerLine);

}  // namespace sentrel::linux_platform
