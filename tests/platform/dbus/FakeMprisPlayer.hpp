#pragma once

// A fake MPRIS player on a private bus, for the Linux script host's tests.

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "FakeService.hpp"

namespace sentrel::linux_platform::testing {

inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// An MPRIS player: a track id (an object path, or a plain string as older Spotify clients
// send), a status and a position that only moves when the test says so. With a desktop entry it
// publishes the root interface's DesktopEntry property, as VLC ("vlc") and mpv-mpris ("mpv")
// do; Audacious publishes none.
class FakePlayer {
public:
    FakePlayer(const std::string& bus, const std::string& name,
               std::optional<std::string> desktopEntry = std::nullopt)
        : service_(bus, name), object_(service_.object("/org/mpris/MediaPlayer2")) {
        object_.registerMethod("Pause").onInterface(kPlayerInterface).implementedAs([this] {
            std::unique_lock lock(mutex_);
            ++pauses_;
            if (status_ != "Playing")
                return;
            if (!settle_) {
                status_ = "Paused";
                return;
            }
            // Answered at once, carried out later: the status still says Playing until then.
            const auto [delay, position] = *settle_;
            lock.unlock();
            settler_ = std::jthread([this, delay, position](std::stop_token stop) {
                std::unique_lock wait(mutex_);
                settled_.wait_for(wait, stop, delay, [] { return false; });
                if (stop.stop_requested())
                    return;
                status_ = "Paused";
                positionMicroseconds_ = position;
            });
        });
        if (desktopEntry) {
            object_.registerProperty("DesktopEntry")
                .onInterface("org.mpris.MediaPlayer2")
                .withGetter([entry = *desktopEntry] { return entry; });
        }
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
    // Pause as Firefox carries it out: the call returns at once, and only `delay` later does
    // the status become Paused, at `position` (its whole-second positions run ahead of where
    // the media really stopped).
    void settlePausesAfter(std::chrono::milliseconds delay, std::int64_t position) {
        std::lock_guard lock(mutex_);
        settle_ = std::make_pair(delay, position);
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

    ~FakePlayer() { settler_ = {}; }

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
    std::optional<std::pair<std::chrono::milliseconds, std::int64_t>> settle_;
    std::condition_variable_any settled_;
    // Declared last: stopped and joined before the fields it touches go.
    std::jthread settler_;
};

}  // namespace sentrel::linux_platform::testing
