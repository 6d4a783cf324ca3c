/*
 * Builds the script texts and failure-message words from the fixed constants in ActionScripts,
 * filling in names and identifiers.
 */
#include "core/actions/ActionScripts.hpp"

#include "core/actions/ScriptText.hpp"

namespace sentrel {

std::string ActionScripts::escaped(std::string_view text) {
    return escapeScriptText(text);
}

std::string ActionScripts::departureShortcut(std::string_view name) {
    // The three lines come out as a timeout block around one tell, so a name such as My "Go"
    // reaches Shortcuts Events as My \"Go\" and cannot close the literal early.
    return "with timeout of " + std::to_string(departureShortcutInnerTimeout) + " seconds\n" +
           "    " + "tell application \"Shortcuts Events\" to run shortcut \"" + escaped(name) +
           "\"" + "\n" + "end timeout";
}

std::string_view ActionScripts::readinessCheck(std::string_view bundleID) {
    return bundleID == safariBundleID ? safariReadinessCheck : chromeReadinessCheck;
}

std::string ActionScripts::askPermissionProbe(std::string_view bundleID) {
    // The identifier is appended as given, not escaped, right after the prefix's last bar.
    return std::string(askPermissionProbePrefix) + std::string(bundleID);
}

std::string ActionScripts::appWord(std::string_view bundleID) {
    if (bundleID == safariBundleID)
        return "Safari";
    if (bundleID == chromeBundleID)
        return "Chrome";
    if (bundleID == musicBundleID)
        return "Music";
    if (bundleID == spotifyBundleID)
        return "Spotify";
    if (bundleID == systemEventsBundleID)
        return "System Events";
    if (bundleID == shortcutsEventsBundleID)
        return "Shortcuts";
    return std::string(bundleID);
}

}  // namespace sentrel
