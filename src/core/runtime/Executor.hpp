#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/runtime/Clock.hpp"

namespace sentrel {

using Work = std::function<void()>;

// Handle to posted work. Cancelling before the work starts keeps it from running; cancelling
// later does nothing. Copies share one flag; a default handle refers to nothing.
class CancelHandle {
public:
    CancelHandle() = default;
    static CancelHandle make() { return CancelHandle{std::make_shared<std::atomic<bool>>(false)}; }

    void cancel() const {
        if (flag_)
            flag_->store(true);
    }
    bool isCancelled() const { return flag_ && flag_->load(); }
    bool isValid() const { return flag_ != nullptr; }

private:
    explicit CancelHandle(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// A serial execution context: the main thread, a camera queue, the background timer queue.
// Work runs one item at a time in the order it became due; equal due times keep posting order.
// `post` never runs the work inline, even when called on the executor itself.
class Executor {
public:
    virtual ~Executor() = default;

    virtual CancelHandle post(Work work) = 0;
    virtual CancelHandle postAfter(Seconds delay, Work work) = 0;
    // Whether the calling code runs on this executor (for confinement checks).
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;
};

}  // namespace sentrel
