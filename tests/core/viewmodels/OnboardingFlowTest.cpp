// The step container: four pages in order, no way back, and only finishing stores completion.
#include <gtest/gtest.h>

#include <vector>

#include "core/settings/SettingsWorld.hpp"
#include "core/viewmodels/OnboardingFlow.hpp"

namespace sentrel::test {
namespace {

TEST(OnboardingFlowTest, StepsShowTheirPagesAndAnyOtherStepTheCompletionPage) {
    const std::vector<std::pair<int, OnboardingPage>> cases{
        {0, OnboardingPage::welcome},   {1, OnboardingPage::camera},
        {2, OnboardingPage::modes},     {3, OnboardingPage::complete},
        {4, OnboardingPage::complete},  {-1, OnboardingPage::complete},
        {99, OnboardingPage::complete},
    };
    for (const auto& [step, page] : cases)
        EXPECT_EQ(OnboardingFlow::pageFor(step), page) << "step " << step;
}

TEST(OnboardingFlowTest, AdvanceWalksTheFourPagesThenFinishesLikeFinish) {
    SettingsWorld w;
    int closes = 0;
    std::vector<int> changes;
    OnboardingFlow flow(w.settings, [&] {
        // The window closes after completion is stored.
        EXPECT_TRUE(w.settings.hasCompletedOnboarding.get());
        ++closes;
    });
    auto subscription = flow.stepChanged.connect([&](const int& step) { changes.push_back(step); });
    EXPECT_EQ(flow.totalSteps(), 4);
    EXPECT_EQ(flow.shownStep(), 1);
    EXPECT_EQ(flow.currentPage(), OnboardingPage::welcome);

    for (int i = 0; i < 3; ++i) {
        flow.advance();
        EXPECT_FALSE(w.settings.hasCompletedOnboarding.get());
        EXPECT_FALSE(w.stored("hasCompletedOnboarding").has_value());
    }
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(flow.shownStep(), 4);
    EXPECT_EQ(flow.currentPage(), OnboardingPage::complete);
    EXPECT_EQ(closes, 0);

    // On the last page advance() finishes: stored at once, then the window closes.
    flow.advance();
    EXPECT_EQ(flow.currentStep(), 3);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(w.stored("hasCompletedOnboarding"), StoredValue{true});
    EXPECT_EQ(changes.size(), 3u);
}

TEST(OnboardingFlowTest, FinishOnAnyPageStoresCompletionAndClosesOnce) {
    SettingsWorld w;
    int closes = 0;
    OnboardingFlow flow(w.settings, [&] { ++closes; });
    flow.advance();
    flow.finish();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(w.stored("hasCompletedOnboarding"), StoredValue{true});
    // The choices on the pages were stored when they were made; finishing stores nothing else.
    EXPECT_FALSE(w.stored("watchModeEnabled").has_value());
}

TEST(OnboardingFlowTest, StepAnimationIsASpringOrAnAlmostInstantChangeUnderReduceMotion) {
    const auto spring = OnboardingStepAnimation::forReduceMotion(false);
    EXPECT_FALSE(spring.linear);
    EXPECT_DOUBLE_EQ(spring.response, 0.45);
    EXPECT_DOUBLE_EQ(spring.dampingFraction, 0.85);
    const auto reduced = OnboardingStepAnimation::forReduceMotion(true);
    EXPECT_TRUE(reduced.linear);
    EXPECT_DOUBLE_EQ(reduced.seconds, 0.01);
}

}  // namespace
}  // namespace sentrel::test
