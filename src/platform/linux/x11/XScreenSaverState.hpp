#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/x11/XcbConnection.hpp"

namespace sentrel::linux_platform {

// Whether xscreensaver runs on an X display and has locked it (see XScreenSaver in
// platform/linux/dbus/ScreenLockers.hpp). The display is connected on first use and again after
// it failed. Calls may come from any thread; each blocks for a few round trips to the X server.
class XScreenSaverState {
public:
    explicit XScreenSaverState(std::string displayName);
    ~XScreenSaverState();

    // Whether xscreensaver runs on the display now.
    bool running();
    // Locked or not while xscreensaver runs; none when it does not run or the display cannot be
    // reached.
    std::optional<bool> locked();
    const std::string& displayName() const { return displayName_; }

private:
    XcbConnection* connection();  // with mutex_ held
    bool runningOn(XcbConnection& x);

    std::string displayName_;
    std::mutex mutex_;
    std::unique_ptr<XcbConnection> x_;
};

}  // namespace sentrel::linux_platform
