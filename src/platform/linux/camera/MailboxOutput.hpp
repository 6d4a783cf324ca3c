#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/ports/CameraPort.hpp"

namespace sentrel::linux_platform {

// A video output with a one-slot mailbox: a delivered sample waits there for the frame queue,
// and a newer one replaces it, so samples never pile up behind a slow analysis (late frames are
// always discarded). Deliveries may come from any thread.
class MailboxOutput final : public VideoDataOutput,
                            public std::enable_shared_from_this<MailboxOutput> {
public:
    MailboxOutput(CaptureOutputId id, std::weak_ptr<SampleBufferDelegate> delegate,
                  std::shared_ptr<Executor> queue)
        : id_(id), delegate_(std::move(delegate)), queue_(std::move(queue)) {}

    CaptureOutputId id() const override { return id_; }

    // Whether the receiver wants the frame coming in now; asked for every frame before it is
    // copied, so that the frames it would discard cost no copy or decode. Any thread.
    bool wantsSample() const {
        const auto delegate = delegate_.lock();
        return delegate && delegate->wantsSample(id_);
    }

    // The outputs among `outputs` that want the frame coming in now.
    static std::vector<std::shared_ptr<MailboxOutput>> wanting(
        std::vector<std::shared_ptr<MailboxOutput>> outputs) {
        std::erase_if(outputs, [](const auto& output) { return !output->wantsSample(); });
        return outputs;
    }

    void deliver(SampleBuffer sample) {
        {
            std::lock_guard lock(mutex_);
            const bool waiting = slot_.has_value();
            slot_ = std::move(sample);
            if (waiting)
                return;
        }
        queue_->post([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self)
                return;
            std::optional<SampleBuffer> next;
            {
                std::lock_guard lock(self->mutex_);
                next = std::exchange(self->slot_, std::nullopt);
            }
            if (!next)
                return;
            if (auto delegate = self->delegate_.lock())
                delegate->captureOutput(self->id_, *next);
        });
    }

private:
    const CaptureOutputId id_;
    const std::weak_ptr<SampleBufferDelegate> delegate_;
    const std::shared_ptr<Executor> queue_;
    std::mutex mutex_;
    std::optional<SampleBuffer> slot_;
};

}  // namespace sentrel::linux_platform
