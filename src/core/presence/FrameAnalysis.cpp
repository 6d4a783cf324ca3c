#include "core/presence/FrameAnalysis.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "core/presence/FaceEnrollmentManager.hpp"

namespace sentrel {

namespace {

// The results as face observations; none at all when any result is of another kind.
std::vector<const FaceObservation*> faceObservations(
    const std::vector<VisionObservation>& results) {
    std::vector<const FaceObservation*> faces;
    faces.reserve(results.size());
    for (const auto& result : results) {
        const auto* face = std::get_if<FaceObservation>(&result);
        if (!face)
            return {};
        faces.push_back(face);
    }
    return faces;
}

bool failed(const VisionRequestResult& request) {
    // "No results" is an absent list; an empty list is an answer (nobody in view).
    return request.error.has_value() || !request.results.has_value();
}

// The smallest rectangle holding every one of the faces' boxes, with the widths of the
// narrowest and the widest box; nothing for no faces.
std::optional<SearchRegion> areaAround(const std::vector<const FaceObservation*>& faces) {
    if (faces.empty())
        return std::nullopt;
    double left = 1.0, bottom = 1.0, right = 0.0, top = 0.0;
    double smallest = faces.front()->boundingBox.width;
    double largest = smallest;
    for (const auto* face : faces) {
        const NormalizedRect& box = face->boundingBox;
        left = std::min(left, box.x);
        bottom = std::min(bottom, box.y);
        right = std::max(right, box.x + box.width);
        top = std::max(top, box.y + box.height);
        smallest = std::min(smallest, box.width);
        largest = std::max(largest, box.width);
    }
    if (right <= left || top <= bottom)
        return std::nullopt;
    return SearchRegion{NormalizedRect{left, bottom, right - left, top - bottom},
                        std::max(0.0, smallest), std::max(0.0, largest)};
}

}  // namespace

std::optional<float> signatureDistance(const std::vector<float>& profile,
                                       const std::vector<float>& signature) {
    if (profile.size() != signature.size())
        return std::nullopt;
    float sum = 0.0f;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const float difference = profile[i] - signature[i];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

bool signatureMatchesProfile(const std::optional<std::vector<float>>& signature,
                             const std::vector<float>& profile) {
    if (!signature)
        return false;
    const auto distance = signatureDistance(profile, *signature);
    return distance && *distance < FaceEnrollmentManager::matchThreshold;
}

FrameAnalysis::FrameAnalysis(const Clock& clock, FaceVision& vision, FrameAnalysisHost& host)
    : clock_(clock), vision_(vision), host_(host) {}

void FrameAnalysis::processFrame(const SampleBuffer& sample, std::uint64_t output) {
    // Frames of an old output, or arriving while capture is off, never touch the frame clock.
    const auto accepted = host_.acceptedFrameGeneration(output);
    if (!accepted)
        return;
    const std::int64_t generation = *accepted;
    const TimePoint now = clock_.monotonicNow();
    noteFrameArrival(now, generation);

    if (secondsBetween(lastProcessedTime_.load(), now) < analysisIntervalSeconds)
        return;
    lastProcessedTime_.store(now);

    // Only here is the image decoded. A frame without one, or one that does not decode whole (a
    // cut-off frame would show the room half grey), still counted for the throttle, but says
    // nothing about who is in view.
    const Frame* pixelBuffer = sample.imageBuffer();
    if (sample.carriesImage())
        host_.noteFrameReadable(pixelBuffer != nullptr, now);
    if (!pixelBuffer)
        return;

    // Landmarks only when an enrollment or a profile needs them.
    if (enrollmentActive_) {
        const auto outcome = vision_.detectFaceLandmarks(*pixelBuffer);
        if (outcome.completion)
            handleEnrollmentFrame(*outcome.completion, generation);
        if (outcome.performError)
            reportDetectionFailure(generation);
        return;
    }
    analyse(*pixelBuffer, generation);
}

bool FrameAnalysis::wantsFrame(std::uint64_t output) {
    // A frame processFrame would drop untouched is not wanted either.
    const auto accepted = host_.acceptedFrameGeneration(output);
    if (!accepted)
        return false;
    const TimePoint now = clock_.monotonicNow();
    // Due for analysis: processFrame takes it from here, the frame clock included.
    if (secondsBetween(lastProcessedTime_.load(), now) >= analysisIntervalSeconds)
        return true;
    // The throttle would discard it: only its arrival counts, as processFrame would count it.
    noteFrameArrival(now, *accepted);
    return false;
}

void FrameAnalysis::noteFrameArrival(TimePoint now, std::int64_t generation) {
    // The frame clock feeds the watchdog; a long pause between frames means that any absence
    // measured across it is not trustworthy.
    const auto previous = host_.exchangeLastFrameDate(now);
    if (previous && secondsBetween(*previous, now) > frameGapSeconds)
        host_.postHandleFrameGap(generation);
}

void FrameAnalysis::analyse(const Frame& frame, std::int64_t generation) {
    // The profile as it was when the frame was analysed, even if a new one arrives meanwhile.
    const std::optional<std::vector<float>> profile = recognitionProfile_;
    if (const auto region = searchRegion()) {
        const auto outcome = profile ? vision_.detectFaceLandmarksInRegion(frame, *region)
                                     : vision_.detectFaceRectanglesInRegion(frame, *region);
        if (!outcome.performError && outcome.completion) {
            const Count count = countFaces(*outcome.completion, profile);
            if (!count.failed && count.faces > 0) {
                ++analysesSinceWholeFrame_;
                countedArea_ = count.area;
                deliverDetection(count.faces, generation);
                return;
            }
        }
        // Nobody counted there, or the search failed: the whole frame decides.
    }

    const auto outcome =
        profile ? vision_.detectFaceLandmarks(frame) : vision_.detectFaceRectangles(frame);
    analysesSinceWholeFrame_ = 0;
    countedArea_.reset();
    if (outcome.completion) {
        const Count count = countFaces(*outcome.completion, profile);
        if (count.failed) {
            reportDetectionFailure(generation);
        } else {
            if (count.faces > 0 && !outcome.performError)
                countedArea_ = count.area;
            deliverDetection(count.faces, generation);
        }
    }
    if (outcome.performError)
        reportDetectionFailure(generation);
}

std::optional<SearchRegion> FrameAnalysis::searchRegion() const {
    if (!countedArea_ || !vision_.searchesRegions() ||
        analysesSinceWholeFrame_ + 1 >= wholeFrameSearchEvery)
        return std::nullopt;
    const NormalizedRect& area = countedArea_->area;
    const double left = std::max(0.0, area.x - regionMargin * area.width);
    const double bottom = std::max(0.0, area.y - regionMargin * area.height);
    const double right = std::min(1.0, area.x + (1.0 + regionMargin) * area.width);
    const double top = std::min(1.0, area.y + (1.0 + regionMargin) * area.height);
    // A region covering most of the frame saves nothing over the whole of it.
    if ((right - left) * (top - bottom) > 0.6)
        return std::nullopt;
    // Looking for the same faces: of about the sizes they had.
    return SearchRegion{NormalizedRect{left, bottom, right - left, top - bottom},
                        countedArea_->smallestFace, countedArea_->largestFace};
}

FrameAnalysis::Count FrameAnalysis::countFaces(const VisionRequestResult& request,
                                               const std::optional<std::vector<float>>& profile) {
    return profile ? countRecognised(request, *profile) : countRectangles(request);
}

FrameAnalysis::Count FrameAnalysis::countRectangles(const VisionRequestResult& request) {
    if (failed(request))
        return Count{true, 0, std::nullopt};
    // Results of an unexpected kind count as nobody in view.
    const auto faces = faceObservations(*request.results);
    return Count{false, static_cast<int>(faces.size()), areaAround(faces)};
}

FrameAnalysis::Count FrameAnalysis::countRecognised(const VisionRequestResult& request,
                                                    const std::vector<float>& profile) {
    if (failed(request))
        return Count{true, 0, std::nullopt};
    const auto faces = faceObservations(*request.results);
    std::vector<const FaceObservation*> matching;
    bool unmeasured = false;
    for (const auto* face : faces) {
        const auto signature = landmarkSignature(*face);
        if (!signature)
            unmeasured = true;
        if (signatureMatchesProfile(signature, profile))
            matching.push_back(face);
    }
    // A face in view whose landmarks cannot be measured is not evidence of an absence.
    if (matching.empty() && unmeasured)
        return Count{true, 0, std::nullopt};
    return Count{false, static_cast<int>(matching.size()), areaAround(matching)};
}

void FrameAnalysis::handleEnrollmentFrame(const VisionRequestResult& request,
                                          std::int64_t generation) {
    if (failed(request)) {
        reportDetectionFailure(generation);
        return;
    }
    const auto faces = faceObservations(*request.results);
    if (faces.empty())
        return;
    // Only the first face: a second person in view must not be mixed into the profile.
    const FaceObservation& face = *faces.front();
    if (!landmarkSignature(face))
        return;
    pendingEnrollmentFrames_.push_back(face);
    const int collected = static_cast<int>(pendingEnrollmentFrames_.size());
    host_.postUpdateEnrollmentProgress(activeEnrollmentGeneration_, collected);
    if (collected >= FaceEnrollmentManager::requiredFrames)
        finishEnrollment();
}

void FrameAnalysis::finishEnrollment() {
    auto frames = std::exchange(pendingEnrollmentFrames_, {});
    const std::int64_t generation = activeEnrollmentGeneration_;
    enrollmentActive_ = false;
    host_.postCompleteEnrollment(generation, std::move(frames));
}

void FrameAnalysis::deliverDetection(int faceCount, std::int64_t generation) {
    host_.postEvaluatePresence(faceCount, generation);
}

void FrameAnalysis::reportDetectionFailure(std::int64_t generation) {
    host_.postApplyDetectionFailure(generation);
}

void FrameAnalysis::setRecognitionProfile(std::optional<std::vector<float>> profile) {
    // What counts changes with the profile, so the faces counted so far say nothing about where
    // to search.
    if (profile != recognitionProfile_)
        countedArea_.reset();
    recognitionProfile_ = std::move(profile);
    if (!recognitionProfile_ && !enrollmentActive_)
        vision_.releaseLandmarks();
}

void FrameAnalysis::beginEnrollmentCapture(std::int64_t generation) {
    activeEnrollmentGeneration_ = generation;
    enrollmentActive_ = true;
    pendingEnrollmentFrames_.clear();
}

void FrameAnalysis::endEnrollmentCapture() {
    enrollmentActive_ = false;
    pendingEnrollmentFrames_.clear();
    if (!recognitionProfile_)
        vision_.releaseLandmarks();
}

void FrameAnalysis::resetProcessingClock() {
    lastProcessedTime_.store(Clock::distantPast());
    // A new capture session: the last faces seen belong to the old one.
    countedArea_.reset();
}

}  // namespace sentrel
