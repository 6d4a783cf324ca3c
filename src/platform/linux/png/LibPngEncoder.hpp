#pragma once

#include "core/ports/ScreenCapturer.hpp"

namespace sentrel::linux_platform {

// PNG through libpng's memory writer: 8-bit RGB, the capture's unused fourth byte dropped.
class LibPngEncoder final : public PngEncoder {
public:
    std::optional<Bytes> encodePNG(const CapturedImage& image) override;
};

}  // namespace sentrel::linux_platform
