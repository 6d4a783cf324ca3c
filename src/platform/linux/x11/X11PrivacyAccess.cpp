#include "platform/linux/x11/X11PrivacyAccess.hpp"

#include "platform/linux/x11/XcbConnection.hpp"

namespace sentrel::linux_platform {

X11PrivacyAccess::X11PrivacyAccess(std::optional<std::string> displayName, bool waylandSession)
    : displayName_(std::move(displayName)), waylandSession_(waylandSession) {}

X11PrivacyAccess X11PrivacyAccess::forThisSession() {
    return X11PrivacyAccess(displayFromEnvironment(), isWaylandSession());
}

bool X11PrivacyAccess::accessibilityTrusted() {
    if (waylandSession_ || !displayName_)
        return false;
    XcbConnection x(*displayName_);
    return x.isUsable() && x.hasExtension("XTEST");
}

bool X11PrivacyAccess::screenCapturePreflight() {
    if (waylandSession_ || !displayName_)
        return false;
    return XcbConnection(*displayName_).isUsable();
}

bool X11PrivacyAccess::screenCaptureRequest() {
    return screenCapturePreflight();
}

}  // namespace sentrel::linux_platform
