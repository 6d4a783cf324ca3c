#pragma once

#include <memory>
#include <string>

#include "core/ports/FaceVision.hpp"
#include "platform/linux/vision/HogScan.hpp"

namespace sentrel::linux_platform {

// Face detection with dlib: the HOG frontal face detector stands in for the rectangle request,
// and the detector followed by the 68-point shape predictor for the landmark request.
//
// Reach: a whole-frame search scans a grey copy of the frame at `analysisWidth` pixels across
// (640: a 640x480 camera frame at full size; larger frames are scaled down to it). With its
// 80-pixel window the detector then finds faces whose box measures about 75 pixels or more in a
// 640x480 frame: a user sitting back at about a metre from a typical webcam.
//
// Regions: a search inside a region (around a face seen at the last analysis, about twice its
// size) scans only that part of the frame, shrunk so that its shorter side is at most
// `regionScanSide` pixels: a face filling half of it still spans 120 pixels, well above the
// window, and the scan costs a fraction of a whole frame's. When the region names the sizes of
// the faces it was drawn around, only the pyramid levels where the detector's window measures
// from half the smallest to twice the largest of them are scanned (see HogScanRequest).
//
// The scanner is built for the x86-64 baseline and for AVX2 with FMA; the constructor takes the
// fastest one the processor runs unless told otherwise.
//
// The landmark model (about 100 MB) is read on the first landmark request, never before, and at
// most once while in use: instances in one process share one copy. releaseLandmarks() lets it
// go (the memory returns to the system once no instance holds it). When it cannot be read,
// every landmark request fails as a perform failure (the system then reports a detection
// failure). Landmarks are placed on the full-resolution grey frame.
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
    static constexpr int defaultAnalysisWidth = 640;
    static constexpr int regionScanSide = 240;

    explicit DlibFaceVision(std::string landmarkModelPath = defaultLandmarkModelPath,
                            int analysisWidth = defaultAnalysisWidth,
                            HogBuild build = HogScanner::best());
    ~DlibFaceVision() override;
    DlibFaceVision(const DlibFaceVision&) = delete;
    DlibFaceVision& operator=(const DlibFaceVision&) = delete;

    VisionOutcome detectFaceRectangles(const Frame& frame) override;
    VisionOutcome detectFaceLandmarks(const Frame& frame) override;
    bool searchesRegions() const override { return true; }
    VisionOutcome detectFaceRectanglesInRegion(const Frame& frame,
                                               const SearchRegion& region) override;
    VisionOutcome detectFaceLandmarksInRegion(const Frame& frame,
                                              const SearchRegion& region) override;
    void releaseLandmarks() override;

    // The scanner build in use (an unsupported build asked for falls back to the baseline).
    HogBuild scannerBuild() const;

    bool landmarkModelLoaded() const;
    // How many landmark models are held in this process (one per model file in use).
    static int landmarkModelsInMemory();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sentrel::linux_platform
