#pragma once

#include <optional>
#include <string>

#include "core/runtime/Task.hpp"

namespace sentrel {

// What the action engine asks of Watch: pause the front application's media, resume exactly
// that media, and forget it. Implemented by PlaybackController; main thread only.
class MediaPlayback {
public:
    virtual ~MediaPlayback() = default;
    virtual void reset() = 0;
    // Status text for the status line, or nothing when there is nothing to say.
    virtual Async<std::optional<std::string>> pause(std::string bundleID) = 0;
    virtual Async<std::optional<std::string>> resume() = 0;
    // Whether a pause record (browser or player) remains.
    virtual bool hasPauseRecord() const = 0;
};

}  // namespace sentrel
