#pragma once

#include <filesystem>
#include <optional>

#include "core/ports/ScreenCapturer.hpp"

namespace sentrel::linux_platform {

// A PNG file's pixels as B, G, R and one unused byte each (the capture format); none when the
// file cannot be read or is no PNG.
std::optional<CapturedImage> readPngFile(const std::filesystem::path& file);

}  // namespace sentrel::linux_platform
