#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/SampleBuffer.hpp"
#include "core/presence/Frame.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel {

// Camera access as the platform reports it. `other` stands for any value the core does not know.
enum class CameraAuthorizationStatus { notDetermined, restricted, denied, authorized, other };

// The kinds of camera discovery can be asked for: built-in, external, a phone used as a camera
// (Continuity) and a desk-view camera.
enum class CameraDeviceType { builtInWideAngle, external, continuity, deskView };

// A camera as discovery and the device notices describe it.
struct CameraDevice {
    std::string uniqueID;
    std::string localizedName;
    CameraDeviceType deviceType = CameraDeviceType::external;
    // Transport type "virt": a software camera.
    bool isVirtualTransport = false;
    // `isContinuityCamera`: a phone used as a camera.
    bool isContinuityCamera = false;
    // `isSuspended`: present but switched off (for example a closed laptop lid).
    bool isSuspended = false;
    // Whether the device carries video (device notices also come for audio devices).
    bool hasVideo = true;
};

// `medium`: a medium capture size (640 x 480 on most cameras).
enum class SessionPreset { medium };

// The pixel layout a video output delivers; the core asks only for 32-bit BGRA.
enum class PixelFormat { bgra32 };

struct VideoOutputSettings {
    PixelFormat pixelFormat = PixelFormat::bgra32;
    // When the frame queue is still busy with an earlier frame, newer frames replace the one
    // waiting instead of piling up.
    bool alwaysDiscardsLateVideoFrames = true;
};

using CaptureOutputId = std::uint64_t;

// Receives the frames of a video output (its delegate). Called on the executor given with the
// output, one frame at a time. The sample's image is decoded only when the receiver asks for it.
class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;
    virtual void captureOutput(CaptureOutputId output, const SampleBuffer& sample) = 0;

    // Asked on the camera's own thread for each frame as it comes in, before the camera copies
    // or decodes anything of it: whether the frame is to be delivered. A frame refused is dropped
    // there and then (the receiver has already taken note of its arrival); a frame wanted goes to
    // captureOutput as usual, which may still discard it. Cheap and safe from any thread. A
    // camera that never asks delivers every frame.
    virtual bool wantsSample(CaptureOutputId output) {
        (void)output;
        return true;
    }
};

// A device input: one camera, ready to be added to a session.
class CaptureDeviceInput {
public:
    virtual ~CaptureDeviceInput() = default;
    virtual const CameraDevice& device() const = 0;
};

// A video data output. Frames flow to its delegate once it is added to a running session.
class VideoDataOutput {
public:
    virtual ~VideoDataOutput() = default;
    // The identity the core keys its bookkeeping on; unique per port.
    virtual CaptureOutputId id() const = 0;
};

// The one capture session. Used only from the camera session queue.
// startRunning() may block that queue while the camera starts.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;

    virtual std::size_t inputCount() const = 0;
    // The camera of the first input, when the first input is a device input.
    virtual std::optional<CameraDevice> firstInputDevice() const = 0;

    virtual void beginConfiguration() = 0;
    virtual void commitConfiguration() = 0;
    virtual void setPreset(SessionPreset preset) = 0;

    virtual bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const = 0;
    virtual void addInput(std::shared_ptr<CaptureDeviceInput> input) = 0;
    virtual void removeAllInputs() = 0;

    virtual bool canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const = 0;
    virtual void addOutput(std::shared_ptr<VideoDataOutput> output) = 0;
    virtual void removeAllOutputs() = 0;

    virtual bool isRunning() const = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
};

// The notices the camera layer posts, each on whatever thread the platform posts it.
enum class CameraNotification {
    sessionRuntimeError,
    sessionWasInterrupted,
    deviceWasConnected,
    deviceWasDisconnected
};

// Why a session failed, where the camera layer can tell.
enum class CameraFailure {
    unspecified,
    // The camera's connection has no room for a stream of any size or rate it offers (other
    // devices on the same bus use it).
    insufficientBandwidth
};

struct CameraNotice {
    CameraNotification name = CameraNotification::sessionRuntimeError;
    // The session a session notice is about.
    const CaptureSession* session = nullptr;
    // The device of a device notice; empty when the notice's object is not a capture device.
    std::optional<CameraDevice> device;
    // For a runtime error: why, when known.
    CameraFailure failure = CameraFailure::unspecified;
};

// The cameras: access, discovery, sessions, outputs and notices.
class CameraPort {
public:
    virtual ~CameraPort() = default;

    // The camera access granted so far. Main thread.
    virtual CameraAuthorizationStatus authorizationStatus() = 0;
    // Asks the user for access where the platform can; `completion` runs once, on any
    // thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;

    // Video cameras of the given types, in any position (session queue).
    virtual std::vector<CameraDevice> discoverDevices(
        const std::vector<CameraDeviceType>& types) = 0;
    // The system's default video camera (session queue).
    virtual std::optional<CameraDevice> defaultVideoDevice() = 0;

    virtual std::shared_ptr<CaptureSession> makeSession() = 0;
    // Empty when the input cannot be created for this camera.
    virtual std::shared_ptr<CaptureDeviceInput> makeDeviceInput(const CameraDevice& device) = 0;
    // Frames go to `delegate` (held weakly) on `queue`.
    virtual std::shared_ptr<VideoDataOutput> makeVideoDataOutput(
        VideoOutputSettings settings, std::weak_ptr<SampleBufferDelegate> delegate,
        std::shared_ptr<Executor> queue) = 0;

    // Registers `handler` for one notice; session notices only for `session` (null: any
    // object). The handler runs on the posting thread, also after the subscription ended if a
    // post was already under way.
    [[nodiscard]] virtual Subscription addObserver(
        CameraNotification name, const CaptureSession* session,
        std::function<void(const CameraNotice&)> handler) = 0;
};

}  // namespace sentrel
