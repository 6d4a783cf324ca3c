#pragma once

namespace sentrel {

// The automation lanes' notices, posted on the main executor with the lane's name as object.
// The stall notice's name also begins the identifier of the user notification that tells of it,
// one per lane.
inline constexpr const char* kAutomationStalledNotification = "SentrelAutomationStalled";
inline constexpr const char* kAutomationRecoveredNotification = "SentrelAutomationRecovered";

}  // namespace sentrel
