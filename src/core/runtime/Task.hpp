#pragma once

// Cooperative tasks bound to one executor (the main thread in the application), written as C++20
// coroutines:
//   - `Async<T>` is a lazy coroutine. Awaiting it runs it inline within the awaiting task, which
//     it shares (cancellation included).
//   - `Task<T>` is a started top-level task. Starting never runs the body inline: the first step
//     is posted to the executor. Tasks are not children of each other; cancelling one sets its
//     flag, wakes its sleep early, and touches no other task.
//   - `sleepFor(d)` suspends the task; `thisTask()` gives the running task's cancellation state
//     (`currentTask()` the same, held weakly); `task.value()` awaits another task's end whatever
//     its cancellation.
//   - `Completion<T>` carries a result from any thread back into a waiting task: resolving posts
//     the resumption to the task's executor, it never runs the task inline.

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/runtime/Executor.hpp"

namespace sentrel {

namespace detail {

// What one started task shares with everything that may resume it. The suspended coroutine
// frame is owned by this core: when nothing that could resume the task is left, the frame goes.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
    explicit TaskCore(std::shared_ptr<Executor> executor) : executor_(std::move(executor)) {}
    virtual ~TaskCore() {
        if (top_ && !finished_)
            top_.destroy();
    }

    Executor& executor() const { return *executor_; }

    void resumeLater(std::coroutine_handle<> handle) {
        executor_->post([self = shared_from_this(), handle] { handle.resume(); });
    }

    void cancel() {
        std::function<void(TaskCore&)> waker;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            waker = std::exchange(sleepWaker_, {});
        }
        if (waker)
            waker(*this);
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // Registers `resume` to run when the task ends; false when it has ended already.
    bool whenFinished(std::function<void()> resume) {
        std::lock_guard lock(mutex_);
        if (finished_)
            return false;
        onFinish_.push_back(std::move(resume));
        return true;
    }

    void setTop(std::coroutine_handle<> top) { top_ = top; }
    void setSleepWaker(std::function<void(TaskCore&)> waker) {
        std::lock_guard lock(mutex_);
        sleepWaker_ = std::move(waker);
    }
    void clearSleepWaker() {
        std::lock_guard lock(mutex_);
        sleepWaker_ = nullptr;
    }

    void finish() {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            top_ = nullptr;
            waiters.swap(onFinish_);
        }
        for (auto& w : waiters)
            w();
    }

private:
    std::shared_ptr<Executor> executor_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::coroutine_handle<> top_;
    std::vector<std::function<void()>> onFinish_;
    std::function<void(TaskCore&)> sleepWaker_;
};

template <class T>
class TaskCoreOf final : public TaskCore {
public:
    using TaskCore::TaskCore;
    std::optional<T> result;
};
template <>
class TaskCoreOf<void> final : public TaskCore {
public:
    using TaskCore::TaskCore;
};

struct PromiseBase {
    TaskCore* task = nullptr;
    std::coroutine_handle<> continuation;
};

template <class P>
concept TaskPromise = std::is_base_of_v<PromiseBase, P>;

}  // namespace detail

// The running task, as seen from inside it.
class TaskRef {
public:
    explicit TaskRef(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
    bool isCancelled() const { return core_->isCancelled(); }

private:
    std::shared_ptr<detail::TaskCore> core_;
};

template <class T = void>
class [[nodiscard]] Async {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    struct PromiseValue : detail::PromiseBase {
        std::optional<T> value;
        template <class U>
        void return_value(U&& v) {
            value.emplace(std::forward<U>(v));
        }
    };
    struct PromiseVoid : detail::PromiseBase {
        void return_void() {}
    };

    struct promise_type : std::conditional_t<std::is_void_v<T>, PromiseVoid, PromiseValue> {
        Async get_return_object() { return Async{Handle::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void unhandled_exception() { std::terminate(); }
    };

    Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Async& operator=(Async&& other) noexcept {
        if (this != &other) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Async(const Async&) = delete;
    ~Async() {
        if (handle_)
            handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        handle_.promise().task = parent.promise().task;
        handle_.promise().continuation = parent;
        return handle_;
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>)
            return std::move(*handle_.promise().value);
    }

private:
    explicit Async(Handle h) : handle_(h) {}
    Handle handle_;
};

namespace detail {

// The top frame of a started task: runs the body, stores its result, then wakes the awaiters.
struct Detached {
    struct promise_type : PromiseBase {
        template <class Core, class Body>
        promise_type(Core* core, Body&) {
            task = core;
        }
        Detached get_return_object() {
            return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T>
Detached runTask(TaskCoreOf<T>* core, Async<T> body) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(body);
    } else {
        core->result.emplace(co_await std::move(body));
    }
    core->finish();
}

}  // namespace detail

template <class T = void>
class Task {
public:
    Task() = default;

    // Starts `body` on `executor`; the body's first step runs on a later turn.
    static Task start(std::shared_ptr<Executor> executor, Async<T> body) {
        auto core = std::make_shared<detail::TaskCoreOf<T>>(std::move(executor));
        auto top = detail::runTask<T>(core.get(), std::move(body)).handle;
        core->setTop(top);
        core->resumeLater(top);
        return Task(std::move(core));
    }

    bool isValid() const { return core_ != nullptr; }
    void cancel() const {
        if (core_)
            core_->cancel();
    }
    bool isCancelled() const { return core_ && core_->isCancelled(); }
    bool isFinished() const { return core_ && core_->isFinished(); }

    // The result of a finished task (tests and synchronous readers).
    template <class U = T>
    requires(!std::is_void_v<U>) const std::optional<U>& result() const { return core_->result; }

    struct ValueAwaiter {
        std::shared_ptr<detail::TaskCoreOf<T>> target;
        bool await_ready() const { return !target || target->isFinished(); }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            auto waiter = h.promise().task->shared_from_this();
            return target->whenFinished([waiter, h] { waiter->resumeLater(h); });
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>)
                return *target->result;
        }
    };
    // Awaits the end of this task, whatever its cancellation, and gives its result.
    ValueAwaiter value() const { return ValueAwaiter{core_}; }
    ValueAwaiter completion() const { return ValueAwaiter{core_}; }

private:
    explicit Task(std::shared_ptr<detail::TaskCoreOf<T>> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::TaskCoreOf<T>> core_;
};

// Suspends the running task for `delay`. Ends early when the task is (or gets) cancelled, and
// then gives false; true when the whole delay passed.
struct SleepAwaiter {
    Seconds delay;

    struct State {
        std::atomic<bool> done{false};
        bool elapsed = false;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        auto core = h.promise().task->shared_from_this();
        if (core->isCancelled())
            return false;
        state->handle = h;
        auto timer = core->executor().postAfter(delay, [core, st = state] {
            if (st->done.exchange(true))
                return;
            core->clearSleepWaker();
            st->elapsed = true;
            st->handle.resume();
        });
        core->setSleepWaker([st = state, timer](detail::TaskCore& task) {
            if (st->done.exchange(true))
                return;
            timer.cancel();
            task.resumeLater(st->handle);
        });
        // A cancel that raced in before the waker was set would otherwise leave a full sleep.
        if (core->isCancelled())
            core->cancel();
        return true;
    }
    bool await_resume() const { return state->elapsed; }
};

inline SleepAwaiter sleepFor(Seconds delay) {
    return SleepAwaiter{delay};
}

struct ThisTaskAwaiter {
    std::shared_ptr<detail::TaskCore> core;
    bool await_ready() const { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        core = h.promise().task->shared_from_this();
        return false;
    }
    TaskRef await_resume() { return TaskRef(std::move(core)); }
};

// `TaskRef task = co_await thisTask();` the running task, without suspending.
inline ThisTaskAwaiter thisTask() {
    return {};
}

// The running task's cancellation, read without keeping the task alive: a task must not hold
// itself across a suspension. Got with `const auto task = co_await currentTask();` (co_await is
// kept out of conditions: g++ 12 miscompiles it inside `||`).
struct TaskProbe {
    std::weak_ptr<detail::TaskCore> task;
    bool isCancelled() const {
        auto core = task.lock();
        return core && core->isCancelled();
    }
};

struct TaskProbeAwaiter {
    TaskProbe probe;
    bool await_ready() const { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        probe.task = h.promise().task->weak_from_this();
        return false;
    }
    TaskProbe await_resume() const { return probe; }
};

inline TaskProbeAwaiter currentTask() {
    return {};
}

// A one-shot result handed into a task from any thread. The first resolve wins; later ones are
// ignored and give false.
template <class T>
class Completion {
    struct Shared {
        std::mutex mutex;
        bool resolved = false;
        std::optional<T> value;
        std::shared_ptr<detail::TaskCore> waiter;
        std::coroutine_handle<> handle;
    };

public:
    Completion() : shared_(std::make_shared<Shared>()) {}

    bool resolve(T value) const {
        std::shared_ptr<detail::TaskCore> waiter;
        std::coroutine_handle<> handle;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->resolved)
                return false;
            shared_->resolved = true;
            shared_->value.emplace(std::move(value));
            waiter = std::move(shared_->waiter);
            handle = shared_->handle;
        }
        if (waiter)
            waiter->resumeLater(handle);
        return true;
    }
    struct Awaiter {
        std::shared_ptr<Shared> shared;
        bool await_ready() const {
            std::lock_guard lock(shared->mutex);
            return shared->resolved;
        }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            std::lock_guard lock(shared->mutex);
            if (shared->resolved)
                return false;
            shared->waiter = h.promise().task->shared_from_this();
            shared->handle = h;
            return true;
        }
        T await_resume() { return std::move(*shared->value); }
    };
    Awaiter operator co_await() const { return Awaiter{shared_}; }

    // Lets go of a waiting task that will never be resolved, so that its frame can be freed.
    void abandon() const {
        std::shared_ptr<detail::TaskCore> waiter;
        {
            std::lock_guard lock(shared_->mutex);
            waiter = std::move(shared_->waiter);
        }
    }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace sentrel
