#include "core/actions/AutomationIntent.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/PlayerScripts.hpp"

namespace sentrel {

namespace {

using Kind = BrowserVocabulary::Kind;

const BrowserVocabulary& vocabulary(Kind kind) {
    return kind == Kind::safari ? BrowserVocabulary::safari() : BrowserVocabulary::chrome();
}

std::string renderText(const AutomationIntent& intent) {
    return std::visit(
        [](const auto& what) -> std::string {
            using What = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<What, PlayerStateIntent>) {
                return playerStateScript(what.app);
            } else if constexpr (std::is_same_v<What, PlayerPauseIntent>) {
                return playerPauseScript(what.app);
            } else if constexpr (std::is_same_v<What, PlayerGuardedPlayIntent>) {
                return playerGuardedResumeScript(what.app, what.trackID, what.position);
            } else if constexpr (std::is_same_v<What, TabIdentifyIntent>) {
                return browserIdentificationScript(vocabulary(what.browser));
            } else if constexpr (std::is_same_v<What, TabPauseIntent>) {
                return browserTargetedPauseScript(vocabulary(what.browser), what.token,
                                                  what.windowID, what.tabKey);
            } else if constexpr (std::is_same_v<What, TabPauseCheckIntent>) {
                return browserVerificationScript(vocabulary(what.browser), what.token,
                                                 what.windowID, what.tabKey);
            } else if constexpr (std::is_same_v<What, TabResumeIntent>) {
                return browserResumeScript(vocabulary(what.browser), what.token, what.windowID,
                                           what.tabKey, what.startOffset,
                                           std::optional<std::string>(what.storedOrder));
            } else if constexpr (std::is_same_v<What, TabJavaScriptCheckIntent>) {
                return std::string(
                    ActionScripts::readinessCheck(vocabulary(what.browser).bundleID));
            } else if constexpr (std::is_same_v<What, ShortcutRunIntent>) {
                // Only the lock Shortcut goes out bare; any other runs in a block of its own.
                if (!what.innerTimeout && what.name == ActionScripts::lockShortcutName)
                    return std::string(ActionScripts::lockShortcut);
                return ActionScripts::departureShortcut(what.name);
            } else if constexpr (std::is_same_v<What, ShortcutExistsIntent>) {
                return std::string(ActionScripts::lockShortcutCheck);
            } else {
                static_assert(std::is_same_v<What, LockKeystrokeIntent>);
                return std::string(ActionScripts::keyboardLock);
            }
        },
        intent);
}

}  // namespace

AutomationScript renderScript(AutomationIntent intent) {
    std::string text = renderText(intent);
    return AutomationScript(std::move(text), std::move(intent));
}

std::string intentApplication(const AutomationIntent& intent) {
    return std::visit(
        [](const auto& what) -> std::string {
            using What = std::decay_t<decltype(what)>;
            if constexpr (requires { what.app; }) {
                return what.app;
            } else if constexpr (std::is_same_v<What, ShortcutRunIntent> ||
                                 std::is_same_v<What, ShortcutExistsIntent>) {
                return "Shortcuts Events";
            } else if constexpr (std::is_same_v<What, LockKeystrokeIntent>) {
                return "System Events";
            } else {
                return std::string(vocabulary(what.browser).app);
            }
        },
        intent);
}

bool resumeGuardHolds(std::string_view pausedTrack, double pausedPosition,
                      std::string_view currentTrack, std::string_view currentState,
                      std::optional<double> currentPosition, double tolerance) {
    if (currentTrack != pausedTrack || currentState != "paused")
        return false;
    if (!currentPosition)
        return true;
    // An unreadable position on either side counts as moved.
    return std::isfinite(*currentPosition) && std::isfinite(pausedPosition) &&
           std::fabs(*currentPosition - pausedPosition) < tolerance;
}

bool positionsInWholeSeconds(const std::vector<double>& positions) {
    if (positions.size() < 2)
        return false;
    for (const double position : positions) {
        if (!std::isfinite(position) || position != std::floor(position))
            return false;
    }
    return std::any_of(positions.begin(), positions.end(),
                       [&](double position) { return position != positions.front(); });
}

double resumePositionTolerance(bool wholeSeconds, double pauseSeconds) {
    if (!wholeSeconds)
        return kResumePositionTolerance;
    const double settling = std::isfinite(pauseSeconds) && pauseSeconds > 0 ? pauseSeconds : 0;
    return 1.0 + settling;
}

}  // namespace sentrel
