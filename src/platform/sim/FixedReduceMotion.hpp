#pragma once

#include "core/ports/ReduceMotionSetting.hpp"

namespace sentrel::sim {

class FixedReduceMotion final : public ReduceMotionSetting {
public:
    bool shouldReduceMotion() const override { return on; }
    bool on = false;
};

}  // namespace sentrel::sim
