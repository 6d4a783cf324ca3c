#pragma once

#include "core/actions/ActionEngine.hpp"
#include "core/presence/PresenceActions.hpp"

namespace sentrel {

// The action engine's return and cancel handlers as the camera presence manager calls them.
class EnginePresenceActions final : public PresenceActions {
public:
    explicit EnginePresenceActions(ActionEngine& engine) : engine_(engine) {}
    void handleReturn() override { engine_.handleReturn(); }
    void cancelPendingActions(bool keepingPausedMedia) override {
        engine_.cancelPendingActions(keepingPausedMedia);
    }

private:
    ActionEngine& engine_;
};

}  // namespace sentrel
