#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel::sim {

// A camera layer that tests script: cameras that appear, fail, stop sending frames or vanish,
// sessions that are interrupted, access that is denied or not yet decided. Frames flow on the
// `platform` executor's timeline (virtual time in tests) while a session runs with a camera
// that delivers; pushFrame() sends one at a chosen instant. Notices are posted from the calling
// thread, as the platform posts them from its own.
// How one simulated camera behaves.
struct SimCameraBehaviour {
    bool discoverable = true;   // listed by discovery (else only as the default device)
    bool inputFails = false;    // creating a device input fails
    bool refusesInput = false;  // the session cannot add its input
    bool delivers = true;       // sends frames while running
};

class SimCamera final : public CameraPort {
public:
    using Behaviour = SimCameraBehaviour;

    explicit SimCamera(std::shared_ptr<Executor> platform);
    ~SimCamera() override;

    // ---- Scripting ----
    void setAuthorizationStatus(CameraAuthorizationStatus status);
    // Answers every outstanding access request, on the calling thread; the status follows.
    void answerAccessRequests(bool granted);
    std::size_t pendingAccessRequests() const;

    // A camera that is present from the start (no notice).
    void addDevice(CameraDevice device, Behaviour behaviour = {});
    // The system's default camera; it may be one that discovery does not list.
    void setDefaultDevice(std::optional<std::string> uniqueID);
    void setBehaviour(const std::string& uniqueID, Behaviour behaviour);
    // Plugs a camera in and posts the connected notice.
    void connect(CameraDevice device, Behaviour behaviour = {});
    // Unplugs a camera (a session using it gets no more frames) and posts the disconnected notice.
    void disconnect(const std::string& uniqueID);
    // Posts a device notice as it stands: an empty device stands for an object that is not a
    // capture device.
    void postDeviceNotice(CameraNotification name, std::optional<CameraDevice> device);
    void raiseRuntimeError(CameraFailure failure = CameraFailure::unspecified);
    void raiseInterruption();
    void setRefusesOutputs(bool refuses);

    // While a session runs, a frame every `interval` (none when zero, the default).
    void setFrameInterval(Seconds interval);
    // The image automatic frames carry (a small grey frame by default).
    void setFrameImage(std::optional<Frame> image);
    // Whether frames carry that image, or come as samples without any (true at first).
    void setFramesCarryImage(bool carry);
    // Whether frames carry an image that cannot be decoded (a damaged frame); false at first.
    void setFramesUnreadable(bool unreadable);
    // One frame now to every running session's outputs whose camera delivers.
    void pushFrame();

    // ---- Observation ----
    std::size_t sessionCount() const;
    std::size_t configurationCount() const;  // commitConfiguration calls, all sessions
    std::size_t startCount() const;
    std::size_t stopCount() const;
    bool isAnySessionRunning() const;
    // The camera of the first input of the first session, if any.
    std::optional<std::string> cameraInUse() const;
    std::size_t framesDelivered() const;
    // Frames replaced in an output's one-frame mailbox before the frame queue took them.
    std::size_t framesDiscarded() const;
    // Frames the receiver did not want (SampleBufferDelegate::wantsSample), dropped as they came.
    std::size_t framesRefused() const;
    std::size_t observerCount() const;

    // ---- CameraPort ----
    CameraAuthorizationStatus authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    std::vector<CameraDevice> discoverDevices(const std::vector<CameraDeviceType>& types) override;
    std::optional<CameraDevice> defaultVideoDevice() override;
    std::shared_ptr<CaptureSession> makeSession() override;
    std::shared_ptr<CaptureDeviceInput> makeDeviceInput(const CameraDevice& device) override;
    std::shared_ptr<VideoDataOutput> makeVideoDataOutput(
        VideoOutputSettings settings, std::weak_ptr<SampleBufferDelegate> delegate,
        std::shared_ptr<Executor> queue) override;
    Subscription addObserver(CameraNotification name, const CaptureSession* session,
                             std::function<void(const CameraNotice&)> handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sentrel::sim
