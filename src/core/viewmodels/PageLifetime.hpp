#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/Clock.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel {

// The lifetime of one window page, for the work it starts that finishes later: a redraw after a
// change notice, a delayed re-check, an answer from another object. Work posted through it, and
// callbacks it guards, do nothing once the page is gone. A page owns one and destroys it first.
// Main thread.
class PageLifetime {
public:
    explicit PageLifetime(Executor& main) : main_(main), alive_(std::make_shared<bool>(true)) {}
    PageLifetime(const PageLifetime&) = delete;
    PageLifetime& operator=(const PageLifetime&) = delete;
    ~PageLifetime() {
        *alive_ = false;
        for (const auto& handle : pending_)
            handle.cancel();
    }

    // Runs `work` on a later turn of the main executor, while the page lives.
    CancelHandle post(Work work) { return keep(main_.post(guard(std::move(work)))); }
    CancelHandle postAfter(Seconds delay, Work work) {
        return keep(main_.postAfter(delay, guard(std::move(work))));
    }

    // `callback` for another object to call later: it does nothing once the page is gone.
    template <class... Args>
    std::function<void(Args...)> guard(std::function<void(Args...)> callback) const {
        return [alive = std::weak_ptr<bool>(alive_), callback = std::move(callback)](Args... args) {
            auto flag = alive.lock();
            if (flag && *flag && callback)
                callback(std::forward<Args>(args)...);
        };
    }
    Work guard(Work work) const { return guard<>(std::move(work)); }

    Executor& executor() const { return main_; }

private:
    CancelHandle keep(CancelHandle handle) {
        // Handles of work that already ran are dropped now and then, so a long-lived page does
        // not collect them.
        if (pending_.size() >= 64)
            pending_.clear();
        pending_.push_back(handle);
        return handle;
    }

    Executor& main_;
    std::shared_ptr<bool> alive_;
    std::vector<CancelHandle> pending_;
};

// Coalesces change notices into one redraw on the next turn: a notice comes before the new value
// is stored, so the page reads the shared objects only once they hold it. Main thread.
class PageRedraw {
public:
    PageRedraw(PageLifetime& lifetime, std::function<void()> redraw)
        : lifetime_(lifetime), redraw_(std::move(redraw)) {}

    void request() {
        if (pending_)
            return;
        pending_ = true;
        lifetime_.post([this] {
            pending_ = false;
            if (redraw_)
                redraw_();
        });
    }
    bool isPending() const { return pending_; }

private:
    PageLifetime& lifetime_;
    std::function<void()> redraw_;
    bool pending_ = false;
};

}  // namespace sentrel
