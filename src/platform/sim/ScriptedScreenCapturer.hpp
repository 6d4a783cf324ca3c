#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/ScreenCapturer.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel::sim {

// Displays and captures as the test sets them. Completions arrive on `deliveries` after the set
// latency, as a capture service's own thread would deliver them.
class ScriptedScreenCapturer final : public ScreenCapturer {
public:
    struct CaptureCall {
        std::uint32_t displayID;
        int width;
        int height;
    };

    explicit ScriptedScreenCapturer(std::shared_ptr<Executor> deliveries)
        : deliveries_(std::move(deliveries)) {}

    std::vector<DisplayInfo> displays{{1, 1440, 900}};
    std::uint32_t mainID = 1;
    std::optional<std::string> contentError;
    std::optional<std::string> captureError;
    Seconds contentLatency{0.0};
    Seconds captureLatency{0.2};
    std::vector<CaptureCall> captures;
    std::function<void(const CaptureCall&)> onCapture;

    std::uint32_t mainDisplayID() override { return mainID; }

    void shareableDisplays(std::function<void(ShareableDisplays)> completion) override {
        ShareableDisplays result = contentError ? ShareableDisplays{CaptureError{*contentError}}
                                                : ShareableDisplays{displays};
        deliveries_->postAfter(contentLatency, [completion, result] { completion(result); });
    }

    void captureImage(std::uint32_t displayID, int width, int height,
                      std::function<void(CaptureResult)> completion) override {
        CaptureCall call{displayID, width, height};
        captures.push_back(call);
        if (onCapture)
            onCapture(call);
        CaptureResult result = CaptureError{captureError.value_or("")};
        if (!captureError) {
            CapturedImage image;
            image.width = width;
            image.height = height;
            image.bytesPerRow = static_cast<std::size_t>(width) * 4;
            image.pixels.assign(image.bytesPerRow * static_cast<std::size_t>(height), 0x80);
            result = std::move(image);
        }
        deliveries_->postAfter(captureLatency,
                               [completion, result = std::move(result)] { completion(result); });
    }

private:
    std::shared_ptr<Executor> deliveries_;
};

// A PNG encoder whose output names the image, or that fails.
class ScriptedPngEncoder final : public PngEncoder {
public:
    bool fails = false;
    int encodes = 0;

    std::optional<Bytes> encodePNG(const CapturedImage& image) override {
        ++encodes;
        if (fails)
            return std::nullopt;
        const std::string text =
            "PNG " + std::to_string(image.width) + "x" + std::to_string(image.height);
        return Bytes(text.begin(), text.end());
    }
};

}  // namespace sentrel::sim
