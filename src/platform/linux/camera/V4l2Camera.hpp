#pragma once

#include <filesystem>
#include <memory>

#include "core/ports/CameraPort.hpp"
#include "platform/linux/camera/V4l2Io.hpp"

namespace sentrel::linux_platform {

// The camera layer on Linux: video devices through V4L2 (see V4l2Discovery for which nodes count
// as cameras and how they are ranked).
//
// Capture: MJPEG, else YUYV, at the smallest size the camera offers at least 640 wide (else its
// largest), at about 10 frames a second (the lowest rate of at least 10 it lists), into mmap
// buffers. When the bus has no room for that stream (ENOSPC), a lower rate and then smaller
// sizes are tried before the start fails. One capture thread per running session polls the
// device and a stop eventfd, drops buffers flagged as errors, copies each good one out and
// requeues it at once, and hands the copy, still encoded, to the output's one-slot mailbox.
//
// Failures become the session's notices: a device another application holds (EBUSY, as the
// kernel answers it) interrupts the session; anything else, an unplug mid-stream (ENODEV)
// included, is a runtime error, with the bandwidth named when that was the cause. Access is
// what open() allows: a node the user may not open (EACCES, EPERM) means access is denied.
//
// Hot-plug (V4l2Watcher) posts the device connected and disconnected notices. A camera streams
// to one process at a time, so Sentrel gives it up to a video call: when another application
// opens the node Sentrel streams from, streaming stops, the buffers are freed and the node is
// closed at once, and the session is reported interrupted. Whether the camera is free again is
// the kernel's to say: a start asks for the format and buffers, and a program that merely holds
// the node open (a control panel) does not keep Sentrel out. When another application closes a
// node Sentrel gave up, a connected notice for the camera says so; the core decides when to
// take it back.
class V4l2Camera final : public CameraPort {
public:
    // Capture rate asked for; nothing needs more than the two analyses a second.
    static constexpr int kPreferredFramesPerSecond = 10;
    // The narrowest picture asked for when the camera offers one at least this wide: a face
    // across the room is then still about 80 pixels, what the detector needs.
    static constexpr int kMinimumWidth = 640;
    static constexpr unsigned kBufferCount = 4;

    // The real devices of this machine.
    V4l2Camera();
    // Devices under `root` (its dev and sys folders) through `io`; the tests' fake devices.
    // `watchWithUdev`: listen to udev for hot-plug instead of watching the dev folder.
    V4l2Camera(std::filesystem::path root, std::shared_ptr<V4l2Io> io, bool watchWithUdev);
    ~V4l2Camera() override;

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

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace sentrel::linux_platform
