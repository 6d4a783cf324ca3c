#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/ports/CameraPort.hpp"

namespace sentrel::linux_platform {

// The camera layer of a desktop that runs PipeWire: its cameras are nodes of the session's
// PipeWire graph, shared by every program that streams from them, so Sentrel and a video call
// both get frames from one camera at once, with nothing to yield.
//
// Discovery reads the registry: nodes of media class Video/Source whose output port offers a
// layout Sentrel decodes (an infrared node offers only grey; metadata nodes are no sources). A
// camera is built in when its device says so (an internal form factor, a front or back
// libcamera location, a USB parent that is not removable), virtual when its driver is a loopback
// or nothing names a device API or bus for it (a program's own video source), external
// otherwise. Its identity is the node name, which for a camera follows its port, not the order
// of plugging. Globals added and removed after the first scan are the connected and
// disconnected notices.
//
// Capture: a pw_stream linked by the session manager to the chosen node, accepting every layout
// it can decode (MJPEG, YUY2, UYVY, NV12, I420, 3- and 4-byte RGB in any order) at any size and
// rate, preferring 640x480 at 30 frames a second where the node is still free to choose. A node
// that already streams to another program keeps its format: PipeWire hands the running format
// to a new consumer, so Sentrel never changes what a call sees. Frames are copied out of
// PipeWire's buffer at once and go, still encoded, to the output's one-slot mailbox.
//
// Failures: a stream error is a runtime error (denied when PipeWire refuses the access, and the
// next access check says so); the camera's node going away mid-stream is a runtime error too, and
// its disconnected notice. The daemon going away ends every session the same way.
class PipeWireCamera final : public CameraPort {
public:
    struct Options {
        // The daemon's socket: a path, or a name in the runtime folder; empty: the session's
        // (PIPEWIRE_REMOTE, else pipewire-0).
        std::string remote;
        // How long the daemon may take to answer before Sentrel takes it for absent.
        std::chrono::milliseconds answerLimit{2000};
        // How long starting a session waits for the stream to run before leaving the frame
        // watchdog to judge.
        std::chrono::milliseconds startLimit{4000};
    };

    // Connects to the session's PipeWire daemon and reads its registry; empty when no daemon
    // answers within the limit.
    static std::shared_ptr<PipeWireCamera> connect(const Options& options);
    static std::shared_ptr<PipeWireCamera> connect() { return connect(Options{}); }
    ~PipeWireCamera() override;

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

    struct Shared;
    explicit PipeWireCamera(std::shared_ptr<Shared> shared);

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace sentrel::linux_platform
