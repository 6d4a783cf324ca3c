#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/desktop/DesktopEntry.hpp"

namespace sentrel::linux_platform {

// Whether an entry can be launched here: an application (Type=Application) that needs no
// terminal, whose TryExec program, when it names one, exists and may be run.
bool isLaunchable(const DesktopEntry& entry);

// Starts the application of a desktop entry the way a desktop's launcher does, without a shell:
// the Exec key becomes the program and its argument vector (execArguments), started with
// posix_spawn in a session of its own, its working folder from the Path key, standard input
// from /dev/null, no descriptor of ours inherited. `completion` is called once, on a thread of
// the launcher's own, with no value when the program started, else the reason; that thread then
// waits for the program so that it never lingers as a zombie.
void launchDesktopEntry(const DesktopEntry& entry,
                        std::function<void(std::optional<std::string>)> completion);

}  // namespace sentrel::linux_platform
