#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/ports/CameraPort.hpp"

namespace sentrel::platform {

// What every capture session of ours shares: at most one input (a camera streams into one
// session), outputs of the adapter's own kind, a running flag, and configuration calls with
// nothing to configure (each adapter picks its format when streaming starts). `Input` and
// `Output` are the adapter's input and output classes; others are refused.
template <class Input, class Output>
class OneInputSession : public CaptureSession {
public:
    std::size_t inputCount() const override {
        std::lock_guard lock(mutex_);
        return input_ ? 1 : 0;
    }
    std::optional<CameraDevice> firstInputDevice() const override {
        std::lock_guard lock(mutex_);
        if (!input_)
            return std::nullopt;
        return input_->device();
    }
    void beginConfiguration() override {}
    void commitConfiguration() override {}
    void setPreset(SessionPreset) override {}

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const override {
        std::lock_guard lock(mutex_);
        return std::dynamic_pointer_cast<Input>(input) != nullptr && !input_;
    }
    void addInput(std::shared_ptr<CaptureDeviceInput> input) override {
        std::lock_guard lock(mutex_);
        input_ = std::static_pointer_cast<Input>(std::move(input));
    }
    void removeAllInputs() override {
        std::lock_guard lock(mutex_);
        input_.reset();
    }

    bool canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const override {
        return std::dynamic_pointer_cast<Output>(output) != nullptr;
    }
    void addOutput(std::shared_ptr<VideoDataOutput> output) override {
        std::lock_guard lock(mutex_);
        outputs_.push_back(std::static_pointer_cast<Output>(std::move(output)));
    }
    void removeAllOutputs() override {
        std::lock_guard lock(mutex_);
        outputs_.clear();
    }

    bool isRunning() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }

protected:
    // The input, the outputs and the running flag; a subclass may guard its own state with it.
    mutable std::mutex mutex_;
    std::shared_ptr<Input> input_;
    std::vector<std::shared_ptr<Output>> outputs_;
    bool running_ = false;
};

}  // namespace sentrel::platform
