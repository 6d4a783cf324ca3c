// The camera side of CameraPresenceManager: choosing a camera, configuring and starting the
// session, watching that frames keep coming, and recovering from failures on a fixed retry
// schedule. Everything here runs on the session queue except the notices, which are posted to
// the main thread, and the notice observers, which run on the posting thread and only post.

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "core/presence/CameraPresenceManager.hpp"

namespace sentrel {

int CameraPresenceManager::cameraRank(const CameraDevice& camera) {
    int rank = 1;
    if (camera.deviceType == CameraDeviceType::builtInWideAngle)
        rank = 0;
    else if (camera.isContinuityCamera)
        rank = 2;
    if (camera.isSuspended)
        rank += 10;
    // A software camera shows whatever feeds it; on some laptops it relays the only real
    // camera, so it is used, but only when nothing else is there.
    return camera.isVirtualTransport ? rank + 20 : rank;
}

std::vector<CameraDevice> CameraPresenceManager::discoverCameras() {
    auto devices =
        camera_->discoverDevices({CameraDeviceType::builtInWideAngle, CameraDeviceType::external,
                                  CameraDeviceType::continuity});
    if (auto fallback = camera_->defaultVideoDevice()) {
        const bool listed = std::any_of(devices.begin(), devices.end(), [&](const auto& device) {
            return device.uniqueID == fallback->uniqueID;
        });
        if (!listed)
            devices.push_back(*fallback);
    }
    // Desk View shows the desk, not the user.
    std::erase_if(devices, [](const CameraDevice& device) {
        return device.deviceType == CameraDeviceType::deskView;
    });
    // Cameras that failed go last until they prove themselves again.
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
        const auto key = [&](const CameraDevice& device) {
            return std::make_tuple(failedCameraIDs_.contains(device.uniqueID), cameraRank(device),
                                   std::cref(device.uniqueID));
        };
        return key(a) < key(b);
    });
    return devices;
}

void CameraPresenceManager::configureSession() {
    if (session_->inputCount() > 0)
        return;  // already configured

    session_->beginConfiguration();
    session_->removeAllOutputs();
    session_->setPreset(SessionPreset::medium);
    if (cameraCandidates_.empty())
        cameraCandidates_ = discoverCameras();
    candidateIndex_ = 0;

    bool inputAdded = false;
    for (; candidateIndex_ < cameraCandidates_.size(); ++candidateIndex_) {
        const CameraDevice& camera = cameraCandidates_[candidateIndex_];
        auto input = camera_->makeDeviceInput(camera);
        if (!input || !session_->canAddInput(input))
            continue;  // skipped silently in favour of the next candidate
        session_->addInput(std::move(input));
        const std::int64_t generation = currentLifecycleGeneration();
        postWeak(*main_, [name = camera.localizedName, generation](CameraPresenceManager& self) {
            self.updateCameraStatus(name, generation);
        });
        inputAdded = true;
        break;
    }

    if (!inputAdded) {
        session_->commitConfiguration();
        // The capture start still runs; the watchdog turns the missing frames into a retry.
        const std::int64_t generation = currentLifecycleGeneration();
        postWeak(*main_,
                 [generation](CameraPresenceManager& self) { self.reportNoCamera(generation); });
        return;
    }

    std::weak_ptr<SampleBufferDelegate> delegate = weak_from_this();
    auto output = camera_->makeVideoDataOutput(VideoOutputSettings{}, delegate, videoQueue_);
    if (output && session_->canAddOutput(output)) {
        // Recorded before the output is added, so that its first frame already counts.
        {
            std::lock_guard lock(lifecycleLock_);
            outputGenerations_[output->id()] = lifecycleGeneration_;
        }
        session_->addOutput(std::move(output));
    }
    session_->commitConfiguration();
}

void CameraPresenceManager::startCapture(std::int64_t generation) {
    if (!isCurrentGeneration(generation) || holdUntilRetry_)
        return;
    configureSession();

    if (session_->isRunning()) {
        // A repeated start: the running session and its watchdog carry on.
        std::lock_guard lock(lifecycleLock_);
        if (generation == lifecycleGeneration_)
            captureEnabled_ = true;
        return;
    }

    sessionStartDate_ = clock_.monotonicNow();
    {
        std::lock_guard lock(frameLock_);
        lastFrameDate_.reset();
        unreadableSince_.reset();
    }
    session_->startRunning();  // may block this queue, never the main thread
    {
        std::lock_guard lock(lifecycleLock_);
        if (generation == lifecycleGeneration_)
            captureEnabled_ = true;
    }
    ++watchdogGeneration_;
    armFrameWatchdog(watchdogGeneration_);
}

void CameraPresenceManager::armFrameWatchdog(std::int64_t watchdog) {
    const std::int64_t generation = currentLifecycleGeneration();
    postWeakAfter(*sessionQueue_, kWatchdogPeriodSeconds,
                  [watchdog, generation](CameraPresenceManager& self) {
                      self.checkFrameWatchdog(watchdog, generation);
                  });
}

void CameraPresenceManager::checkFrameWatchdog(std::int64_t watchdog, std::int64_t generation) {
    if (watchdog != watchdogGeneration_ || !isCurrentGeneration(generation))
        return;
    TimePoint reference = Clock::distantPast();
    std::optional<TimePoint> unreadableSince;
    {
        std::lock_guard lock(frameLock_);
        if (lastFrameDate_)
            reference = *lastFrameDate_;
        else if (sessionStartDate_)
            reference = *sessionStartDate_;
        unreadableSince = unreadableSince_;
    }
    const TimePoint now = clock_.monotonicNow();
    // Frames that come but cannot be read (every one damaged) leave the user as unwatched as
    // frames that do not come.
    const bool unreadable =
        unreadableSince && secondsBetween(*unreadableSince, now) >= kUnreadableFramesSeconds;
    if (session_->isRunning() && secondsBetween(reference, now) < kFramesStoppedSeconds &&
        !unreadable) {
        armFrameWatchdog(watchdog);
        return;
    }
    handleCameraFailure(std::string(kReasonFramesStopped), generation,
                        {.markFailed = true, .autoRetry = true});
}

void CameraPresenceManager::sessionNotificationReceived(const CameraNotice& notice) {
    if (notice.session != session_.get())
        return;
    const std::int64_t generation = currentLifecycleGeneration();
    postStrong(*sessionQueue_, [name = notice.name, failure = notice.failure,
                                generation](CameraPresenceManager& self) {
        self.handleSessionProblem(name, failure, generation);
    });
}

void CameraPresenceManager::handleSessionProblem(CameraNotification name, CameraFailure failure,
                                                 std::int64_t generation) {
    // An interruption (another application took the camera) does not mark the camera as bad.
    const bool interrupted = name == CameraNotification::sessionWasInterrupted;
    if (interrupted && isCurrentGeneration(generation)) {
        if (auto camera = session_->firstInputDevice())
            yieldedCameraID_ = camera->uniqueID;
    }
    const std::string_view reason =
        failure == CameraFailure::insufficientBandwidth ? kReasonBandwidth : kReasonInterrupted;
    handleCameraFailure(std::string(reason), generation,
                        {.markFailed = !interrupted, .autoRetry = true});
}

void CameraPresenceManager::deviceNotificationReceived(const CameraNotice& notice) {
    if (!notice.device || !notice.device->hasVideo)
        return;
    const bool connected = notice.name == CameraNotification::deviceWasConnected;
    const std::int64_t generation = currentLifecycleGeneration();
    postStrong(*sessionQueue_,
               [device = *notice.device, connected, generation](CameraPresenceManager& self) {
                   self.handleDeviceChange(device, connected, generation);
               });
}

void CameraPresenceManager::handleDeviceChange(const CameraDevice& device, bool connected,
                                               std::int64_t generation) {
    if (connected && yieldedCameraID_ == device.uniqueID && session_->inputCount() == 0) {
        // The camera given up to another application was let go, perhaps only for the other
        // application to try again (a call program that met the camera busy): leave it the
        // camera for a while. The notice may have been posted before the interruption it
        // follows was handled, so it is not held to its generation; the retake is held to the
        // one now. A later notice moves the retake on.
        retakeNotBefore_ = addSeconds(clock_.monotonicNow(), kRetakeAfterYieldSeconds);
        const std::int64_t current = currentLifecycleGeneration();
        postWeakAfter(*sessionQueue_, kRetakeAfterYieldSeconds,
                      [current](CameraPresenceManager& self) { self.retakeAfterYield(current); });
        return;
    }
    if (!isCurrentGeneration(generation))
        return;
    if (connected)
        failedCameraIDs_.erase(device.uniqueID);

    if (session_->inputCount() == 0) {
        if (connected)
            postStrong(*main_, [](CameraPresenceManager& self) { self.retryCamera(); });
        return;
    }
    const auto inUse = session_->firstInputDevice();
    if (!inUse)
        return;
    if (!connected && device.uniqueID == inUse->uniqueID) {
        handleCameraFailure(std::string(kReasonConnectionChanged), generation,
                            {.markFailed = true, .autoRetry = true});
    } else if (connected && cameraRank(device) < cameraRank(*inUse)) {
        // Switch to the better camera soon, without holding it against the schedule.
        handleCameraFailure(std::string(kReasonConnectionChanged), generation,
                            {.markFailed = false, .autoRetry = false});
    }
}

void CameraPresenceManager::handleCameraFailure(std::string reason, std::int64_t generation,
                                                FailureHandling handling) {
    // Only the first observer of a failure acts on it; the others see a new generation.
    std::int64_t failed = 0;
    {
        std::lock_guard lock(lifecycleLock_);
        if (!captureEnabled_ || generation != lifecycleGeneration_)
            return;
        failed = ++lifecycleGeneration_;
        captureEnabled_ = false;
    }
    ++watchdogGeneration_;

    if (handling.markFailed) {
        if (auto camera = session_->firstInputDevice())
            failedCameraIDs_.insert(camera->uniqueID);
    }
    if (session_->isRunning())
        session_->stopRunning();
    session_->beginConfiguration();
    session_->removeAllInputs();
    session_->removeAllOutputs();
    session_->commitConfiguration();

    cameraCandidates_.clear();
    candidateIndex_ = 0;
    holdUntilRetry_ = true;
    {
        std::lock_guard lock(lifecycleLock_);
        outputGenerations_.clear();
    }

    double delay = kFailoverDelaySeconds;
    if (handling.autoRetry) {
        if (retryAttempt_ >= std::size(kRetryDelays)) {
            postWeak(*main_,
                     [failed](CameraPresenceManager& self) { self.showRetriesExhausted(failed); });
            return;
        }
        delay = kRetryDelays[retryAttempt_];
        ++retryAttempt_;
    }
    postStrong(*main_, [reason = std::move(reason), failed](CameraPresenceManager& self) {
        self.showRetrying(reason, failed);
    });
    postWeakAfter(*sessionQueue_, delay,
                  [failed](CameraPresenceManager& self) { self.performScheduledRetry(failed); });
}

void CameraPresenceManager::retakeAfterYield(std::int64_t generation) {
    if (!isCurrentGeneration(generation) || session_->inputCount() > 0)
        return;
    // A later release moved the retake on.
    if (retakeNotBefore_ && clock_.monotonicNow() < *retakeNotBefore_)
        return;
    retakeNotBefore_.reset();
    // The camera was another application's, not failing: a fresh schedule, and the start
    // without clearing the line first (it still says why monitoring is paused, and during a
    // long call this comes every 10 s).
    retryAttempt_ = 0;
    holdUntilRetry_ = false;
    postStrong(*main_, [generation](CameraPresenceManager& self) {
        if (!self.isCurrentGeneration(generation))
            return;
        if (self.retriesExhausted.get())
            self.retriesExhausted = false;
        self.startMonitoring();
    });
}

void CameraPresenceManager::performScheduledRetry(std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    if (retakeNotBefore_) {
        const double left = secondsBetween(clock_.monotonicNow(), *retakeNotBefore_);
        if (left > 0) {
            // Not while the other application may be trying again; the retake comes then.
            return;
        }
        retakeNotBefore_.reset();
    }
    holdUntilRetry_ = false;
    postStrong(*main_,
               [generation](CameraPresenceManager& self) { self.restartIfCurrent(generation); });
}

void CameraPresenceManager::tearDownSession() {
    ++watchdogGeneration_;
    if (session_->isRunning())
        session_->stopRunning();
    session_->beginConfiguration();
    session_->removeAllInputs();
    session_->removeAllOutputs();
    {
        std::lock_guard lock(lifecycleLock_);
        outputGenerations_.clear();
    }
    session_->commitConfiguration();

    cameraCandidates_.clear();
    candidateIndex_ = 0;
    retryAttempt_ = 0;
    holdUntilRetry_ = false;
    failedCameraIDs_.clear();
    yieldedCameraID_.reset();
    retakeNotBefore_.reset();
    postStrong(*videoQueue_, [](CameraPresenceManager& self) { self.resetProcessingClock(); });
}

// ---------------------------------------------------------------------------------------------
// Notices on the main thread

void CameraPresenceManager::updateCameraStatus(const std::string& name, std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    cameraStatus = std::string(kCameraStatusPrefix) + name;
}

void CameraPresenceManager::reportNoCamera(std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    detectionError = std::string(kNoCameraText);
    isMonitoring = false;
}

void CameraPresenceManager::showRetrying(const std::string& reason, std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    isMonitoring = false;
    lastDetectionDate_.reset();
    healthySince_.reset();
    presenceState = presenceState.get().withAbsenceCleared();
    detectionError = reason + std::string(kRetryingSuffix);
    cameraStatus = std::nullopt;
}

void CameraPresenceManager::showRetriesExhausted(std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    isMonitoring = false;
    presenceState = presenceState.get().withAbsenceCleared();
    retriesExhausted = true;
    cameraStatus = std::nullopt;
    lastDetectionDate_.reset();
    healthySince_.reset();
    detectionError = std::string(kRetriesExhaustedText);
}

void CameraPresenceManager::restartIfCurrent(std::int64_t generation) {
    if (!isCurrentGeneration(generation))
        return;
    startMonitoring();
}

}  // namespace sentrel
