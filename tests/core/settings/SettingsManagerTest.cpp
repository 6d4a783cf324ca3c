#include "core/settings/SettingsManager.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"

namespace sentrel {
namespace {

using Write = sim::InMemoryKeyValueStore::Write;
using Value = std::variant<bool, int, std::string>;

// Every stored setting except appRules, reached by its key.
Value valueOf(const SettingsManager& s, std::string_view key) {
    const std::map<std::string_view, std::function<Value()>> byKey = {
        {"detectionEnabled", [&] { return Value{s.detectionEnabled.get()}; }},
        {"watchModeEnabled", [&] { return Value{s.watchModeEnabled.get()}; }},
        {"shieldModeEnabled", [&] { return Value{s.shieldModeEnabled.get()}; }},
        {"sensitivityTimerPreset", [&] { return Value{s.sensitivityTimerPreset.get()}; }},
        {"useCustomTimer", [&] { return Value{s.useCustomTimer.get()}; }},
        {"customTimerValue", [&] { return Value{s.customTimerValue.get()}; }},
        {"gracePeriodEnabled", [&] { return Value{s.gracePeriodEnabled.get()}; }},
        {"gracePeriodDuration", [&] { return Value{s.gracePeriodDuration.get()}; }},
        {"customShortcutEnabled", [&] { return Value{s.customShortcutEnabled.get()}; }},
        {"activeHoursEnabled", [&] { return Value{s.activeHoursEnabled.get()}; }},
        {"activeHoursStart", [&] { return Value{s.activeHoursStart.get()}; }},
        {"activeHoursEnd", [&] { return Value{s.activeHoursEnd.get()}; }},
        {"dndShortcutEnabled", [&] { return Value{s.dndShortcutEnabled.get()}; }},
        {"dndShortcutName", [&] { return Value{s.dndShortcutName.get()}; }},
        {"faceRecognitionEnabled", [&] { return Value{s.faceRecognitionEnabled.get()}; }},
        {"screenshotOnDeparture", [&] { return Value{s.screenshotOnDeparture.get()}; }},
        {"webhookEnabled", [&] { return Value{s.webhookEnabled.get()}; }},
        {"webhookURL", [&] { return Value{s.webhookURL.get()}; }},
        {"hasCompletedOnboarding", [&] { return Value{s.hasCompletedOnboarding.get()}; }},
    };
    return byKey.at(key)();
}

AppRules decodeStoredRules(const StoredValue& stored) {
    const auto& bytes = std::get<Bytes>(stored);
    return decodeAppRules(std::string(bytes.begin(), bytes.end())).value();
}

class SettingsManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsManager> make() {
        return std::make_unique<SettingsManager>(defaults, loginItem, log, scheduler);
    }

    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    VirtualScheduler scheduler;
};

TEST_F(SettingsManagerTest, FirstLaunchHasTheDefaultsAndWritesNothing) {
    auto s = make();
    EXPECT_TRUE(s->detectionEnabled.get());
    EXPECT_FALSE(s->watchModeEnabled.get());
    EXPECT_FALSE(s->shieldModeEnabled.get());
    EXPECT_EQ(s->sensitivityTimerPreset.get(), 15);
    EXPECT_FALSE(s->useCustomTimer.get());
    EXPECT_EQ(s->customTimerValue.get(), 60);
    EXPECT_FALSE(s->gracePeriodEnabled.get());
    EXPECT_EQ(s->gracePeriodDuration.get(), 10);
    EXPECT_FALSE(s->customShortcutEnabled.get());
    EXPECT_FALSE(s->activeHoursEnabled.get());
    EXPECT_EQ(s->activeHoursStart.get(), 8);
    EXPECT_EQ(s->activeHoursEnd.get(), 18);
    EXPECT_FALSE(s->dndShortcutEnabled.get());
    EXPECT_EQ(s->dndShortcutName.get(), "");
    EXPECT_TRUE(s->appRules.get().empty());
    EXPECT_FALSE(s->faceRecognitionEnabled.get());
    EXPECT_FALSE(s->screenshotOnDeparture.get());
    EXPECT_FALSE(s->webhookEnabled.get());
    EXPECT_EQ(s->webhookURL.get(), "");
    EXPECT_FALSE(s->hasCompletedOnboarding.get());
    EXPECT_FALSE(s->launchAtLogin.get());
    EXPECT_EQ(s->effectiveTimerInterval(), 15.0);

    EXPECT_TRUE(defaults.writes().empty());
    EXPECT_EQ(loginItem.registerCount() + loginItem.unregisterCount(), 0);
    EXPECT_TRUE(log.stdoutLines().empty());
}

TEST_F(SettingsManagerTest, LoadsEachSettingByItsOwnRule) {
    struct Case {
        const char* key;
        StoredValue stored;
        Value expected;
    };
    const std::vector<Case> cases = {
        // object read with a boolean type test: anything but a stored bool means on
        {"detectionEnabled", false, false},
        {"detectionEnabled", std::string("no"), true},
        {"detectionEnabled", std::int64_t{0}, true},
        // boolean reads
        {"watchModeEnabled", true, true},
        {"shieldModeEnabled", std::string("YES"), true},
        {"useCustomTimer", std::int64_t{1}, true},
        {"gracePeriodEnabled", std::string("no"), false},
        {"customShortcutEnabled", true, true},
        {"activeHoursEnabled", true, true},
        {"dndShortcutEnabled", 1.0, true},
        {"faceRecognitionEnabled", true, true},
        {"screenshotOnDeparture", Bytes{'1'}, false},
        {"webhookEnabled", true, true},
        {"hasCompletedOnboarding", true, true},
        // integer reads: 0 (or not convertible) falls back, negatives stay
        {"sensitivityTimerPreset", std::int64_t{0}, 15},
        {"sensitivityTimerPreset", std::int64_t{30}, 30},
        {"sensitivityTimerPreset", std::int64_t{-5}, -5},
        {"sensitivityTimerPreset", std::string("45"), 45},
        {"sensitivityTimerPreset", std::string("abc"), 15},
        // a number that does not fit is not convertible: the default, never a limit (a timer
        // of 68 years would mean that Watch and Shield never act)
        {"sensitivityTimerPreset", std::int64_t{1} << 40, 15},
        {"sensitivityTimerPreset", -(std::int64_t{1} << 40), 15},
        {"customTimerValue", std::string("99999999999999999999"), 60},
        {"customTimerValue", 1e20, 60},
        {"gracePeriodDuration", std::int64_t{2147483648}, 10},
        {"gracePeriodDuration", std::int64_t{2147483647}, 2147483647},
        {"customTimerValue", std::int64_t{0}, 60},
        {"customTimerValue", 90.7, 90},
        {"gracePeriodDuration", std::int64_t{0}, 10},
        {"gracePeriodDuration", std::int64_t{20}, 20},
        // object read with an integer type test: a stored 0 stays 0, other kinds fall back
        {"activeHoursStart", std::int64_t{0}, 0},
        {"activeHoursStart", std::string("9"), 8},
        {"activeHoursStart", 9.0, 8},
        {"activeHoursEnd", std::int64_t{0}, 0},
        {"activeHoursEnd", true, 18},
        {"activeHoursEnd", std::int64_t{23}, 23},
        {"activeHoursEnd", std::int64_t{1} << 40, 18},
        // string reads
        {"dndShortcutName", std::string("Focus On"), std::string("Focus On")},
        {"dndShortcutName", std::int64_t{5}, std::string("5")},
        {"webhookURL", std::string("https://example.com/hook"),
         std::string("https://example.com/hook")},
        {"webhookURL", Bytes{'h'}, std::string()},
        {"webhookURL", true, std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        sim::InMemoryKeyValueStore store;
        store.seed(c.key, c.stored);
        SettingsManager s(store, loginItem, log, scheduler);
        EXPECT_EQ(valueOf(s, c.key), c.expected);
        EXPECT_TRUE(store.writes().empty());
    }
}

TEST_F(SettingsManagerTest, WritesEveryAssignmentBackBeforeItReturnsEqualValuesToo) {
    struct Case {
        const char* key;
        std::function<void(SettingsManager&)> assign;
        StoredValue expected;
    };
    const AppRules rules{{"com.apple.Safari", AppRuleMode::both}};
    const std::vector<Case> cases = {
        {"detectionEnabled", [](auto& s) { s.detectionEnabled = true; }, true},
        {"watchModeEnabled", [](auto& s) { s.watchModeEnabled = true; }, true},
        {"shieldModeEnabled", [](auto& s) { s.shieldModeEnabled = false; }, false},
        {"sensitivityTimerPreset", [](auto& s) { s.sensitivityTimerPreset = 30; },
         std::int64_t{30}},
        {"useCustomTimer", [](auto& s) { s.useCustomTimer = true; }, true},
        {"customTimerValue", [](auto& s) { s.customTimerValue = -3; }, std::int64_t{-3}},
        {"gracePeriodEnabled", [](auto& s) { s.gracePeriodEnabled = true; }, true},
        {"gracePeriodDuration", [](auto& s) { s.gracePeriodDuration = 10; }, std::int64_t{10}},
        {"customShortcutEnabled", [](auto& s) { s.customShortcutEnabled = true; }, true},
        {"activeHoursEnabled", [](auto& s) { s.activeHoursEnabled = true; }, true},
        {"activeHoursStart", [](auto& s) { s.activeHoursStart = 0; }, std::int64_t{0}},
        {"activeHoursEnd", [](auto& s) { s.activeHoursEnd = 6; }, std::int64_t{6}},
        {"dndShortcutEnabled", [](auto& s) { s.dndShortcutEnabled = true; }, true},
        {"dndShortcutName", [](auto& s) { s.dndShortcutName = "Work"; }, std::string("Work")},
        {"faceRecognitionEnabled", [](auto& s) { s.faceRecognitionEnabled = true; }, true},
        {"screenshotOnDeparture", [](auto& s) { s.screenshotOnDeparture = true; }, true},
        {"webhookEnabled", [](auto& s) { s.webhookEnabled = true; }, true},
        {"webhookURL", [](auto& s) { s.webhookURL = ""; }, std::string()},
        {"hasCompletedOnboarding", [](auto& s) { s.hasCompletedOnboarding = true; }, true},
    };
    auto s = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        defaults.clearWrites();
        c.assign(*s);
        // No executor has run: the write happened inside the assignment.
        EXPECT_EQ(defaults.writes(), (std::vector<Write>{{c.key, c.expected}}));
        c.assign(*s);
        EXPECT_EQ(defaults.writes(),
                  (std::vector<Write>{{c.key, c.expected}, {c.key, c.expected}}));
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // The store holds exactly what it wrote, and a new store reads it back.
    auto reloaded = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(valueOf(*reloaded, c.key), valueOf(*s, c.key));
    }
}

TEST_F(SettingsManagerTest, WriteHappensWhileSubscribersAreNotifiedBeforeTheValueIsStored) {
    auto s = make();
    std::vector<std::string> seen;
    auto sub = s->watchModeEnabled.publisher().dropFirst().sink([&](const bool& value) {
        const auto stored = defaults.object("watchModeEnabled");
        seen.push_back(std::string(value ? "true" : "false") + " stored:" +
                       (stored ? (std::get<bool>(*stored) ? "true" : "false") : "none") +
                       " property:" + (s->watchModeEnabled.get() ? "true" : "false"));
    });
    s->watchModeEnabled = true;
    EXPECT_EQ(seen, (std::vector<std::string>{"true stored:true property:false"}));
}

TEST_F(SettingsManagerTest, AppRulesAreStoredAsCompactJsonDataAndReadBack) {
    auto s = make();
    s->appRules.mutate([](AppRules& r) { r["com.apple.Safari"] = AppRuleMode::both; });
    s->appRules.mutate([](AppRules& r) { r["com.spotify.client"] = AppRuleMode::disabled; });

    auto writes = defaults.writes();
    ASSERT_EQ(writes.size(), 2u);  // one write per in-place change
    EXPECT_EQ(writes[1].key, "appRules");
    ASSERT_TRUE(std::holds_alternative<Bytes>(*writes[1].value));  // data, not a string
    const auto& bytes = std::get<Bytes>(*writes[1].value);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json({{"com.apple.Safari", "Both"}, {"com.spotify.client", "Disabled"}}));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);

    EXPECT_EQ(make()->appRules.get(), s->appRules.get());

    // Removing the last rule stores an empty object.
    s->appRules.mutate([](AppRules& r) { r.erase("com.apple.Safari"); });
    s->appRules.mutate([](AppRules& r) { r.erase("com.spotify.client"); });
    const auto last = defaults.writes().back();
    EXPECT_EQ(std::get<Bytes>(*last.value), (Bytes{'{', '}'}));
    EXPECT_TRUE(decodeStoredRules(*last.value).empty());
}

TEST_F(SettingsManagerTest, UnreadableAppRulesLoadEmptyAndStayStoredUntilTheNextChange) {
    struct Case {
        const char* name;
        StoredValue stored;
    };
    const std::string valid = R"({"com.apple.Music":"Watch Mode"})";
    const std::string oneBad = R"({"com.apple.Music":"Watch Mode","com.apple.Safari":"Pause"})";
    const std::string letterCase = R"({"com.apple.Music":"watch mode"})";
    const std::vector<Case> cases = {
        {"not JSON", Bytes{'{', 'x'}},
        {"string instead of data", valid},
        {"one bad member", Bytes(oneBad.begin(), oneBad.end())},
        {"letter case", Bytes(letterCase.begin(), letterCase.end())},
        {"empty data", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::InMemoryKeyValueStore store;
        store.seed("appRules", c.stored);
        SettingsManager s(store, loginItem, log, scheduler);
        EXPECT_TRUE(s.appRules.get().empty());
        EXPECT_TRUE(store.writes().empty());
        EXPECT_EQ(store.object("appRules"), c.stored);

        s.appRules = AppRules{{"com.apple.Music", AppRuleMode::watchMode}};
        EXPECT_EQ(decodeStoredRules(*store.object("appRules")),
                  (AppRules{{"com.apple.Music", AppRuleMode::watchMode}}));
    }

    sim::InMemoryKeyValueStore store;
    store.seed("appRules", Bytes(valid.begin(), valid.end()));
    SettingsManager s(store, loginItem, log, scheduler);
    EXPECT_EQ(s.appRules.get(), (AppRules{{"com.apple.Music", AppRuleMode::watchMode}}));
}

TEST_F(SettingsManagerTest, LaunchAtLoginMirrorsTheLoginItemStatusWithoutRegistering) {
    const std::vector<std::pair<LoginItemStatus, bool>> cases = {
        {LoginItemStatus::enabled, true},
        {LoginItemStatus::notRegistered, false},
        {LoginItemStatus::requiresApproval, false},
        {LoginItemStatus::notFound, false},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        sim::ScriptedLoginItem item(status);
        sim::InMemoryKeyValueStore store;
        store.seed("launchAtLogin", !expected);  // never read from the defaults
        SettingsManager s(store, item, log, scheduler);
        EXPECT_EQ(s.launchAtLogin.get(), expected);
        EXPECT_EQ(item.registerCount() + item.unregisterCount(), 0);
        EXPECT_TRUE(store.writes().empty());
    }
}

TEST_F(SettingsManagerTest, LaunchAtLoginRegistersAndUnregistersOnEveryAssignment) {
    auto s = make();
    s->launchAtLogin = true;
    EXPECT_EQ(loginItem.registerCount(), 1);
    EXPECT_EQ(loginItem.status(), LoginItemStatus::enabled);
    s->launchAtLogin = true;
    EXPECT_EQ(loginItem.registerCount(), 2);
    s->launchAtLogin = false;
    EXPECT_EQ(loginItem.unregisterCount(), 1);
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(s->launchAtLogin.get());
    EXPECT_TRUE(log.stdoutLines().empty());
    EXPECT_TRUE(defaults.writes().empty());  // never stored in the defaults
}

TEST_F(SettingsManagerTest, RefusedLoginItemPrintsOneLineAndFlipsTheValueBack) {
    struct Case {
        const char* name;
        LoginItemStatus initial;
        bool assigned;
    };
    for (const Case& c : {Case{"register refused", LoginItemStatus::notRegistered, true},
                          Case{"unregister refused", LoginItemStatus::enabled, false}}) {
        SCOPED_TRACE(c.name);
        sim::ScriptedLoginItem item(c.initial);
        item.failRegister("Operation not permitted");
        item.failUnregister("Operation not permitted");
        sim::RecordingLogSink sink;
        SettingsManager s(defaults, item, sink, scheduler);

        std::vector<bool> published;
        auto sub = s.launchAtLogin.sink([&](const bool& v) { published.push_back(v); });
        int willChange = 0;
        auto will = s.objectWillChange.connect([&] { ++willChange; });

        s.launchAtLogin = c.assigned;
        EXPECT_EQ(s.launchAtLogin.get(), !c.assigned);
        EXPECT_EQ(published, (std::vector<bool>{!c.assigned, c.assigned, !c.assigned}));
        EXPECT_EQ(willChange, 2);
        EXPECT_EQ(sink.stdoutLines(),
                  (std::vector<std::string>{"[SettingsManager] Launch at login failed: "
                                            "Operation not permitted"}));
        EXPECT_TRUE(sink.systemLines().empty());
        // No retry, and the flip-back itself does not call the service.
        EXPECT_EQ(item.registerCount() + item.unregisterCount(), 1);
        EXPECT_EQ(item.status(), c.initial);
    }
}

TEST_F(SettingsManagerTest, ActiveHoursAtLocalTimes) {
    struct Case {
        bool enabled = true;
        int start;
        int end;
        int hour;  // the local time of the check
        int minute = 0;
        bool inside;
    };
    const std::vector<Case> cases = {
        {.start = 8, .end = 18, .hour = 8, .inside = true},
        {.start = 8, .end = 18, .hour = 17, .minute = 59, .inside = true},
        {.start = 8, .end = 18, .hour = 18, .inside = false},
        {.start = 8, .end = 18, .hour = 7, .minute = 59, .inside = false},
        {.start = 22, .end = 6, .hour = 23, .inside = true},
        {.start = 22, .end = 6, .hour = 5, .minute = 30, .inside = true},
        {.start = 22, .end = 6, .hour = 6, .inside = false},
        {.start = 22, .end = 6, .hour = 21, .inside = false},
        {.start = 22, .end = 6, .hour = 0, .inside = true},
        {.start = 9, .end = 9, .hour = 3, .inside = true},
        {.start = 9, .end = 9, .hour = 9, .inside = true},
        {.start = 0, .end = 0, .hour = 12, .inside = true},
        {.enabled = false, .start = 8, .end = 18, .hour = 3, .inside = true},
        {.enabled = false, .start = 8, .end = 18, .hour = 20, .inside = true},
        {.start = 0, .end = 1, .hour = 0, .minute = 59, .inside = true},
        {.start = 0, .end = 1, .hour = 1, .inside = false},
    };
    auto s = make();
    // The scheduler starts at 09:00 UTC; the zone's offset moves the local time.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << "-" << c.end << " at " << c.hour << ":"
                                          << c.minute << (c.enabled ? "" : " (off)"));
        scheduler.setUtcOffset(std::chrono::hours(c.hour - 9) + std::chrono::minutes(c.minute));
        s->activeHoursEnabled = c.enabled;
        s->activeHoursStart = c.start;
        s->activeHoursEnd = c.end;
        EXPECT_EQ(s->isWithinActiveHours(), c.inside);
    }
}

TEST_F(SettingsManagerTest, ActiveHoursFollowVirtualTime) {
    auto s = make();
    s->activeHoursEnabled = true;
    s->activeHoursStart = 8;
    s->activeHoursEnd = 18;
    EXPECT_TRUE(s->isWithinActiveHours());  // 09:00
    scheduler.advanceBy(Seconds(8 * 3600 + 59 * 60));
    EXPECT_TRUE(s->isWithinActiveHours());  // 17:59
    scheduler.advanceBy(Seconds(60));
    EXPECT_FALSE(s->isWithinActiveHours());  // 18:00
}

TEST_F(SettingsManagerTest, EffectiveTimerIntervalPicksCustomOrPresetUnclamped) {
    auto s = make();
    s->sensitivityTimerPreset = 30;
    s->customTimerValue = 120;
    EXPECT_EQ(s->effectiveTimerInterval(), 30.0);
    s->useCustomTimer = true;
    EXPECT_EQ(s->effectiveTimerInterval(), 120.0);
    s->customTimerValue = -7;
    EXPECT_EQ(s->effectiveTimerInterval(), -7.0);
}

}  // namespace
}  // namespace sentrel
