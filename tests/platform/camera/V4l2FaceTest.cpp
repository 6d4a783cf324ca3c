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

TEST(V4l2FaceTest, APortraitOverMjpegIsSeenAndAnEmptyRoomLeadsToTheDeparture) {
    const auto portrait = test::photoFrame(test::graceHopperPhoto);
    const auto emptyRoom = test::photoFrame(test::coffeePhoto);
    ASSERT_TRUE(portrait && emptyRoom) << "install the packages of scripts/deps/face.txt";

    CameraRig rig(std::make_shared<DlibFaceVision>());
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
    ASSERT_TRUE(rig.runUntil([&] { return rig.manager->presenceState.get().isAbsent(); }, 20s));
    ASSERT_TRUE(rig.runUntil([&] { return rig.departures > 0; }, 20s));
    EXPECT_EQ(rig.departures, 1);
    EXPECT_EQ(rig.manager->presenceState.get(), PresenceState::triggered());
    // Thirty frames a second came in; the camera kept streaming all along.
    EXPECT_GT(rig.fake->framesDequeued("video0"), 60);
    EXPECT_EQ(rig.manager->detectionError.get(), std::nullopt);
}

}  // namespace
}  // namespace sentrel::linux_platform::testing
