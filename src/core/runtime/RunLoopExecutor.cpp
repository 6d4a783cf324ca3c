#include "core/runtime/RunLoopExecutor.hpp"

#include <pthread.h>

namespace sentrel {

RunLoopExecutor::RunLoopExecutor(std::string label) : label_(std::move(label)) {}

RunLoopExecutor::~RunLoopExecutor() = default;

CancelHandle RunLoopExecutor::post(Work work) {
    return enqueue(std::chrono::steady_clock::now(), std::move(work));
}

CancelHandle RunLoopExecutor::postAfter(Seconds delay, Work work) {
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        delay < Seconds::zero() ? Seconds::zero() : delay);
    return enqueue(std::chrono::steady_clock::now() + step, std::move(work));
}

bool RunLoopExecutor::isCurrent() const {
    return runner_.load() == std::this_thread::get_id();
}

CancelHandle RunLoopExecutor::enqueue(std::chrono::steady_clock::time_point due, Work work) {
    auto handle = CancelHandle::make();
    {
        std::lock_guard lock(mutex_);
        items_.push(Item{due, nextSequence_++, handle, std::move(work)});
    }
    wake_.notify_all();
    return handle;
}

std::size_t RunLoopExecutor::run() {
    return drain(std::chrono::steady_clock::time_point::max(), true);
}

std::size_t RunLoopExecutor::runFor(Seconds limit) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    return drain(until, false);
}

void RunLoopExecutor::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

std::size_t RunLoopExecutor::drain(std::chrono::steady_clock::time_point until, bool untilStopped) {
    runner_.store(std::this_thread::get_id());
    std::size_t count = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopRequested_) {
            stopRequested_ = false;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!untilStopped && now >= until)
            break;
        if (items_.empty() || items_.top().due > now) {
            auto wakeAt = items_.empty() ? until : std::min(until, items_.top().due);
            if (wakeAt == std::chrono::steady_clock::time_point::max()) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, wakeAt);
            }
            continue;
        }
        Item item = std::move(const_cast<Item&>(items_.top()));
        items_.pop();
        if (item.handle.isCancelled())
            continue;
        lock.unlock();
        item.work();
        ++count;
        // Destroy the closure outside the lock: it may own objects whose destructors post.
        item.work = nullptr;
        lock.lock();
    }
    runner_.store(std::thread::id{});
    return count;
}

ThreadExecutor::ThreadExecutor(std::string label) : RunLoopExecutor(label) {
    thread_ = std::thread([this, name = std::move(label)] {
        // Linux limits thread names to 15 bytes; the full label stays in label().
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        run();
    });
}

ThreadExecutor::~ThreadExecutor() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

DetachedThreadExecutor::DetachedThreadExecutor(std::string label)
    : loop_(std::make_shared<RunLoopExecutor>(label)) {
    std::thread([loop = loop_, name = std::move(label)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        loop->run();
    }).detach();
}

DetachedThreadExecutor::~DetachedThreadExecutor() {
    loop_->stop();
}

}  // namespace sentrel
