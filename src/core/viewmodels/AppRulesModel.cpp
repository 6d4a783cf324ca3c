#include "core/viewmodels/AppRulesModel.hpp"

#include <algorithm>
#include <cctype>

#include "core/runtime/AsciiText.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel {

AppRulesModel::AppRulesModel(SettingsManager& settings, AppCatalog& catalog,
                             std::function<std::string(std::string_view)> canonicalForm)
    : settings_(settings), catalog_(catalog), canonicalForm_(std::move(canonicalForm)) {}

std::vector<AppRuleRowModel> AppRulesModel::rows() const {
    std::vector<std::pair<std::string, AppRuleRowModel>> keyed;
    for (const auto& [bundleID, rule] : settings_.appRules.get()) {
        AppRuleRowModel row;
        row.bundleID = bundleID;
        row.rule = rule;
        if (const auto application = catalog_.applicationForIdentity(bundleID)) {
            row.installed = true;
            row.icon = application->icon;
            row.name = application->name;
        }
        if (row.name.empty())
            row.name = fallbackName(bundleID);
        // std::string compares its bytes unsigned, and UTF-8 byte order is code-point order.
        keyed.emplace_back(canonicalForm_ ? canonicalForm_(bundleID) : bundleID, std::move(row));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.bundleID < b.second.bundleID;
    });
    std::vector<AppRuleRowModel> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, row] : keyed)
        sorted.push_back(std::move(row));
    return sorted;
}

void AppRulesModel::onChange(const std::string& bundleID, std::optional<AppRuleMode> rule) {
    settings_.appRules.mutate([&](AppRules& rules) {
        if (rule)
            rules[bundleID] = *rule;
        else
            rules.erase(bundleID);
    });
}

std::vector<CatalogApplication> AppRulesModel::pickerApplications() const {
    auto applications = catalog_.applications();
    const auto shown = [](const CatalogApplication& a) {
        return asciiLowerCase(a.name.empty() ? fallbackName(a.entryId) : a.name);
    };
    std::sort(applications.begin(), applications.end(), [&](const auto& a, const auto& b) {
        const auto left = shown(a);
        const auto right = shown(b);
        return left != right ? left < right : a.entryId < b.entryId;
    });
    return applications;
}

bool AppRulesModel::addPickedApplication(const std::optional<std::string>& entryId) {
    if (!entryId || entryId->empty())
        return false;
    const auto application = catalog_.applicationForEntry(*entryId);
    if (!application || application->identity.empty())
        return false;
    // An existing rule keeps its value, and the store hears of nothing.
    if (settings_.appRules.get().count(application->identity) != 0)
        return false;
    settings_.appRules.mutate(
        [&](AppRules& rules) { rules[application->identity] = AppRuleMode::disabled; });
    return true;
}

std::string AppRulesModel::applicationName(std::string_view bundleID) const {
    if (const auto application = catalog_.applicationForIdentity(bundleID);
        application && !application->name.empty())
        return application->name;
    return fallbackName(bundleID);
}

std::string AppRulesModel::fallbackName(std::string_view bundleID) {
    const auto dot = bundleID.rfind('.');
    return std::string(dot == std::string_view::npos ? bundleID : bundleID.substr(dot + 1));
}

}  // namespace sentrel
