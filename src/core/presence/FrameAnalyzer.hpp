#pragma once

#include <cstdint>

#include "core/presence/Frame.hpp"

namespace sentrel {

class CameraPresenceManager;

// The face analysis that camera frames are handed to. The manager calls it on the frame queue
// for each frame that passed the generation check, the frame clock and the 0.5 s throttle, with
// the lifecycle generation the frame's output was created under. The analyzer decides what to
// count (every face, faces matching `recognitionProfile()`, or enrollment faces while
// `enrollmentActive()`) and hands the result back through the manager's frame-queue entry
// points, `deliverDetection(faceCount, generation)` in particular. It runs one frame at a time.
class FrameAnalyzer {
public:
    virtual ~FrameAnalyzer() = default;
    virtual void analyzeFrame(CameraPresenceManager& manager, const Frame& frame,
                              std::int64_t generation) = 0;
};

}  // namespace sentrel
