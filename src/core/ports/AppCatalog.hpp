#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrel {

// One installed application as the rules editor shows it.
struct CatalogApplication {
    // What a rule for it is stored under: the identifier the front application is reported by
    // at departure.
    std::string identity;
    // Where the desktop keeps its description (its desktop-file id); the picker's handle.
    std::string entryId;
    // Its display name in the user's language; "" when it has none.
    std::string name;
    // Its icon: a theme icon name or an absolute file path; "" when it has none.
    std::string icon;
};

// The desktop's installed applications, for the per-app rules editor. Main thread.
//
// It answers which application an identity names, with its name and icon, and lists the
// applications the user may pick: on Linux an application is a desktop entry, its name the
// entry's Name in the user's language, and the picker lists the entries the desktop's menus
// show.
class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    // Every application the desktop shows in its menus, in no particular order.
    virtual std::vector<CatalogApplication> applications() = 0;
    // The application an entry id names, when it is an installed application (hidden ones
    // included); none otherwise.
    virtual std::optional<CatalogApplication> applicationForEntry(std::string_view entryId) = 0;
    // The installed application a rule's identity belongs to; none when it is not installed.
    virtual std::optional<CatalogApplication> applicationForIdentity(std::string_view identity) = 0;
};

}  // namespace sentrel
