#include "core/actions/BrowserPlayerControl.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "core/ports/AutomationCodes.hpp"

namespace sentrel {

namespace {

std::optional<std::int32_t> poll(const ScriptHost::ActiveProc& activeProc) {
    if (!activeProc)
        return std::nullopt;
    const std::int32_t code = activeProc();
    if (code != 0)
        return code;
    return std::nullopt;
}

}  // namespace

bool pausesBrowserPlayer(const BrowserPlayerReading& reading) {
    return reading.state == "playing";
}

PausedBrowserPlayer rememberBrowserPause(const BrowserPlayerPause& pause) {
    const BrowserPlayerReading& before = pause.before;
    const BrowserPlayerReading& after = pause.settled;
    PausedBrowserPlayer paused;
    paused.player = pause.player;
    paused.trackID = after.trackID.value_or(before.trackID.value_or(""));
    // A pause that had not shown by the last reading leaves only an estimate of where the
    // player stopped: the resume then holds it to its media and its state, not a position.
    if (after.position && after.state != "playing")
        paused.position = after.position;
    const bool positioned = before.position && after.position;
    paused.tolerance = resumePositionTolerance(
        positioned && positionsInWholeSeconds({*before.position, *after.position}), pause.seconds);
    return paused;
}

bool mayResumeBrowserPlayer(const PausedBrowserPlayer& paused, const BrowserPlayerId& now,
                            const BrowserPlayerReading& reading) {
    if (now != paused.player)
        return false;
    // Positions count only when the player gave one at the pause and gives one now.
    const std::optional<double> position = paused.position ? reading.position : std::nullopt;
    return resumeGuardHolds(paused.trackID, paused.position.value_or(0),
                            reading.trackID.value_or(""), reading.state, position,
                            paused.tolerance);
}

bool BrowserPlayerControl::answers(const AutomationIntent& intent) {
    return std::holds_alternative<TabIdentifyIntent>(intent) ||
           std::holds_alternative<TabPauseIntent>(intent) ||
           std::holds_alternative<TabPauseCheckIntent>(intent) ||
           std::holds_alternative<TabResumeIntent>(intent) ||
           std::holds_alternative<TabJavaScriptCheckIntent>(intent);
}

ScriptOutcome BrowserPlayerControl::answer(const AutomationIntent& intent, BrowserPlayers& players,
                                           const ScriptHost::ActiveProc& activeProc) {
    return std::visit(
        [&](const auto& decoded) -> ScriptOutcome {
            using Decoded = std::decay_t<decltype(decoded)>;
            if constexpr (std::is_same_v<Decoded, TabIdentifyIntent>) {
                // The front "tab" is the browser's media: the application in front is the
                // browser, and its players are what a pause can reach.
                return ScriptOutcome::ofText(kPlayersTab);
            } else if constexpr (std::is_same_v<Decoded, TabPauseIntent>) {
                return pause(decoded.browser, decoded.token, players, activeProc);
            } else if constexpr (std::is_same_v<Decoded, TabPauseCheckIntent>) {
                return ScriptOutcome::ofText(pausedBy(decoded.token) ? "true" : "false");
            } else if constexpr (std::is_same_v<Decoded, TabResumeIntent>) {
                return resume(decoded.token, players, activeProc);
            } else if constexpr (std::is_same_v<Decoded, TabJavaScriptCheckIntent>) {
                // Its media can be reached now: it publishes a player.
                return ScriptOutcome::ofText(players.players(decoded.browser).empty() ? "0" : "2");
            } else {
                return ScriptOutcome::ofError(automationNotHandled);
            }
        },
        intent);
}

std::optional<std::vector<PausedBrowserPlayer>> BrowserPlayerControl::pausedBy(
    const std::string& token) const {
    std::lock_guard guard(mutex_);
    const auto found = pauses_.find(token);
    if (found == pauses_.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

ScriptOutcome BrowserPlayerControl::pause(BrowserVocabulary::Kind browser, const std::string& token,
                                          BrowserPlayers& players,
                                          const ScriptHost::ActiveProc& activeProc) {
    // Every playing player is sent its pause first, and then all are read back together, so
    // that players that are slow to settle do not add up.
    std::vector<BrowserPlayerPause> sent;
    std::optional<std::int32_t> aborted;
    for (const auto& player : players.players(browser)) {
        if ((aborted = poll(activeProc)))
            break;
        const BrowserPlayerRead before = players.read(player);
        if (!before.reading || !pausesBrowserPlayer(*before.reading))
            continue;  // gone, silent or not playing; the others still count
        if ((aborted = poll(activeProc)))
            break;
        if (players.pause(player))
            continue;  // would not pause
        sent.push_back(BrowserPlayerPause{player, *before.reading, *before.reading, 0});
    }
    if (!aborted && !sent.empty())
        aborted = players.awaitPaused(sent, activeProc);

    std::vector<PausedBrowserPlayer> paused;
    paused.reserve(sent.size());
    for (const auto& each : sent)
        paused.push_back(rememberBrowserPause(each));
    if (paused.empty())
        return aborted ? ScriptOutcome::ofError(*aborted) : ScriptOutcome::ofText("");
    {
        std::lock_guard guard(mutex_);
        // Only the newest pause is ever resumed; older ones are forgotten.
        pauses_.clear();
        pauses_[token] = std::move(paused);
    }
    if (aborted)
        return ScriptOutcome::ofError(*aborted);
    return ScriptOutcome::ofText(kPlayersTab);
}

ScriptOutcome BrowserPlayerControl::resume(const std::string& token, BrowserPlayers& players,
                                           const ScriptHost::ActiveProc& activeProc) {
    const auto remembered = pausedBy(token);
    if (!remembered)
        return ScriptOutcome::ofText("missing");
    bool played = false;
    std::optional<std::int32_t> failure;
    for (const auto& paused : *remembered) {
        if (const auto code = poll(activeProc))
            return ScriptOutcome::ofError(*code);
        const auto instance = players.instanceOf(paused.player.name);
        if (!instance || *instance != paused.player.instance)
            continue;  // closed, or started again
        const BrowserPlayerId now{paused.player.name, *instance};
        const BrowserPlayerRead read = players.read(now);
        if (!read.reading) {
            failure = read.failure != 0 ? read.failure : automationNotHandled;
            continue;
        }
        if (!mayResumeBrowserPlayer(paused, now, *read.reading))
            continue;
        if (const auto code = poll(activeProc))
            return ScriptOutcome::ofError(*code);
        if (const auto code = players.play(now)) {
            failure = code;
            continue;
        }
        played = true;
    }
    if (!played && failure)
        return ScriptOutcome::ofError(*failure);  // kept for the next try
    {
        std::lock_guard guard(mutex_);
        pauses_.erase(token);
    }
    // Nothing that was paused is still there as it was: the tab changed.
    return ScriptOutcome::ofText(played ? "done" : "missing");
}

}  // namespace sentrel
