#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/AppCatalog.hpp"
#include "platform/linux/desktop/DesktopEntryIndex.hpp"

namespace sentrel::linux_platform {

// The installed applications as the desktop's menus show them, from the desktop entries of the
// applications folders. An application is an entry with Type=Application and a Name; the menus
// leave out those with NoDisplay=true (Hidden=true ones count as removed), those whose
// OnlyShowIn names none of the current desktops, and those whose NotShowIn names one of them.
// Names are the entry's Name in the messages locale; icons its Icon (a theme name or a path).
// A rule is stored under the identity the front-application port reports for the application:
// the known-application table's identity, else the desktop-file id.
class DesktopAppCatalog final : public AppCatalog {
public:
    // `locale`: the messages locale ("de_DE.UTF-8"); `currentDesktops`: the desktop names of
    // $XDG_CURRENT_DESKTOP ("GNOME", "XFCE").
    DesktopAppCatalog(DesktopEntryIndex& index, std::string locale,
                      std::vector<std::string> currentDesktops);

    // The messages locale of this process: $LC_ALL, else $LC_MESSAGES, else $LANG.
    static std::string localeOfThisProcess();
    // $XDG_CURRENT_DESKTOP, split at ':'.
    static std::vector<std::string> currentDesktopsOfThisSession();

    std::vector<CatalogApplication> applications() override;
    std::optional<CatalogApplication> applicationForEntry(std::string_view entryId) override;
    std::optional<CatalogApplication> applicationForIdentity(std::string_view identity) override;

private:
    std::optional<CatalogApplication> describe(const DesktopEntry& entry) const;
    bool shownHere(const DesktopEntry& entry) const;

    DesktopEntryIndex& index_;
    const std::string locale_;
    const std::vector<std::string> currentDesktops_;
};

}  // namespace sentrel::linux_platform
