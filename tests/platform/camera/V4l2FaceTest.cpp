// The whole presence path over a V4L2 camera: a photograph streamed as MJPEG by a scripted device,
// decoded only when analysed, dlib's detector on the frame queue, and the manager judging
// presence on the main run loop, to a face count and then to a departure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/camera/CameraRig.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace sentrel::linux_platform::testing {
namespace {

// Dlib's detector, with how often and how long it ran.
class TimedVision final : public FaceVision {
public:
    VisionOutcome detectFaceRectangles(const sentrel::Frame& frame) override {
        const auto start = std::chrono::steady_clock::now();
        auto outcome = dlib_.detectFaceRectangles(frame);
        ++calls;
        busyMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        return outcome;
    }
    VisionOutcome detectFaceLandmarks(const sentrel::Frame& frame) override {
        return dlib_.detectFaceLandmarks(frame);
    }
    std::atomic<int> calls{0};
    std::atomic<long> busyMicroseconds{0};

private:
    DlibFaceVision dlib_;
};

TEST(V4l2FaceTest, APortraitOverMjpegIsSeenAndAnEmptyRoomLeadsToTheDeparture) {
    const auto portrait = test::photoFrame(test::graceHopperPhoto);
    const auto emptyRoom = test::photoFrame(test::coffeePhoto);
    ASSERT_TRUE(portrait && emptyRoom) << "install the packages of scripts/deps/face.txt";

    auto vision = std::make_shared<TimedVision>();
    CameraRig rig(vision);
    FakeV4l2::Device device;
    device.card = "Integrated Camera";
    device.parent = FakeV4l2::Parent::usbFixed;
    rig.fake->plug(device);
    // Camera frames leave their Huffman tables out.
    rig.fake->setFrames("video0", {{withoutHuffmanTables(jpegOf(*portrait))}});
    rig.fake->setFrameRate("video0", 30);
    sentrel::testing::Recording<PresenceState> states(rig.manager->presenceState);
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 20s)) << rig.error();
    EXPECT_EQ(rig.manager->cameraStatus.get(), "Camera: Integrated Camera");

    rig.fake->setFrames("video0", {{withoutHuffmanTables(jpegOf(*emptyRoom))}});
    ASSERT_TRUE(rig.runUntil([&] { return rig.manager->presenceState.get().isAbsent(); }, 20s))
        << "error: " << rig.error() << ", frames: " << rig.fake->framesDequeued("video0")
        << ", states: " << states.values.size() << ", analyses: " << vision->calls << " in "
        << vision->busyMicroseconds / 1e6 << " s";
    ASSERT_TRUE(rig.runUntil([&] { return rig.departures > 0; }, 20s))
        << "error: " << rig.error() << ", frames: " << rig.fake->framesDequeued("video0")
        << ", states: " << states.values.size() << ", analyses: " << vision->calls << " in "
        << vision->busyMicroseconds / 1e6 << " s";
    EXPECT_EQ(rig.departures, 1);
    EXPECT_EQ(rig.manager->presenceState.get(), PresenceState::triggered());
    // Thirty frames a second came in; the camera kept streaming all along.
    EXPECT_GT(rig.fake->framesDequeued("video0"), 60);
    EXPECT_EQ(rig.manager->detectionError.get(), std::nullopt);
}

}  // namespace
}  // namespace sentrel::linux_platform::testing
