#pragma once

#include <optional>
#include <string>

#include "platform/sim/ScriptableDesktop.hpp"

namespace sentrel::sim {

// Music or Spotify: a current track (an id as text), a player position that moves while
// playing, and a player state ("playing", "paused", "stopped", or Music's "fast forwarding"
// and "rewinding"). Positions are written with a decimal comma when the player follows such a
// locale.
class SimPlayer final : public ScriptableApp {
public:
    SimPlayer(ScriptableDesktop& desktop, std::string bundleID, std::string name);

    ScriptOutcome answer(const AutomationIntent& intent, ScriptContext& context) override;

    // What the user does.
    void play(std::string trackID, double position);
    void pauseAt(std::string trackID, double position);
    void userPause();
    void userPlay();
    void seek(double position);
    // A state other than playing and paused; the position stays where it is.
    void setState(std::string state);
    void removeCurrentTrack();
    void setDecimalComma(bool comma);

    // What the player shows.
    std::string state() const;
    std::optional<std::string> trackID() const;
    double position() const;
    // How often a script made it play.
    int scriptedPlays() const;

private:
    double positionNow() const;
    void freeze();
    std::string positionText() const;

    std::optional<std::string> track_;
    std::string state_ = "stopped";
    double position_ = 0;  // at `since_` when playing
    TimePoint since_{};
    bool decimalComma_ = false;
    int scriptedPlays_ = 0;
};

}  // namespace sentrel::sim
