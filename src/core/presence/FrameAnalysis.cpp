#include "core/presence/FrameAnalysis.hpp"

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

void FrameAnalysis::processFrame(const std::optional<Frame>& pixelBuffer, std::uint64_t output) {
    // Frames of an old output, or arriving while capture is off, never touch the frame clock.
    const auto accepted = host_.acceptedFrameGeneration(output);
    if (!accepted)
        return;
    const std::int64_t generation = *accepted;

    // The frame clock feeds the watchdog; a long pause between frames means that any absence
    // measured across it is not trustworthy.
    const TimePoint now = clock_.monotonicNow();
    const auto previous = host_.exchangeLastFrameDate(now);
    if (previous && secondsBetween(*previous, now) > frameGapSeconds)
        host_.postHandleFrameGap(generation);

    if (secondsBetween(lastProcessedTime_, now) < analysisIntervalSeconds)
        return;
    lastProcessedTime_ = now;

    // A frame without pixels still counted for the throttle.
    if (!pixelBuffer)
        return;

    // Exactly one request per analysed frame: landmarks only when an enrollment or a profile
    // needs them.
    if (enrollmentActive_) {
        const auto outcome = vision_.detectFaceLandmarks(*pixelBuffer);
        if (outcome.completion)
            handleEnrollmentFrame(*outcome.completion, generation);
        if (outcome.performError)
            reportDetectionFailure(generation);
    } else if (recognitionProfile_) {
        const std::vector<float> profile = *recognitionProfile_;
        const auto outcome = vision_.detectFaceLandmarks(*pixelBuffer);
        if (outcome.completion)
            handleRecognitionResults(*outcome.completion, generation, profile);
        if (outcome.performError)
            reportDetectionFailure(generation);
    } else {
        const auto outcome = vision_.detectFaceRectangles(*pixelBuffer);
        if (outcome.completion)
            handleFaceRectangles(*outcome.completion, generation);
        if (outcome.performError)
            reportDetectionFailure(generation);
    }
}

void FrameAnalysis::handleFaceRectangles(const VisionRequestResult& request,
                                         std::int64_t generation) {
    if (failed(request)) {
        reportDetectionFailure(generation);
        return;
    }
    // Results of an unexpected kind count as nobody in view.
    const auto faces = faceObservations(*request.results);
    deliverDetection(static_cast<int>(faces.size()), generation);
}

void FrameAnalysis::handleRecognitionResults(const VisionRequestResult& request,
                                             std::int64_t generation,
                                             const std::vector<float>& profile) {
    if (failed(request)) {
        reportDetectionFailure(generation);
        return;
    }
    const auto faces = faceObservations(*request.results);
    std::vector<std::optional<std::vector<float>>> signatures;
    signatures.reserve(faces.size());
    int matching = 0;
    for (const auto* face : faces) {
        signatures.push_back(landmarkSignature(*face));
        if (signatureMatchesProfile(signatures.back(), profile))
            ++matching;
    }
    if (matching == 0) {
        // A face in view whose landmarks cannot be measured is not evidence of an absence.
        for (const auto& signature : signatures) {
            if (!signature) {
                reportDetectionFailure(generation);
                return;
            }
        }
    }
    deliverDetection(matching, generation);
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
    recognitionProfile_ = std::move(profile);
}

void FrameAnalysis::beginEnrollmentCapture(std::int64_t generation) {
    activeEnrollmentGeneration_ = generation;
    enrollmentActive_ = true;
    pendingEnrollmentFrames_.clear();
}

void FrameAnalysis::endEnrollmentCapture() {
    enrollmentActive_ = false;
    pendingEnrollmentFrames_.clear();
}

void FrameAnalysis::resetProcessingClock() {
    lastProcessedTime_ = Clock::distantPast();
}

}  // namespace sentrel
