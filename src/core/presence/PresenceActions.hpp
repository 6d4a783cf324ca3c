#pragma once

namespace sentrel {

// The action engine's handlers that the camera manager calls directly, on the main thread
// (the departure handler is reached through the manager's `onTrigger` callback instead).
class PresenceActions {
public:
    virtual ~PresenceActions() = default;
    // A face came back after a declared departure; runs to completion before the manager
    // publishes `present`.
    virtual void handleReturn() = 0;
    // Monitoring stopped: drop pending departure work; with `keepingPausedMedia` (sleep) the
    // paused media and a running resume survive.
    virtual void cancelPendingActions(bool keepingPausedMedia) = 0;
};

}  // namespace sentrel
