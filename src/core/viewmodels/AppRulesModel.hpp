#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/AppCatalog.hpp"
#include "core/settings/AppRuleMode.hpp"

namespace sentrel {

class SettingsManager;

// One row of the per-app rules editor (`AppRuleRow`).
struct AppRuleRowModel {
    std::string bundleID;
    AppRuleMode rule = AppRuleMode::disabled;
    // The application's name: its display name when it is installed and has one, else the
    // last "."-part of the identifier.
    std::string name;
    // The installed application's icon (a theme name or an absolute path); "" when it is not
    // installed or has none.
    std::string icon;
    bool installed = false;
};

// The behaviour of the per-app rules editor (`AppRulesView`): the rules of the settings store as
// sorted rows, a mode change or removal per row, and adding the application the picker returns.
// It keeps no copy of the rules: every read goes to the store's `appRules`, every change is one
// in-place change of it, so the store publishes once and saves the whole map. Main thread.
class AppRulesModel {
public:
    static constexpr std::string_view kEmptyTitle = "No app rules yet.";
    static constexpr std::string_view kEmptyMessage =
        "Add an app to override the global Watch Mode and Shield Mode behavior for that app.";
    static constexpr std::string_view kAddButtonTitle = "Add App Rule";
    // The picker's confirm button.
    static constexpr std::string_view kPickerPrompt = "Add Rule";
    static constexpr std::string_view kModeForPrefix = "Mode for ";
    static constexpr std::string_view kRemoveRulePrefix = "Remove rule for ";
    // The symbol drawn when the desktop gives no icon.
    static constexpr std::string_view kFallbackSymbol = "app";

    // `canonicalForm` gives an identifier's canonical (NFC) form for sorting; without one the
    // identifier sorts as it is.
    AppRulesModel(SettingsManager& settings, AppCatalog& catalog,
                  std::function<std::string(std::string_view)> canonicalForm = {});

    // The store's rules, sorted by identifier: canonical form, then code point by code point
    // (an upper-case letter before the lower-case one at the same place). Made anew on every
    // call.
    std::vector<AppRuleRowModel> rows() const;

    // A row's change: a mode sets the rule to it, no mode removes it.
    void onChange(const std::string& bundleID, std::optional<AppRuleMode> rule);

    // The applications the picker lists, by name.
    std::vector<CatalogApplication> pickerApplications() const;
    // The picker closed: with an entry id, the rule for that application is added as
    // "Disabled" unless it has one already, in which case nothing is written or published.
    // Cancelled, or an entry that is no longer an application: nothing changes. True when a
    // rule was added.
    bool addPickedApplication(const std::optional<std::string>& entryId);

    // The name a rule's row shows (looked up afresh on every call).
    std::string applicationName(std::string_view bundleID) const;
    // The last "."-part of an identifier ("com.apple.Safari" gives "Safari"); an identifier
    // without "." is its own name.
    static std::string fallbackName(std::string_view bundleID);

private:
    SettingsManager& settings_;
    AppCatalog& catalog_;
    std::function<std::string(std::string_view)> canonicalForm_;
};

}  // namespace sentrel
