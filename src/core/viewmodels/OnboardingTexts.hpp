#pragma once

#include <array>
#include <string_view>

namespace sentrel::onboarding_text {

// The onboarding pages' own texts, word for word; the Linux application words them for its
// desktop where they name facts of another one. The long texts stay whole on one line each, so
// they can be found as they are shown.

struct IconText {
    std::string_view icon;
    std::string_view text;
};

// Welcome page.
inline constexpr std::string_view kWelcomeTitle = "Welcome to Sentrel";
inline constexpr std::string_view kWelcomeSubtitle =
    "Your Mac watches for you and acts when you step away.";
inline constexpr std::array<IconText, 3> kFeatureBullets{{
    {"video.fill", "Camera-based presence detection"},
    {"playpause.fill", "Pause media when you leave"},
    {"shield.fill", "Request a screen lock (permissions required)"},
}};
inline constexpr std::string_view kGetStarted = "Get Started";

// Camera page.
inline constexpr std::string_view kCameraTitle = "Camera Access";
// clang-format off
inline constexpr std::string_view kCameraBody =
    "Sentrel uses an available camera to detect when you leave your Mac. Your video never leaves the device.";
// clang-format on
inline constexpr std::string_view kCameraRowTitle = "Camera access";
inline constexpr std::string_view kCameraBlockedHint =
    "Open System Settings → Privacy & Security → Camera and enable Sentrel.";
inline constexpr std::string_view kContinue = "Continue";
inline constexpr std::string_view kRequesting = "Requesting…";
inline constexpr std::string_view kOpenSettings = "Open Settings";
inline constexpr std::string_view kSkipForNow = "Skip for Now";

// Modes page.
inline constexpr std::string_view kSetUpActionPermissions = "Set up action permissions";
inline constexpr std::string_view kModesTitle = "Choose Your Modes";
// clang-format off
inline constexpr std::string_view kModesBody =
    "Set up Automation for media apps and Shortcuts. Chrome needs Allow JavaScript from Apple Events. Shield runs Sentrel Lock. Accessibility is only for keyboard backup. Test Shield once while you’re at your Mac.";
// clang-format on
inline constexpr std::string_view kWatchTitle = "Watch Mode";
inline constexpr std::string_view kWatchDescription = "Pause supported media when you leave.";
inline constexpr std::string_view kShieldTitle = "Shield Mode";
inline constexpr std::string_view kShieldDescription =
    "Request a screen lock. Requires permissions.";
inline constexpr std::string_view kTimerTitle = "Sensitivity Timer";
inline constexpr std::string_view kTimerDescription = "How long before an action is triggered.";

// Completion page.
inline constexpr std::string_view kCompleteTitle = "You're All Set";
// clang-format off
inline constexpr std::array<IconText, 3> kHints{{
    {"menubar.rectangle", "Click the mirel icon in your menu bar anytime"},
    {"gearshape.fill", "Right-click the icon to access Preferences"},
    {"eye.slash", "Icon missing? Bartender, Ice, or macOS menu bar settings can hide it. Set Sentrel to always show, or double-click the app again to open Preferences."},
}};
// clang-format on

}  // namespace sentrel::onboarding_text
