#include "core/presence/CameraPresenceManager.hpp"

#include <stdexcept>
#include <utility>

#include "core/presence/PresenceRules.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

std::shared_ptr<CameraPresenceManager> CameraPresenceManager::create(Dependencies dependencies) {
    if (!dependencies.main || !dependencies.makeSerialExecutor || !dependencies.camera ||
        dependencies.clock == nullptr || !dependencies.faceVision || !dependencies.faceEnrollment) {
        throw std::invalid_argument("CameraPresenceManager needs every one of its dependencies");
    }
    std::shared_ptr<CameraPresenceManager> manager(
        new CameraPresenceManager(std::move(dependencies)));
    // The observers hold the manager weakly, which needs the shared owner to exist first.
    manager->registerObservers();
    return manager;
}

CameraPresenceManager::CameraPresenceManager(Dependencies dependencies)
    : main_(std::move(dependencies.main)),
      faceEnrollment_(std::move(dependencies.faceEnrollment)),
      enrollment_(this, *faceEnrollment_, *this),
      camera_(std::move(dependencies.camera)),
      clock_(*dependencies.clock),
      faceVision_(std::move(dependencies.faceVision)),
      sessionQueue_(dependencies.makeSerialExecutor(kSessionQueueLabel)),
      videoQueue_(dependencies.makeSerialExecutor(kVideoQueueLabel)),
      session_(camera_->makeSession()),
      frameAnalysis_(clock_, *faceVision_, *this) {}

CameraPresenceManager::~CameraPresenceManager() = default;

void CameraPresenceManager::registerObservers() {
    std::weak_ptr<CameraPresenceManager> weak = weak_from_this();
    auto onSession = [weak](const CameraNotice& notice) {
        if (auto self = weak.lock())
            self->sessionNotificationReceived(notice);
    };
    auto onDevice = [weak](const CameraNotice& notice) {
        if (auto self = weak.lock())
            self->deviceNotificationReceived(notice);
    };
    sessionObservers_.push_back(
        camera_->addObserver(CameraNotification::sessionRuntimeError, session_.get(), onSession));
    sessionObservers_.push_back(
        camera_->addObserver(CameraNotification::sessionWasInterrupted, session_.get(), onSession));
    sessionObservers_.push_back(
        camera_->addObserver(CameraNotification::deviceWasConnected, nullptr, onDevice));
    sessionObservers_.push_back(
        camera_->addObserver(CameraNotification::deviceWasDisconnected, nullptr, onDevice));
}

void CameraPresenceManager::setSettings(std::weak_ptr<SettingsManager> settings) {
    settings_ = std::move(settings);
}

void CameraPresenceManager::setPresenceActions(std::weak_ptr<PresenceActions> actions) {
    actions_ = std::move(actions);
}

std::int64_t CameraPresenceManager::currentLifecycleGeneration() const {
    std::lock_guard lock(lifecycleLock_);
    return lifecycleGeneration_;
}

bool CameraPresenceManager::isCurrentGeneration(std::int64_t generation) const {
    return currentLifecycleGeneration() == generation;
}

// ---------------------------------------------------------------------------------------------
// Presence judgement

void CameraPresenceManager::report(const FrameReport& frameReport) const {
    if (onFrameReport)
        onFrameReport(frameReport);
}

void CameraPresenceManager::evaluatePresence(int faceCount, std::int64_t generation) {
    report(FrameReport{FrameReport::Kind::faceCount, faceCount, generation});
    // A count from a stopped or failed capture changes nothing at all.
    if (!acceptsCount(generation))
        return;

    // One monotonic reading for the whole evaluation: the gap, the health run and the absence are
    // intervals, and a step of the wall clock must not stretch or shrink them.
    const TimePoint now = clock_.monotonicNow();
    const std::optional<TimePoint> prev = lastDetectionDate_;
    const bool gap = prev.has_value() && secondsBetween(*prev, now) > kDetectionGapSeconds;
    // The first detection, or the first after a gap, starts the run and the absence afresh.
    const bool restarted = !prev || gap;

    trackHealthRun(now, restarted, generation);
    noteDetection(now, gap);
    judgePresence(faceCount, now, restarted);
}

bool CameraPresenceManager::acceptsCount(std::int64_t generation) const {
    std::lock_guard lock(lifecycleLock_);
    return captureEnabled_ && generation == lifecycleGeneration_;
}

// Health run: 30 s of detection without a gap resets the camera retry schedule.
void CameraPresenceManager::trackHealthRun(TimePoint now, bool restarted, std::int64_t generation) {
    if (restarted || !healthySince_)
        healthySince_ = now;
    if (secondsBetween(*healthySince_, now) >= kHealthyRunSeconds) {
        healthySince_.reset();
        postStrong(*sessionQueue_, [generation](CameraPresenceManager& self) {
            self.resetRetryStateIfCurrent(generation);
        });
    }
}

void CameraPresenceManager::noteDetection(TimePoint now, bool gap) {
    // A stalled camera or analysis must not count as time without a face.
    if (gap)
        presenceState = presenceState.get().withAbsenceCleared();

    lastDetectionDate_ = now;
    detectionError = std::nullopt;
}

void CameraPresenceManager::judgePresence(int faceCount, TimePoint now, bool restarted) {
    const auto settings = settings_.lock();
    const bool detectionOn = !settings || settings->detectionEnabled.get();
    const bool withinHours = !settings || settings->isWithinActiveHours();
    const bool active = detectionOn && withinHours && !isEnrolling.get();
    isMonitoring = active;
    if (!active) {
        // A declared departure survives; a running absence does not.
        presenceState = presenceState.get().withAbsenceCleared();
        return;
    }

    const double timer = settings ? settings->effectiveTimerInterval() : kDefaultSensitivitySeconds;
    const double grace = gracePeriodSeconds(settings.get());
    const PresenceState current = presenceState.get();
    const bool wasTriggered = current == PresenceState::triggered();

    PresenceState next = current;
    bool fires = false;
    if (faceCount > 0) {
        if (wasTriggered) {
            // The return is handled before anyone sees `present`.
            if (auto actions = actions_.lock())
                actions->handleReturn();
        }
        next = PresenceState::present();
    } else {
        switch (current.kind()) {
            case PresenceState::Kind::present:
                next = PresenceState::absent(now);
                break;
            case PresenceState::Kind::triggered:
                next = current;
                break;
            case PresenceState::Kind::absent:
                if (restarted) {
                    next = PresenceState::absent(now);
                } else if (secondsBetween(*current.since(), now) >= timer + grace) {
                    next = PresenceState::triggered();
                    fires = true;
                }
                break;
        }
    }

    presenceState = next;
    // Only an absent state fires, and it is triggered by now: once per absence.
    if (fires && onTrigger) {
        auto callback = onTrigger;
        callback();
    }
}

void CameraPresenceManager::handleFrameGap(std::int64_t generation) {
    report(FrameReport{FrameReport::Kind::frameGap, 0, generation});
    if (!isCurrentGeneration(generation))
        return;
    presenceState = presenceState.get().withAbsenceCleared();
}

void CameraPresenceManager::applyDetectionFailure(std::int64_t generation) {
    report(FrameReport{FrameReport::Kind::detectionFailure, 0, generation});
    if (!isCurrentGeneration(generation))
        return;
    // Capture goes on; the next accepted evaluation clears the text and resumes monitoring.
    isMonitoring = false;
    detectionError = std::string(FrameAnalysis::detectionFailedText);
    presenceState = presenceState.get().withAbsenceCleared();
}

void CameraPresenceManager::resetRetryStateIfCurrent(std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    retryAttempt_ = 0;
    failedCameraIDs_.clear();
    yieldedCameraID_.reset();  // a healthy run: the camera is Sentrel's again
}

std::optional<std::string> CameraPresenceManager::statusWithFaceProfile() const {
    auto camera = cameraStatus.get();
    const auto& profile = faceEnrollment_->profileStatus.get();
    if (!profile)
        return camera;
    return camera ? *camera + "\n" + *profile : *profile;
}

// ---------------------------------------------------------------------------------------------
// Commands

void CameraPresenceManager::startMonitoring() {
    const auto settings = settings_.lock();

    // Hand the current face profile to the frame analysis on every call; none switches face
    // matching off.
    std::optional<std::vector<float>> profile;
    if (settings && settings->faceRecognitionEnabled.get())
        profile = faceEnrollment_->enrolledVectorCopy();  // under its vectorLock
    postWeak(*videoQueue_, [profile = std::move(profile)](CameraPresenceManager& self) {
        self.frameAnalysis_.setRecognitionProfile(profile);
    });

    const bool modeActive =
        settings ? anyModeActive(settings->watchModeEnabled.get(),
                                 settings->shieldModeEnabled.get(), settings->appRules.get())
                 : false;
    const bool detectionOn = !settings || settings->detectionEnabled.get();
    const bool withinHours = !settings || settings->isWithinActiveHours();
    const bool wanted = detectionOn && modeActive && withinHours;

    if (!wanted) {
        const bool enrolling = isEnrolling.get();
        isMonitoring = false;
        cameraStatus = std::nullopt;
        if (!enrolling) {
            // The access-denied line stays while access is denied.
            if (!cameraPermissionDenied.get())
                detectionError = std::nullopt;
            stopMonitoring(false);
            return;
        }
        // An enrollment needs the camera even when monitoring is not wanted.
    }

    // A start does not change the generation; repeated starts find the running session.
    requestCameraAuthorization(currentLifecycleGeneration());
}

void CameraPresenceManager::stopMonitoring(bool keepingPausedMedia) {
    {
        std::lock_guard lock(lifecycleLock_);
        ++lifecycleGeneration_;
        captureEnabled_ = false;
    }
    retriesExhausted = false;
    // Sleep keeps a declared departure so that the return after wake still resumes the media.
    presenceState =
        keepingPausedMedia ? presenceState.get().withAbsenceCleared() : PresenceState::present();
    lastDetectionDate_.reset();
    healthySince_.reset();
    isMonitoring = false;
    if (auto actions = actions_.lock())
        actions->cancelPendingActions(keepingPausedMedia);
    postWeak(*sessionQueue_, [](CameraPresenceManager& self) { self.tearDownSession(); });
}

void CameraPresenceManager::retryCamera() {
    retriesExhausted = false;
    detectionError = std::nullopt;
    postWeak(*sessionQueue_, [](CameraPresenceManager& self) { self.resetRetryState(); });
}

void CameraPresenceManager::resetRetryState() {
    retryAttempt_ = 0;
    failedCameraIDs_.clear();
    holdUntilRetry_ = false;
    postWeak(*main_, [](CameraPresenceManager& self) { self.startMonitoring(); });
}

// ---------------------------------------------------------------------------------------------
// Camera permission

void CameraPresenceManager::requestCameraAuthorization(std::int64_t generation) {
    switch (camera_->authorizationStatus()) {
        case CameraAuthorizationStatus::authorized:
            // Posted even though we are on main: the flag changes on a later turn.
            postWeak(*main_,
                     [](CameraPresenceManager& self) { self.setCameraPermissionDenied(false); });
            continueAfterAuthorization(true, generation);
            break;
        case CameraAuthorizationStatus::restricted:
        case CameraAuthorizationStatus::denied:
            postWeak(*main_,
                     [](CameraPresenceManager& self) { self.setCameraPermissionDenied(true); });
            continueAfterAuthorization(false, generation);
            break;
        case CameraAuthorizationStatus::notDetermined: {
            std::weak_ptr<CameraPresenceManager> weak = weak_from_this();
            // The answer arrives on whatever thread the platform chooses.
            camera_->requestAccess([weak, generation](bool granted) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->postWeak(*self->main_, [granted](CameraPresenceManager& manager) {
                    manager.setCameraPermissionDenied(!granted);
                });
                self->continueAfterAuthorization(granted, generation);
            });
            break;
        }
        case CameraAuthorizationStatus::other:
            continueAfterAuthorization(false, generation);
            break;
    }
}

void CameraPresenceManager::continueAfterAuthorization(bool granted, std::int64_t generation) {
    if (granted) {
        postWeak(*sessionQueue_,
                 [generation](CameraPresenceManager& self) { self.startCapture(generation); });
    } else {
        postWeak(*main_, [generation](CameraPresenceManager& self) {
            self.handleCameraAccessDenied(generation);
        });
    }
}

void CameraPresenceManager::setCameraPermissionDenied(bool denied) {
    cameraPermissionDenied = denied;
}

void CameraPresenceManager::handleCameraAccessDenied(std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    if (isEnrolling.get())
        cancelEnrollment();
    isMonitoring = false;
    detectionError = std::string(kCameraAccessDeniedText);
}

// ---------------------------------------------------------------------------------------------
// Enrollment: the session keeps the published state and the generation; frames are collected by
// the frame analysis on the frame queue.

void CameraPresenceManager::startEnrollment() {
    enrollment_.startEnrollment();
}

void CameraPresenceManager::cancelEnrollment() {
    enrollment_.cancelEnrollment();
}

void CameraPresenceManager::clearAbsenceForEnrollment() {
    presenceState = presenceState.get().withAbsenceCleared();
}

void CameraPresenceManager::requestCameraAuthorizationForEnrollment() {
    // Starts the camera if needed, even while monitoring is not wanted.
    requestCameraAuthorization(currentLifecycleGeneration());
}

void CameraPresenceManager::switchFaceRecognitionOn() {
    if (auto settings = settings_.lock())
        settings->faceRecognitionEnabled = true;
}

void CameraPresenceManager::postBeginEnrollmentCapture(std::int64_t generation) {
    postWeak(*videoQueue_, [generation](CameraPresenceManager& self) {
        self.frameAnalysis_.beginEnrollmentCapture(generation);
    });
}

void CameraPresenceManager::postEndEnrollmentCapture() {
    postWeak(*videoQueue_,
             [](CameraPresenceManager& self) { self.frameAnalysis_.endEnrollmentCapture(); });
}

void CameraPresenceManager::scheduleEnrollmentTimedOut(std::int64_t generation,
                                                       double afterSeconds) {
    postWeakAfter(*main_, afterSeconds, [generation](CameraPresenceManager& self) {
        self.enrollment_.enrollmentTimedOut(generation);
    });
}

void CameraPresenceManager::postRestartAfterEnrollment(std::int64_t generation) {
    postWeak(*main_, [generation](CameraPresenceManager& self) {
        self.enrollment_.restartAfterEnrollment(generation);
    });
}

// ---------------------------------------------------------------------------------------------
// Frames: the frame queue's analysis reaches the manager through these.

void CameraPresenceManager::captureOutput(CaptureOutputId output, const SampleBuffer& sample) {
    frameAnalysis_.processFrame(sample, output);
}

bool CameraPresenceManager::wantsSample(CaptureOutputId output) {
    return frameAnalysis_.wantsFrame(output);
}

std::optional<std::int64_t> CameraPresenceManager::acceptedFrameGeneration(std::uint64_t output) {
    // Only frames of an output made under the current generation, while capture is on, count.
    std::lock_guard lock(lifecycleLock_);
    const auto found = outputGenerations_.find(output);
    const std::int64_t outputGeneration = found == outputGenerations_.end() ? -1 : found->second;
    if (!captureEnabled_ || outputGeneration != lifecycleGeneration_)
        return std::nullopt;
    return outputGeneration;
}

void CameraPresenceManager::noteFrameReadable(bool readable, TimePoint now) {
    std::lock_guard lock(frameLock_);
    if (readable)
        unreadableSince_.reset();
    else if (!unreadableSince_)
        unreadableSince_ = now;
}

std::optional<TimePoint> CameraPresenceManager::exchangeLastFrameDate(TimePoint now) {
    std::lock_guard lock(frameLock_);
    return std::exchange(lastFrameDate_, now);
}

void CameraPresenceManager::postHandleFrameGap(std::int64_t generation) {
    postWeak(*main_,
             [generation](CameraPresenceManager& self) { self.handleFrameGap(generation); });
}

void CameraPresenceManager::postEvaluatePresence(int faceCount, std::int64_t generation) {
    postWeak(*main_, [faceCount, generation](CameraPresenceManager& self) {
        self.evaluatePresence(faceCount, generation);
    });
}

void CameraPresenceManager::postApplyDetectionFailure(std::int64_t generation) {
    postWeak(*main_,
             [generation](CameraPresenceManager& self) { self.applyDetectionFailure(generation); });
}

// The enrollment's progress and completion must arrive even if nothing else holds the manager.
void CameraPresenceManager::postUpdateEnrollmentProgress(std::int64_t enrollmentGeneration,
                                                         int count) {
    postStrong(*main_, [enrollmentGeneration, count](CameraPresenceManager& self) {
        self.enrollment_.updateEnrollmentProgress(enrollmentGeneration, count);
    });
}

void CameraPresenceManager::postCompleteEnrollment(std::int64_t enrollmentGeneration,
                                                   std::vector<FaceObservation> frames) {
    postStrong(*main_,
               [enrollmentGeneration, frames = std::move(frames)](CameraPresenceManager& self) {
                   self.enrollment_.completeEnrollment(enrollmentGeneration, frames);
               });
}

void CameraPresenceManager::resetProcessingClock() {
    frameAnalysis_.resetProcessingClock();
}

}  // namespace sentrel
