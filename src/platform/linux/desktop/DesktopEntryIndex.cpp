#include "platform/linux/desktop/DesktopEntryIndex.hpp"

#include <gio/gdesktopappinfo.h>

#include <algorithm>

#include "core/runtime/AsciiText.hpp"

namespace sentrel::linux_platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && asciiLowerCase(a) == asciiLowerCase(b);
}

void markStale(GAppInfoMonitor* /*monitor*/, gpointer stale) {
    *static_cast<bool*>(stale) = true;
}

}  // namespace

DesktopEntryIndex::DesktopEntryIndex() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    monitor_ = g_app_info_monitor_get();
    g_main_context_pop_thread_default(context_);
    g_signal_connect(monitor_, "changed", G_CALLBACK(markStale), &stale_);
    // The first reading sets GIO's types and folder watches up on the thread that makes the
    // index, before other threads ask.
    std::lock_guard lock(mutex_);
    entriesLocked();
}

DesktopEntryIndex::~DesktopEntryIndex() {
    g_signal_handlers_disconnect_by_data(monitor_, &stale_);
    g_object_unref(monitor_);
    g_main_context_unref(context_);
}

std::optional<DesktopEntry> DesktopEntryIndex::find(std::string_view id) {
    std::string file;
    {
        std::lock_guard lock(mutex_);
        const auto& all = entriesLocked();
        const auto found = std::lower_bound(
            all.begin(), all.end(), id,
            [](const DesktopEntry& entry, std::string_view wanted) { return entry.id() < wanted; });
        if (found == all.end() || found->id() != id)
            return std::nullopt;
        file = found->file().string();
    }
    // Read afresh: a program removed, or the entry switched off, since the list was read makes
    // it no entry.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (info == nullptr)
        return std::nullopt;
    DesktopEntry entry(info, std::string(id));
    if (g_desktop_app_info_get_is_hidden(info))
        return std::nullopt;
    return entry;
}

std::vector<DesktopEntry> DesktopEntryIndex::entries() {
    std::lock_guard lock(mutex_);
    return entriesLocked();
}

std::optional<std::string> DesktopEntryIndex::idForWindowClass(std::string_view instance,
                                                               std::string_view windowClass) {
    std::lock_guard lock(mutex_);
    const auto& all = entriesLocked();
    const auto matches = [&](std::string_view name) {
        return !name.empty() &&
               (equalsIgnoringCase(name, windowClass) || equalsIgnoringCase(name, instance));
    };
    for (const auto& entry : all) {
        const char* startupClass = g_desktop_app_info_get_startup_wm_class(entry.info());
        if (startupClass != nullptr && matches(startupClass))
            return entry.id();
    }
    for (const auto& entry : all) {
        if (matches(entry.id()))
            return entry.id();
    }
    return std::nullopt;
}

const std::vector<DesktopEntry>& DesktopEntryIndex::entriesLocked() {
    // Delivers the monitor's pending signal, if any (never waits).
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (!stale_)
        return entries_;
    stale_ = false;
    entries_.clear();
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = G_DESKTOP_APP_INFO(item->data);
        const char* desktopId = g_app_info_get_id(G_APP_INFO(info));
        std::string id = desktopId != nullptr ? desktopId : "";
        if (id.ends_with(kSuffix))
            id.resize(id.size() - kSuffix.size());
        entries_.emplace_back(info, std::move(id));  // takes the list's reference
    }
    g_list_free(all);
    std::sort(entries_.begin(), entries_.end(),
              [](const DesktopEntry& a, const DesktopEntry& b) { return a.id() < b.id(); });
    return entries_;
}

}  // namespace sentrel::linux_platform
