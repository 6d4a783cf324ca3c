#include "platform/linux/desktop/DesktopAppCatalog.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/linux/desktop/ApplicationIdentities.hpp"

namespace sentrel::linux_platform {
namespace {

// A desktop-entry list value: items separated by ';' (the last one may end with it).
std::vector<std::string> listValue(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : value) {
        if (c == ';') {
            if (!item.empty())
                items.push_back(std::move(item));
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

bool intersects(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& item) {
        return std::find(b.begin(), b.end(), item) != b.end();
    });
}

}  // namespace

DesktopAppCatalog::DesktopAppCatalog(DesktopEntryIndex& index, std::string locale,
                                     std::vector<std::string> currentDesktops)
    : index_(index), locale_(std::move(locale)), currentDesktops_(std::move(currentDesktops)) {}

std::string DesktopAppCatalog::localeOfThisProcess() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

std::vector<std::string> DesktopAppCatalog::currentDesktopsOfThisSession() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::string list = value ? value : "";
    std::replace(list.begin(), list.end(), ':', ';');
    return listValue(list);
}

std::optional<CatalogApplication> DesktopAppCatalog::describe(const DesktopEntry& entry) const {
    if (entry.value("Type") != "Application" || entry.value("Name").empty())
        return std::nullopt;
    CatalogApplication application;
    application.entryId = entry.id;
    application.identity = knownIdentity(entry.id);
    if (application.identity.empty()) {
        // Its windows carry this class, which the front-application port also looks up.
        if (const auto windowClass = entry.value("StartupWMClass"); !windowClass.empty())
            application.identity = knownIdentity(windowClass);
    }
    if (application.identity.empty())
        application.identity = entry.id;
    application.name = entry.localizedValue("Name", locale_);
    application.icon = entry.localizedValue("Icon", locale_);
    return application;
}

bool DesktopAppCatalog::shownHere(const DesktopEntry& entry) const {
    if (entry.flag("NoDisplay") || entry.flag("Hidden"))
        return false;
    if (const auto only = entry.value("OnlyShowIn"); !only.empty()) {
        if (!intersects(listValue(only), currentDesktops_))
            return false;
    }
    return !intersects(listValue(entry.value("NotShowIn")), currentDesktops_);
}

std::vector<CatalogApplication> DesktopAppCatalog::applications() {
    std::vector<CatalogApplication> shown;
    for (const auto& entry : index_.entries()) {
        if (!shownHere(entry))
            continue;
        if (auto application = describe(entry))
            shown.push_back(std::move(*application));
    }
    return shown;
}

std::optional<CatalogApplication> DesktopAppCatalog::applicationForEntry(std::string_view entryId) {
    const auto entry = index_.find(entryId);
    return entry ? describe(*entry) : std::nullopt;
}

std::optional<CatalogApplication> DesktopAppCatalog::applicationForIdentity(
    std::string_view identity) {
    if (identity.empty())
        return std::nullopt;
    for (const auto& id : desktopIdsForIdentity(identity)) {
        if (auto application = applicationForEntry(id);
            application && application->identity == identity)
            return application;
    }
    // An entry of another name whose windows report this identity (by their class).
    for (const auto& entry : index_.entries()) {
        if (auto application = describe(entry); application && application->identity == identity)
            return application;
    }
    return std::nullopt;
}

}  // namespace sentrel::linux_platform
