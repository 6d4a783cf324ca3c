#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/ScreenCapturer.hpp"
#include "core/runtime/RunLoopExecutor.hpp"

namespace sentrel::linux_platform {

// Where the displays of an X screen lie: the RandR outputs that show a picture (an output id,
// the primary flag and its CRTC's rectangle) and the whole root window.
struct DisplayLayout {
    struct Output {
        std::uint32_t id = 0;
        bool primary = false;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Output> outputs;
    std::uint32_t rootID = 0;
    int rootWidth = 0, rootHeight = 0;
};

// The main display: the primary output, else the whole root window (a server without RandR,
// or with no primary output, as Xvfb has).
std::uint32_t mainDisplayOf(const DisplayLayout& layout);
// Every output, then the whole root window.
std::vector<DisplayInfo> displaysOf(const DisplayLayout& layout);

// How the server lays out the pixels of an image in Z format.
struct PixelFormat {
    int bitsPerPixel = 32;  // 16, 24 or 32
    int scanlinePad = 32;   // bits
    bool mostSignificantFirst = false;
    std::uint32_t redMask = 0xff0000, greenMask = 0x00ff00, blueMask = 0x0000ff;
};
// The server's pixels as B, G, R and 0xff per pixel, rows width * 4 bytes apart; none when the
// data is too short or the format is one this does not read.
std::optional<CapturedImage> convertToBgrx(const std::uint8_t* data, std::size_t length, int width,
                                           int height, const PixelFormat& format);

// Screenshots of an X11 screen with GetImage. Display ids are RandR output ids, or the root
// window's id for the whole screen. Every call asks the server afresh on a connection of its
// own; the completions arrive on the capturer's own thread. Wayland sessions and a missing
// display give errors.
class X11ScreenCapturer final : public ScreenCapturer {
public:
    X11ScreenCapturer(std::optional<std::string> displayName, bool waylandSession);
    static std::unique_ptr<X11ScreenCapturer> forThisSession();

    // 0 when there is no display.
    std::uint32_t mainDisplayID() override;
    void shareableDisplays(std::function<void(ShareableDisplays)> completion) override;
    // An error when `displayID` is not a display now, or its size is no longer the one asked
    // for (this capturer never scales).
    void captureImage(std::uint32_t displayID, int width, int height,
                      std::function<void(CaptureResult)> completion) override;

private:
    const std::optional<std::string> displayName_;
    const bool waylandSession_;
    ThreadExecutor worker_{"X11 screen capture"};
};

}  // namespace sentrel::linux_platform
