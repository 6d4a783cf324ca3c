#pragma once

namespace sentrel {

// What the user allowed this process: synthetic key presses (Accessibility trust) and reading
// the screen (screen capture access). Main thread.
class PrivacyAccess {
public:
    virtual ~PrivacyAccess() = default;
    virtual bool accessibilityTrusted() = 0;
    // Whether screen capture is allowed now; never asks the user.
    virtual bool screenCapturePreflight() = 0;
    // Asks the user where the platform can; gives the access after asking.
    virtual bool screenCaptureRequest() = 0;
};

}  // namespace sentrel
