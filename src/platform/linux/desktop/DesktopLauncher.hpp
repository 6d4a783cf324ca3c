#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/desktop/DesktopEntry.hpp"

namespace sentrel::linux_platform {

// Whether an entry can be launched here: one that needs no terminal. (GIO takes an entry only
// when its TryExec and Exec programs are installed.)
bool isLaunchable(const DesktopEntry& entry);

// Starts the application of a desktop entry the way a desktop's launcher does, through GIO: the
// Exec line's quoting undone and its field codes expanded (no files are passed), no shell ever
// seeing it; started in a session of its own with the signal mask and handlers a fresh program
// expects, its working folder from the Path key, standard input from /dev/null, no descriptor
// of ours inherited. An entry that asks for D-Bus activation is activated on the session bus
// instead, as the desktop does. GLib starts the program from a short-lived process of its own
// that it waits for, so the application is never our child and never lingers as our zombie.
// `completion` is called once, on a thread of the launcher's own, with no value when the
// program started, else the reason (no Exec line, a working folder that is not there). GIO
// starts the program through its gio-launch-desktop helper, so a program that fails to start
// after the entry was read is not seen here; an entry read afresh for each launch
// (DesktopEntryIndex::find) is no entry once its program is gone.
void launchDesktopEntry(const DesktopEntry& entry,
                        std::function<void(std::optional<std::string>)> completion);

}  // namespace sentrel::linux_platform
