#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/DesktopEntry.hpp"

// NOLINTBEGIN(bugprone-reserved-identifier): glib's own tag names, as its headers declare them.
using GAppInfoMonitor = struct _GAppInfoMonitor;
using GMainContext = struct _GMainContext;
// NOLINTEND(bugprone-reserved-identifier)

namespace sentrel::linux_platform {

// The installed applications as GIO knows them: the desktop entries of the applications
// folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, by desktop-file id. An id found in an earlier
// folder hides the same id in later ones; an entry with Hidden=true counts as removed.
//
// GIO reads those two variables once per process, at its first look at the applications, and
// watches the folders from then on: an entry installed or removed counts a moment later (once
// the folder's change has been noticed), not at the very next call. Safe to use from any thread.
class DesktopEntryIndex {
public:
    DesktopEntryIndex();
    ~DesktopEntryIndex();
    DesktopEntryIndex(const DesktopEntryIndex&) = delete;
    DesktopEntryIndex& operator=(const DesktopEntryIndex&) = delete;

    // The entry with desktop-file id `id` (an exact, case-sensitive match), its file read
    // afresh.
    std::optional<DesktopEntry> find(std::string_view id);
    // Every entry, by id.
    std::vector<DesktopEntry> entries();
    // The id of the application whose windows carry this WM_CLASS: the first entry whose
    // StartupWMClass equals the class or the instance name, else an entry whose id does, both
    // compared without regard to case.
    std::optional<std::string> idForWindowClass(std::string_view instance,
                                                std::string_view windowClass);

private:
    const std::vector<DesktopEntry>& entriesLocked();

    std::mutex mutex_;
    // GIO tells of a change in the applications folders through its monitor, whose signal is
    // delivered in a main context of the index's own, looked at before each use of the list.
    GMainContext* context_ = nullptr;
    GAppInfoMonitor* monitor_ = nullptr;
    bool stale_ = true;
    std::vector<DesktopEntry> entries_;  // by id, read again after a change
};

}  // namespace sentrel::linux_platform
