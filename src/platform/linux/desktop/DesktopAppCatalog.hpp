#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/AppCatalog.hpp"
#include "platform/linux/desktop/DesktopEntryIndex.hpp"

namespace sentrel::linux_platform {

// The installed applications as the desktop's menus show them, from GIO's reading of the
// desktop entries of the applications folders. An application is an entry GIO takes (see
// DesktopEntry) with a Name; the menus leave out those with NoDisplay=true (Hidden=true ones
// count as removed) and those that OnlyShowIn or NotShowIn keep off the current desktops.
// Names are the entry's Name in this process's messages language; icons its Icon (a theme name
// or a path). A rule is stored under the identity the front-application port reports for the
// application: the known-application table's identity, else the desktop-file id.
class DesktopAppCatalog final : public AppCatalog {
public:
    // `currentDesktops`: the session's desktop names, $XDG_CURRENT_DESKTOP split at ':'
    // ("GNOME", "XFCE"; DesktopSession::desktopNames()).
    DesktopAppCatalog(DesktopEntryIndex& index, std::vector<std::string> currentDesktops);

    std::vector<CatalogApplication> applications() override;
    std::optional<CatalogApplication> applicationForEntry(std::string_view entryId) override;
    std::optional<CatalogApplication> applicationForIdentity(std::string_view identity) override;

private:
    std::optional<CatalogApplication> describe(const DesktopEntry& entry) const;

    DesktopEntryIndex& index_;
    const std::vector<std::string> currentDesktops_;
};

}  // namespace sentrel::linux_platform
