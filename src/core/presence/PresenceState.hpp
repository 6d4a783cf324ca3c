#pragma once

#include <optional>

#include "core/runtime/Clock.hpp"

namespace sentrel {

// Whether the user is judged to be at the computer: `absent` since a moment, `present` (also
// while presence is not judged), or `triggered` once a departure has been declared.
class PresenceState {
public:
    enum class Kind { absent, present, triggered };

    static PresenceState absent(TimePoint since) { return PresenceState{Kind::absent, since}; }
    static PresenceState present() { return PresenceState{Kind::present, {}}; }
    static PresenceState triggered() { return PresenceState{Kind::triggered, {}}; }

    Kind kind() const { return kind_; }
    bool isAbsent() const { return kind_ == Kind::absent; }
    bool isPresent() const { return kind_ == Kind::present; }
    bool isTriggered() const { return kind_ == Kind::triggered; }
    // When the absence began; only an absent state has one.
    std::optional<TimePoint> since() const { return since_; }

    // A running absence ends (becomes present); present and triggered stay as they are.
    PresenceState withAbsenceCleared() const { return isAbsent() ? present() : *this; }

    // Same case and, for absent, the same start.
    friend bool operator==(const PresenceState&, const PresenceState&) = default;

private:
    PresenceState(Kind kind, std::optional<TimePoint> since) : kind_(kind), since_(since) {}

    Kind kind_;
    std::optional<TimePoint> since_;
};

}  // namespace sentrel
