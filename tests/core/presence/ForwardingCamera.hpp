#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ports/CameraPort.hpp"

namespace sentrel::test {

// A camera that hands every call to another one: the base of test and bench cameras that change
// one call (usually the video outputs they make) and leave the rest to a real or simulated camera.
class ForwardingCamera : public CameraPort {
public:
    explicit ForwardingCamera(std::shared_ptr<CameraPort> inner) : inner_(std::move(inner)) {}

    CameraAuthorizationStatus authorizationStatus() override {
        return inner_->authorizationStatus();
    }
    void requestAccess(std::function<void(bool granted)> completion) override {
        inner_->requestAccess(std::move(completion));
    }
    std::vector<CameraDevice> discoverDevices(const std::vector<CameraDeviceType>& types) override {
        return inner_->discoverDevices(types);
    }
    std::optional<CameraDevice> defaultVideoDevice() override {
        return inner_->defaultVideoDevice();
    }
    std::shared_ptr<CaptureSession> makeSession() override { return inner_->makeSession(); }
    std::shared_ptr<CaptureDeviceInput> makeDeviceInput(const CameraDevice& device) override {
        return inner_->makeDeviceInput(device);
    }
    std::shared_ptr<VideoDataOutput> makeVideoDataOutput(
        VideoOutputSettings settings, std::weak_ptr<SampleBufferDelegate> delegate,
        std::shared_ptr<Executor> queue) override {
        return inner_->makeVideoDataOutput(settings, std::move(delegate), std::move(queue));
    }
    Subscription addObserver(CameraNotification name, const CaptureSession* session,
                             std::function<void(const CameraNotice&)> handler) override {
        return inner_->addObserver(name, session, std::move(handler));
    }

private:
    std::shared_ptr<CameraPort> inner_;
};

}  // namespace sentrel::test
