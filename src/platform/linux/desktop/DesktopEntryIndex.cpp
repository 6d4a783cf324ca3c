#include "platform/linux/desktop/DesktopEntryIndex.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/linux/XdgDirectories.hpp"

namespace sentrel::linux_platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Desktop files below one applications folder: (id, file), ids from the relative path.
void collect(const std::filesystem::path& folder,
             std::vector<std::pair<std::string, std::filesystem::path>>& found,
             std::vector<std::filesystem::path>& subfolders) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            subfolders.push_back(path);
            continue;
        }
        const std::string name = path.filename().string();
        if (name.size() <= kSuffix.size() ||
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        std::string id = path.lexically_relative(folder).string();
        id.resize(id.size() - kSuffix.size());
        std::replace(id.begin(), id.end(), '/', '-');
        found.emplace_back(std::move(id), path);
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> applicationFolders)
    : folders_(std::move(applicationFolders)) {}

std::vector<std::filesystem::path> DesktopEntryIndex::applicationFoldersOfThisUser() {
    std::vector<std::filesystem::path> folders;
    if (const auto home = dataHome())
        folders.push_back(*home / "applications");
    for (const auto& data : dataDirectories())
        folders.push_back(data / "applications");
    return folders;
}

std::optional<DesktopEntry> DesktopEntryIndex::find(std::string_view id) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    const auto found = entries_.find(std::string(id));
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

std::vector<DesktopEntry> DesktopEntryIndex::entries() {
    std::lock_guard lock(mutex_);
    refreshLocked();
    std::vector<DesktopEntry> all;
    all.reserve(order_.size());
    for (const auto& id : order_)
        all.push_back(entries_.at(id));
    return all;
}

std::optional<std::string> DesktopEntryIndex::idForWindowClass(std::string_view instance,
                                                               std::string_view windowClass) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    const auto matches = [&](std::string_view name) {
        return !name.empty() &&
               (equalsIgnoringCase(name, windowClass) || equalsIgnoringCase(name, instance));
    };
    for (const auto& id : order_) {
        if (matches(entries_.at(id).value("StartupWMClass")))
            return id;
    }
    for (const auto& id : order_) {
        if (matches(id))
            return id;
    }
    return std::nullopt;
}

DesktopEntryIndex::Stamps DesktopEntryIndex::currentStampsLocked() const {
    Stamps stamps;
    for (const auto& [folder, old] : stamps_) {
        std::error_code error;
        stamps.emplace_back(folder, std::filesystem::last_write_time(folder, error));
    }
    return stamps;
}

void DesktopEntryIndex::refreshLocked() {
    if (loaded_) {
        // A folder that changed (a file added, removed or replaced) or one that came into
        // being since the last read.
        bool changed = currentStampsLocked() != stamps_;
        for (const auto& folder : folders_) {
            std::error_code error;
            const bool exists = std::filesystem::is_directory(folder, error);
            const bool known = std::any_of(stamps_.begin(), stamps_.end(), [&](const auto& stamp) {
                return stamp.first == folder;
            });
            changed = changed || (exists != known);
        }
        if (!changed)
            return;
    }
    loaded_ = true;
    stamps_.clear();
    entries_.clear();
    order_.clear();
    std::set<std::string> seen;
    for (const auto& folder : folders_) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            continue;
        std::vector<std::pair<std::string, std::filesystem::path>> found;
        std::vector<std::filesystem::path> subfolders{folder};
        collect(folder, found, subfolders);
        for (const auto& subfolder : subfolders) {
            std::error_code timeError;
            stamps_.emplace_back(subfolder, std::filesystem::last_write_time(subfolder, timeError));
        }
        std::sort(found.begin(), found.end());
        for (auto& [id, file] : found) {
            // The first folder that has an id decides, even when it hides the entry.
            if (!seen.insert(id).second)
                continue;
            const auto text = readFile(file);
            auto entry = text ? parseDesktopEntry(*text) : std::nullopt;
            if (!entry || entry->flag("Hidden"))
                continue;
            entry->id = id;
            entry->file = file;
            order_.push_back(id);
            entries_.emplace(id, std::move(*entry));
        }
    }
}

}  // namespace sentrel::linux_platform
