#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/GlobalShortcuts.hpp"
#include "core/ports/KeyValueStore.hpp"
#include "core/runtime/Executor.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// A combination in the desktop portal's trigger form: "Ctrl+Alt+D" becomes "CTRL+ALT+d",
// Meta becomes LOGO; none for empty text.
std::optional<std::string> portalTrigger(std::string_view combination);

// The global shortcut registry through the desktop portal's GlobalShortcuts interface, where
// the desktop offers it (KDE Plasma on Wayland). Each named shortcut with a key-up action is
// bound in one portal session, with its recorded combination as the preferred trigger (the
// desktop may ask the user to confirm, or let the user pick another); the action runs on `main`
// when the desktop reports the shortcut released. Combinations are kept in the defaults under
// "Shortcut " + name, as on X11. Main thread, except that portal calls run on a thread of their
// own.
class PortalGlobalShortcuts final : public GlobalShortcuts {
public:
    // Whether the session bus at `sessionBus` has a portal with global shortcuts.
    static bool available(const std::optional<std::string>& sessionBus);

    PortalGlobalShortcuts(const std::optional<std::string>& sessionBus, KeyValueStore& defaults,
                          std::shared_ptr<Executor> main);
    ~PortalGlobalShortcuts() override;

    std::optional<std::string> combination(std::string_view name) const override;
    ShortcutGrab setCombination(std::string_view name,
                                std::optional<std::string> combination) override;
    void onKeyUp(std::string_view name, std::function<void()> action) override;

    // The portal session's handle once it exists ("" before); for tests.
    std::string sessionHandle() const;

private:
    void bind();
    bool ensureSession();

    KeyValueStore& defaults_;
    std::shared_ptr<Executor> main_;
    std::unique_ptr<BusConnection> bus_;
    // The portal's Deactivated signal; none without the portal.
    BusHandle portal_;
    mutable std::mutex mutex_;
    std::string session_;
    std::map<std::string, std::optional<std::string>, std::less<>> bound_;  // name -> trigger
    // Main thread only; shared with the deliveries posted there, which may outlive this.
    std::shared_ptr<std::map<std::string, std::function<void()>, std::less<>>> actions_;
    // Set when this is destroyed: the worker's waits for the portal end then. Declared before
    // the worker, whose thread reads it until it is joined.
    std::atomic<bool> closing_{false};
    ThreadExecutor worker_{"portal shortcuts"};
};

}  // namespace sentrel::linux_platform
