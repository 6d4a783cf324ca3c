#pragma once

#include <functional>
#include <map>
#include <vector>

#include "core/ports/MouseEventMonitor.hpp"

namespace sentrel::sim {

// Mouse monitors that a test feeds with mouse-downs.
class ScriptedMouseEventMonitor final : public MouseEventMonitor {
public:
    Handle addGlobalMonitor(std::function<void()> handler) override {
        global_[next_] = std::move(handler);
        return next_++;
    }
    Handle addLocalMonitor(std::function<void()> handler) override {
        local_[next_] = std::move(handler);
        return next_++;
    }
    void removeMonitor(Handle handle) override {
        removed.push_back(handle);
        global_.erase(handle);
        local_.erase(handle);
    }
    ScreenPoint mouseLocation() const override { return location; }

    // A mouse-down at `at`, in another application (global) or in this one (local).
    void mouseDown(ScreenPoint at, bool inOtherApplication) {
        location = at;
        auto handlers = inOtherApplication ? global_ : local_;
        for (auto& [handle, handler] : handlers)
            handler();
    }
    std::size_t globalCount() const { return global_.size(); }
    std::size_t localCount() const { return local_.size(); }

    ScreenPoint location;
    std::vector<Handle> removed;

private:
    Handle next_ = 1;
    std::map<Handle, std::function<void()>> global_;
    std::map<Handle, std::function<void()>> local_;
};

}  // namespace sentrel::sim
