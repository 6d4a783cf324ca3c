#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/AppCatalog.hpp"

namespace sentrel::sim {

// Installed applications the test lists. `hidden` ones are installed but not in the picker.
class MemoryAppCatalog final : public AppCatalog {
public:
    struct Installed {
        CatalogApplication application;
        bool hidden = false;
    };
    std::vector<Installed> installed;
    int identityLookups = 0;

    void add(std::string identity, std::string entryId, std::string name, std::string icon = {},
             bool hidden = false) {
        installed.push_back(Installed{CatalogApplication{std::move(identity), std::move(entryId),
                                                         std::move(name), std::move(icon)},
                                      hidden});
    }
    void remove(std::string_view entryId) {
        std::erase_if(installed,
                      [&](const Installed& i) { return i.application.entryId == entryId; });
    }

    std::vector<CatalogApplication> applications() override {
        std::vector<CatalogApplication> shown;
        for (const auto& i : installed) {
            if (!i.hidden)
                shown.push_back(i.application);
        }
        return shown;
    }
    std::optional<CatalogApplication> applicationForEntry(std::string_view entryId) override {
        for (const auto& i : installed) {
            if (i.application.entryId == entryId)
                return i.application;
        }
        return std::nullopt;
    }
    std::optional<CatalogApplication> applicationForIdentity(std::string_view identity) override {
        ++identityLookups;
        for (const auto& i : installed) {
            if (i.application.identity == identity)
                return i.application;
        }
        return std::nullopt;
    }
};

}  // namespace sentrel::sim
