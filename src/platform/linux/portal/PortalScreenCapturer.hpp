#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ports/ScreenCapturer.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// Screenshots in a Wayland session, through the desktop portal's Screenshot interface,
// non-interactive. The portal captures the whole desktop into a PNG file of its own; this reads
// it, removes it (Sentrel keeps its own copy under its own rules) and hands the pixels on.
//
// There is one display: the desktop as the portal shows it, whose size is known only once
// captured, so it is listed with no size and captureImage() takes the portal's picture as it
// comes. A refusal (the user declined, or the desktop allows no screenshots) is a capture
// error. The first screenshot may make the desktop ask the user: requestAccess() asks then,
// when the user switches screenshots on, rather than during a departure that waits only
// briefly. Completions arrive on the capturer's own thread.
class PortalScreenCapturer final : public ScreenCapturer {
public:
    static constexpr std::uint32_t kDesktopDisplayID = 1;

    // `limit`: how long one screenshot may wait for the portal (the user may be asked).
    PortalScreenCapturer(const BusAddresses& buses,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));
    ~PortalScreenCapturer() override;

    std::uint32_t mainDisplayID() override { return kDesktopDisplayID; }
    void shareableDisplays(std::function<void(ShareableDisplays)> completion) override;
    void captureImage(std::uint32_t displayID, int width, int height,
                      std::function<void(CaptureResult)> completion) override;

    // Takes one screenshot and throws it away, so that the desktop asks the user now;
    // `completion` gets whether it was allowed.
    void requestAccess(std::function<void(bool)> completion);

private:
    CaptureResult capture();

    std::unique_ptr<BusConnection> session_;
    const std::chrono::milliseconds limit_;
    ThreadExecutor worker_{"portal screenshots"};
};

}  // namespace sentrel::linux_platform
