#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/EnrollmentSession.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"

namespace sentrel::test {

// Two faces with clearly different geometry (their signatures lie far apart), and a variant of
// the first one slightly changed (still the same person for the matcher).
inline FaceObservation faceA() {
    return sim::faceWithRegionCentres(
        {{0.70, 0.62}, {0.30, 0.62}, {0.70, 0.75}, {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.25}}, 0.02);
}
inline FaceObservation faceANudged() {
    return sim::faceWithRegionCentres(
        {{0.71, 0.62}, {0.30, 0.61}, {0.70, 0.76}, {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.26}}, 0.02);
}
inline FaceObservation faceB() {
    return sim::faceWithRegionCentres(
        {{0.62, 0.58}, {0.38, 0.58}, {0.64, 0.80}, {0.36, 0.80}, {0.50, 0.38}, {0.50, 0.10}}, 0.02);
}
inline FaceObservation withoutRegion(FaceObservation face, FaceRegion region) {
    face.landmarks->region(region).reset();
    return face;
}
inline FaceObservation withoutLandmarks(FaceObservation face) {
    face.landmarks.reset();
    return face;
}

inline Frame blankFrame() {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(8 * 6 * 4, 0x80);
    return Frame{8, 6, 8 * 4, pixels};
}

// The camera presence manager as far as frame analysis and enrollment see it: the lifecycle and
// frame locks, posts to the main executor, and a record of what reached the main thread.
class FaceWorld : public FrameAnalysisHost, public EnrollmentHost, public ObservableObject {
public:
    static constexpr std::uint64_t output = 7;

    struct MainEvent {
        enum class Kind { evaluate, frameGap, detectionFailure };
        Kind kind;
        int faceCount;
        std::int64_t generation;
        double at;  // seconds since the world began
        bool operator==(const MainEvent&) const = default;
    };

    // `detector` replaces the scripted vision when given.
    explicit FaceWorld(std::unique_ptr<sim::InMemorySecretStore> store =
                           std::make_unique<sim::InMemorySecretStore>(),
                       FaceVision* detector = nullptr)
        : keychain(std::move(store)),
          start(scheduler.now()),
          frames(scheduler.makeExecutor("com.tallowmere.sentrel.camera")),
          profile(std::make_unique<FaceEnrollmentManager>(*keychain)),
          analyzer(scheduler, detector ? *detector : vision, *this),
          session(std::make_shared<EnrollmentSession>(this, *profile, *this)) {
        outputGenerations[output] = 0;
    }

    double elapsed() const { return secondsBetween(start, scheduler.now()); }

    // The instant `at` seconds after the world began, to the nearest nanosecond.
    TimePoint instant(double at) const {
        return start + std::chrono::nanoseconds(std::llround(at * 1e9));
    }
    // Posts `work` to run at exactly `instant(at)`, whatever the current time.
    void postAt(Executor& executor, double at, Work work) {
        const auto delay = instant(at) - scheduler.now();
        // Half a nanosecond more, so that the conversion back to nanoseconds cannot fall short.
        executor.postAfter(Seconds{(static_cast<double>(delay.count()) + 0.5) / 1e9},
                           std::move(work));
    }

    // Delivers a frame on the frame queue at `at` seconds since the world began.
    void frameAt(double at, std::optional<Frame> frame = blankFrame(),
                 std::uint64_t fromOutput = output) {
        postAt(*frames, at,
               [this, frame, fromOutput] { analyzer.processFrame(frame, fromOutput); });
    }
    // Frames every `interval` seconds from `from` up to and including `to`.
    void framesBetween(double from, double to, double interval) {
        for (int k = 0;; ++k) {
            const double at = from + k * interval;
            if (at > to + 1e-9)
                break;
            frameAt(at);
        }
    }
    void runTo(double at) { scheduler.advanceTo(instant(at)); }

    // Camera manager state.
    std::mutex lifecycleLock;
    std::int64_t lifecycleGeneration = 0;
    bool captureEnabled = true;
    std::map<std::uint64_t, std::int64_t> outputGenerations;
    std::mutex frameLock;
    std::optional<TimePoint> lastFrameDate;

    std::vector<MainEvent> mainEvents;
    std::vector<std::string> hostCalls;
    std::vector<int> progressSeen;
    std::vector<std::int64_t> completionsPosted;  // by the frame queue, with their generation
    bool faceRecognitionEnabled = false;

    // FrameAnalysisHost
    std::optional<std::int64_t> acceptedFrameGeneration(std::uint64_t from) override {
        std::lock_guard lock(lifecycleLock);
        auto it = outputGenerations.find(from);
        const std::int64_t generation = it == outputGenerations.end() ? -1 : it->second;
        if (!captureEnabled || generation != lifecycleGeneration)
            return std::nullopt;
        return generation;
    }
    std::optional<TimePoint> exchangeLastFrameDate(TimePoint now) override {
        std::lock_guard lock(frameLock);
        return std::exchange(lastFrameDate, now);
    }
    void postHandleFrameGap(std::int64_t generation) override {
        record(MainEvent::Kind::frameGap, 0, generation);
    }
    void postEvaluatePresence(int faceCount, std::int64_t generation) override {
        record(MainEvent::Kind::evaluate, faceCount, generation);
    }
    void postApplyDetectionFailure(std::int64_t generation) override {
        record(MainEvent::Kind::detectionFailure, 0, generation);
    }
    void postUpdateEnrollmentProgress(std::int64_t generation, int count) override {
        scheduler.main().post(
            [this, generation, count] { session->updateEnrollmentProgress(generation, count); });
    }
    void postCompleteEnrollment(std::int64_t generation,
                                std::vector<FaceObservation> faces) override {
        completionsPosted.push_back(generation);
        scheduler.main().post([this, generation, faces = std::move(faces)] {
            session->completeEnrollment(generation, faces);
        });
    }

    // EnrollmentHost
    void clearAbsenceForEnrollment() override { hostCalls.push_back("clearAbsence"); }
    void requestCameraAuthorizationForEnrollment() override {
        hostCalls.push_back("requestCameraAuthorization");
    }
    void startMonitoring() override {
        hostCalls.push_back("startMonitoring");
        // As the manager does: hand the profile (or nothing) to the frame queue.
        auto vector = faceRecognitionEnabled ? profile->enrolledVectorCopy() : std::nullopt;
        frames->post([this, vector] { analyzer.setRecognitionProfile(vector); });
    }
    void stopMonitoring(bool keepingPausedMedia) override {
        hostCalls.push_back(keepingPausedMedia ? "stopMonitoring(true)" : "stopMonitoring(false)");
    }
    void switchFaceRecognitionOn() override {
        hostCalls.push_back("faceRecognitionOn");
        faceRecognitionEnabled = true;
    }
    void postBeginEnrollmentCapture(std::int64_t generation) override {
        hostCalls.push_back("beginEnrollmentCapture(" + std::to_string(generation) + ")");
        frames->post([this, generation] { analyzer.beginEnrollmentCapture(generation); });
    }
    void postEndEnrollmentCapture() override {
        hostCalls.push_back("endEnrollmentCapture");
        frames->post([this] { analyzer.endEnrollmentCapture(); });
    }
    // As the manager does, these hold the owner weakly: the session here stands for it.
    void scheduleEnrollmentTimedOut(std::int64_t generation, double afterSeconds) override {
        scheduler.main().postAfter(Seconds{afterSeconds},
                                   [weak = std::weak_ptr<EnrollmentSession>(session), generation] {
                                       if (auto owner = weak.lock())
                                           owner->enrollmentTimedOut(generation);
                                   });
    }
    void postRestartAfterEnrollment(std::int64_t generation) override {
        scheduler.main().post([weak = std::weak_ptr<EnrollmentSession>(session), generation] {
            if (auto owner = weak.lock())
                owner->restartAfterEnrollment(generation);
        });
    }

    std::vector<MainEvent> eventsOf(MainEvent::Kind kind) const {
        std::vector<MainEvent> out;
        for (const auto& e : mainEvents) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }

    VirtualScheduler scheduler;
    sim::ScriptedFaceVision vision;
    std::unique_ptr<sim::InMemorySecretStore> keychain;
    TimePoint start;
    std::shared_ptr<Executor> frames;
    std::unique_ptr<FaceEnrollmentManager> profile;
    FrameAnalysis analyzer;
    std::shared_ptr<EnrollmentSession> session;
    Subscription progressSubscription =
        session->enrollmentProgress.sink([this](int count) { progressSeen.push_back(count); });

private:
    void record(MainEvent::Kind kind, int count, std::int64_t generation) {
        scheduler.main().post([this, kind, count, generation] {
            mainEvents.push_back(MainEvent{kind, count, generation, elapsed()});
        });
    }
};

}  // namespace sentrel::test
