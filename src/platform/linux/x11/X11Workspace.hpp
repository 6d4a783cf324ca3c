#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/Workspace.hpp"
#include "platform/linux/desktop/ApplicationIdentities.hpp"
#include "platform/linux/desktop/DesktopEntryIndex.hpp"
#include "platform/linux/x11/XcbConnection.hpp"

namespace sentrel::linux_platform {

// The desktop's applications on X11, read from the window manager's EWMH properties: the front
// application is the owner of the root's _NET_ACTIVE_WINDOW, the running ones own the windows
// of _NET_CLIENT_LIST (in that order, each application once). A window's application comes
// from its WM_CLASS, else its _NET_WM_PID's process name, through the identity table of
// ApplicationIdentities.hpp. Applications open from their desktop entries (DesktopLauncher),
// found among those of the user's XDG application folders (DesktopEntryIndex).
//
// Without a display there is no front application and nothing runs. In a Wayland session the
// X display sees only the compatibility server's windows, so there is no front application
// either; the running list still names those windows' applications. Safe from any thread.
class X11Workspace final : public Workspace {
public:
    struct Options {
        // The X display to read; none for no display at all.
        std::optional<std::string> displayName;
        bool waylandSession = false;
    };
    // $DISPLAY and the session type.
    static Options optionsForThisSession();

    explicit X11Workspace(Options options);

    std::string frontmostApplicationBundleID() const override;
    std::vector<std::string> runningApplicationBundleIDs() const override;
    // Opens the first launchable desktop entry of the identity (desktopIdsForIdentity). The
    // entry is chosen from the index by id, never by building a path from the identity.
    // "Without activation" is not available on X11: the window manager decides focus.
    void openApplication(const std::string& bundleID, bool activates,
                         std::function<void(std::optional<std::string>)> completion) override;

private:
    // The connection, made again after the server went away; none without a display.
    std::shared_ptr<XcbConnection> connection() const;
    std::vector<std::string> identities(XcbConnection& x,
                                        const std::vector<xcb_window_t>& windows) const;

    const Options options_;
    mutable DesktopEntryIndex index_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<XcbConnection> connection_;
};

}  // namespace sentrel::linux_platform
