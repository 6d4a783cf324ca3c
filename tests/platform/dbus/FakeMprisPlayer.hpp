#pragma once

// A fake MPRIS player on a private bus, for the Linux script host's tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "platform/fixtures/FakeBusService.hpp"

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
        : service_(bus, name) {
        auto& object = service_.object("/org/mpris/MediaPlayer2");
        object.method(kPlayerInterface, "Pause", "", "", [this](GVariant*) -> GVariant* {
            std::unique_lock lock(mutex_);
            ++pauses_;
            if (status_ != "Playing")
                return nullptr;
            if (!settle_) {
                status_ = "Paused";
                return nullptr;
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
            return nullptr;
        });
        if (desktopEntry) {
            object.property("org.mpris.MediaPlayer2", "DesktopEntry", "s", [entry = *desktopEntry] {
                return g_variant_new_string(entry.c_str());
            });
        }
        object.method(kPlayerInterface, "Play", "", "", [this](GVariant*) -> GVariant* {
            std::lock_guard lock(mutex_);
            ++plays_;
            status_ = "Playing";
            return nullptr;
        });
        object.property(kPlayerInterface, "PlaybackStatus", "s", [this] {
            std::lock_guard lock(mutex_);
            return g_variant_new_string(status_.c_str());
        });
        object.property(kPlayerInterface, "Position", "x", [this] {
            std::lock_guard lock(mutex_);
            return g_variant_new_int64(positionMicroseconds_);
        });
        object.property(kPlayerInterface, "Metadata", "a{sv}", [this] {
            std::lock_guard lock(mutex_);
            GVariantBuilder metadata;
            g_variant_builder_init(&metadata, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&metadata, "{sv}", "xesam:title", g_variant_new_string("A Song"));
            if (track_ && plainStringTrack_)
                g_variant_builder_add(&metadata, "{sv}", "mpris:trackid",
                                      g_variant_new_string(track_->c_str()));
            else if (track_)
                g_variant_builder_add(&metadata, "{sv}", "mpris:trackid",
                                      g_variant_new_object_path(track_->c_str()));
            return g_variant_builder_end(&metadata);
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

    ~FakePlayer() {
        service_.close();
        settler_ = {};
    }

private:
    platform_testing::FakeBusService service_;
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
