#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/BrowserScripts.hpp"
#include "core/ports/ScriptHost.hpp"

namespace sentrel {

// One media player a browser publishes: the name it goes by, and the running instance that
// publishes it now. A browser that quit and started again publishes the same name from another
// instance, and is another player.
struct BrowserPlayerId {
    std::string name;
    std::string instance;
    bool operator==(const BrowserPlayerId&) const = default;
};

// What a browser's player shows at one moment.
struct BrowserPlayerReading {
    std::optional<std::string> trackID;
    // "playing", "paused", "stopped", or the player's own word for another state.
    std::string state;
    // Seconds into the media; none when the player does not report a position.
    std::optional<double> position;
    bool operator==(const BrowserPlayerReading&) const = default;
};

// Reading a player: what it shows, or the error code (AutomationCodes.hpp) when it could not
// be read.
struct BrowserPlayerRead {
    std::optional<BrowserPlayerReading> reading;
    std::int32_t failure = 0;
};

// A pause sent to one player: where it stood before, the last reading after the pause, and the
// seconds from sending the pause to that reading.
struct BrowserPlayerPause {
    BrowserPlayerId player;
    BrowserPlayerReading before;
    BrowserPlayerReading settled;
    double seconds = 0;
};

// The media of the browsers on a desktop where a browser offers its players, not its tabs:
// each browser process publishes players with a state, a track and a position, and takes pause
// and play for each. What to pause, what to remember and what may be resumed is decided by
// BrowserPlayerControl; this port only reports and carries out. Called on automation lane
// threads, possibly several at once; every call blocks until it is answered.
class BrowserPlayers {
public:
    virtual ~BrowserPlayers() = default;

    // The players the browser `browser` publishes now, in name order.
    virtual std::vector<BrowserPlayerId> players(BrowserVocabulary::Kind browser) = 0;
    // The instance that publishes the player `name` now; none when none does.
    virtual std::optional<std::string> instanceOf(const std::string& name) = 0;
    virtual BrowserPlayerRead read(const BrowserPlayerId& player) = 0;
    // Sends the request; none when it was taken, else the error code.
    virtual std::optional<std::int32_t> pause(const BrowserPlayerId& player) = 0;
    virtual std::optional<std::int32_t> play(const BrowserPlayerId& player) = 0;
    // Reads the players just sent a pause (`settled` holds the reading before the pause) until
    // each shows it no longer plays, or as long as the desktop's players may take to carry a
    // pause out; fills `settled` and `seconds`. A player that cannot be read keeps its last
    // reading. Asks `activeProc` between readings; its non-zero code ends the wait and is
    // returned.
    virtual std::optional<std::int32_t> awaitPaused(std::vector<BrowserPlayerPause>& pauses,
                                                    const ScriptHost::ActiveProc& activeProc) = 0;
};

}  // namespace sentrel
