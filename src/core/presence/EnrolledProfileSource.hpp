#pragma once

#include <optional>
#include <vector>

namespace sentrel {

// Where the enrolled face profile lives (the face-profile manager's `enrolledVector`, guarded by
// its `vectorLock`). Starting monitoring takes a copy and hands it to the frame analysis.
class EnrolledProfileSource {
public:
    virtual ~EnrolledProfileSource() = default;
    // A copy taken under the profile's lock; empty when no profile is enrolled. Main thread.
    virtual std::optional<std::vector<float>> copyEnrolledVector() const = 0;
};

}  // namespace sentrel
