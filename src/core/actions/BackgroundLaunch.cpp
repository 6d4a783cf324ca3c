#include "core/actions/BackgroundLaunch.hpp"

#include <algorithm>
#include <optional>

#include "core/runtime/CompletionCallback.hpp"

namespace sentrel {

bool isApplicationRunning(const Workspace& workspace, std::string_view bundleID) {
    const auto running = workspace.runningApplicationBundleIDs();
    return std::find(running.begin(), running.end(), bundleID) != running.end();
}

Async<void> launchInBackgroundIfNeeded(Workspace& workspace, std::string bundleID) {
    if (isApplicationRunning(workspace, bundleID))
        co_return;
    Completion<std::optional<std::string>> opened;
    workspace.openApplication(bundleID, false, completionCallback(opened));
    co_await opened;
}

}  // namespace sentrel
