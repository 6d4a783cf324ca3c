#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/presence/Frame.hpp"

namespace sentrel {

// A point or rectangle in normalized coordinates: 0 to 1 across the reference box, origin at the
// box's lower-left corner, y growing upwards (the convention of the platform's face observations).
struct NormalizedPoint {
    double x = 0;
    double y = 0;
};

struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The six landmark regions a face signature is built from, in signature order. "Left" and
// "right" are the subject's own: the left eye is the one on the right of an unmirrored picture.
enum class FaceRegion : std::size_t {
    leftEye,
    rightEye,
    leftEyebrow,
    rightEyebrow,
    nose,
    outerLips
};
inline constexpr std::size_t faceRegionCount = 6;

// A face's landmark regions. Each region's points are normalized to the face's bounding box;
// a region the detector could not place is absent, and a region may also come with no points.
struct FaceLandmarks {
    std::array<std::optional<std::vector<NormalizedPoint>>, faceRegionCount> regions;

    const std::optional<std::vector<NormalizedPoint>>& region(FaceRegion r) const {
        return regions[static_cast<std::size_t>(r)];
    }
    std::optional<std::vector<NormalizedPoint>>& region(FaceRegion r) {
        return regions[static_cast<std::size_t>(r)];
    }
};

// One detected face (the counterpart of a VNFaceObservation): its box normalized to the frame,
// and, from the landmark request only, its landmarks (absent when they could not be measured).
struct FaceObservation {
    NormalizedRect boundingBox;
    std::optional<FaceLandmarks> landmarks;
};

// A result that is not a face observation. The detectors here never produce one, but the rules
// for results of an unexpected kind need a way to be exercised.
struct OtherObservation {};

using VisionObservation = std::variant<FaceObservation, OtherObservation>;

// What a request's completion handler receives: an error, or results. Absent results ("no
// results") are not the same as an empty list: an empty list is a valid answer (no face in view).
struct VisionRequestResult {
    std::optional<std::string> error;
    std::optional<std::vector<VisionObservation>> results;
};

// The whole outcome of performing one request on one frame. The completion may have run or not;
// independently, performing the request may have failed (the platform call threw).
struct VisionOutcome {
    std::optional<VisionRequestResult> completion;
    std::optional<std::string> performError;

    static VisionOutcome faces(std::vector<FaceObservation> faces) {
        std::vector<VisionObservation> results;
        results.reserve(faces.size());
        for (auto& face : faces)
            results.emplace_back(std::move(face));
        return observations(std::move(results));
    }
    static VisionOutcome observations(std::vector<VisionObservation> results) {
        return VisionOutcome{VisionRequestResult{std::nullopt, std::move(results)}, std::nullopt};
    }
    static VisionOutcome noResults() {
        return VisionOutcome{VisionRequestResult{std::nullopt, std::nullopt}, std::nullopt};
    }
    static VisionOutcome requestError(std::string error) {
        return VisionOutcome{VisionRequestResult{std::move(error), std::nullopt}, std::nullopt};
    }
    static VisionOutcome performFailed(std::string error) {
        return VisionOutcome{std::nullopt, std::move(error)};
    }
};

// Where a search in part of a frame looks, and for what. `area` is normalized to the frame, as
// the boxes found are. When the search is for faces seen before, `smallestFace` and
// `largestFace` are the widths of the smallest and largest of their boxes (normalized to the
// frame's width, as box widths are): the detector may then look only for faces from half the
// smallest to twice the largest. Zero when the sizes are not known: faces of any size.
struct SearchRegion {
    NormalizedRect area;
    double smallestFace = 0;
    double largestFace = 0;
};

// Face detection on camera frames: the two requests of the platform's vision framework
// (VNDetectFaceRectanglesRequest and VNDetectFaceLandmarksRequest, performed synchronously
// through a VNImageRequestHandler with the frame upright and no options).
// Called on the frame queue only, one request at a time; each call returns when the request is
// done.
class FaceVision {
public:
    virtual ~FaceVision() = default;
    // Faces with their bounding boxes; the cheaper request.
    virtual VisionOutcome detectFaceRectangles(const Frame& frame) = 0;
    // Faces with their bounding boxes and landmark regions.
    virtual VisionOutcome detectFaceLandmarks(const Frame& frame) = 0;

    // A detector that can search part of a frame for less than the whole says so; the two
    // requests below then look only inside the region's area, and may look only for faces of
    // the sizes it names. Any other detector answers them with a search of the whole frame.
    virtual bool searchesRegions() const { return false; }
    virtual VisionOutcome detectFaceRectanglesInRegion(const Frame& frame,
                                                       const SearchRegion& region) {
        (void)region;
        return detectFaceRectangles(frame);
    }
    virtual VisionOutcome detectFaceLandmarksInRegion(const Frame& frame,
                                                      const SearchRegion& region) {
        (void)region;
        return detectFaceLandmarks(frame);
    }
    // No landmark request is coming for a while (no profile, no enrollment): whatever the
    // detector keeps in memory for them may go. A later landmark request works as the first did.
    virtual void releaseLandmarks() {}
};

}  // namespace sentrel
