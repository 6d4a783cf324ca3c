#include "core/runtime/VirtualScheduler.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

namespace sentrel {

namespace {
class VirtualExecutor;

struct SlotState {
    std::string name;
    bool parked = false;
    std::uint64_t parkEpoch = 0;
    std::mutex* mutex = nullptr;
    std::condition_variable* cv = nullptr;
    const std::function<bool()>* ready = nullptr;
};
}  // namespace

struct VirtualScheduler::Core {
    struct Item {
        TimePoint due;
        std::uint64_t sequence;
        const Executor* executor;
        CancelHandle handle;
        Work work;
    };
    struct Later {
        bool operator()(const Item& a, const Item& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    mutable std::mutex mutex;
    std::condition_variable threadsChanged;
    std::priority_queue<Item, std::vector<Item>, Later> items;
    std::uint64_t nextSequence = 0;
    std::atomic<std::int64_t> nowNanos{0};
    std::atomic<std::int64_t> utcOffsetSeconds{0};
    std::atomic<std::int64_t> wallStepNanos{0};
    std::vector<std::shared_ptr<SlotState>> slots;
    std::uint64_t transitions = 0;

    std::atomic<std::thread::id> drainingThread{};
    std::atomic<const Executor*> currentExecutor{nullptr};

    TimePoint now() const { return TimePoint{std::chrono::nanoseconds{nowNanos.load()}}; }

    CancelHandle enqueue(const Executor* executor, TimePoint due, Work work) {
        auto handle = CancelHandle::make();
        {
            std::lock_guard lock(mutex);
            items.push(Item{due, nextSequence++, executor, handle, std::move(work)});
            ++transitions;
        }
        threadsChanged.notify_all();
        return handle;
    }

    // Runs one item due at or before now; false when there is none.
    bool runOneDue() {
        Item item;
        std::vector<Item> dropped;
        {
            std::lock_guard lock(mutex);
            dropCancelledLocked(dropped);
            if (items.empty() || items.top().due > now())
                return false;
            item = std::move(const_cast<Item&>(items.top()));
            items.pop();
        }
        const Executor* previous = currentExecutor.exchange(item.executor);
        drainingThread.store(std::this_thread::get_id());
        item.work();
        item.work = nullptr;
        currentExecutor.store(previous);
        return true;
    }

    // Cancelled items are dropped here; their closures are destroyed by the caller after the
    // lock is released, since a closure may own objects that post when destroyed.
    void dropCancelledLocked(std::vector<Item>& dropped) {
        while (!items.empty() && items.top().handle.isCancelled()) {
            dropped.push_back(std::move(const_cast<Item&>(items.top())));
            items.pop();
        }
    }

    std::optional<TimePoint> nextDue() {
        std::vector<Item> dropped;
        std::lock_guard lock(mutex);
        dropCancelledLocked(dropped);
        if (items.empty())
            return std::nullopt;
        return items.top().due;
    }

    bool hasDue() {
        auto next = nextDue();
        return next && *next <= now();
    }

    // True when every enrolled thread is parked and its condition is false. Wakes a parked
    // thread whose condition has become true.
    bool threadsQuiescent() {
        struct Parked {
            std::shared_ptr<SlotState> slot;
            std::uint64_t epoch;
            std::mutex* threadMutex;
        };
        std::vector<Parked> parked;
        std::uint64_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = transitions;
            for (auto& slot : slots) {
                if (!slot->parked)
                    return false;
                // The mutex is read here, under the lock: a thread may park on a different
                // mutex each time (a lane's queue, then a script inside it).
                parked.push_back(Parked{slot, slot->parkEpoch, slot->mutex});
            }
        }
        for (auto& [slot, epoch, threadMutex] : parked) {
            std::unique_lock threadLock(*threadMutex);
            {
                std::lock_guard lock(mutex);
                // The thread cannot leave its wait while we hold its mutex, so its condition
                // stays valid for this test.
                if (!slot->parked || slot->parkEpoch != epoch)
                    return false;
            }
            if ((*slot->ready)()) {
                slot->cv->notify_all();
                return false;
            }
        }
        std::lock_guard lock(mutex);
        return transitions == before;
    }

    void waitForThreads() {
        using namespace std::chrono_literals;
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!threadsQuiescent()) {
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "VirtualScheduler: enrolled threads never settled\n");
                std::abort();
            }
            std::unique_lock lock(mutex);
            threadsChanged.wait_for(lock, 1ms);
        }
    }

    void runUntilIdle() {
        for (;;) {
            while (runOneDue()) {
            }
            waitForThreads();
            if (!hasDue())
                return;
        }
    }
};

namespace {
class VirtualExecutor final : public Executor {
public:
    VirtualExecutor(std::shared_ptr<VirtualScheduler::Core> core, std::string label)
        : core_(std::move(core)), label_(std::move(label)) {}

    CancelHandle post(Work work) override {
        return core_->enqueue(this, core_->now(), std::move(work));
    }
    CancelHandle postAfter(Seconds delay, Work work) override {
        const double seconds = std::max(0.0, delay.count());
        return core_->enqueue(this, addSeconds(core_->now(), seconds), std::move(work));
    }
    bool isCurrent() const override {
        return core_->drainingThread == std::this_thread::get_id() &&
               core_->currentExecutor == this;
    }
    const std::string& label() const override { return label_; }

private:
    std::shared_ptr<VirtualScheduler::Core> core_;
    std::string label_;
};

class VirtualSlot final : public ParkSlot {
public:
    VirtualSlot(std::shared_ptr<VirtualScheduler::Core> core, std::shared_ptr<SlotState> state)
        : core_(std::move(core)), state_(std::move(state)) {}

    ~VirtualSlot() override {
        {
            std::lock_guard lock(core_->mutex);
            std::erase(core_->slots, state_);
            ++core_->transitions;
        }
        core_->threadsChanged.notify_all();
    }

    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
              const std::function<bool()>& ready) override {
        if (ready())
            return;
        {
            std::lock_guard guard(core_->mutex);
            state_->parked = true;
            ++state_->parkEpoch;
            state_->mutex = lock.mutex();
            state_->cv = &cv;
            state_->ready = &ready;
            ++core_->transitions;
        }
        core_->threadsChanged.notify_all();
        while (!ready())
            cv.wait(lock);
        {
            std::lock_guard guard(core_->mutex);
            state_->parked = false;
            state_->ready = nullptr;
            ++core_->transitions;
        }
    }

private:
    std::shared_ptr<VirtualScheduler::Core> core_;
    std::shared_ptr<SlotState> state_;
};
}  // namespace

TimePoint VirtualScheduler::defaultStart() {
    return TimePoint{std::chrono::seconds{1736154000}};  // 2025-01-06T09:00:00Z
}

VirtualScheduler::VirtualScheduler(TimePoint start) : core_(std::make_shared<Core>()) {
    core_->nowNanos.store(start.time_since_epoch().count());
    main_ = makeExecutor("main");
}

VirtualScheduler::~VirtualScheduler() {
    // Drop pending work outside the lock: closures may own objects that post on destruction.
    std::priority_queue<Core::Item, std::vector<Core::Item>, Core::Later> pending;
    {
        std::lock_guard lock(core_->mutex);
        std::swap(pending, core_->items);
    }
}

TimePoint VirtualScheduler::now() const {
    return core_->now() + std::chrono::nanoseconds{core_->wallStepNanos.load()};
}

TimePoint VirtualScheduler::monotonicNow() const {
    return core_->now();
}

void VirtualScheduler::stepWallClock(Seconds step) {
    core_->wallStepNanos.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(step).count());
}

int VirtualScheduler::localHour(TimePoint t) const {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() +
        core_->utcOffsetSeconds.load();
    const auto hours = secs >= 0 ? secs / 3600 : (secs - 3599) / 3600;
    return static_cast<int>(((hours % 24) + 24) % 24);
}

void VirtualScheduler::setUtcOffset(std::chrono::seconds offset) {
    core_->utcOffsetSeconds.store(offset.count());
}

std::shared_ptr<ParkSlot> VirtualScheduler::enroll(std::string name) {
    auto state = std::make_shared<SlotState>();
    state->name = std::move(name);
    {
        std::lock_guard lock(core_->mutex);
        core_->slots.push_back(state);
        ++core_->transitions;
    }
    return std::make_shared<VirtualSlot>(core_, std::move(state));
}

std::shared_ptr<Executor> VirtualScheduler::makeExecutor(std::string label) {
    return std::make_shared<VirtualExecutor>(core_, std::move(label));
}

Executor& VirtualScheduler::main() {
    return *main_;
}
std::shared_ptr<Executor> VirtualScheduler::mainShared() {
    return main_;
}

void VirtualScheduler::runUntilIdle() {
    core_->runUntilIdle();
}

void VirtualScheduler::advanceBy(Seconds d) {
    advanceTo(addSeconds(core_->now(), d.count()));
}

void VirtualScheduler::advanceTo(TimePoint target) {
    core_->runUntilIdle();
    for (;;) {
        auto next = core_->nextDue();
        if (!next || *next > target)
            break;
        if (*next > core_->now()) {
            std::lock_guard lock(core_->mutex);
            core_->nowNanos.store(next->time_since_epoch().count());
            ++core_->transitions;
        }
        core_->runUntilIdle();
    }
    if (target > core_->now()) {
        {
            std::lock_guard lock(core_->mutex);
            core_->nowNanos.store(target.time_since_epoch().count());
            ++core_->transitions;
        }
        core_->runUntilIdle();
    }
}

std::size_t VirtualScheduler::pendingCount() const {
    std::lock_guard lock(core_->mutex);
    std::size_t count = 0;
    for (auto copy = core_->items; !copy.empty(); copy.pop()) {
        if (!copy.top().handle.isCancelled())
            ++count;
    }
    return count;
}

}  // namespace sentrel
