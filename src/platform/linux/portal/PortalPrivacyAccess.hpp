#pragma once

#include <memory>

#include "core/ports/PrivacyAccess.hpp"

namespace sentrel::linux_platform {

// What the user allowed in a Wayland session, where screenshots go through the desktop portal:
// the portal itself asks the user and refuses a screenshot that is not allowed, and it offers
// no way to ask whether one would be, so a screenshot is always worth trying. Synthetic key
// presses are as `keys` says.
class PortalPrivacyAccess final : public PrivacyAccess {
public:
    explicit PortalPrivacyAccess(std::unique_ptr<PrivacyAccess> keys) : keys_(std::move(keys)) {}

    bool accessibilityTrusted() override { return keys_->accessibilityTrusted(); }
    bool screenCapturePreflight() override { return true; }
    // The question is the portal's, at the first screenshot (PortalScreenCapturer::requestAccess).
    bool screenCaptureRequest() override { return true; }

private:
    std::unique_ptr<PrivacyAccess> keys_;
};

}  // namespace sentrel::linux_platform
