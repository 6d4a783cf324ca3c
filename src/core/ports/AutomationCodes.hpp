#pragma once

#include <cstdint>

namespace sentrel {

// The error numbers of automation: what a script run, an automation lane or a permission check
// gives back, and what a token's code holds. The script runtime and its targets report the
// first group; the lanes themselves report the -27010 group. Each code has its name here and
// nowhere else; the failure table (automationFailureMessage) turns them into sentences.
// A permission probe whose text does not parse.
inline constexpr std::int32_t automationMalformedProbe = -50;
inline constexpr std::int32_t automationUserCancelled = -128;  // the caller or the user gave up
// The target application is not running; for helpers started on demand, it failed to start.
inline constexpr std::int32_t automationNotRunning = -600;
inline constexpr std::int32_t automationNotHandled = -1708;    // not a script the target handles
inline constexpr std::int32_t automationTimedOut = -1712;      // no reply within the time-out
inline constexpr std::int32_t automationInvalidIndex = -1719;  // no tab at that index, no window
inline constexpr std::int32_t automationNoSuchObject = -1728;  // no window or tab with that id
// Permission answers: this build may not address the target at all; the user refused; the user
// has not been asked yet.
inline constexpr std::int32_t automationNotEntitled = -1742;
inline constexpr std::int32_t automationDenied = -1743;
inline constexpr std::int32_t automationNeedsApproval = -1744;
inline constexpr std::int32_t automationPrivilegeError = -10004;  // the target refused the sender
inline constexpr std::int32_t automationSyntaxError = -2741;      // a text that does not compile
// A keystroke the session refused to send (a positive number, as the runtime gives it).
inline constexpr std::int32_t automationKeystrokesNotAllowed = 1002;
// The lanes' own: the queue was full or the lane refused the request; the script runtime is
// missing; the reply could not be read; the lane is wedged behind a stalled script.
inline constexpr std::int32_t automationLaneBusy = -27010;
inline constexpr std::int32_t automationRuntimeUnavailable = -27011;
inline constexpr std::int32_t automationUnreadableResult = -27012;
inline constexpr std::int32_t automationLaneStalled = -27013;
// A user's Shortcut on this desktop: no such Shortcut; one that is not safe to run (see
// ShortcutRunner); one that ran and ended with an error.
inline constexpr std::int32_t automationShortcutMissing = -27101;
inline constexpr std::int32_t automationShortcutRefused = -27102;
inline constexpr std::int32_t automationShortcutFailed = -27103;

}  // namespace sentrel
