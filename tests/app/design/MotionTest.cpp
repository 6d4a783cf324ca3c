#include "app/design/Motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sentrel {
namespace {

struct SpringCase {
    double response;
    double damping;
};

// The springs the components use: the segment pill, the pressed button, and a critical one.
const std::vector<SpringCase> kSprings = {{0.2, 0.8}, {0.2, 0.7}, {0.45, 0.8}, {0.3, 1.0}};

TEST(SpringTest, StartsAtRestAndSettlesOnTheTargetWithinItsSettlingTime) {
    for (const SpringCase& s : kSprings) {
        const double settle = springSettlingTime(s.response, s.damping);
        EXPECT_DOUBLE_EQ(springProgress(s.response, s.damping, 0), 0);
        EXPECT_GT(settle, 0);
        EXPECT_LT(settle, 4 * s.response) << "a spring should not dawdle";
        for (double t = settle; t < settle + 1; t += 0.01)
            EXPECT_NEAR(springProgress(s.response, s.damping, t), 1, 1e-3) << t;
        // Just before settling it is still visibly on its way.
        EXPECT_GT(std::abs(1 - springProgress(s.response, s.damping, settle * 0.5)), 1e-3);
    }
}

TEST(SpringTest, UnderDampedOvershootsAndCriticalDoesNot) {
    double peakBouncy = 0;
    double peakCritical = 0;
    for (double t = 0; t < 1; t += 0.001) {
        peakBouncy = std::max(peakBouncy, springProgress(0.2, 0.7, t));
        peakCritical = std::max(peakCritical, springProgress(0.2, 1.0, t));
    }
    EXPECT_GT(peakBouncy, 1.01);
    EXPECT_LE(peakCritical, 1.0);
}

TEST(SpringTest, ResponseIsThePeriodOfTheUndampedSpring) {
    // With no damping the spring swings to 2 after half a period and is back at 0 after one.
    EXPECT_NEAR(springProgress(0.5, 0.0, 0.25), 2, 1e-9);
    EXPECT_NEAR(springProgress(0.5, 0.0, 0.5), 0, 1e-9);
}

TEST(SpringAnimationTest, RunsForTheSettlingTimeAndEndsExactlyOnTheEndValue) {
    SpringAnimation animation(0.2, 0.8);
    EXPECT_EQ(animation.duration(),
              static_cast<int>(std::ceil(springSettlingTime(0.2, 0.8) * 1000)));
    animation.setStartValue(0.25);
    animation.setEndValue(1.0);
    animation.setCurrentTime(animation.duration() / 4);
    const double early = animation.currentValue().toDouble();
    EXPECT_GT(early, 0.25);
    EXPECT_LT(early, 1.0);
    animation.setCurrentTime(animation.duration());
    EXPECT_EQ(animation.currentValue().toDouble(), 1.0);
}

TEST(EaseInOutTest, IsTheSymmetricStandardCurve) {
    const QEasingCurve curve = easeInOutCurve();
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.5, 1e-3);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
    EXPECT_LT(curve.valueForProgress(0.1), 0.1) << "slow start";
    for (double p = 0; p <= 1; p += 0.05)
        EXPECT_NEAR(curve.valueForProgress(p) + curve.valueForProgress(1 - p), 1, 2e-3) << p;
}

}  // namespace
}  // namespace sentrel
