#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationRequest.hpp"

namespace sentrel {

class AutomationWorker;

// A pseudo-script that asks whether this application may send Apple Events to a target:
// "SENTREL_PERMISSION_PROBE|" mode "|" bundle identifier, mode "check" (never prompt) or "ask".
inline constexpr std::string_view kPermissionProbePrefix = "SENTREL_PERMISSION_PROBE|";
// Probes that may prompt the user; they always run on the "consent" lane.
inline constexpr std::string_view kAskPermissionProbePrefix =
    ActionScripts::askPermissionProbePrefix;

// The only applications a probe may name.
inline constexpr std::array<std::string_view, 6> kPermissionProbeTargets = {
    ActionScripts::safariBundleID,       ActionScripts::chromeBundleID,
    ActionScripts::musicBundleID,        ActionScripts::spotifyBundleID,
    ActionScripts::systemEventsBundleID, ActionScripts::shortcutsEventsBundleID,
};

struct PermissionProbe {
    bool ask = false;
    std::string bundleId;
};

// The probe in `source`, or none when it is malformed: not exactly three "|"-separated fields
// (empty fields count), a mode other than "check" or "ask", or a target outside the list.
std::optional<PermissionProbe> parsePermissionProbe(std::string_view source);

// The text the script runtime compiles: every Apple Event inside gives up after `timeout`
// seconds, one second before the worker's deadline. A time-out of 3 puts the line
// "with timeout of 3 seconds" before the caller's script and "end timeout" after it.
std::string wrapScript(std::string_view source, int timeout);

// The active procedure installed on each run's language instance, given the request's token as
// its reference value: automationUserCancelled without one, else the token's abort code
// (automationUserCancelled cancelled, automationTimedOut past the deadline), else 0 to let the
// script go on.
std::int32_t osaActiveProc(const AutomationCancellation* reference);

// Runs one request that has passed the worker's abort check, on `worker`'s lane thread: a
// permission probe, or the script through the script host. Returns the reply, or nothing with
// the token's code set (and recorded) on the failures it detects itself.
std::optional<std::string> perform(AutomationRequest& request, const AutomationWorker& worker);

}  // namespace sentrel
