// The completion page's sentence and its reveal schedule, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/VirtualScheduler.hpp"
#include "core/viewmodels/OnboardingCompletion.hpp"

namespace sentrel::test {
namespace {

using Status = CameraAuthorizationStatus;
using Flag = CompletionRevealFlag;

// Only authorized access with monitoring on gives the monitoring sentence; authorized with
// monitoring off gives the paused one, and each other status here gives the no-access sentence
// whatever monitoring is.
TEST(OnboardingCompletionTest, TheSentenceFollowsCameraAccessAndMonitoring) {
    const std::string granted = "Sentrel monitors from the menu bar during your active hours.";
    const std::string paused =
        "Setup saved. Check monitoring status and your active hours in the menu bar.";
    const std::string noAccess =
        "Setup saved. Enable camera access in System Settings to start monitoring.";
    const std::vector<std::tuple<Status, bool, std::string>> cases{
        {Status::authorized, true, granted},   {Status::authorized, false, paused},
        {Status::denied, true, noAccess},      {Status::denied, false, noAccess},
        {Status::restricted, false, noAccess}, {Status::notDetermined, false, noAccess},
        {Status::other, true, noAccess},
    };
    for (const auto& [status, monitoring, sentence] : cases) {
        EXPECT_EQ(onboardingCompletionSentence(status, monitoring), sentence)
            << static_cast<int>(status) << " monitoring " << monitoring;
    }
}

// Records each flag with the virtual seconds since the world was built; the recorder captures
// this, so the world must outlive any reveal given it.
struct RevealWorld {
    VirtualScheduler scheduler;
    std::vector<std::pair<double, Flag>> seen;
    // Declared after the scheduler, so it reads the scheduler's starting time.
    TimePoint start = scheduler.now();

    CompletionReveal::Setter recorder() {
        return
            [this](Flag flag) { seen.emplace_back(secondsBetween(start, scheduler.now()), flag); };
    }
};

TEST(OnboardingCompletionTest, ThePartsComeInAtTheirDelaysInOrder) {
    RevealWorld w;
    CompletionReveal reveal(w.scheduler.mainShared(), w.recorder());
    reveal.start(false);
    EXPECT_TRUE(w.seen.empty());  // nothing before the first delay
    // This stops just under the first 0.05 s delay.
    w.scheduler.advanceBy(Seconds{0.049});
    EXPECT_TRUE(w.seen.empty());
    w.scheduler.advanceBy(Seconds{1});
    // After 1.049 s all four parts are in: the first comes 0.05 s after start, then one every 0.15
    // s.
    ASSERT_EQ(w.seen.size(), 4u);
    const std::vector<std::pair<double, Flag>> expected{{0.05, Flag::checkAppeared},
                                                        {0.2, Flag::textAppeared},
                                                        {0.35, Flag::hintsAppeared},
                                                        {0.5, Flag::buttonAppeared}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The seconds come from a time-point difference, hence the tolerance.
        EXPECT_NEAR(w.seen[i].first, expected[i].first, 1e-9);
        EXPECT_EQ(w.seen[i].second, expected[i].second);
    }
}

TEST(OnboardingCompletionTest, UnderReduceMotionEverythingComesInAtOnceInOrder) {
    RevealWorld w;
    CompletionReveal reveal(w.scheduler.mainShared(), w.recorder());
    // With reduce motion the four flags are set inside start itself, at zero elapsed time.
    reveal.start(true);
    ASSERT_EQ(w.seen.size(), 4u);
    EXPECT_EQ(w.seen[0].second, Flag::checkAppeared);
    EXPECT_EQ(w.seen[3].second, Flag::buttonAppeared);
    for (const auto& [at, flag] : w.seen)
        EXPECT_EQ(at, 0);
    // Nothing is left scheduled to fire later.
    w.scheduler.advanceBy(Seconds{1});
    EXPECT_EQ(w.seen.size(), 4u);
}

TEST(OnboardingCompletionTest, APageThatGoesBeforeItsRevealEndsIsNotReachedAgain) {
    RevealWorld w;
    auto reveal = std::make_unique<CompletionReveal>(w.scheduler.mainShared(), w.recorder());
    reveal->start(false);
    w.scheduler.advanceBy(Seconds{0.25});
    EXPECT_EQ(w.seen.size(), 2u);
    // The check and text arrived by 0.25 s; after the reveal is destroyed, the hints and button
    // never come.
    reveal.reset();
    w.scheduler.advanceBy(Seconds{1});
    EXPECT_EQ(w.seen.size(), 2u);
}

}  // namespace
}  // namespace sentrel::test
