// Open-window reasons and the activation policy, opening the preferences, and the guard against
// a damaged saved window frame.

#include <gtest/gtest.h>

#include "core/shell/SavedWindowFrame.hpp"
#include "core/shell/ShellWorld.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::test {
namespace {

using Policy = ActivationPolicy;

// Every acquire and release appends one policy recomputed from the reason set: regular while it
// holds any reason, accessory once it is empty. A repeated acquire still appends.
TEST(ActivationReasonsTest, TheApplicationStaysRegularUntilTheLastReasonIsReleased) {
    sim::RecordingApplication application;
    ActivationReasons reasons(application);

    reasons.acquireRegularActivation("preferences");
    reasons.acquireRegularActivation("onboarding");
    // The set keeps one copy of a reason, so its size is two, yet this call still records a third
    // regular policy.
    reasons.acquireRegularActivation("preferences");  // held once
    EXPECT_EQ(reasons.regularActivationReasons().size(), 2u);

    reasons.releaseRegularActivation("onboarding");
    EXPECT_EQ(application.policies.back(), Policy::regular);
    reasons.releaseRegularActivation("preferences");
    EXPECT_EQ(application.policies.back(), Policy::accessory);
    EXPECT_TRUE(reasons.regularActivationReasons().empty());

    // Releasing a reason that is not held still recomputes the policy from the set.
    const auto before = application.policies.size();
    reasons.releaseRegularActivation("preferences");
    // The recomputation appends an entry even when the policy does not change.
    ASSERT_EQ(application.policies.size(), before + 1);
    EXPECT_EQ(application.policies.back(), Policy::accessory);
    reasons.acquireRegularActivation("onboarding");
    // Releasing a reason that is not held leaves onboarding in the set, so regular is recorded
    // again.
    reasons.releaseRegularActivation("preferences");
    EXPECT_EQ(application.policies.back(), Policy::regular);

    EXPECT_EQ(application.policies,
              (std::vector<Policy>{Policy::regular, Policy::regular, Policy::regular,
                                   Policy::regular, Policy::accessory, Policy::accessory,
                                   Policy::regular, Policy::regular}));
}

TEST(OpenPreferencesTest, TwoOpeningsWithinTheDelayHoldTheReasonOnceAndShowTheSamePanelTwice) {
    // Onboarding is marked complete so that launching records no policy, as the single regular
    // entry after the request shows.
    ShellWorld world([](sim::InMemoryKeyValueStore& d) { d.set("hasCompletedOnboarding", true); });
    world.launch();
    world.settle();
    world.button().click(StatusButtonEvent::leftMouseUp);
    ASSERT_TRUE(world.popover.isShown());

    world.delegate->openPreferences();
    // The popover closes and the application turns regular at the moment of the request.
    EXPECT_FALSE(world.popover.isShown());
    EXPECT_EQ(world.application.policies, std::vector<Policy>{Policy::regular});
    // The second request comes 0.1 s after the first, inside the show delay, and adds no second
    // copy of the reason.
    world.advance(0.1);
    world.delegate->openPreferences();
    EXPECT_EQ(world.activation.regularActivationReasons(),
              (std::set<std::string, std::less<>>{"preferences"}));
    world.advance(0.1);
    // Each request schedules its own show: by 0.2 s only the first has fired and by 0.3 s the
    // second, so the delay is over 0.1 s and at most 0.2 s.
    EXPECT_EQ(world.preferences.shows, 1);
    world.advance(0.1);
    EXPECT_EQ(world.preferences.shows, 2);
    EXPECT_EQ(world.preferencesControllersMade, 2);  // the one controller, reached twice

    // The panel's close releases the reason once: back to status-item only.
    world.activation.releaseRegularActivation(ActivationReasons::kPreferences);
    EXPECT_EQ(world.application.policies.back(), Policy::accessory);
}

// The show is still pending when the delegate is destroyed, and a full second later nothing has
// been shown.
TEST(OpenPreferencesTest, NothingIsShownOnceTheDelegateIsGone) {
    ShellWorld world([](sim::InMemoryKeyValueStore& d) { d.set("hasCompletedOnboarding", true); });
    world.launch();
    world.settle();
    world.delegate->openPreferences();
    world.delegate.reset();
    world.advance(1);
    EXPECT_EQ(world.preferences.shows, 0);
}

// The guard counts the whitespace-separated parts of a text value and keeps it only at exactly
// eight, whatever the parts are; an integer value is removed, byte data is kept, and an absent key
// stays absent.
TEST(SavedWindowFrameTest, OnlyEightPartsSurviveTheGuard) {
    const std::string key = "NSWindow Frame SentrelPreferences";
    EXPECT_EQ(SavedWindowFrame::defaultsKey("SentrelPreferences"), key);
    struct Case {
        const char* name;
        std::optional<StoredValue> stored;
        bool kept;
    };
    const Case cases[] = {
        {"four numbers", StoredValue{std::string("10 20 480 560")}, false},
        {"eight numbers", StoredValue{std::string("10 20 480 560 0 0 1280 800")}, true},
        {"repeated spaces", StoredValue{std::string("  10  20 480   560 0 0 1280 800 ")}, true},
        {"nine parts", StoredValue{std::string("10 20 480 560 0 0 1280 800 1")}, false},
        {"empty text", StoredValue{std::string("")}, false},
        {"eight words", StoredValue{std::string("a b c d e f g h")}, true},
        {"a number", StoredValue{std::int64_t{5}}, false},
        {"data", StoredValue{Bytes{1, 2, 3}}, true},
        {"absent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::InMemoryKeyValueStore defaults;
        if (c.stored)
            defaults.set(key, *c.stored);
        discardMalformedSavedFrame(defaults, key);
        // For the absent case this also checks that the guard writes nothing.
        EXPECT_EQ(defaults.object(key).has_value(), c.kept);
    }
}

TEST(SavedWindowFrameTest, FramesReadBackAsWritten) {
    // format writes the window's four values and then the screen's, separated by single spaces.
    const SavedWindowFrame frame{ScreenRect{400, 120, 480, 560}, ScreenRect{0, 0, 1280, 800}};
    EXPECT_EQ(frame.format(), "400 120 480 560 0 0 1280 800");
    const auto parsed = SavedWindowFrame::parse("400  120 480 560 0 0 1280 800");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->window, frame.window);
    EXPECT_EQ(parsed->screen, frame.screen);
    // Unlike the guard, which keeps eight words, parse rejects parts that are not numbers.
    EXPECT_FALSE(SavedWindowFrame::parse("a b c d e f g h"));
    EXPECT_FALSE(SavedWindowFrame::parse("1 2 3 4"));
    const SavedWindowFrame fractional{ScreenRect{10.5, -3, 480, 560}, ScreenRect{0, 0, 1, 1}};
    EXPECT_EQ(SavedWindowFrame::parse(fractional.format())->window, fractional.window);
}

}  // namespace
}  // namespace sentrel::test
