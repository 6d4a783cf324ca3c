#include "core/settings/AppRuleMode.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(AppRuleModeTest, RawValuesAreExactInBothDirections) {
    const std::vector<std::pair<AppRuleMode, const char*>> cases = {
        {AppRuleMode::watchMode, "Watch Mode"},
        {AppRuleMode::shieldMode, "Shield Mode"},
        {AppRuleMode::both, "Both"},
        {AppRuleMode::disabled, "Disabled"},
    };
    ASSERT_EQ(kAllAppRuleModes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(kAllAppRuleModes[i], cases[i].first);
        EXPECT_EQ(rawValue(cases[i].first), cases[i].second);
        EXPECT_EQ(appRuleModeFromRawValue(cases[i].second), cases[i].first);
    }
    for (const char* bad : {"watch mode", "BOTH", " Both", "Both ", "WatchMode", "watchMode", ""})
        EXPECT_EQ(appRuleModeFromRawValue(bad), std::nullopt) << bad;
}

TEST(AppRuleModeTest, DecodesOnlyAnObjectOfRawValuesAllOrNothing) {
    struct Case {
        const char* json;
        std::optional<AppRules> expected;
    };
    const std::vector<Case> cases = {
        {R"({"com.apple.Music":"Watch Mode"})",
         AppRules{{"com.apple.Music", AppRuleMode::watchMode}}},
        {R"({"com.apple.Safari":"Both","com.spotify.client":"Disabled"})",
         AppRules{{"com.apple.Safari", AppRuleMode::both},
                  {"com.spotify.client", AppRuleMode::disabled}}},
        {" { \"a\" : \"Shield Mode\" } ", AppRules{{"a", AppRuleMode::shieldMode}}},
        {"{}", AppRules{}},
        {R"({"com.apple.Music":"watch mode"})", std::nullopt},
        {R"({"com.apple.Music":"Watch Mode","com.apple.Safari":"Pause"})", std::nullopt},
        {R"({"com.apple.Music":1})", std::nullopt},
        {R"({"com.apple.Music":null})", std::nullopt},
        {R"({"com.apple.Music":["Both"]})", std::nullopt},
        {R"(["Both"])", std::nullopt},
        {R"("Both")", std::nullopt},
        {"not json", std::nullopt},
        {R"({"com.apple.Music":"Both")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeAppRules(c.json), c.expected);
    }
}

TEST(AppRuleModeTest, EncodesCompactJsonThatDecodesToTheSameMap) {
    EXPECT_EQ(encodeAppRules({}), "{}");
    EXPECT_EQ(encodeAppRules({{"com.apple.Music", AppRuleMode::watchMode}}),
              R"({"com.apple.Music":"Watch Mode"})");
    const AppRules rules{{"com.apple.Safari", AppRuleMode::both},
                         {"com.spotify.client", AppRuleMode::disabled},
                         {"org.example.\"quoted\"\\app", AppRuleMode::shieldMode},
                         {"de.bücher.app", AppRuleMode::watchMode}};
    const std::string json = encodeAppRules(rules);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(json.find("\": "), std::string::npos);
    EXPECT_EQ(json.find("\", "), std::string::npos);
    EXPECT_EQ(decodeAppRules(json), rules);
}

TEST(AppRuleModeTest, LoadsOnlyADataValueAndSavesOneDataValue) {
    struct Case {
        const char* name;
        std::optional<StoredValue> stored;
        AppRules expected;
    };
    const std::string valid = R"({"com.apple.Music":"Both"})";
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}},
        {"valid data", StoredValue{bytesOf(valid)}, {{"com.apple.Music", AppRuleMode::both}}},
        {"string, not data", StoredValue{valid}, {}},
        {"data that is not JSON", StoredValue{bytesOf("\xff\xfe")}, {}},
        {"integer", StoredValue{std::int64_t{1}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::InMemoryKeyValueStore store;
        if (c.stored)
            store.seed("appRules", *c.stored);
        EXPECT_EQ(loadAppRules(store), c.expected);
    }

    sim::InMemoryKeyValueStore store;
    saveAppRules(store, {{"com.apple.Music", AppRuleMode::disabled}});
    using Write = sim::InMemoryKeyValueStore::Write;
    EXPECT_EQ(store.writes(),
              (std::vector<Write>{{"appRules", bytesOf(R"({"com.apple.Music":"Disabled"})")}}));
}

TEST(AppRuleModeTest, AMapWithoutJsonFormWritesNothing) {
    // A bundle identifier that is not UTF-8 cannot be stored without altering it.
    const AppRules rules{{"com.example.\xff", AppRuleMode::both}};
    EXPECT_EQ(encodeAppRules(rules), "");
    sim::InMemoryKeyValueStore store;
    store.seed("appRules", bytesOf("{}"));
    saveAppRules(store, rules);
    EXPECT_TRUE(store.writes().empty());
    EXPECT_EQ(store.object("appRules"), StoredValue{bytesOf("{}")});
}

}  // namespace
}  // namespace sentrel
