#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/DesktopEntry.hpp"

namespace sentrel::linux_platform {

// The installed applications: every desktop entry of the applications folders, by desktop-file
// id. An id found in an earlier folder hides the same id in later ones; an entry with
// Hidden=true counts as removed. The folders are read again when one of them changed. Safe to
// use from any thread.
class DesktopEntryIndex {
public:
    // `applicationFolders` most important first.
    explicit DesktopEntryIndex(std::vector<std::filesystem::path> applicationFolders);

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder.
    static std::vector<std::filesystem::path> applicationFoldersOfThisUser();

    // The entry with desktop-file id `id` (an exact, case-sensitive match).
    std::optional<DesktopEntry> find(std::string_view id);
    // Every entry, in folder order (within a folder by id).
    std::vector<DesktopEntry> entries();
    // The id of the application whose windows carry this WM_CLASS: the first entry whose
    // StartupWMClass equals the class or the instance name, else an entry whose id does, both
    // compared without regard to case.
    std::optional<std::string> idForWindowClass(std::string_view instance,
                                                std::string_view windowClass);

private:
    using Stamps = std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>>;
    void refreshLocked();
    Stamps currentStampsLocked() const;

    const std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    bool loaded_ = false;
    Stamps stamps_;                                // every folder read, with its change time
    std::map<std::string, DesktopEntry> entries_;  // by id
    std::vector<std::string> order_;               // ids in folder order, for stable matching
};

}  // namespace sentrel::linux_platform
