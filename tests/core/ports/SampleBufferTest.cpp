// A camera sample's image is decoded only when the analysis reads it, once, and a sample that
// does not decode is skipped: it counts for the throttle but never as nobody in view.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/ports/SampleBuffer.hpp"
#include "core/presence/FaceTestSupport.hpp"

namespace sentrel::test {
namespace {

using Kind = FaceWorld::MainEvent::Kind;

// A sample whose decoder counts its runs and gives `image`.
SampleBuffer countedSample(std::shared_ptr<std::atomic<int>> decodes,
                           std::optional<Frame> image = blankFrame()) {
    return SampleBuffer::encoded([decodes, image] {
        ++*decodes;
        return image;
    });
}

// 30 frames a second for two seconds: only the five analysed ones are decoded.
TEST(SampleBufferTest, TheAnalysisDecodesNothingItDoesNotRead) {
    FaceWorld world;
    auto decodes = std::make_shared<std::atomic<int>>(0);
    for (int k = 0; k <= 60; ++k) {
        const SampleBuffer sample = countedSample(decodes);
        world.sampleAt(k / 30.0, sample);
    }
    world.runTo(2.1);
    EXPECT_EQ(world.eventsOf(Kind::evaluate).size(), 5u);  // 0, 0.5, 1.0, 1.5, 2.0
    EXPECT_EQ(*decodes, 5);
}

TEST(SampleBufferTest, AnUndecodableFrameCountsForTheThrottleButNeverAsAnEmptyRoom) {
    struct Case {
        const char* what;
        std::optional<Frame> decoded;
    };
    auto short_ = std::make_shared<std::vector<std::uint8_t>>(10);
    for (const Case& c : {Case{"decoder gives nothing", std::nullopt},
                          Case{"decoder gives a broken image", Frame{8, 6, 32, short_}}}) {
        SCOPED_TRACE(c.what);
        FaceWorld world;
        world.vision.setOutcome(VisionOutcome::faces({}));  // nobody, were it asked
        auto decodes = std::make_shared<std::atomic<int>>(0);
        const SampleBuffer broken = countedSample(decodes, c.decoded);
        for (double at : {0.0, 0.2, 0.5}) {
            world.sampleAt(at, broken);
        }
        world.frameAt(0.7);  // whole, but within half a second of the broken one at 0.5
        world.frameAt(1.0);
        world.runTo(1.5);
        EXPECT_EQ(*decodes, 1) << "decoded once, at 0.0; 0.5 is the same sample";
        // No face count and no detection failure for the broken frames; 0.7 was throttled.
        ASSERT_EQ(world.eventsOf(Kind::evaluate).size(), 1u);
        EXPECT_EQ(world.eventsOf(Kind::evaluate)[0].at, 1.0);
        EXPECT_TRUE(world.eventsOf(Kind::detectionFailure).empty());
        EXPECT_EQ(world.vision.requestCount(), 1u);
    }
}

TEST(SampleBufferTest, ReadersOnManyThreadsShareOneDecode) {
    auto decodes = std::make_shared<std::atomic<int>>(0);
    const SampleBuffer sample = countedSample(decodes);
    std::vector<std::thread> readers;
    std::atomic<int> seen{0};
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([copy = sample, &seen] {
            if (copy.imageBuffer() != nullptr)
                ++seen;
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(*decodes, 1);
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(SampleBuffer().imageBuffer(), nullptr);
    EXPECT_EQ(SampleBuffer(std::optional<Frame>()).imageBuffer(), nullptr);
}

}  // namespace
}  // namespace sentrel::test
