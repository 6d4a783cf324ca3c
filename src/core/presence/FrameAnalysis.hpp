#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ports/FaceVision.hpp"
#include "core/ports/SampleBuffer.hpp"
#include "core/presence/Frame.hpp"
#include "core/runtime/Clock.hpp"

namespace sentrel {

// The square root of the summed squared differences, in 32-bit floats and index order; nothing
// when the two have different lengths.
std::optional<float> signatureDistance(const std::vector<float>& profile,
                                       const std::vector<float>& signature);
// Whether a face with this signature counts for the profile: it has a signature of the
// profile's length lying strictly closer than FaceEnrollmentManager::matchThreshold.
bool signatureMatchesProfile(const std::optional<std::vector<float>>& signature,
                             const std::vector<float>& profile);

// What frame analysis needs from the camera presence manager that owns it. All calls come from
// the frame queue, except that acceptedFrameGeneration, exchangeLastFrameDate and
// postHandleFrameGap also come from the camera's thread (FrameAnalysis::wantsFrame). The posting
// calls return at once; the posted work runs on the main thread.
class FrameAnalysisHost {
public:
    virtual ~FrameAnalysisHost() = default;

    // Under `lifecycleLock`: the lifecycle generation recorded in `outputGenerations` for the
    // video output that delivered the frame (-1 when it has no entry), provided `captureEnabled`
    // is true and that generation equals `lifecycleGeneration`; otherwise nothing, and the frame
    // is dropped untouched.
    virtual std::optional<std::int64_t> acceptedFrameGeneration(std::uint64_t output) = 0;
    // Under `frameLock`: stores `now` in `lastFrameDate` and returns the value it held.
    virtual std::optional<TimePoint> exchangeLastFrameDate(TimePoint now) = 0;
    // Under `frameLock`: an analysed frame carried an image that could (or could not) be read.
    // Frames that keep coming but cannot be read are a stalled camera too.
    virtual void noteFrameReadable(bool readable, TimePoint now) = 0;

    // Each holds the manager weakly.
    // The manager's handleFrameGap().
    virtual void postHandleFrameGap(std::int64_t generation) = 0;
    // The manager's evaluatePresence().
    virtual void postEvaluatePresence(int faceCount, std::int64_t generation) = 0;
    // The manager's applyDetectionFailure(): unless the generation is stale, the manager sets
    // `isMonitoring` false, `detectionError` to detectionFailedText, and writes `presenceState`
    // (`present` when it was `absent`, else its value unchanged). Capture goes on; the next
    // accepted evaluation clears the text.
    virtual void postApplyDetectionFailure(std::int64_t generation) = 0;

    // These two hold the manager strongly; they reach its EnrollmentSession.
    // The session's updateEnrollmentProgress().
    virtual void postUpdateEnrollmentProgress(std::int64_t enrollmentGeneration, int count) = 0;
    // The session's completeEnrollment().
    virtual void postCompleteEnrollment(std::int64_t enrollmentGeneration,
                                        std::vector<FaceObservation> frames) = 0;
};

// Turns camera frames into face counts: the frame clock for the watchdog, at most one analysis
// every 0.5 s, and one vision request per analysed frame. During an enrollment the faces go to
// the enrollment; with a face profile only matching faces count; otherwise every face does.
//
// Searching where the face was: when the detector can search part of a frame, and the last
// analysis counted a face, the next one first searches only around the counted faces. Presence
// is decided by whether any face counts, so a region that holds a counted face gives the same
// answer as the whole frame; a region that holds none is followed, in the same analysis, by a
// search of the whole frame, whose answer decides. At least every `wholeFrameSearchEvery`-th
// analysis (every 5 s) searches the whole frame anyway, so a second person entering is counted
// within 5 s. The region search names the sizes of the counted faces, so the detector may look
// only for faces from half to twice those sizes: a face found there still decides as above, and
// one that grew or shrank beyond that is left to the whole frame.
//
// CameraPresenceManager owns one FrameAnalysis and calls it only on its frame queue
// ("com.tallowmere.sentrel.camera"):
//  - the video output's delegate (captureOutput) calls
//    processFrame with the sample and the identity of the output (the key of
//    `outputGenerations`); the sample's image is decoded only if the frame is analysed;
//  - startMonitoring() posts setRecognitionProfile with the copied `enrolledVector` or nothing;
//  - the enrollment posts beginEnrollmentCapture / endEnrollmentCapture (EnrollmentSession);
//  - tearDownSession() posts resetProcessingClock.
//  - the camera asks wantsFrame on its own thread for every frame before copying it, and drops
//    the frames the throttle would discard.
// The fields `lastProcessedTime`, `recognitionProfile`, `enrollmentActive`,
// `activeEnrollmentGeneration` and `pendingEnrollmentFrames` live here, confined to the frame
// queue (`lastProcessedTime` is atomic: wantsFrame reads it on the camera's thread). Nothing here
// locks: the host takes `lifecycleLock` and `frameLock` (never together).
class FrameAnalysis {
public:
    static constexpr double frameGapSeconds = 2.0;          // a gap when strictly greater
    static constexpr double analysisIntervalSeconds = 0.5;  // analysed when this much or more
    static constexpr int wholeFrameSearchEvery = 10;
    // A region searched around counted faces reaches this fraction of their size beyond them on
    // each side (so it is twice their size), which covers a head moving for half a second.
    static constexpr double regionMargin = 0.5;
    static constexpr std::string_view detectionFailedText =
        "Face detection failed. Departure actions are paused until detection recovers.";

    FrameAnalysis(const Clock& clock, FaceVision& vision, FrameAnalysisHost& host);
    FrameAnalysis(const FrameAnalysis&) = delete;
    FrameAnalysis& operator=(const FrameAnalysis&) = delete;

    // A sample whose image is missing or does not decode still counts for the throttle, but is
    // never taken for an empty room.
    void processFrame(const SampleBuffer& sample, std::uint64_t output);
    // Any thread (the camera's own, as a frame comes in): whether processFrame would do more
    // with a frame arriving now than note its arrival. When not, the frame's arrival is noted
    // here (the frame clock and its gaps, as processFrame notes them) and the camera drops the
    // frame without copying it; when it would, nothing is noted and the frame goes on to
    // processFrame, which decides again (a frame wanted here may still be throttled there
    // when an earlier one was analysed in between).
    bool wantsFrame(std::uint64_t output);

    // The enrolled signature to match, or nothing to count every face.
    void setRecognitionProfile(std::optional<std::vector<float>> profile);
    // Frames go to the enrollment `generation` from the next analysed one on.
    void beginEnrollmentCapture(std::int64_t generation);
    void endEnrollmentCapture();
    // The next frame is analysed at once.
    void resetProcessingClock();

    // Read access for the owner's diagnostics and for tests.
    bool enrollmentActive() const { return enrollmentActive_; }
    std::size_t pendingEnrollmentFrameCount() const { return pendingEnrollmentFrames_.size(); }
    const std::optional<std::vector<float>>& recognitionProfile() const {
        return recognitionProfile_;
    }

    // Where the next analysis searches first, if anywhere.
    std::optional<SearchRegion> searchRegion() const;

private:
    // What one request said about presence: the counted faces, or a failure to report.
    struct Count {
        bool failed = false;
        int faces = 0;
        std::optional<SearchRegion> area;  // around the counted faces, with their sizes
    };
    void noteFrameArrival(TimePoint now, std::int64_t generation);
    void analyse(const Frame& frame, std::int64_t generation);
    static Count countFaces(const VisionRequestResult& request,
                            const std::optional<std::vector<float>>& profile);
    static Count countRectangles(const VisionRequestResult& request);
    static Count countRecognised(const VisionRequestResult& request,
                                 const std::vector<float>& profile);
    void handleEnrollmentFrame(const VisionRequestResult& request, std::int64_t generation);
    void finishEnrollment();
    void deliverDetection(int faceCount, std::int64_t generation);
    void reportDetectionFailure(std::int64_t generation);

    const Clock& clock_;
    FaceVision& vision_;
    FrameAnalysisHost& host_;

    // Written on the frame queue, read by wantsFrame on the camera's thread.
    std::atomic<TimePoint> lastProcessedTime_{Clock::distantPast()};
    std::optional<std::vector<float>> recognitionProfile_;
    bool enrollmentActive_ = false;
    std::int64_t activeEnrollmentGeneration_ = 0;
    std::vector<FaceObservation> pendingEnrollmentFrames_;
    std::optional<SearchRegion> countedArea_;
    int analysesSinceWholeFrame_ = 0;
};

}  // namespace sentrel
