#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sentrel {

using Bytes = std::vector<std::uint8_t>;

struct DisplayInfo {
    std::uint32_t id = 0;
    int width = 0;
    int height = 0;
};

// One captured frame: 8-bit B, G, R and one unused byte per pixel, rows `bytesPerRow` apart.
struct CapturedImage {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    Bytes pixels;
};

// A failed capture step, with the description the user may read in a log.
struct CaptureError {
    std::string description;
};

using ShareableDisplays = std::variant<std::vector<DisplayInfo>, CaptureError>;
using CaptureResult = std::variant<CapturedImage, CaptureError>;

// The displays and their pixels. Calls start on the main thread; every completion may arrive on
// any thread, exactly once.
class ScreenCapturer {
public:
    virtual ~ScreenCapturer() = default;
    // The main display's identity.
    virtual std::uint32_t mainDisplayID() = 0;
    // The displays that may be captured now.
    virtual void shareableDisplays(std::function<void(ShareableDisplays)> completion) = 0;
    // One image of the whole display at `width` x `height`, no scaling of its own.
    virtual void captureImage(std::uint32_t displayID, int width, int height,
                              std::function<void(CaptureResult)> completion) = 0;
};

// Image to PNG bytes; none when the image cannot be encoded.
class PngEncoder {
public:
    virtual ~PngEncoder() = default;
    virtual std::optional<Bytes> encodePNG(const CapturedImage& image) = 0;
};

}  // namespace sentrel
