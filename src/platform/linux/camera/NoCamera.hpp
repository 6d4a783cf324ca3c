#pragma once

#include "core/ports/CameraPort.hpp"

namespace sentrel::linux_platform {

// The camera layer of a machine without a usable camera source: access is granted, discovery
// finds nothing, so the core reports that no camera is ready and retries as it does for any
// absent camera.
class NoCamera final : public CameraPort {
public:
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
};

}  // namespace sentrel::linux_platform
