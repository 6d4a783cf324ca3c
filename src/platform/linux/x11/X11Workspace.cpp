#include "platform/linux/x11/X11Workspace.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

#include "platform/linux/desktop/DesktopLauncher.hpp"

namespace sentrel::linux_platform {
namespace {

std::string processName(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// WM_CLASS holds the instance and the class name, each ended by a NUL.
std::pair<std::string, std::string> splitWindowClass(const std::string& value) {
    const auto first = value.find('\0');
    if (first == std::string::npos)
        return {value, {}};
    const auto second = value.find('\0', first + 1);
    return {value.substr(0, first),
            value.substr(first + 1,
                         second == std::string::npos ? std::string::npos : second - first - 1)};
}

}  // namespace

X11Workspace::Options X11Workspace::optionsForThisSession() {
    return Options{displayFromEnvironment(), isWaylandSession()};
}

X11Workspace::X11Workspace(Options options) : options_(std::move(options)) {}

std::shared_ptr<XcbConnection> X11Workspace::connection() const {
    if (!options_.displayName)
        return nullptr;
    std::lock_guard lock(mutex_);
    if (!connection_ || !connection_->isUsable()) {
        auto fresh = std::make_shared<XcbConnection>(*options_.displayName);
        connection_ = fresh->isUsable() ? std::move(fresh) : nullptr;
    }
    return connection_;
}

std::vector<std::string> X11Workspace::identities(XcbConnection& x,
                                                  const std::vector<xcb_window_t>& windows) const {
    const auto classes = x.property8(windows, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const auto pids = x.property32(windows, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // A process id means something only for a window of this machine.
    const auto machines = x.property8(windows, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
    const std::string host = hostName();

    std::vector<std::string> result;
    result.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        WindowFacts facts;
        if (classes[i])
            std::tie(facts.instance, facts.windowClass) = splitWindowClass(*classes[i]);
        const bool local = !machines[i] || *machines[i] == host;
        if (pids[i] && !pids[i]->empty() && local)
            facts.processName = processName(pids[i]->front());
        result.push_back(applicationIdentity(facts, index_));
    }
    return result;
}

std::string X11Workspace::frontmostApplicationBundleID() const {
    if (options_.waylandSession)
        return {};
    const auto x = connection();
    if (!x)
        return {};
    const auto active = x->property32(x->root(), x->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || active->empty() || active->front() == XCB_WINDOW_NONE)
        return {};
    return identities(*x, {active->front()}).front();
}

std::vector<std::string> X11Workspace::runningApplicationBundleIDs() const {
    const auto x = connection();
    if (!x)
        return {};
    const auto clients = x->property32(x->root(), x->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (!clients)
        return {};
    std::vector<std::string> running;
    std::set<std::string> seen;
    for (auto& identity : identities(*x, *clients)) {
        if (!identity.empty() && seen.insert(identity).second)
            running.push_back(std::move(identity));
    }
    return running;
}

void X11Workspace::openApplication(const std::string& bundleID, bool /*activates*/,
                                   std::function<void(std::optional<std::string>)> completion) {
    for (const auto& id : desktopIdsForIdentity(bundleID)) {
        if (const auto entry = index_.find(id); entry && isLaunchable(*entry)) {
            launchDesktopEntry(*entry, std::move(completion));
            return;
        }
    }
    completion("No application with the identifier \"" + bundleID + "\" is installed.");
}

}  // namespace sentrel::linux_platform
