#pragma once

// Starting a scripting application (or a player) before a script addresses it.

#include <string>
#include <string_view>

#include "core/ports/Workspace.hpp"
#include "core/runtime/Task.hpp"

namespace sentrel {

bool isApplicationRunning(const Workspace& workspace, std::string_view bundleID);

// Opens `bundleID` without bringing it to the front, unless it runs already. Whether the open
// worked shows in the next script, so its outcome is not reported. `workspace` must outlive the
// awaiting task.
Async<void> launchInBackgroundIfNeeded(Workspace& workspace, std::string bundleID);

}  // namespace sentrel
