#pragma once

// A fake MPRIS player on a private bus, for the Linux script host's tests.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "FakeService.hpp"

namespace sentrel::linux_platform::testing {

inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// An MPRIS player: a track id (an object path, or a plain string as older Spotify clients
// send), a status and a position that only moves when the test says so.
class FakePlayer {
public:
    FakePlayer(const std::string& bus, const std::string& name)
        : service_(bus, name), object_(service_.object("/org/mpris/MediaPlayer2")) {
        object_.registerMethod("Pause").onInterface(kPlayerInterface).implementedAs([this] {
            std::lock_guard lock(mutex_);
            ++pauses_;
            if (status_ == "Playing")
                status_ = "Paused";
        });
        object_.registerMethod("Play").onInterface(kPlayerInterface).implementedAs([this] {
            std::lock_guard lock(mutex_);
            ++plays_;
            status_ = "Playing";
        });
        object_.registerProperty("PlaybackStatus").onInterface(kPlayerInterface).withGetter([this] {
            std::lock_guard lock(mutex_);
            return status_;
        });
        object_.registerProperty("Position").onInterface(kPlayerInterface).withGetter([this] {
            std::lock_guard lock(mutex_);
            return positionMicroseconds_;
        });
        object_.registerProperty("Metadata").onInterface(kPlayerInterface).withGetter([this] {
            std::lock_guard lock(mutex_);
            std::map<std::string, sdbus::Variant> metadata;
            metadata["xesam:title"] = sdbus::Variant(std::string("A Song"));
            if (track_ && plainStringTrack_)
                metadata["mpris:trackid"] = sdbus::Variant(*track_);
            else if (track_)
                metadata["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(*track_));
            return metadata;
        });
        service_.serve();
    }

    void set(std::optional<std::string> track, std::string status, std::int64_t position,
             bool plainStringTrack = false) {
        std::lock_guard lock(mutex_);
        track_ = std::move(track);
        status_ = std::move(status);
        positionMicroseconds_ = position;
        plainStringTrack_ = plainStringTrack;
    }
    std::string status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    int plays() const {
        std::lock_guard lock(mutex_);
        return plays_;
    }
    int pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    FakeService service_;
    sdbus::IObject& object_;
    mutable std::mutex mutex_;
    std::optional<std::string> track_;
    bool plainStringTrack_ = false;
    std::string status_ = "Stopped";
    std::int64_t positionMicroseconds_ = 0;
    int plays_ = 0;
    int pauses_ = 0;
};

}  // namespace sentrel::linux_platform::testing
