// The rules editor's model against the real settings store over in-memory defaults and an
// in-memory catalog of installed applications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/Clock.hpp"
#include "core/settings/SettingsManager.hpp"
#include "core/viewmodels/AppRulesModel.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/MemoryAppCatalog.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"

namespace sentrel {
namespace {

// Each reading is the default time point and the local hour is always 12, so the settings store
// sees the same time in every test.
class FixedClock final : public Clock {
public:
    TimePoint now() const override { return TimePoint{}; }
    TimePoint monotonicNow() const override { return TimePoint{}; }
    int localHour(TimePoint) const override { return 12; }
};

// Members are built in declaration order, so the stores and clock exist before the settings
// manager that takes them, and the settings and catalog exist before the model.
struct RulesWorld {
    RulesWorld() {
        catalog.add("com.spotify.client", "spotify", "Spotify", "spotify-client");
        // The rule identifier com.apple.Music maps to an entry named Rhythmbox with an absolute
        // icon path, so the rows show that the name and icon come from the catalog, not from the
        // identifier.
        catalog.add("com.apple.Music", "org.gnome.Rhythmbox3", "Rhythmbox",
                    "/usr/share/icons/rhythmbox.png");
        catalog.add("firefox-esr", "firefox-esr", "Firefox ESR", "firefox-esr");
        // dropFirst leaves out the first delivered value, so publishCount counts only the changes
        // made during the test.
        publishes = settings.appRules.publisher().dropFirst().sink(
            [this](const AppRules&) { ++publishCount; });
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& row : model.rows())
            out.push_back(row.bundleID);
        return out;
    }
    // The stored JSON under "appRules", as text.
    std::string stored() const {
        const auto value = defaults.object("appRules");
        if (!value)
            return "<none>";
        const auto& bytes = std::get<Bytes>(*value);
        return std::string(bytes.begin(), bytes.end());
    }

    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    FixedClock clock;
    SettingsManager settings{defaults, loginItem, log, clock};
    sim::MemoryAppCatalog catalog;
    AppRulesModel model{settings, catalog};
    int publishCount = 0;
    // Declared last so it is destroyed first, ending the subscription before the publishCount and
    // settings its callback reaches go away.
    Subscription publishes;
};

// Identifiers compare by code point, which for UTF-8 is byte order: App sorts before app because
// capitals come first, and the accented name sorts after org.zeta because its first byte is above
// every ASCII letter.
TEST(AppRulesModelTest, RowsAreSortedByIdentifierCodePointByCodePointUpperCaseFirst) {
    RulesWorld world;
    world.settings.appRules = AppRules{{"com.spotify.client", AppRuleMode::both},
                                       {"com.apple.Safari", AppRuleMode::watchMode},
                                       {"com.apple.Music", AppRuleMode::disabled},
                                       {"com.example.app", AppRuleMode::both},
                                       {"com.example.App", AppRuleMode::both},
                                       {"org.\xC3\xA9t\xC3\xA9", AppRuleMode::both},
                                       {"org.zeta", AppRuleMode::both}};
    EXPECT_EQ(world.ids(),
              (std::vector<std::string>{"com.apple.Music", "com.apple.Safari", "com.example.App",
                                        "com.example.app", "com.spotify.client", "org.zeta",
                                        "org.\xC3\xA9t\xC3\xA9"}));
}

TEST(AppRulesModelTest, IdentifiersSortByTheirCanonicalForm) {
    RulesWorld world;
    // "é" written as "e" and a combining accent sorts where the composed "é" (U+00E9) does:
    // after "f", not between "e" and "f".
    AppRulesModel model(world.settings, world.catalog, [](std::string_view id) {
        std::string text(id);
        const std::string decomposed = "e\xCC\x81";
        if (const auto at = text.find(decomposed); at != std::string::npos)
            text.replace(at, decomposed.size(), "\xC3\xA9");
        return text;
    });
    world.settings.appRules = AppRules{{"org.e\xCC\x81", AppRuleMode::both},
                                       {"org.f", AppRuleMode::both},
                                       {"org.e", AppRuleMode::both}};
    std::vector<std::string> ids;
    for (const auto& row : model.rows())
        ids.push_back(row.bundleID);
    // The order is org.e, org.f, then the canonical org.é, while the row still carries the
    // decomposed bytes.
    EXPECT_EQ(ids, (std::vector<std::string>{"org.e", "org.f", "org.e\xCC\x81"}));
}

// Installed applications take their name and icon from the catalog; the others get the fallback
// name and an empty icon, and the installed entry with an empty name is named nameless, the same
// text the fallback gives.
TEST(AppRulesModelTest, RowsNameAndDrawInstalledApplicationsAndFallBackForOthers) {
    RulesWorld world;
    // Added with an empty name and no icon argument, so its row shows an empty icon.
    world.catalog.add("org.example.nameless", "nameless", "");
    world.settings.appRules = AppRules{{"com.spotify.client", AppRuleMode::shieldMode},
                                       {"com.apple.Music", AppRuleMode::both},
                                       {"com.apple.Safari", AppRuleMode::watchMode},
                                       {"org.example.nameless", AppRuleMode::disabled},
                                       {"standalone", AppRuleMode::disabled}};
    struct Expected {
        std::string id;
        AppRuleMode rule;
        std::string name;
        std::string icon;
        bool installed;
    };
    const std::vector<Expected> expected = {
        {.id = "com.apple.Music",
         .rule = AppRuleMode::both,
         .name = "Rhythmbox",
         .icon = "/usr/share/icons/rhythmbox.png",
         .installed = true},
        // Not installed here: the last part of the identifier and no icon.
        {.id = "com.apple.Safari",
         .rule = AppRuleMode::watchMode,
         .name = "Safari",
         .icon = "",
         .installed = false},
        {.id = "com.spotify.client",
         .rule = AppRuleMode::shieldMode,
         .name = "Spotify",
         .icon = "spotify-client",
         .installed = true},
        // Installed without a name.
        {.id = "org.example.nameless",
         .rule = AppRuleMode::disabled,
         .name = "nameless",
         .icon = "",
         .installed = true},
        {.id = "standalone",
         .rule = AppRuleMode::disabled,
         .name = "standalone",
         .icon = "",
         .installed = false},
    };
    const auto rows = world.model.rows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(rows[i].bundleID, expected[i].id);
        EXPECT_EQ(rows[i].rule, expected[i].rule);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].icon, expected[i].icon);
        EXPECT_EQ(rows[i].installed, expected[i].installed);
        EXPECT_EQ(world.model.applicationName(rows[i].bundleID), expected[i].name);
    }
    // The fallback is the text after the last dot, or the whole identifier when it has no dot.
    EXPECT_EQ(AppRulesModel::fallbackName("com.spotify.client"), "client");
    EXPECT_EQ(AppRulesModel::fallbackName("com.apple.Safari"), "Safari");
    EXPECT_EQ(AppRulesModel::fallbackName("firefox-esr"), "firefox-esr");
}

// addPickedApplication takes a catalog entry id, stores the rule under that entry's identifier as
// Disabled and returns true; each add publishes once.
TEST(AppRulesModelTest, AddingStoresTheRuleUnderTheIdentityAsDisabledAndPublishesOnce) {
    RulesWorld world;
    EXPECT_TRUE(world.model.rows().empty());

    EXPECT_TRUE(world.model.addPickedApplication(std::string("spotify")));
    EXPECT_EQ(world.publishCount, 1);
    // Modes are stored by their display text, such as Disabled here and Shield Mode and Both
    // below.
    EXPECT_EQ(world.stored(), R"({"com.spotify.client":"Disabled"})");
    const auto rows = world.model.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Spotify");
    EXPECT_EQ(rows[0].rule, AppRuleMode::disabled);

    // An application the identity table does not know is stored under its entry id.
    EXPECT_TRUE(world.model.addPickedApplication(std::string("firefox-esr")));
    EXPECT_EQ(world.stored(), R"({"com.spotify.client":"Disabled","firefox-esr":"Disabled"})");
    EXPECT_EQ(world.publishCount, 2);
}

TEST(AppRulesModelTest, AddingAnApplicationThatHasARuleOrNoneAtAllChangesNothing) {
    RulesWorld world;
    world.settings.appRules = AppRules{{"com.spotify.client", AppRuleMode::both}};
    // Counting writes to the defaults shows that the refused adds store nothing at all.
    const auto writesBefore = world.defaults.writes().size();
    const int publishesBefore = world.publishCount;

    for (const auto& picked : std::vector<std::optional<std::string>>{
             std::string("spotify"),  // has a rule ("Both") already
             std::nullopt,            // the picker was cancelled
             std::string(""),         // nothing chosen
             std::string("gone"),     // no longer installed
         }) {
        EXPECT_FALSE(world.model.addPickedApplication(picked));
    }
    EXPECT_EQ(world.settings.appRules.get().at("com.spotify.client"), AppRuleMode::both);
    EXPECT_EQ(world.publishCount, publishesBefore);
    EXPECT_EQ(world.defaults.writes().size(), writesBefore);
}

TEST(AppRulesModelTest, ChangingAndRemovingTouchOnlyTheirRowAndPublishOnceEach) {
    RulesWorld world;
    world.settings.appRules = AppRules{{"com.spotify.client", AppRuleMode::disabled},
                                       {"com.apple.Music", AppRuleMode::both}};
    // The assignment above published, so the count is reset to measure onChange alone.
    world.publishCount = 0;

    world.model.onChange("com.spotify.client", AppRuleMode::shieldMode);
    EXPECT_EQ(world.publishCount, 1);
    EXPECT_EQ(world.settings.appRules.get(),
              (AppRules{{"com.spotify.client", AppRuleMode::shieldMode},
                        {"com.apple.Music", AppRuleMode::both}}));
    // Music comes first in the stored text although it was listed second.
    EXPECT_EQ(world.stored(), R"({"com.apple.Music":"Both","com.spotify.client":"Shield Mode"})");

    // A nullopt mode removes the rule instead of setting one.
    world.model.onChange("com.apple.Music", std::nullopt);
    EXPECT_EQ(world.publishCount, 2);
    EXPECT_EQ(world.stored(), R"({"com.spotify.client":"Shield Mode"})");

    // Removing the last rule leaves an empty map, stored as {}.
    world.model.onChange("com.spotify.client", std::nullopt);
    EXPECT_EQ(world.publishCount, 3);
    EXPECT_TRUE(world.model.rows().empty());
    // The emptied map is written as {} rather than the key being removed.
    EXPECT_EQ(world.stored(), "{}");
}

// The entry added with true as its last argument is left out, and alpha sorts before Firefox ESR,
// so this list is not in the byte order the rows use.
TEST(AppRulesModelTest, ThePickerListsShownApplicationsByName) {
    RulesWorld world;
    world.catalog.add("org.example.hidden", "hidden-tool", "Hidden Tool", "", true);
    world.catalog.add("org.example.aaa", "aaa", "alpha");
    std::vector<std::string> names;
    for (const auto& application : world.model.pickerApplications())
        names.push_back(application.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Firefox ESR", "Rhythmbox", "Spotify"}));
}

}  // namespace
}  // namespace sentrel
