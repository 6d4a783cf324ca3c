/*
 * Simulates a media player that scripts query and drive. While the state is "playing", the
 * position is a base value plus the clock time since `since_`, so it advances without a timer.
 * answer() serves the state, pause and guarded-play intents from this model. The user-side setters
 * and getters take the desktop lock first; answer() and the private helpers take no lock
 * themselves.
 */
#include "platform/sim/SimPlayer.hpp"

#include <algorithm>

#include "core/actions/ScriptText.hpp"
#include "core/ports/AutomationCodes.hpp"

namespace sentrel::sim {

SimPlayer::SimPlayer(ScriptableDesktop& desktop, std::string bundleID, std::string name)
    : ScriptableApp(desktop, std::move(bundleID), std::move(name)) {}

// Only "playing" advances the position: position_ 10 read 2.5 s after since_ gives 12.5. Any other
// state, including "fast forwarding", returns position_ unchanged.
double SimPlayer::positionNow() const {
    if (state_ != "playing")
        return position_;
    return position_ + secondsBetween(since_, desktop().clock().now());
}

// Folds the elapsed time into position_ and restarts since_ at now. Callers change state_ only
// after this, because positionNow reads the old state.
void SimPlayer::freeze() {
    position_ = positionNow();
    since_ = desktop().clock().now();
}

std::string SimPlayer::positionText() const {
    std::string text = formatShortestDouble(positionNow());
    // With the comma option, 12.5 is written as "12,5".
    if (decimalComma_)
        std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

ScriptOutcome SimPlayer::answer(const AutomationIntent& intent, ScriptContext&) {
    // With no current track, every intent fails with no-such-object.
    if (!track_)
        return error(automationNoSuchObject);
    if (std::holds_alternative<PlayerStateIntent>(intent))
        return text(*track_ + "|" + positionText() + "|" + state_);
    if (std::holds_alternative<PlayerPauseIntent>(intent)) {
        // Pausing while not playing leaves the state alone but still answers with the track and
        // position.
        if (state_ == "playing") {
            freeze();
            state_ = "paused";
        }
        return text(*track_ + "|" + positionText());
    }
    if (const auto* guarded = std::get_if<PlayerGuardedPlayIntent>(&intent)) {
        // When the guard rejects the caller's track and position against the current ones, nothing
        // changes.
        if (!resumeGuardHolds(guarded->trackID, guarded->position, *track_, state_, positionNow()))
            return text("changed");
        since_ = desktop().clock().now();
        state_ = "playing";
        ++scriptedPlays_;
        return text("ok");
    }
    return error(automationNotHandled);
}

void SimPlayer::play(std::string trackID, double position) {
    auto lock = lockDesktop();
    track_ = std::move(trackID);
    position_ = position;
    since_ = desktop().clock().now();
    state_ = "playing";
}

void SimPlayer::pauseAt(std::string trackID, double position) {
    auto lock = lockDesktop();
    track_ = std::move(trackID);
    position_ = position;
    state_ = "paused";
}

void SimPlayer::userPause() {
    auto lock = lockDesktop();
    freeze();
    state_ = "paused";
}

void SimPlayer::userPlay() {
    auto lock = lockDesktop();
    freeze();
    state_ = "playing";
}

void SimPlayer::seek(double position) {
    auto lock = lockDesktop();
    position_ = position;
    since_ = desktop().clock().now();
}

void SimPlayer::setState(std::string state) {
    auto lock = lockDesktop();
    freeze();
    state_ = std::move(state);
}

void SimPlayer::removeCurrentTrack() {
    auto lock = lockDesktop();
    track_.reset();
    state_ = "stopped";
}

void SimPlayer::setDecimalComma(bool comma) {
    auto lock = lockDesktop();
    decimalComma_ = comma;
}

std::string SimPlayer::state() const {
    auto lock = lockDesktop();
    return state_;
}

std::optional<std::string> SimPlayer::trackID() const {
    auto lock = lockDesktop();
    return track_;
}

double SimPlayer::position() const {
    auto lock = lockDesktop();
    return positionNow();
}

int SimPlayer::scriptedPlays() const {
    auto lock = lockDesktop();
    return scriptedPlays_;
}

}  // namespace sentrel::sim
