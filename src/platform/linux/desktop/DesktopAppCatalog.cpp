#include "platform/linux/desktop/DesktopAppCatalog.hpp"

#include "platform/linux/desktop/ApplicationIdentities.hpp"

namespace sentrel::linux_platform {

DesktopAppCatalog::DesktopAppCatalog(DesktopEntryIndex& index,
                                     std::vector<std::string> currentDesktops)
    : index_(index), currentDesktops_(std::move(currentDesktops)) {}

std::optional<CatalogApplication> DesktopAppCatalog::describe(const DesktopEntry& entry) const {
    std::string name = entry.name();
    if (name.empty())
        return std::nullopt;
    CatalogApplication application;
    application.entryId = entry.id();
    application.identity = knownIdentity(entry.id());
    if (application.identity.empty()) {
        // Its windows carry this class, which the front-application port also looks up.
        if (const auto windowClass = entry.value("StartupWMClass"); !windowClass.empty())
            application.identity = knownIdentity(windowClass);
    }
    if (application.identity.empty())
        application.identity = entry.id();
    application.name = std::move(name);
    application.icon = entry.icon();
    return application;
}

std::vector<CatalogApplication> DesktopAppCatalog::applications() {
    std::vector<CatalogApplication> shown;
    for (const auto& entry : index_.entries()) {
        if (!entry.shownIn(currentDesktops_))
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
