#pragma once

#include <memory>

#include "core/ports/Workspace.hpp"
#include "platform/linux/wayland/FrontApplicationSources.hpp"

namespace sentrel::linux_platform {

// The desktop's applications in a Wayland session: the front application comes from the
// desktop's own report (`front`, none where the desktop has no such report) and is mapped to
// the identities the X11 adapter reports (knownIdentity, else the desktop-file id unchanged);
// the running applications and opening one stay with `others` (the compatibility server's
// windows and the desktop entries). Safe from any thread.
class WaylandWorkspace final : public Workspace {
public:
    WaylandWorkspace(std::unique_ptr<Workspace> others,
                     std::unique_ptr<FrontApplicationSource> front);

    std::string frontmostApplicationBundleID() const override;
    std::vector<std::string> runningApplicationBundleIDs() const override;
    void openApplication(const std::string& bundleID, bool activates,
                         std::function<void(std::optional<std::string>)> completion) override;

private:
    std::unique_ptr<Workspace> others_;
    std::unique_ptr<FrontApplicationSource> front_;
};

}  // namespace sentrel::linux_platform
