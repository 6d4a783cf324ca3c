#pragma once

#include <optional>
#include <string>

#include "core/ports/PrivacyAccess.hpp"

namespace sentrel::linux_platform {

// What an X11 session lets this process do. X11 has no per-application consent: synthetic key
// presses work wherever the server has the XTEST extension, and any client may read the screen.
// A Wayland session allows neither silently (its X server serves only compatibility clients),
// so both answers are false there, and asking changes nothing. Each answer asks the server
// afresh, so a display that went away counts as no access.
class X11PrivacyAccess final : public PrivacyAccess {
public:
    // `displayName` none: no display.
    X11PrivacyAccess(std::optional<std::string> displayName, bool waylandSession);
    // $DISPLAY and the session type.
    static X11PrivacyAccess forThisSession();

    bool accessibilityTrusted() override;
    bool screenCapturePreflight() override;
    // Nothing to ask on X11: the same answer as the preflight.
    bool screenCaptureRequest() override;

private:
    const std::optional<std::string> displayName_;
    const bool waylandSession_;
};

}  // namespace sentrel::linux_platform
