#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ports/CameraPort.hpp"

namespace sentrel::linux_platform {

// A camera for machines without one: it plays a folder of PNG and JPEG images (in name order,
// looping) or a single image, at a fixed frame rate, and reports itself as one external camera.
// Frames are decoded and handed out on a thread of its own; an output whose frame queue is
// still busy keeps only the newest frame, so frames never pile up.
class FileCamera final : public CameraPort {
public:
    // The environment variable naming the folder or image to play.
    static constexpr const char* kSourceVariable = "SENTREL_CAMERA_SOURCE";
    // The environment variable giving the frame rate (1 to 120 frames a second), so that the
    // file camera can stand for a webcam's 30 frames a second in measurements.
    static constexpr const char* kRateVariable = "SENTREL_CAMERA_FPS";
    static constexpr double kDefaultFramesPerSecond = 15.0;

    // The camera named by SENTREL_CAMERA_SOURCE, at the rate SENTREL_CAMERA_FPS gives (else
    // `framesPerSecond`); nothing when the source variable is unset or empty.
    static std::shared_ptr<FileCamera> fromEnvironment(
        double framesPerSecond = kDefaultFramesPerSecond);

    explicit FileCamera(std::filesystem::path source,
                        double framesPerSecond = kDefaultFramesPerSecond);
    ~FileCamera() override;

    // The one camera this source stands for.
    const CameraDevice& device() const { return device_; }
    // The images one pass plays, in order: the source itself, or the folder's .png, .jpg and
    // .jpeg files sorted by name. Empty when the source does not exist.
    std::vector<std::filesystem::path> framePaths() const;

    // CameraPort. Access is granted unless the source exists and cannot be read; a missing
    // source means no camera, which the core retries like any absent camera.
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

private:
    bool sourceExists() const;

    const std::filesystem::path source_;
    const double framesPerSecond_;
    CameraDevice device_;
    std::mutex mutex_;
    CaptureOutputId nextOutputId_ = 1;
};

}  // namespace sentrel::linux_platform
