#pragma once

#include <filesystem>
#include <optional>

#include "core/presence/Frame.hpp"

namespace sentrel::linux_platform {

// The largest width or height accepted from an image file; larger images are refused before any
// pixel memory is allocated.
inline constexpr int kMaxImageSide = 8192;

// Decodes a PNG or JPEG file (recognised by its first bytes, not its name) into a BGRA frame.
// Nothing for a file that cannot be read, is of another kind, is damaged or too large.
std::optional<Frame> decodeImageFile(const std::filesystem::path& path);

}  // namespace sentrel::linux_platform
