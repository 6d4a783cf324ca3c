// The frame a window saved last time: restored only while it still lies on a screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/actions/EngineFakes.hpp"
#include "core/shell/SavedWindowFrame.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::test {
namespace {

TEST(OnboardingSavedFrameTest, ASavedFrameReplacesTheCentringOnlyWhileItIsOnAScreen) {
    const std::string key = SavedWindowFrame::defaultsKey("SentrelOnboarding");
    EXPECT_EQ(key, "NSWindow Frame SentrelOnboarding");
    const std::vector<ScreenRect> screens{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    struct Case {
        std::optional<std::string> saved;
        std::optional<ScreenRect> restored;
    };
    const std::vector<Case> cases{
        {"100 120 520 600 0 0 1280 800", ScreenRect{100, 120, 520, 600}},
        // On the second screen; and partly off the first one, still reachable.
        {"1500 200 520 600 1280 0 1920 1080", ScreenRect{1500, 200, 520, 600}},
        {"-400 -500 520 600 0 0 1280 800", ScreenRect{-400, -500, 520, 600}},
        // Saved on a screen that is gone: off every screen now.
        {"3400 200 520 600 3200 0 1920 1080", std::nullopt},
        {"-600 100 520 600 -1920 0 1920 1080", std::nullopt},
        // Touching an edge is not on the screen.
        {"0 800 520 600 0 0 1280 800", std::nullopt},
        {"100 120 520 600", std::nullopt},
        {"a b c d e f g h", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        sim::InMemoryKeyValueStore defaults;
        if (c.saved)
            defaults.set(key, *c.saved);
        EXPECT_EQ(restorableSavedFrame(defaults, key, screens), c.restored)
            << c.saved.value_or("(nothing)");
    }
    // No screens at all (no display): nothing is restored.
    sim::InMemoryKeyValueStore defaults;
    defaults.set(key, std::string("100 120 520 600 0 0 1280 800"));
    EXPECT_EQ(restorableSavedFrame(defaults, key, {}), std::nullopt);
}

}  // namespace
}  // namespace sentrel::test
