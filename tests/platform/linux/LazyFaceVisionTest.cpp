#include <gtest/gtest.h>

#include "platform/linux/vision/LazyFaceVision.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"

namespace sentrel::linux_platform {
namespace {

TEST(LazyFaceVisionTest, TheDetectorIsMadeOnItsFirstRequestAndOnlyOnce) {
    int made = 0;
    sim::ScriptedFaceVision* inner = nullptr;
    LazyFaceVision vision([&] {
        ++made;
        auto scripted = std::make_unique<sim::ScriptedFaceVision>();
        scripted->setOutcome(VisionOutcome::faces({}));
        inner = scripted.get();
        return scripted;
    });
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(vision.isMade());

    const Frame frame = Frame::make(2, 2, 8, std::vector<std::uint8_t>(16, 0));
    vision.detectFaceRectangles(frame);
    vision.detectFaceLandmarks(frame);
    vision.detectFaceRectangles(frame);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(vision.isMade());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->requestCount(), 3u);
}

}  // namespace
}  // namespace sentrel::linux_platform
