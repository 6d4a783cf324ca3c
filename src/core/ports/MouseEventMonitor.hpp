#pragma once

#include <cstdint>
#include <functional>

#include "core/ports/ScreenGeometry.hpp"

namespace sentrel {

// Watches for left and right mouse-downs: a global monitor sees those sent to other
// applications, a local monitor those of this application (and passes them on unchanged).
// Handlers run on the main thread. Main thread.
class MouseEventMonitor {
public:
    using Handle = std::uint64_t;  // 0 is never a valid handle

    virtual ~MouseEventMonitor() = default;
    virtual Handle addGlobalMonitor(std::function<void()> handler) = 0;
    virtual Handle addLocalMonitor(std::function<void()> handler) = 0;
    virtual void removeMonitor(Handle handle) = 0;
    // Where the pointer is now.
    virtual ScreenPoint mouseLocation() const = 0;
};

}  // namespace sentrel
