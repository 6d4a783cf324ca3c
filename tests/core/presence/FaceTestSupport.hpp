#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/ForwardingCamera.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/sim/SimCamera.hpp"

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

// The simulated camera, recording the video outputs the manager makes, so that a test can hand
// frames to the manager as the output that runs.
class OutputRecordingCamera final : public ForwardingCamera {
public:
    explicit OutputRecordingCamera(std::shared_ptr<sim::SimCamera> inner)
        : ForwardingCamera(inner), sim_(std::move(inner)) {}

    // The newest output the manager made, or one it never made when there is none yet.
    CaptureOutputId newestOutput() const { return newest_; }
    sim::SimCamera& sim() { return *sim_; }

    std::shared_ptr<VideoDataOutput> makeVideoDataOutput(
        VideoOutputSettings settings, std::weak_ptr<SampleBufferDelegate> delegate,
        std::shared_ptr<Executor> queue) override {
        auto output =
            ForwardingCamera::makeVideoDataOutput(settings, std::move(delegate), std::move(queue));
        if (output)
            newest_ = output->id();
        return output;
    }

    // An id no output of the manager ever has.
    static constexpr CaptureOutputId kUnknownOutput = ~CaptureOutputId{0};

private:
    std::shared_ptr<sim::SimCamera> sim_;
    CaptureOutputId newest_ = kUnknownOutput;
};

// The camera presence manager, monitoring from the start with one built-in camera that sends no
// frames of its own: the test hands each frame to the manager's video output delegate on the
// frame queue at the instant it chooses, and the manager's frame reports reaching the main
// thread are recorded. Everything runs in virtual time, as the application runs it.
class FaceWorld {
public:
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
          profile(std::make_shared<FaceEnrollmentManager>(*keychain)),
          manager(makeManager(detector)),
          analyzer(manager->frameAnalysis()) {
        start();
    }

    ~FaceWorld() {
        // Pending work may hold the manager; drop it before the camera and the scheduler.
        manager.reset();
    }

    double elapsed() const { return secondsBetween(origin, scheduler.monotonicNow()); }

    // The instant `at` seconds after the world began, to the nearest nanosecond.
    TimePoint instant(double at) const {
        return origin + std::chrono::nanoseconds(std::llround(at * 1e9));
    }
    // Posts `work` to run at exactly `instant(at)`, whatever the current time.
    void postAt(Executor& executor, double at, Work work) {
        const auto delay = instant(at) - scheduler.now();
        // Half a nanosecond more, so that the conversion back to nanoseconds cannot fall short.
        executor.postAfter(Seconds{(static_cast<double>(delay.count()) + 0.5) / 1e9},
                           std::move(work));
    }

    // Hands `sample` to the manager's video output delegate on the frame queue at `at` seconds
    // since the world began, as the newest output (the one running then) unless `from` is given.
    void sampleAt(double at, SampleBuffer sample, std::optional<CaptureOutputId> from = {}) {
        postAt(*frames, at, [this, sample = std::move(sample), from] {
            manager->captureOutput(from.value_or(camera->newestOutput()), sample);
        });
    }
    // A frame coming in at `at` as the real cameras bring it: the camera's thread (here the
    // platform executor) first asks the delegate whether it wants the frame, and only a wanted
    // frame goes on to the frame queue. Counts the frames that went on.
    void askedFrameAt(double at, std::optional<CaptureOutputId> from = {}) {
        postAt(*platform, at, [this, from] {
            const CaptureOutputId output = from.value_or(camera->newestOutput());
            if (!manager->wantsSample(output))
                return;
            ++framesWanted;
            frames->post(
                [this, output] { manager->captureOutput(output, SampleBuffer(blankFrame())); });
        });
    }
    // A frame carrying `frame` (or no image) at `at`.
    void frameAt(double at, std::optional<Frame> frame = blankFrame(),
                 std::optional<CaptureOutputId> from = {}) {
        sampleAt(at, SampleBuffer(std::move(frame)), from);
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

    // Starts and stops monitoring on the main thread, and lets everything due run.
    void start() {
        scheduler.main().post([this] { manager->startMonitoring(); });
        scheduler.runUntilIdle();
    }
    void stop() {
        scheduler.main().post([this] { manager->stopMonitoring(false); });
        scheduler.runUntilIdle();
    }
    // Runs `work` on the main thread now.
    void onMain(Work work) {
        scheduler.main().post(std::move(work));
        scheduler.runUntilIdle();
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
    const TimePoint origin{scheduler.now()};
    std::shared_ptr<Executor> platform = scheduler.makeExecutor("platform");
    std::shared_ptr<OutputRecordingCamera> camera =
        std::make_shared<OutputRecordingCamera>(std::make_shared<sim::SimCamera>(platform));
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    std::shared_ptr<SettingsManager> settings =
        std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
    std::shared_ptr<testing::RecordingActions> actions =
        std::make_shared<testing::RecordingActions>();
    std::shared_ptr<sim::ScriptedFaceVision> scriptedVision =
        std::make_shared<sim::ScriptedFaceVision>();
    sim::ScriptedFaceVision& vision = *scriptedVision;
    std::unique_ptr<sim::InMemorySecretStore> keychain;
    std::shared_ptr<FaceEnrollmentManager> profile;
    std::shared_ptr<Executor> frames;  // the frame queue
    std::vector<MainEvent> mainEvents;
    int framesWanted = 0;  // by askedFrameAt
    std::vector<int> progressSeen;
    std::shared_ptr<CameraPresenceManager> manager;
    // The manager's own analysis: use it on the frame queue (or between runs).
    FrameAnalysis& analyzer;
    Subscription progressSubscription =
        manager->enrollmentProgress.sink([this](int count) { progressSeen.push_back(count); });
    // Every start of monitoring or of an enrollment checks camera access and publishes the
    // answer (granted here): one entry per start.
    std::vector<bool> accessAnswers;
    Subscription accessSubscription = manager->cameraPermissionDenied.publisher().dropFirst().sink(
        [this](bool denied) { accessAnswers.push_back(denied); });

private:
    std::shared_ptr<CameraPresenceManager> makeManager(FaceVision* detector) {
        camera->sim().addDevice(testing::makeCamera("builtin", "FaceTime HD Camera",
                                                    CameraDeviceType::builtInWideAngle));
        settings->watchModeEnabled = true;
        CameraPresenceManager::Dependencies deps;
        deps.main = scheduler.mainShared();
        deps.makeSerialExecutor = [this](const std::string& label) {
            auto executor = scheduler.makeExecutor(label);
            if (label == CameraPresenceManager::kVideoQueueLabel)
                frames = executor;
            return executor;
        };
        deps.camera = camera;
        deps.clock = &scheduler;
        // A detector the test owns is used without being owned.
        deps.faceVision = detector
                              ? std::shared_ptr<FaceVision>(std::shared_ptr<FaceVision>(), detector)
                              : std::shared_ptr<FaceVision>(scriptedVision);
        deps.faceEnrollment = profile;
        auto made = CameraPresenceManager::create(std::move(deps));
        made->setSettings(settings);
        made->setPresenceActions(actions);
        made->onFrameReport = [this](const CameraPresenceManager::FrameReport& report) {
            using Report = CameraPresenceManager::FrameReport::Kind;
            const auto kind = report.kind == Report::faceCount  ? MainEvent::Kind::evaluate
                              : report.kind == Report::frameGap ? MainEvent::Kind::frameGap
                                                                : MainEvent::Kind::detectionFailure;
            mainEvents.push_back(MainEvent{kind, report.faceCount, report.generation, elapsed()});
        };
        return made;
    }
};

}  // namespace sentrel::test
