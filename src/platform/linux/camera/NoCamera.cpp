#include "platform/linux/camera/NoCamera.hpp"

namespace sentrel::linux_platform {
namespace {

// A session that nothing can be added to.
class EmptySession final : public CaptureSession {
public:
    std::size_t inputCount() const override { return 0; }
    std::optional<CameraDevice> firstInputDevice() const override { return std::nullopt; }
    void beginConfiguration() override {}
    void commitConfiguration() override {}
    void setPreset(SessionPreset) override {}
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>&) const override { return false; }
    void addInput(std::shared_ptr<CaptureDeviceInput>) override {}
    void removeAllInputs() override {}
    bool canAddOutput(const std::shared_ptr<VideoDataOutput>&) const override { return false; }
    void addOutput(std::shared_ptr<VideoDataOutput>) override {}
    void removeAllOutputs() override {}
    bool isRunning() const override { return false; }
    void startRunning() override {}
    void stopRunning() override {}
};

}  // namespace

CameraAuthorizationStatus NoCamera::authorizationStatus() {
    return CameraAuthorizationStatus::authorized;
}

void NoCamera::requestAccess(std::function<void(bool granted)> completion) {
    completion(true);
}

std::vector<CameraDevice> NoCamera::discoverDevices(const std::vector<CameraDeviceType>&) {
    return {};
}

std::optional<CameraDevice> NoCamera::defaultVideoDevice() {
    return std::nullopt;
}

std::shared_ptr<CaptureSession> NoCamera::makeSession() {
    return std::make_shared<EmptySession>();
}

std::shared_ptr<CaptureDeviceInput> NoCamera::makeDeviceInput(const CameraDevice&) {
    return nullptr;
}

std::shared_ptr<VideoDataOutput> NoCamera::makeVideoDataOutput(VideoOutputSettings,
                                                               std::weak_ptr<SampleBufferDelegate>,
                                                               std::shared_ptr<Executor>) {
    return nullptr;
}

Subscription NoCamera::addObserver(CameraNotification, const CaptureSession*,
                                   std::function<void(const CameraNotice&)>) {
    return Subscription{};
}

}  // namespace sentrel::linux_platform
