#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/BrowserPlayers.hpp"
#include "core/runtime/Clock.hpp"

namespace sentrel::sim {

// Browsers that publish their media as players (BrowserPlayers), as a desktop's media interface
// shows them: each player has a name, the instance that publishes it (a browser started again
// publishes the same name from a new instance), a track, a state and a position that moves
// while it plays. Like a real browser's player, a pause may take a moment to show: a player
// with a pause lag goes on playing that long after the request. awaitPaused gives what reading
// the players back would: a pause that shows within kSettleBound settles where it stopped,
// after the lag; one that lags longer is still playing at the bound, at an estimated position.
// The read-back itself takes no time on the clock. Thread-safe.
class SimBrowserPlayers final : public BrowserPlayers {
public:
    // How long a read-back waits for a pause to show.
    static constexpr double kSettleBound = 1.0;

    explicit SimBrowserPlayers(const Clock& clock) : clock_(clock) {}

    // BrowserPlayers
    std::vector<BrowserPlayerId> players(BrowserVocabulary::Kind browser) override;
    std::optional<std::string> instanceOf(const std::string& name) override;
    BrowserPlayerRead read(const BrowserPlayerId& player) override;
    std::optional<std::int32_t> pause(const BrowserPlayerId& player) override;
    std::optional<std::int32_t> play(const BrowserPlayerId& player) override;
    std::optional<std::int32_t> awaitPaused(std::vector<BrowserPlayerPause>& pauses,
                                            const ScriptHost::ActiveProc& activeProc) override;

    // What the browser and the user do. `publish` adds a player (or replaces it under the same
    // instance) playing or paused at `position`.
    void publish(const std::string& name, BrowserVocabulary::Kind browser, std::string trackID,
                 double position, bool playing);
    // The browser quits: its player is gone.
    void quit(const std::string& name);
    // The browser starts again: the same name from a new instance, paused where it was.
    void restart(const std::string& name);
    void userPlay(const std::string& name);
    void userPause(const std::string& name);
    void seek(const std::string& name, double position);
    void changeTrack(const std::string& name, std::string trackID);

    // How the player behaves.
    void setPauseLag(const std::string& name, double seconds);
    // Positions in whole seconds only (cut off, as some browsers report them).
    void setWholeSeconds(const std::string& name, bool whole);
    void setReportsPosition(const std::string& name, bool reports);
    // Each call of that kind fails with `code` until cleared.
    void setReadFailure(const std::string& name, std::optional<std::int32_t> code);
    void setPauseFailure(const std::string& name, std::optional<std::int32_t> code);
    void setPlayFailure(const std::string& name, std::optional<std::int32_t> code);

    // What it shows.
    std::optional<std::string> instance(const std::string& name) const;
    std::string state(const std::string& name) const;
    double position(const std::string& name) const;
    // The play requests the player carried out.
    int plays(const std::string& name) const;

private:
    struct Player {
        BrowserVocabulary::Kind browser{};
        std::string instance;
        std::string trackID;
        bool playing = false;
        double position = 0;  // at `since` while playing
        TimePoint since{};
        std::optional<TimePoint> pauseDue;
        double pauseLag = 0;
        bool wholeSeconds = false;
        bool reportsPosition = true;
        std::optional<std::int32_t> readFailure;
        std::optional<std::int32_t> pauseFailure;
        std::optional<std::int32_t> playFailure;
        int plays = 0;
    };

    // The player under `player`'s name, when that instance still publishes it.
    Player* find(const BrowserPlayerId& player);
    Player& at(const std::string& name);
    const Player& at(const std::string& name) const;
    // Carries out a pause whose lag has passed by `now`.
    static void settle(Player& player, TimePoint now);
    static double positionAt(const Player& player, TimePoint now);
    static void stop(Player& player, TimePoint now);
    static BrowserPlayerReading readingAt(const Player& player, TimePoint now);
    std::string newInstance();

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Player> players_;
    int nextInstance_ = 100;
};

}  // namespace sentrel::sim
