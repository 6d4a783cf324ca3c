#pragma once

namespace sentrel {

// The desktop's reduce-motion accessibility setting, read at each use. Main thread.
class ReduceMotionSetting {
public:
    virtual ~ReduceMotionSetting() = default;
    virtual bool shouldReduceMotion() const = 0;
};

}  // namespace sentrel
