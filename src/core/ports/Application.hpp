#pragma once

#include <functional>

#include "core/runtime/Subscription.hpp"

namespace sentrel {

// Whether the application shows as a regular one (with its windows in the desktop's window
// list and able to take focus) or only as its status item.
enum class ActivationPolicy { regular, accessory };

// The running application object. Main thread.
class Application {
public:
    virtual ~Application() = default;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application to the front, even when another application is active.
    virtual void activateIgnoringOtherApps() = 0;
    // Ends the application (its run loop returns and the process tears down).
    virtual void terminate() = 0;
    // Runs `handler` on the main thread each time the application becomes the active one.
    [[nodiscard]] virtual Subscription observeDidBecomeActive(std::function<void()> handler) = 0;
};

}  // namespace sentrel
