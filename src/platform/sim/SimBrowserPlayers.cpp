/*
 * Keeps a map of named players, each holding a track and a position anchored at `since`, so a
 * playing player's position is worked out from the clock when asked for rather than advanced step
 * by step. Every call takes the one mutex and first settles any pause whose due time has passed,
 * so a lagging pause takes effect at its due time even if nothing looks until later. Calls from
 * the automation side go through find, which must match both name and instance, so an id from
 * before a restart answers automationNotRunning. Test-side calls go through at, which throws for
 * an unknown name.
 */
#include "platform/sim/SimBrowserPlayers.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/ports/AutomationCodes.hpp"

namespace sentrel::sim {

// Players in name order, since the map keeps its keys sorted.
std::vector<BrowserPlayerId> SimBrowserPlayers::players(BrowserVocabulary::Kind browser) {
    std::lock_guard guard(mutex_);
    std::vector<BrowserPlayerId> found;
    for (const auto& [name, player] : players_) {  // a map: in name order
        if (player.browser == browser)
            found.push_back(BrowserPlayerId{name, player.instance});
    }
    return found;
}

std::optional<std::string> SimBrowserPlayers::instanceOf(const std::string& name) {
    std::lock_guard guard(mutex_);
    const auto found = players_.find(name);
    if (found == players_.end())
        return std::nullopt;
    return found->second.instance;
}

// A set read failure returns before settling, so the player is left untouched and a due pause is
// carried out by the next call that settles.
BrowserPlayerRead SimBrowserPlayers::read(const BrowserPlayerId& id) {
    std::lock_guard guard(mutex_);
    Player* player = find(id);
    if (!player)
        return {std::nullopt, automationNotRunning};
    if (player->readFailure)
        return {std::nullopt, *player->readFailure};
    const TimePoint now = clock_.now();
    settle(*player, now);
    return {readingAt(*player, now), 0};
}

std::optional<std::int32_t> SimBrowserPlayers::pause(const BrowserPlayerId& id) {
    std::lock_guard guard(mutex_);
    Player* player = find(id);
    if (!player)
        return automationNotRunning;
    if (player->pauseFailure)
        return player->pauseFailure;
    const TimePoint now = clock_.now();
    settle(*player, now);
    if (player->playing && !player->pauseDue) {
        if (player->pauseLag > 0)
            player->pauseDue = addSeconds(now, player->pauseLag);
        else
            stop(*player, now);
    }
    return std::nullopt;
}

// Clearing the due pause means a play that arrives within the lag keeps the player going without a
// stop. `since` is kept when it is already playing so the position runs on, and `plays` counts
// every accepted request, even one that changed nothing.
std::optional<std::int32_t> SimBrowserPlayers::play(const BrowserPlayerId& id) {
    std::lock_guard guard(mutex_);
    Player* player = find(id);
    if (!player)
        return automationNotRunning;
    if (player->playFailure)
        return player->playFailure;
    const TimePoint now = clock_.now();
    settle(*player, now);
    player->pauseDue.reset();
    if (!player->playing) {
        player->since = now;
        player->playing = true;
    }
    ++player->plays;
    return std::nullopt;
}

// A non-zero code from activeProc is returned before anything is locked, and every pause is left
// as it was.
std::optional<std::int32_t> SimBrowserPlayers::awaitPaused(
    std::vector<BrowserPlayerPause>& pauses, const ScriptHost::ActiveProc& activeProc) {
    if (activeProc) {
        if (const std::int32_t code = activeProc(); code != 0)
            return code;
    }
    std::lock_guard guard(mutex_);
    const TimePoint now = clock_.now();
    for (auto& pause : pauses) {
        Player* player = find(pause.player);
        if (!player || player->readFailure)
            continue;  // its last reading stands
        settle(*player, now);
        // No pause pending, either because none was asked for or because settle just carried it
        // out: the reading is taken now and costs no time.
        if (!player->pauseDue) {
            pause.settled = readingAt(*player, now);
            pause.seconds = 0;
            continue;
        }
        // Read back at the moment the pause shows, or at the bound when it shows later.
        const double lag = secondsBetween(now, *player->pauseDue);
        const double seconds = std::min(lag, kSettleBound);
        const TimePoint readAt = addSeconds(now, seconds);
        // Projects onto a copy so the real player keeps its pending pause and is moved only by the
        // clock.
        Player seen = *player;
        settle(seen, readAt);
        pause.settled = readingAt(seen, readAt);
        pause.seconds = seconds;
    }
    return std::nullopt;
}

// operator[] creates the player when the name is new. For an existing player the instance is kept,
// so ids already handed out stay valid, and its lag, failure settings and play count carry over.
void SimBrowserPlayers::publish(const std::string& name, BrowserVocabulary::Kind browser,
                                std::string trackID, double position, bool playing) {
    std::lock_guard guard(mutex_);
    Player& player = players_[name];
    player.browser = browser;
    if (player.instance.empty())
        player.instance = newInstance();
    player.trackID = std::move(trackID);
    player.position = position;
    player.since = clock_.now();
    player.playing = playing;
    player.pauseDue.reset();
}

void SimBrowserPlayers::quit(const std::string& name) {
    std::lock_guard guard(mutex_);
    players_.erase(name);
}

// Freezes the position where it stands and issues a new instance, so every id held from before no
// longer finds the player.
void SimBrowserPlayers::restart(const std::string& name) {
    std::lock_guard guard(mutex_);
    Player& player = at(name);
    stop(player, clock_.now());
    player.instance = newInstance();
}

// Like play, but never refused and not counted in `plays`.
void SimBrowserPlayers::userPlay(const std::string& name) {
    std::lock_guard guard(mutex_);
    Player& player = at(name);
    const TimePoint now = clock_.now();
    settle(player, now);
    player.pauseDue.reset();
    if (!player.playing) {
        player.since = now;
        player.playing = true;
    }
}

// Stops at once, with no lag, and drops any pause that was due.
void SimBrowserPlayers::userPause(const std::string& name) {
    std::lock_guard guard(mutex_);
    stop(at(name), clock_.now());
}

// Rebases the position at now. A playing player moves on from the new position and a paused one
// stays there.
void SimBrowserPlayers::seek(const std::string& name, double position) {
    std::lock_guard guard(mutex_);
    Player& player = at(name);
    player.position = position;
    player.since = clock_.now();
}

void SimBrowserPlayers::changeTrack(const std::string& name, std::string trackID) {
    std::lock_guard guard(mutex_);
    Player& player = at(name);
    player.trackID = std::move(trackID);
    player.position = 0;
    player.since = clock_.now();
}

void SimBrowserPlayers::setPauseLag(const std::string& name, double seconds) {
    std::lock_guard guard(mutex_);
    at(name).pauseLag = seconds;
}

void SimBrowserPlayers::setWholeSeconds(const std::string& name, bool whole) {
    std::lock_guard guard(mutex_);
    at(name).wholeSeconds = whole;
}

void SimBrowserPlayers::setReportsPosition(const std::string& name, bool reports) {
    std::lock_guard guard(mutex_);
    at(name).reportsPosition = reports;
}

void SimBrowserPlayers::setReadFailure(const std::string& name, std::optional<std::int32_t> code) {
    std::lock_guard guard(mutex_);
    at(name).readFailure = code;
}

void SimBrowserPlayers::setPauseFailure(const std::string& name, std::optional<std::int32_t> code) {
    std::lock_guard guard(mutex_);
    at(name).pauseFailure = code;
}

void SimBrowserPlayers::setPlayFailure(const std::string& name, std::optional<std::int32_t> code) {
    std::lock_guard guard(mutex_);
    at(name).playFailure = code;
}

std::optional<std::string> SimBrowserPlayers::instance(const std::string& name) const {
    std::lock_guard guard(mutex_);
    const auto found = players_.find(name);
    if (found == players_.end())
        return std::nullopt;
    return found->second.instance;
}

// Settles a copy, so this const query never changes the stored player.
std::string SimBrowserPlayers::state(const std::string& name) const {
    std::lock_guard guard(mutex_);
    Player player = at(name);
    const TimePoint now = clock_.now();
    settle(player, now);
    return player.playing ? "playing" : "paused";
}

double SimBrowserPlayers::position(const std::string& name) const {
    std::lock_guard guard(mutex_);
    Player player = at(name);
    const TimePoint now = clock_.now();
    settle(player, now);
    return positionAt(player, now);
}

int SimBrowserPlayers::plays(const std::string& name) const {
    std::lock_guard guard(mutex_);
    return at(name).plays;
}

SimBrowserPlayers::Player* SimBrowserPlayers::find(const BrowserPlayerId& id) {
    const auto found = players_.find(id.name);
    if (found == players_.end() || found->second.instance != id.instance)
        return nullptr;
    return &found->second;
}

SimBrowserPlayers::Player& SimBrowserPlayers::at(const std::string& name) {
    const auto found = players_.find(name);
    if (found == players_.end())
        throw std::logic_error("no browser player " + name);
    return found->second;
}

const SimBrowserPlayers::Player& SimBrowserPlayers::at(const std::string& name) const {
    const auto found = players_.find(name);
    if (found == players_.end())
        throw std::logic_error("no browser player " + name);
    return found->second;
}

// Stops at the due time, not at now. With position 5 since t=0 and a due time of 10.5, a settle at
// 12 leaves position 15.5.
void SimBrowserPlayers::settle(Player& player, TimePoint now) {
    if (player.pauseDue && now >= *player.pauseDue) {
        const TimePoint due = *player.pauseDue;
        stop(player, due);
    }
}

double SimBrowserPlayers::positionAt(const Player& player, TimePoint now) {
    if (!player.playing)
        return player.position;
    return player.position + secondsBetween(player.since, now);
}

// Folds the time played into `position` and rebases `since`, so positionAt then returns the frozen
// value.
void SimBrowserPlayers::stop(Player& player, TimePoint now) {
    player.position = positionAt(player, now);
    player.since = now;
    player.playing = false;
    player.pauseDue.reset();
}

// With reportsPosition off the reading has no position. With whole seconds, 12.7 is reported as
// 12.
BrowserPlayerReading SimBrowserPlayers::readingAt(const Player& player, TimePoint now) {
    BrowserPlayerReading reading;
    reading.trackID = player.trackID;
    reading.state = player.playing ? "playing" : "paused";
    if (player.reportsPosition) {
        const double position = positionAt(player, now);
        reading.position = player.wholeSeconds ? std::floor(position) : position;
    }
    return reading;
}

// Instances run ":1.100", ":1.101", and so on; each call gives a fresh one.
std::string SimBrowserPlayers::newInstance() {
    return ":1." + std::to_string(nextInstance_++);
}

}  // namespace sentrel::sim
