// The V4L2 camera over scripted devices: which nodes are cameras and how they rank, what is asked
// of a camera, how frames decode, and the whole manager on real threads through busy, unplugged,
// damaged and forbidden cameras, and a camera taken over by a video call.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/CameraRig.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/linux/camera/ImageDecoding.hpp"
#include "platform/linux/camera/V4l2Camera.hpp"

extern char** environ;

namespace sentrel::linux_platform::testing {
namespace {

using sentrel::platform_testing::eventually;

namespace fs = std::filesystem;
using Device = FakeV4l2::Device;
using Parent = FakeV4l2::Parent;

const std::vector<CameraDeviceType> kAllTypes = {
    CameraDeviceType::builtInWideAngle, CameraDeviceType::external, CameraDeviceType::continuity,
    CameraDeviceType::deskView};

Device camera(std::string node, std::string card, Parent parent, std::string port) {
    Device device;
    device.node = std::move(node);
    device.card = std::move(card);
    device.parent = parent;
    device.port = std::move(port);
    device.busInfo = "usb-0000:00:14.0-" + device.port;
    return device;
}

// ---------------------------------------------------------------------------------------------
// Discovery and ranking

TEST(V4l2DiscoveryTest, EachKindOfNodeIsFoundClassifiedOrLeftOut) {
    TemporaryFolder folder;
    auto fake = std::make_shared<FakeV4l2>(folder.path());

    Device builtIn = camera("video0", "Integrated Camera", Parent::usbFixed, "1-5");
    Device metadata = builtIn;  // the metadata twin of the same camera
    metadata.node = "video1";
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    Device infrared = camera("video2", "Integrated IR Camera", Parent::usbFixed, "1-5");
    infrared.interface = "02";
    infrared.formats = {V4L2_PIX_FMT_GREY};
    Device external = camera("video3", "USB Webcam", Parent::usbRemovable, "1-1");
    external.serial = "A1B2";
    Device twinA = camera("video4", "Cheap Cam", Parent::usbRemovable, "1-2");
    Device twinB = camera("video5", "Cheap Cam", Parent::usbRemovable, "1-3");
    Device closed = camera("video6", "Shuttered Cam", Parent::usbRemovable, "1-4");
    closed.privacy = 1;
    Device loopback = camera("video7", "Dummy video device", Parent::none, "");
    loopback.driver = "v4l2 loopback";
    loopback.busInfo = "platform:v4l2loopback-000";
    Device capture = camera("video8", "PCI Capture", Parent::pci, "");
    capture.formats = {V4L2_PIX_FMT_YUYV};
    Device h264Only = camera("video9", "Encoder Cam", Parent::usbRemovable, "1-6");
    h264Only.formats = {V4L2_PIX_FMT_H264};
    for (const auto& device :
         {builtIn, metadata, infrared, external, twinA, twinB, closed, loopback, capture, h264Only})
        fake->plug(device);

    V4l2Camera port(folder.path(), fake, false);
    const auto found = port.discoverDevices(kAllTypes);

    struct Expected {
        std::string name;
        std::string id;
        CameraDeviceType type = CameraDeviceType::external;
        bool isVirtual = false;
        bool suspended = false;
    };
    const std::vector<Expected> expected = {
        {.name = "Integrated Camera",
         .id = "usb-port:1-5:00",
         .type = CameraDeviceType::builtInWideAngle},
        {.name = "USB Webcam", .id = "usb:046d:0825:A1B2:00"},
        {.name = "Cheap Cam", .id = "usb-port:1-2:00"},
        {.name = "Cheap Cam", .id = "usb-port:1-3:00"},
        {.name = "Shuttered Cam", .id = "usb-port:1-4:00", .suspended = true},
        {.name = "Dummy video device",
         .id = "bus:platform:v4l2loopback-000:video7",
         .isVirtual = true},
        {.name = "PCI Capture", .id = "pci:0000:00:05.0:video8"},
    };
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(found[i].localizedName, expected[i].name);
        EXPECT_EQ(found[i].uniqueID, expected[i].id);
        EXPECT_EQ(found[i].deviceType, expected[i].type);
        EXPECT_EQ(found[i].isVirtualTransport, expected[i].isVirtual);
        EXPECT_EQ(found[i].isSuspended, expected[i].suspended);
    }
    // What the ranking makes of them: the built-in camera first, the shuttered one behind every
    // working one.
    EXPECT_EQ(CameraPresenceManager::cameraRank(found[0]), 0);
    EXPECT_EQ(CameraPresenceManager::cameraRank(found[1]), 1);
    EXPECT_EQ(CameraPresenceManager::cameraRank(found[4]), 11);
    // Discovery leaves no node open behind it.
    for (const auto& device : {builtIn, metadata, external, closed})
        EXPECT_EQ(fake->openDescriptors(device.node), 0) << device.node;
}

TEST(V4l2DiscoveryTest, AnIdWithoutASerialFollowsThePortAndSurvivesARePlug) {
    TemporaryFolder folder;
    auto fake = std::make_shared<FakeV4l2>(folder.path());
    fake->plug(camera("video0", "Cheap Cam", Parent::usbRemovable, "1-2"));
    V4l2Camera port(folder.path(), fake, false);
    const auto before = port.discoverDevices(kAllTypes);
    fake->unplug("video0");
    // Back in the same port, under another node number.
    fake->plug(camera("video3", "Cheap Cam", Parent::usbRemovable, "1-2"));
    const auto after = port.discoverDevices(kAllTypes);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0].uniqueID, after[0].uniqueID);
}

TEST(V4l2CameraTest, TheManagerPicksTheBuiltInCameraAndALoopbackOnlyWhenAlone) {
    Device loopback = camera("video0", "Loopback", Parent::none, "");
    loopback.driver = "v4l2 loopback";
    Device external = camera("video1", "USB Webcam", Parent::usbRemovable, "1-1");
    Device builtIn = camera("video2", "Integrated Camera", Parent::usbFixed, "1-5");
    {
        CameraRig rig;
        for (const auto& device : {loopback, external, builtIn}) {
            rig.fake->plug(device);
            rig.fake->setFrames(device.node, {{solidJpeg(640, 480, 120)}});
        }
        rig.start();
        ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }));
        EXPECT_EQ(rig.manager->cameraStatus.get(), "Camera: Integrated Camera");
        EXPECT_TRUE(rig.fake->isStreaming("video2"));
        EXPECT_FALSE(rig.fake->isStreaming("video0"));
        EXPECT_FALSE(rig.fake->isStreaming("video1"));
    }
    // The loopback alone (a laptop whose only camera reaches V4L2 through a relay): used.
    CameraRig rig;
    rig.fake->plug(loopback);
    rig.fake->setFrames("video0", {{solidJpeg(640, 480, 120)}});
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();
    EXPECT_EQ(rig.manager->cameraStatus.get(), "Camera: Loopback");
}

// ---------------------------------------------------------------------------------------------
// What is asked of the camera

TEST(V4l2CameraTest, FormatSizeAndRateFollowWhatTheCameraOffers) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> formats;
        std::vector<std::pair<int, int>> sizes;
        std::vector<v4l2_fract> intervals;
        std::uint32_t format;
        std::pair<int, int> size;
        v4l2_fract interval;
        std::optional<v4l2_frmsize_stepwise> sizeRange = std::nullopt;
        bool sizeRangeContinuous = false;
        std::optional<v4l2_frmival_stepwise> intervalRange = std::nullopt;
    };
    const std::vector<Case> cases = {
        {.what = "MJPEG before YUYV, the lowest rate of at least 10",
         .formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG},
         .sizes = {{1280, 720}, {640, 480}},
         .intervals = {{1, 30}, {1, 15}, {1, 5}},
         .format = V4L2_PIX_FMT_MJPEG,
         .size = {640, 480},
         .interval = {1, 15}},
        {.what = "YUYV alone, the smallest size 640 wide or more, exactly 10",
         .formats = {V4L2_PIX_FMT_YUYV},
         .sizes = {{1280, 720}, {800, 600}, {160, 120}},
         .intervals = {{1, 30}, {1, 10}},
         .format = V4L2_PIX_FMT_YUYV,
         .size = {800, 600},
         .interval = {1, 10}},
        {.what = "only slow rates: the fastest",
         .formats = {V4L2_PIX_FMT_MJPEG},
         .sizes = {{640, 480}},
         .intervals = {{1, 5}, {2, 15}},
         .format = V4L2_PIX_FMT_MJPEG,
         .size = {640, 480},
         .interval = {2, 15}},
        {.what = "1080p, 720p and two small sizes: 720p, not the nearest area",
         .formats = {V4L2_PIX_FMT_MJPEG},
         .sizes = {{1920, 1080}, {1280, 720}, {424, 240}, {320, 180}},
         .intervals = {{1, 30}, {1, 15}},
         .format = V4L2_PIX_FMT_MJPEG,
         .size = {1280, 720},
         .interval = {1, 15}},
        {.what = "two sizes 640 wide: the smaller",
         .formats = {V4L2_PIX_FMT_MJPEG},
         .sizes = {{1280, 720}, {640, 480}, {640, 360}},
         .intervals = {{1, 30}},
         .format = V4L2_PIX_FMT_MJPEG,
         .size = {640, 360},
         .interval = {1, 30}},
        {.what = "nothing 640 wide: the largest",
         .formats = {V4L2_PIX_FMT_MJPEG},
         .sizes = {{320, 240}, {352, 288}, {160, 120}},
         .intervals = {{1, 30}},
         .format = V4L2_PIX_FMT_MJPEG,
         .size = {352, 288},
         .interval = {1, 30}},
        {.what = "stepwise sizes and rates: 640 wide on the grid, 10 a second",
         .formats = {V4L2_PIX_FMT_YUYV},
         .sizes = {},
         .intervals = {},
         .format = V4L2_PIX_FMT_YUYV,
         .size = {640, 480},
         .interval = {1, 10},
         .sizeRange = v4l2_frmsize_stepwise{160, 1920, 16, 120, 1080, 8},
         .intervalRange = v4l2_frmival_stepwise{{1, 30}, {1, 1}, {1, 30}}},
        {.what = "a continuous range narrower than 640: its widest, 4:3",
         .formats = {V4L2_PIX_FMT_YUYV},
         .sizes = {},
         .intervals = {},
         .format = V4L2_PIX_FMT_YUYV,
         .size = {600, 450},
         .interval = {1, 10},
         .sizeRange = v4l2_frmsize_stepwise{100, 600, 1, 100, 600, 1},
         .sizeRangeContinuous = true,
         .intervalRange = v4l2_frmival_stepwise{{1, 60}, {1, 2}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraRig rig;
        Device device = camera("video0", "Cam", Parent::usbRemovable, "1-1");
        device.formats = c.formats;
        device.sizes = c.sizes;
        device.intervals = c.intervals;
        device.sizeRange = c.sizeRange;
        device.sizeRangeContinuous = c.sizeRangeContinuous;
        device.intervalRange = c.intervalRange;
        rig.fake->plug(device);
        const auto frame = c.format == V4L2_PIX_FMT_MJPEG
                               ? solidJpeg(c.size.first, c.size.second, 90)
                               : greyYuyv(c.size.first, c.size.second, 90);
        rig.fake->setFrames("video0", {{frame}});
        rig.fake->setFrameRate("video0", 30);
        rig.start();
        ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }));
        EXPECT_EQ(rig.fake->streamedFormat("video0"), c.format);
        EXPECT_EQ(rig.fake->streamedSize("video0"), c.size);
        const auto interval = rig.fake->askedInterval("video0");
        EXPECT_EQ(interval.numerator, c.interval.numerator);
        EXPECT_EQ(interval.denominator, c.interval.denominator);
    }
}

TEST(V4l2CameraTest, WithoutRoomOnTheBusALowerRateThenASmallerSizeIsTried) {
    struct Case {
        const char* what;
        double bandwidth;                         // pixels a second the bus has room for
        std::optional<std::pair<int, int>> size;  // nothing: no stream fits
        v4l2_fract interval;
    };
    // The camera would be asked for 640x480 at 15 a second (4.6 million pixels a second).
    const std::vector<Case> cases = {
        {"room for 5 a second", 640 * 480 * 5, std::pair{640, 480}, {1, 5}},
        {"room for a quarter of that", 320 * 240 * 5, std::pair{320, 240}, {1, 5}},
        {"no room at all", 1000, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraRig rig;
        Device device = camera("video0", "Cam", Parent::usbRemovable, "1-1");
        device.bandwidth = c.bandwidth;
        rig.fake->plug(device);
        const auto size = c.size.value_or(std::pair{640, 480});
        rig.fake->setFrames("video0", {{solidJpeg(size.first, size.second, 90)}});
        rig.start();
        if (!c.size) {
            // The user reads why, and nothing stays mapped or open.
            ASSERT_TRUE(rig.runUntil([&] {
                return rig.error() == retrying(CameraPresenceManager::kReasonBandwidth);
            })) << rig.error();
            EXPECT_FALSE(rig.fake->isStreaming("video0"));
            EXPECT_EQ(rig.fake->mappedBuffers(), 0);
            EXPECT_EQ(rig.fake->openDescriptors("video0"), 0);
            continue;
        }
        ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();
        EXPECT_EQ(rig.fake->streamedSize("video0"), *c.size);
        const auto interval = rig.fake->askedInterval("video0");
        EXPECT_EQ(interval.numerator, c.interval.numerator);
        EXPECT_EQ(interval.denominator, c.interval.denominator);
        EXPECT_EQ(rig.fake->mappedBuffers(), 4) << "the failed tries left nothing mapped";
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding

const std::vector<std::uint8_t> kStartOfFrame = {0xFF, 0xC0};

TEST(CameraFrameDecodingTest, WholeFramesDecodeAndBrokenOnesGiveNothing) {
    const auto jpeg = solidJpeg(64, 48, 200);
    const auto bare = withoutHuffmanTables(jpeg);
    ASSERT_LT(bare.size(), jpeg.size());
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3);
    std::vector<std::uint8_t> corrupt = jpeg;
    // The frame header's marker and length go: the scan has no frame to belong to. (Bytes
    // that merely stand between segments are skipped, and the picture is whole.)
    const auto frameHeader =
        std::search(corrupt.begin(), corrupt.end(), kStartOfFrame.begin(), kStartOfFrame.end());
    ASSERT_NE(frameHeader, corrupt.end());
    corrupt.erase(frameHeader, frameHeader + 4);

    const auto whole = decodeJpeg(jpeg);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 64);
    EXPECT_EQ(whole->height, 48);
    EXPECT_NEAR(whole->row(47)[4 * 63], 200, 3);
    const auto noTables = decodeJpeg(bare);
    ASSERT_TRUE(noTables) << "frames without Huffman tables use the standard ones";
    EXPECT_EQ(*noTables->pixels, *whole->pixels);
    EXPECT_FALSE(decodeJpeg(cut)) << "a cut-off frame would decode with its lower part grey";
    EXPECT_FALSE(decodeJpeg(corrupt));
    EXPECT_FALSE(decodeJpeg({}));

    const auto yuyv = decodeYuyv(greyYuyv(4, 2, 235), 4, 2, 8);
    ASSERT_TRUE(yuyv);
    EXPECT_EQ(std::vector<std::uint8_t>(yuyv->row(1), yuyv->row(1) + 4),
              (std::vector<std::uint8_t>{255, 255, 255, 255}));
    const auto black = decodeYuyv(greyYuyv(4, 2, 16), 4, 2, 8);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->row(0)[0], 0);
    EXPECT_FALSE(decodeYuyv(greyYuyv(4, 2, 16), 4, 3, 8)) << "fewer bytes than the size needs";
    EXPECT_FALSE(decodeYuyv(greyYuyv(4, 2, 16), 4, 2, 4)) << "lines shorter than the width";
}

TEST(CameraFrameDecodingTest, WebcamQuirksDecodeWholeAndACutScanDoesNot) {
    const auto photograph = photographJpeg();
    ASSERT_FALSE(photograph.empty()) << "matplotlib's sample photograph (scripts/deps/face.txt)";
    struct Case {
        const char* what;
        std::vector<JpegQuirk> quirks;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"clean", {}, true},
        {"stray bytes before a marker", {JpegQuirk::junkBeforeMarker}, true},
        {"00 00 before the end marker", {JpegQuirk::zerosBeforeEnd}, true},
        {"no end marker", {JpegQuirk::noEnd}, true},
        {"zeros after the end marker", {JpegQuirk::zerosAfterEnd}, true},
        {"stray bytes and no end marker", {JpegQuirk::junkBeforeMarker, JpegQuirk::noEnd}, true},
        {"scan cut short", {JpegQuirk::cutScan}, false},
        {"scan cut short, no end marker", {JpegQuirk::cutScan, JpegQuirk::noEnd}, false},
        {"scan cut short after stray bytes",
         {JpegQuirk::junkBeforeMarker, JpegQuirk::cutScan},
         false},
    };
    // As the photograph is stored, and as an MJPEG camera sends it (no Huffman tables).
    for (const auto& original : {photograph, withoutHuffmanTables(photograph)}) {
        const auto reference = decodeJpeg(original);
        ASSERT_TRUE(reference);
        ASSERT_EQ(reference->width, 512);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto bytes = original;
            for (const auto quirk : c.quirks)
                bytes = withQuirk(std::move(bytes), quirk);
            if (!c.quirks.empty()) {
                ASSERT_NE(bytes, original) << "the quirk changed nothing";
            }
            const auto frame = decodeJpeg(bytes);
            if (!c.whole) {
                EXPECT_FALSE(frame) << "the lower part would be grey";
                continue;
            }
            ASSERT_TRUE(frame);
            // The very picture the clean frame gives, to the last row.
            EXPECT_EQ(*frame->pixels, *reference->pixels);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

struct BusyCase {
    const char* what;
    unsigned long request;
};

TEST(V4l2CameraTest, ABusyCameraIsAnInterruptionAndTheRetryTakesIt) {
    for (const BusyCase& c :
         {BusyCase{"at REQBUFS", VIDIOC_REQBUFS}, BusyCase{"at STREAMON", VIDIOC_STREAMON},
          BusyCase{"at S_FMT", VIDIOC_S_FMT}, BusyCase{"at open", 0}}) {
        SCOPED_TRACE(c.what);
        // Plugged before the camera layer watches: a connected notice would start a retry of
        // its own that races the start below for the one busy answer.
        CameraRig rig(std::make_shared<CountingVision>(), [&c](FakeV4l2& fake) {
            fake.plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
            fake.setFrames("video0", {{solidJpeg(640, 480, 90)}});
            if (c.request == 0)
                fake.failNextOpen("video0", EBUSY, 1);  // after discovery's own open
            else
                fake.failNext("video0", c.request, EBUSY);
        });
        sentrel::testing::Recording<std::optional<std::string>> errors(rig.manager->detectionError);
        rig.start();
        // Found busy by the kernel, the camera is left to whoever has it for 10 s (see the
        // call tests below); then the retry takes it.
        ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 25s));
        const auto interrupted = retrying(CameraPresenceManager::kReasonInterrupted);
        std::string seen;
        for (const auto& value : errors.values)
            seen += value.value_or("(none)") + "\n";
        EXPECT_NE(std::find(errors.values.begin(), errors.values.end(), interrupted),
                  errors.values.end())
            << seen;
        EXPECT_EQ(rig.fake->mappedBuffers(), 4) << "the failed attempt left nothing mapped";
        EXPECT_EQ(rig.fake->openDescriptors("video0"), 1);
    }
}

TEST(V4l2CameraTest, AnInputOutputErrorMidStreamIsAFailureRetriedOnTheScheduleNotAYield) {
    CameraRig rig;
    rig.fake->plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
    rig.fake->setFrames("video0", {{solidJpeg(640, 480, 90)}});
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }));
    // The camera's USB transfer fails (EIO at DQBUF): nobody else has the camera, so the
    // retry comes after a second, without the 10 s left to another application.
    rig.fake->failNext("video0", VIDIOC_DQBUF, EIO);
    ASSERT_TRUE(rig.runUntil([&] { return !rig.manager->isMonitoring.get(); }, 5s));
    EXPECT_EQ(rig.error(), retrying(CameraPresenceManager::kReasonInterrupted));
    const auto failed = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 20s)) << rig.error();
    EXPECT_LT(std::chrono::steady_clock::now() - failed, 9s);
    EXPECT_EQ(rig.fake->mappedBuffers(), 4);
}

TEST(V4l2CameraTest, UnplugMidStreamRecoversWhenTheCameraComesBackAndLeaksNothing) {
    CameraRig rig;
    const Device device = camera("video0", "Cam", Parent::usbRemovable, "1-1");
    rig.fake->plug(device);
    rig.fake->setFrames("video0", {{solidJpeg(640, 480, 90)}});
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }));

    rig.fake->unplug("video0");
    ASSERT_TRUE(rig.runUntil([&] { return !rig.manager->isMonitoring.get(); }, 3s));
    const std::vector<std::string> reasons = {
        retrying(CameraPresenceManager::kReasonInterrupted),
        retrying(CameraPresenceManager::kReasonConnectionChanged)};
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), rig.error()), reasons.end()) << rig.error();
    // The unplugged camera's buffers and descriptor are given back.
    ASSERT_TRUE(rig.runUntil([&] { return rig.fake->mappedBuffers() == 0; }, 3s));
    EXPECT_EQ(rig.fake->openDescriptors("video0"), 0);

    // Back in, under another node: monitoring resumes through the connected notice or a retry.
    Device again = device;
    again.node = "video2";
    rig.fake->plug(again);
    rig.fake->setFrames("video2", {{solidJpeg(640, 480, 90)}});
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 8s)) << rig.error();
    EXPECT_TRUE(rig.fake->isStreaming("video2"));
}

TEST(V4l2CameraTest, ACameraPluggedInWhileNoneWasReadyIsTakenAtOnce) {
    CameraRig rig;
    rig.start();
    ASSERT_TRUE(rig.runUntil(
        [&] { return rig.error() == std::string(CameraPresenceManager::kNoCameraText); }));
    rig.fake->plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
    rig.fake->setFrames("video0", {{solidJpeg(640, 480, 90)}});
    // Well before the first retry (6 s watchdog, then 1 s): the connected notice did it.
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 3s)) << rig.error();
}

TEST(V4l2CameraTest, QuirkyFramesAreAnalysedAndUnreadableOnesAreACameraFailure) {
    auto vision = std::make_shared<CountingVision>();
    CameraRig rig(vision);
    rig.fake->plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
    // Frames as common webcams send them: no Huffman tables, stray bytes before a marker,
    // padding or no end marker. Every one is a whole picture, and is analysed.
    const auto good = withoutHuffmanTables(solidJpeg(640, 480, 90));
    rig.fake->setFrames("video0", {{withQuirk(good, JpegQuirk::junkBeforeMarker)},
                                   {withQuirk(good, JpegQuirk::zerosBeforeEnd)},
                                   {withQuirk(good, JpegQuirk::noEnd)}});
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();
    ASSERT_TRUE(rig.runUntil([&] { return vision->analysed.load() >= 3; }));

    // From now on the detector would report nobody, but every frame is cut short, damaged or
    // flagged as an error by the driver: nothing reaches it, and no absence starts...
    vision->faces = 0;
    const int analysedBefore = vision->analysed.load();
    std::vector<std::uint8_t> noise(good.size(), 0x5A);
    noise[0] = 0xFF;
    noise[1] = 0xD8;
    rig.fake->setFrames("video0", {{withQuirk(good, JpegQuirk::cutScan)}, {good, true}, {noise}});
    rig.runFor(3500ms);  // beyond the 2 s sensitivity
    EXPECT_EQ(vision->analysed.load(), analysedBefore);
    EXPECT_TRUE(rig.manager->presenceState.get().isPresent());
    EXPECT_EQ(rig.departures, 0);
    // ...and since frames keep coming that cannot be read, the user is told the camera stalled
    // instead of being left unwatched without a word.
    ASSERT_TRUE(rig.runUntil(
        [&] { return rig.error() == retrying(CameraPresenceManager::kReasonFramesStopped); }, 15s))
        << rig.error();
    EXPECT_EQ(rig.departures, 0);

    // Whole frames again: the retry monitors, and the empty room now counts.
    rig.fake->setFrames("video0", {{good}});
    ASSERT_TRUE(rig.runUntil([&] { return rig.manager->presenceState.get().isAbsent(); }, 15s))
        << rig.error();
}

TEST(V4l2CameraTest, ACameraTheUserMayNotOpenMeansAccessDenied) {
    for (const bool onlyTheOpen : {false, true}) {
        SCOPED_TRACE(onlyTheOpen ? "open refused at capture start" : "node not accessible");
        CameraRig rig;
        rig.fake->plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
        rig.fake->setFrames("video0", {{solidJpeg(640, 480, 90)}});
        if (onlyTheOpen) {
            // Discovery has seen the camera; then its node is closed to the user.
            EXPECT_EQ(rig.camera->discoverDevices(kAllTypes).size(), 1u);
            rig.fake->denyAccess("video0", EACCES, true);
        } else {
            rig.fake->denyAccess("video0", EPERM);
        }
        rig.start();
        ASSERT_TRUE(rig.runUntil([&] { return rig.manager->cameraPermissionDenied.get(); }, 15s))
            << rig.error();
        // The message follows the flag on a later turn of the main loop; until then the one of
        // the failed start before may still show.
        EXPECT_TRUE(rig.runUntil(
            [&] { return rig.error() == CameraPresenceManager::kCameraAccessDeniedText; }, 5s))
            << rig.error();
        EXPECT_FALSE(rig.manager->isMonitoring.get());
        EXPECT_FALSE(rig.fake->isStreaming("video0"));

        // Access given (the user joined the video group): the next start streams.
        rig.fake->denyAccess("video0", 0);
        rig.start();
        ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();
        EXPECT_FALSE(rig.manager->cameraPermissionDenied.get());
    }
}

// ---------------------------------------------------------------------------------------------
// Sharing the camera with a video call

// Another application using the camera through the same device layer, as a WebRTC-style call
// program does: it opens the node, sets its format `formatAfter` later, asks for buffers and
// streams, and gives up (closing the node) at the first EBUSY. Its open is a real open of the
// node that Sentrel did not announce, so Sentrel sees it as another application's.
class CallProgram {
public:
    CallProgram(FakeV4l2& fake, fs::path node) : fake_(fake), node_(std::move(node)) {}
    ~CallProgram() { hangUp(); }

    // One try; true when the call has the camera streaming.
    bool attempt(std::chrono::milliseconds formatAfter) {
        ++attempts;
        fd_ = fake_.open(node_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        std::this_thread::sleep_for(formatAfter);  // the program's own pace after its open
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = 640;
        format.fmt.pix.height = 480;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
        v4l2_requestbuffers request{};
        request.count = 2;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (fake_.ioctl(fd_, VIDIOC_S_FMT, &format) != 0 ||
            fake_.ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 ||
            fake_.ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
            lastError = errno;
            hangUp();
            return false;
        }
        return true;
    }
    bool holdsCamera() const { return fd_ >= 0 && fake_.holdsDevice(fd_); }
    void hangUp() {
        if (fd_ >= 0)
            fake_.close(fd_);
        fd_ = -1;
    }
    int attempts = 0;
    int lastError = 0;  // errno of the last try that failed

private:
    FakeV4l2& fake_;
    const fs::path node_;
    int fd_ = -1;
};

// A UVC camera whose calls take as long as a real one's (a format is a probe and commit over
// USB, starting and stopping change the interface's alternate setting), there before the camera
// layer starts watching.
void slowUsbCamera(FakeV4l2& fake) {
    fake.plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
    fake.setDelay("video0", VIDIOC_S_FMT, 3ms);
    fake.setDelay("video0", VIDIOC_STREAMON, 20ms);
    fake.setDelay("video0", VIDIOC_STREAMOFF, 5ms);
    fake.setFrames("video0", {{solidJpeg(640, 480, 90)}});
}

// Runs the call's tries, the user (or the program) trying again 2 s after a failure, as long as
// Sentrel's main loop keeps running. True when the call got the camera within `tries`.
bool callUntilItHasTheCamera(CameraRig& rig, CallProgram& call,
                             std::chrono::milliseconds formatAfter, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (call.attempt(formatAfter))
            return true;
        rig.runFor(2000ms);
    }
    return false;
}

TEST(V4l2CameraTest, ACallGetsTheCameraHoweverSoonItSetsItsFormat) {
    for (const auto formatAfter : {0ms, 2ms, 10ms, 50ms}) {
        SCOPED_TRACE("format set " + std::to_string(formatAfter.count()) + " ms after the open");
        CameraRig rig(std::make_shared<CountingVision>(), slowUsbCamera);
        rig.start();
        ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }));

        CallProgram call(*rig.fake, rig.folder.path() / "dev/video0");
        // A format set before Sentrel has let go meets EBUSY (the kernel's answer, which no one
        // can race); the program's next try, 2 s later, must then find the camera free, since
        // Sentrel waits 10 s after the program closed it.
        ASSERT_TRUE(callUntilItHasTheCamera(rig, call, formatAfter, 2))
            << "tries: " << call.attempts << " (" << std::strerror(call.lastError)
            << "), Sentrel: " << rig.error()
            << (rig.fake->isStreaming("video0") ? ", streaming" : "")
            << ", descriptors: " << rig.fake->openDescriptors("video0");
        RecordProperty("tries_at_" + std::to_string(formatAfter.count()) + "ms", call.attempts);
        EXPECT_TRUE(rig.fake->isStreaming("video0"));
        // Sentrel gave everything back: the call's is the only descriptor, nothing is mapped.
        EXPECT_TRUE(rig.fake->waitFor(
            [&] {
                return rig.fake->openDescriptors("video0") == 1 && rig.fake->mappedBuffers() == 0;
            },
            2s));

        // Sentrel's own retries meanwhile leave the call alone.
        rig.runFor(1500ms);
        EXPECT_TRUE(call.holdsCamera());
        EXPECT_TRUE(rig.fake->isStreaming("video0"));
        EXPECT_FALSE(rig.manager->isMonitoring.get());
        EXPECT_EQ(rig.error(), retrying(CameraPresenceManager::kReasonInterrupted));
    }
}

TEST(V4l2CameraTest, AfterTheCallSentrelWaitsTenSecondsThenMonitorsAgain) {
    CameraRig rig(std::make_shared<CountingVision>(), slowUsbCamera);
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }));
    CallProgram call(*rig.fake, rig.folder.path() / "dev/video0");
    ASSERT_TRUE(callUntilItHasTheCamera(rig, call, 0ms, 2));
    rig.runFor(500ms);

    call.hangUp();
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 30s)) << rig.error();
    // Not before the 10 s a call program's own retry needs (Sentrel's clock starts at the close).
    EXPECT_GE(std::chrono::steady_clock::now() - ended, 10s);
    EXPECT_TRUE(rig.fake->isStreaming("video0"));
}

// Another process that opens a file and holds it until its standard input closes.
class Holder {
public:
    explicit Holder(const fs::path& node) {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const std::string script = "exec 3<>\"$1\"; echo opened; read line";
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), "holder", node.c_str(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv),
                                environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
    }
    ~Holder() {
        release();
        ::close(output_);
    }
    // Waits until the process has the file open (it starts slowly on a loaded machine).
    bool waitUntilOpen() {
        pollfd ready{output_, POLLIN, 0};
        char text[16] = {};
        return ::poll(&ready, 1, 20000) == 1 && ::read(output_, text, sizeof text - 1) > 0 &&
               std::string(text).rfind("opened", 0) == 0;
    }
    // Closes its input: the process ends and its descriptor closes.
    void release() {
        if (input_ < 0)
            return;
        ::close(input_);
        input_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

TEST(V4l2CameraTest, AProgramHoldingTheNodeWithoutStreamingDoesNotKeepSentrelOut) {
    CameraRig rig;
    rig.fake->plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
    rig.fake->setFrames("video0", {{solidJpeg(640, 480, 90)}});
    // A camera control panel, open before Sentrel starts: the kernel lets Sentrel stream.
    Holder panel(rig.folder.path() / "dev/video0");
    ASSERT_TRUE(panel.waitUntilOpen());
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();
    // Sentrel's own opens (discovery, streaming) were not taken for another application's.
    rig.runFor(300ms);
    ASSERT_TRUE(rig.fake->isStreaming("video0"));

    // A second program opens the node while Sentrel streams. It might be a call: Sentrel lets
    // go at once and leaves it the camera for 10 s; this one never sets a format, so Sentrel
    // then finds the camera free and monitors again while both programs keep the node open.
    Holder another(rig.folder.path() / "dev/video0");
    ASSERT_TRUE(another.waitUntilOpen());
    ASSERT_TRUE(rig.runUntil(
        [&] { return rig.error() == retrying(CameraPresenceManager::kReasonInterrupted); }));
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 25s)) << rig.error();
    EXPECT_TRUE(rig.fake->isStreaming("video0"));
}

// Frames the receiver does not want go straight back to the driver: the stream runs on well
// past the driver's few buffers, and only the wanted frames are delivered.
TEST(V4l2CameraTest, FramesNobodyWantsGoBackToTheDriverUndelivered) {
    TemporaryFolder folder;
    auto fake = std::make_shared<FakeV4l2>(folder.path());
    fake->plug(camera("video0", "Cam", Parent::usbRemovable, "1-1"));
    fake->setFrames("video0", {{solidJpeg(64, 48, 120)}});
    V4l2Camera port(folder.path(), fake, false);

    // Wants one frame in every six it is asked about.
    struct Choosy final : SampleBufferDelegate {
        bool wantsSample(CaptureOutputId) override {
            std::lock_guard lock(mutex);
            if (++asked % 6 != 0)
                return false;
            ++wanted;
            return true;
        }
        void captureOutput(CaptureOutputId, const SampleBuffer& sample) override {
            std::lock_guard lock(mutex);
            ++delivered;
            decoded += sample.imageBuffer() != nullptr ? 1 : 0;
        }
        std::mutex mutex;
        int asked = 0;
        int wanted = 0;
        int delivered = 0;
        int decoded = 0;
    };
    auto choosy = std::make_shared<Choosy>();
    auto queue = std::make_shared<ThreadExecutor>("frames");
    const auto cameras = port.discoverDevices(kAllTypes);
    ASSERT_EQ(cameras.size(), 1u);
    auto session = port.makeSession();
    session->addInput(port.makeDeviceInput(cameras.front()));
    session->addOutput(port.makeVideoDataOutput({}, choosy, queue));
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    const int wantedFrames = 3 * static_cast<int>(V4l2Camera::kBufferCount);
    const auto state = [&] {
        std::lock_guard lock(choosy->mutex);
        return std::make_pair(choosy->wanted, choosy->delivered);
    };
    eventually([&] { return state().first >= wantedFrames; }, 20s);
    session->stopRunning();
    eventually([&] { return state().first == state().second; }, 10s);

    std::lock_guard lock(choosy->mutex);
    EXPECT_GE(choosy->wanted, wantedFrames);
    EXPECT_EQ(choosy->delivered, choosy->wanted);
    EXPECT_EQ(choosy->decoded, choosy->delivered);
    EXPECT_EQ(choosy->asked, fake->framesDequeued("video0"));
}

// ---------------------------------------------------------------------------------------------
// A real camera, when this machine has one

TEST(V4l2CameraTest, ARealCameraDeliversFrames) {
    V4l2Camera port;
    const auto cameras = port.discoverDevices(kAllTypes);
    if (cameras.empty())
        GTEST_SKIP() << "no video capture device on this machine";
    if (port.authorizationStatus() != CameraAuthorizationStatus::authorized)
        GTEST_SKIP() << "no access to the cameras (uaccess or the video group)";

    struct Collector final : SampleBufferDelegate {
        void captureOutput(CaptureOutputId, const SampleBuffer& sample) override {
            std::lock_guard lock(mutex);
            if (sample.imageBuffer() != nullptr)
                ++decoded;
        }
        std::mutex mutex;
        int decoded = 0;
    };
    auto collector = std::make_shared<Collector>();
    auto queue = std::make_shared<ThreadExecutor>("frames");
    auto session = port.makeSession();
    session->addInput(port.makeDeviceInput(cameras.front()));
    session->addOutput(port.makeVideoDataOutput({}, collector, queue));
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(collector->mutex);
        if (collector->decoded >= 3)
            break;
    }
    session->stopRunning();
    std::lock_guard lock(collector->mutex);
    EXPECT_GE(collector->decoded, 3);
}

}  // namespace
}  // namespace sentrel::linux_platform::testing
