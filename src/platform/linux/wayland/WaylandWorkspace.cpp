#include "platform/linux/wayland/WaylandWorkspace.hpp"

#include "platform/linux/desktop/ApplicationIdentities.hpp"

namespace sentrel::linux_platform {

WaylandWorkspace::WaylandWorkspace(std::unique_ptr<Workspace> others,
                                   std::unique_ptr<FrontApplicationSource> front)
    : others_(std::move(others)), front_(std::move(front)) {}

std::string WaylandWorkspace::frontmostApplicationBundleID() const {
    if (!front_)
        return {};
    std::string id = front_->desktopId();
    if (auto identity = knownIdentity(id); !identity.empty())
        return identity;
    return id;
}

std::vector<std::string> WaylandWorkspace::runningApplicationBundleIDs() const {
    return others_->runningApplicationBundleIDs();
}

void WaylandWorkspace::openApplication(const std::string& bundleID, bool activates,
                                       std::function<void(std::optional<std::string>)> completion) {
    others_->openApplication(bundleID, activates, std::move(completion));
}

}  // namespace sentrel::linux_platform
