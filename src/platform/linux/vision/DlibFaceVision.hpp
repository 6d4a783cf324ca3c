#pragma once

#include <memory>
#include <string>

#include "core/ports/FaceVision.hpp"

namespace sentrel::linux_platform {

// Face detection with dlib: the HOG frontal face detector stands in for the rectangle request,
// and the detector followed by the 68-point shape predictor for the landmark request.
//
// Speed: the detector sees a grey copy of the frame scaled to `analysisWidth` pixels across
// (480 for a 640x480 camera frame), which costs a little over half of scanning the full frame.
// With its 80-pixel scanning window it still finds every face whose box measures about 80
// pixels or more in a 640x480 frame (a user up to about a metre from a typical webcam); the
// full-size scan would reach only one step further, to boxes of about 73 pixels. Landmarks are
// placed on the full-resolution grey frame.
//
// The landmark model (about 100 MB) is read on the first landmark request, never before, and at
// most once: instances in one process share one copy. When it cannot be read, every landmark
// request fails as a perform failure (the system then reports a detection failure).
//
// Landmark regions: iBUG-68 indices 42-47 (the subject's left eye, on the right of an unmirrored
// picture), 36-41 (right eye), 22-26 (left eyebrow), 17-21 (right eyebrow), 27-35 (nose: bridge
// and lower nose), 48-59 (outer lips); points normalized to the face box, origin lower left.
//
// Frame queue only: one request at a time.
class DlibFaceVision final : public FaceVision {
public:
    static constexpr const char* defaultLandmarkModelPath =
        "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    static constexpr int defaultAnalysisWidth = 480;

    explicit DlibFaceVision(std::string landmarkModelPath = defaultLandmarkModelPath,
                            int analysisWidth = defaultAnalysisWidth);
    ~DlibFaceVision() override;
    DlibFaceVision(const DlibFaceVision&) = delete;
    DlibFaceVision& operator=(const DlibFaceVision&) = delete;

    VisionOutcome detectFaceRectangles(const Frame& frame) override;
    VisionOutcome detectFaceLandmarks(const Frame& frame) override;

    bool landmarkModelLoaded() const;
    // How many landmark models are held in this process (one per model file in use).
    static int landmarkModelsInMemory();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sentrel::linux_platform
