#include "core/actions/PlaybackController.hpp"

#include <algorithm>
#include <cmath>

#include "core/actions/ActionScripts.hpp"
#include "core/actions/BrowserScripts.hpp"
#include "core/actions/PlayerScripts.hpp"
#include "core/actions/ScriptText.hpp"
#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/Uuid.hpp"

namespace sentrel {

namespace {

constexpr int kPlayerScriptTimeout = 3;

// Status texts, one line each.
// clang-format off
constexpr const char* kUnsupportedApp = "The frontmost app is not a supported player. Sentrel left playback unchanged.";
constexpr const char* kPlayerStateUnread = "Player state could not be read. Playback left unchanged.";
constexpr const char* kPlayerPauseUnconfirmed = "Player pause was not confirmed. Resume manually if needed.";
constexpr const char* kPausedPlayerChanged = "Paused player state changed. Resume manually if needed.";
constexpr const char* kResumeStateUnread = "Could not read player state. Playback left unchanged.";
constexpr const char* kPlayerResumeFailed = "Could not resume the paused player. The pause record is kept for retry.";
// clang-format on

// A player position as players print it: some write decimals with a comma.
std::optional<double> readPosition(std::string_view text) {
    std::string pointed(text);
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    return readDouble(pointed);
}

struct PlayerState {
    std::string trackID;
    double position = 0;
    std::string state;
};

// "<track id>|<position>|<state>" with exactly three parts and a readable position.
std::optional<PlayerState> readPlayerState(std::string_view reply) {
    const auto parts = splitAll(reply, '|');
    if (parts.size() != 3)
        return std::nullopt;
    const auto position = readPosition(parts[1]);
    if (!position)
        return std::nullopt;
    return PlayerState{std::string(parts[0]), *position, std::string(parts[2])};
}

// The name scripts address a player by: Music and Spotify by theirs, any other player by its
// application's identifier.
std::string playerApp(const std::string& bundleID) {
    if (bundleID == ActionScripts::musicBundleID)
        return "Music";
    if (bundleID == ActionScripts::spotifyBundleID)
        return "Spotify";
    return bundleID;
}

}  // namespace

PlaybackController::PlaybackController(AutomationRunner& runner, Workspace& workspace,
                                       const Clock& clock, UuidSource uuidSource)
    : runner_(runner), workspace_(workspace), clock_(clock), uuidSource_(std::move(uuidSource)) {}

PlaybackController::PlaybackController(AutomationRunner& runner, Workspace& workspace,
                                       const Clock& clock)
    : PlaybackController(runner, workspace, clock, randomUuidText) {}

void PlaybackController::reset() {
    ++generation_;
    if (activeCommand_)
        activeCommand_->cancel();
    activeCommand_.reset();
    browserPause_.reset();
    playerPause_.reset();
}

Async<std::optional<std::string>> PlaybackController::runScript(AutomationScript script,
                                                                int timeout) {
    if (injectedRunner_)
        co_return co_await injectedRunner_(std::move(script.text), timeout);
    auto token = std::make_shared<AutomationCancellation>(clock_);
    activeCommand_ = token;  // an earlier token is replaced, not cancelled
    const auto priority = resuming_ ? AutomationPriority::resume : AutomationPriority::action;
    auto reply = co_await runner_.run(std::move(script), timeout, token, priority,
                                      DiagnosticBuffer::Lane::playback);
    lastEventError_ = token->code();
    co_return reply;
}

Async<std::optional<std::string>> PlaybackController::pause(std::string bundleID) {
    resuming_ = false;
    reset();
    const std::int64_t generation = generation_;
    if (bundleID == ActionScripts::safariBundleID)
        co_return co_await pauseBrowser(&BrowserVocabulary::safari(), generation);
    if (bundleID == ActionScripts::chromeBundleID)
        co_return co_await pauseBrowser(&BrowserVocabulary::chrome(), generation);
    if (bundleID == ActionScripts::musicBundleID)
        co_return co_await pausePlayer(std::move(bundleID), "Music", generation);
    if (bundleID == ActionScripts::spotifyBundleID)
        co_return co_await pausePlayer(std::move(bundleID), "Spotify", generation);
    if (anyFrontPlayer_ && !bundleID.empty()) {
        std::string app = playerApp(bundleID);
        co_return co_await pausePlayer(std::move(bundleID), std::move(app), generation, true);
    }
    co_return kUnsupportedApp;
}

Async<std::optional<std::string>> PlaybackController::resume() {
    resuming_ = true;
    const std::int64_t generation = generation_;
    if (browserPause_)
        co_return co_await resumeBrowser(generation);
    if (playerPause_)
        co_return co_await resumePlayer(generation);
    co_return std::nullopt;
}

Async<std::optional<std::string>> PlaybackController::pausePlayer(std::string bundleID,
                                                                  std::string app,
                                                                  std::int64_t generation,
                                                                  bool unsupportedWhenMissing) {
    const AutomationScript readState = renderScript(PlayerStateIntent{app});
    const auto reply = co_await runScript(readState, kPlayerScriptTimeout);
    if (!reply) {
        // An application of its own whose desktop has no player for it is no player at all.
        if (unsupportedWhenMissing && generation_ == generation &&
            lastEventError_ == automationNotRunning)
            co_return kUnsupportedApp;
        co_return mappedFailureOr(kPlayerStateUnread);
    }
    if (generation_ != generation)
        co_return std::nullopt;
    // A player that is paused, stopped or unreadable is left alone without a message.
    const auto state = readPlayerState(*reply);
    if (!state || state->state != "playing")
        co_return std::nullopt;
    const TaskRef task = co_await thisTask();
    if (task.isCancelled() || generation_ != generation)
        co_return std::nullopt;

    // The record goes in before the pause is sent, so that a pause whose reply is lost can
    // still be resumed on return.
    playerPause_ = PlayerPause{std::move(bundleID), state->trackID, state->position};
    const AutomationScript pausePlayer = renderScript(PlayerPauseIntent{app});
    const auto pauseReply = co_await runScript(pausePlayer, kPlayerScriptTimeout);
    if (!pauseReply)
        co_return mappedFailureOr(kPlayerPauseUnconfirmed);
    if (generation_ != generation)
        co_return std::nullopt;
    const auto parts = splitAll(*pauseReply, '|');
    if (parts.size() == 2 && parts[0] == state->trackID) {
        if (const auto position = readPosition(parts[1])) {
            if (playerPause_)
                playerPause_->position = *position;
            co_return std::nullopt;
        }
    }
    playerPause_.reset();
    co_return kPausedPlayerChanged;
}

Async<std::optional<std::string>> PlaybackController::resumePlayer(std::int64_t generation) {
    const PlayerPause record = *playerPause_;
    if (!injectedRunner_ && !isRunning(record.bundleID)) {
        playerPause_.reset();
        co_return std::nullopt;
    }
    const std::string app = playerApp(record.bundleID);

    const AutomationScript readState = renderScript(PlayerStateIntent{app});
    const auto reply = co_await runScript(readState, kPlayerScriptTimeout);
    if (!reply)
        co_return mappedFailureOr(kResumeStateUnread);
    if (generation_ != generation)
        co_return std::nullopt;
    // Anything but the same track, still paused where it was paused, means the user has moved
    // on: nothing is resumed and nothing is said.
    const auto state = readPlayerState(*reply);
    if (!state || !resumeGuardHolds(record.trackID, record.position, state->trackID, state->state,
                                    state->position)) {
        playerPause_.reset();
        co_return std::nullopt;
    }

    const AutomationScript guardedPlay =
        renderScript(PlayerGuardedPlayIntent{app, record.trackID, record.position});
    const auto played = co_await runScript(guardedPlay, kPlayerScriptTimeout);
    if (!played)
        co_return mappedFailureOr(kPlayerResumeFailed);
    if (generation_ != generation)
        co_return std::nullopt;
    // "ok" after playing, or "changed": either way this pause is over.
    playerPause_.reset();
    co_return std::nullopt;
}

std::string PlaybackController::mappedFailureOr(const char* fallback) const {
    if (lastEventError_)
        return automationFailureMessage("Player", *lastEventError_);
    return fallback;
}

bool PlaybackController::isRunning(const std::string& bundleID) const {
    const auto running = workspace_.runningApplicationBundleIDs();
    return std::find(running.begin(), running.end(), bundleID) != running.end();
}

}  // namespace sentrel
