#include "core/actions/PlayerScripts.hpp"

#include "core/actions/ScriptText.hpp"

namespace sentrel {

// The script texts are kept on one line each, as they are sent, so that they can be read and
// searched for whole.
// clang-format off

std::string playerStateScript(std::string_view app) {
    return "tell application \"" + std::string(app) + "\"\n    return (id of current track as text) & \"|\" & (player position as text) & \"|\" & (player state as text)\nend tell";
}

std::string playerPauseScript(std::string_view app) {
    return "tell application \"" + std::string(app) + "\"\n    pause\n    return (id of current track as text) & \"|\" & (player position as text)\nend tell";
}

// The three checks run again inside the player, so that nothing plays when the state changed
// between the state read and this script.
std::string playerGuardedResumeScript(std::string_view app, std::string_view trackID,
                                      double position) {
    return "tell application \"" + std::string(app) + "\"\n    if (id of current track as text) is not \"" + escapeScriptText(trackID) + "\" then return \"changed\"\n    if (player state as text) is not \"paused\" then return \"changed\"\n    set drift to (player position) - " + formatShortestDouble(position) + "\n    if drift ≥ 0.5 or drift ≤ -0.5 then return \"changed\"\n    play\nend tell\nreturn \"ok\"";
}

// clang-format on

}  // namespace sentrel
