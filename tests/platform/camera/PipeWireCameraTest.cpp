// The PipeWire camera against a real PipeWire daemon and WirePlumber of the test's own, with
// cameras the test plays as Video/Source nodes: which nodes are cameras and how they rank, the
// formats a camera may stream in, a video call viewing the same camera while Sentrel monitors,
// and a camera that goes away mid-stream and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "core/presence/PresenceWorld.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/PrivatePipeWire.hpp"
#include "platform/linux/camera/PipeWireCamera.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"

namespace sentrel::linux_platform::testing {
namespace {

using namespace std::chrono_literals;
using platform_testing::eventually;
using platform_testing::PrivatePipeWire;
using platform_testing::TestCamera;
using platform_testing::TestCameraOptions;
using platform_testing::TestCameraViewer;
using platform_testing::TestEncoding;

// Every device type discovery knows, so that a source missing from a result was left out by how it
// was classified, not by the type filter.
const std::vector<CameraDeviceType> kAllTypes = {
    CameraDeviceType::builtInWideAngle, CameraDeviceType::external, CameraDeviceType::continuity,
    CameraDeviceType::deskView};

// A picture whose four quarters differ, so that a swapped channel, a wrong stride or a wrong
// plane shows: red top left, green top right, blue bottom left, grey bottom right.
Frame quarters(int width = 640, int height = 480) {
    // Tightly packed BGRA, four bytes a pixel with no row padding, so the frame's bytesPerRow is
    // width * 4 (2560 at the default 640).
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4 * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // The split falls at half of each side: at 640 x 480, x from 320 on is right and y
            // from 240 on is bottom.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            // Each colour quarter has one channel at 200 and the others at 20, and the bottom
            // right has all three at 128; for example (480, 120) is right and not bottom, so r =
            // 20, g = 200 and b = 20.
            const std::uint8_t r = !bottom && !right ? 200 : bottom && right ? 128 : 20;
            const std::uint8_t g = !bottom && right ? 200 : bottom && right ? 128 : 20;
            const std::uint8_t b = bottom && !right ? 200 : bottom && right ? 128 : 20;
            // Bytes go in blue, green, red, alpha order, which is how the tests later read decoded
            // frames: p[2] is red and p[0] blue.
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    // The row stride passed is width * 4, matching the packed buffer above.
    return Frame::make(width, height, width * 4, std::move(pixels));
}

// Every byte, alpha included, is `level`, so the picture is one uniform grey whose alpha also
// equals `level`.
Frame flat(std::uint8_t level, int width = 640, int height = 480) {
    return Frame::make(
        width, height, width * 4,
        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4 * height, level));
}

// The default properties describe a USB V4L2 device; passing {} gives a node with no device
// properties at all, as the software sources in these tests use.
TestCameraOptions cameraOptions(std::string name, std::string description,
                                std::map<std::string, std::string> properties = {
                                    {"device.api", "v4l2"}, {"device.bus", "usb"}}) {
    // Only name, description and properties are set; encoding, rate and the rest keep their
    // defaults unless a test changes them.
    TestCameraOptions options;
    options.nodeName = std::move(name);
    options.description = std::move(description);
    options.properties = std::move(properties);
    return options;
}

// One daemon for the whole suite; each test plays its own cameras, gone when it ends.
class PipeWireCameraTest : public ::testing::Test {
protected:
    // One daemon is started before the suite's first test and deleted after its last, so every
    // TEST_F shares the same socket.
    static void SetUpTestSuite() { pipewire_ = new PrivatePipeWire(); }
    static void TearDownTestSuite() {
        delete pipewire_;
        pipewire_ = nullptr;
    }
    static const PrivatePipeWire& pipewire() { return *pipewire_; }
    static std::string socket() { return pipewire_->socket(); }

    // Each call opens a new connection; it gives null when nothing answers at the socket, as the
    // absent-daemon test checks.
    static std::shared_ptr<PipeWireCamera> connect() {
        PipeWireCamera::Options options;
        options.remote = socket();
        return PipeWireCamera::connect(options);
    }

private:
    static PrivatePipeWire* pipewire_;
};
PrivatePipeWire* PipeWireCameraTest::pipewire_ = nullptr;

// Matches on localizedName, which these tests expect to equal the node's description; the pointer
// points into `cameras` and is only good while that vector lives.
const CameraDevice* findCamera(const std::vector<CameraDevice>& cameras, const std::string& name) {
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const auto& camera) {
        return camera.localizedName == name;
    });
    return found == cameras.end() ? nullptr : &*found;
}

// Records every decoded frame a session delivers.
class FrameCatcher final : public SampleBufferDelegate {
public:
    // Every sample counts towards delivered_, with or without an image, while last_ keeps only
    // decoded frames: deliveries with last() still empty mean samples arrived but none carried a
    // picture.
    void captureOutput(CaptureOutputId, const SampleBuffer& sample) override {
        const Frame* image = sample.imageBuffer();
        std::lock_guard lock(mutex_);
        ++delivered_;
        if (image)
            last_ = *image;
    }
    int delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    std::optional<Frame> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    int delivered_ = 0;
    std::optional<Frame> last_;
};

// Notices of one kind, as they came.
struct NoticeLog {
    // The observer captures `this`, so a NoticeLog must stay where it was built. Members are
    // initialised in declaration order, so the mutex and the list exist before the subscription is
    // made; a notice without a device is stored as a default CameraDevice.
    NoticeLog(CameraPort& camera, CameraNotification name, const CaptureSession* session = nullptr)
        : subscription(camera.addObserver(name, session, [this](const CameraNotice& notice) {
              std::lock_guard lock(mutex);
              devices.push_back(notice.device.value_or(CameraDevice{}));
          })) {}
    std::size_t count() {
        std::lock_guard lock(mutex);
        return devices.size();
    }
    std::vector<CameraDevice> all() {
        std::lock_guard lock(mutex);
        return devices;
    }
    std::mutex mutex;
    std::vector<CameraDevice> devices;
    Subscription subscription;
};

// ---------------------------------------------------------------------------------------------
// Discovery and ranking

TEST_F(PipeWireCameraTest, EachKindOfSourceIsFoundClassifiedOrLeftOut) {
    // The same flat picture serves every source, since this test looks only at how nodes are
    // classified.
    const Frame picture = flat(100);
    TestCamera webcam(socket(), cameraOptions("usb-cam", "USB Webcam"), picture);
    TestCamera laptop(
        socket(),
        cameraOptions(
            "laptop-cam", "Integrated Camera",
            {{"device.api", "v4l2"}, {"device.bus", "usb"}, {"device.form-factor", "internal"}}),
        picture);
    // A libcamera node with a front location carries no device.bus, yet is expected below to be
    // classed as built in.
    TestCamera mipi(
        socket(),
        cameraOptions("mipi-cam", "Built-in Front Camera",
                      {{"device.api", "libcamera"}, {"api.libcamera.location", "front"}}),
        picture);
    // A USB V4L2 node whose driver property is the loopback one is expected to be external but
    // virtual.
    TestCamera loopback(socket(),
                        cameraOptions("loop-cam", "Dummy video device",
                                      {{"device.api", "v4l2"},
                                       {"device.bus", "usb"},
                                       {"api.v4l2.cap.driver", "v4l2 loopback"}}),
                        picture);
    // A program's own video source: no device behind it.
    TestCamera software(socket(), cameraOptions("screen-cast", "Screen cast", {}), picture);
    // An infrared camera streams grey only.
    TestCameraOptions ir = cameraOptions("ir-cam", "Integrated IR Camera");
    // Grey-only streaming is what keeps this node out of the results, even though its properties
    // match the webcam's.
    ir.encoding = TestEncoding::grey;
    TestCamera infrared(socket(), ir, picture);

    auto camera = connect();
    ASSERT_TRUE(camera);
    // Asking for all types makes this the full list of what the connection treats as a camera.
    const auto cameras = camera->discoverDevices(kAllTypes);
    struct Expected {
        const char* name;
        CameraDeviceType type;
        bool isVirtual;
    };
    for (const Expected& expected : {
             Expected{"USB Webcam", CameraDeviceType::external, false},
             Expected{"Integrated Camera", CameraDeviceType::builtInWideAngle, false},
             Expected{"Built-in Front Camera", CameraDeviceType::builtInWideAngle, false},
             Expected{"Dummy video device", CameraDeviceType::external, true},
             Expected{"Screen cast", CameraDeviceType::external, true},
         }) {
        const CameraDevice* found = findCamera(cameras, expected.name);
        ASSERT_NE(found, nullptr) << expected.name;
        EXPECT_EQ(found->deviceType, expected.type) << expected.name;
        EXPECT_EQ(found->isVirtualTransport, expected.isVirtual) << expected.name;
    }
    EXPECT_EQ(findCamera(cameras, "Integrated IR Camera"), nullptr);
    // Five of the six sources, the infrared one being the only exclusion.
    EXPECT_EQ(cameras.size(), 5u);
    // Only the kinds asked for.
    EXPECT_EQ(camera->discoverDevices({CameraDeviceType::builtInWideAngle}).size(), 2u);
    EXPECT_EQ(camera->authorizationStatus(), CameraAuthorizationStatus::authorized);
    // The identity is the node's name: another connection (a later launch) sees the same.
    const auto again = connect()->discoverDevices(kAllTypes);
    ASSERT_NE(findCamera(again, "USB Webcam"), nullptr);
    EXPECT_EQ(findCamera(again, "USB Webcam")->uniqueID,
              findCamera(cameras, "USB Webcam")->uniqueID);
}

TEST_F(PipeWireCameraTest, CamerasComingAndGoingAreNoticedAndNoCameraIsNoRefusal) {
    auto camera = connect();
    ASSERT_TRUE(camera);
    // With no sources at all, discovery is empty and there is no default device, yet authorization
    // still reads authorized.
    EXPECT_TRUE(camera->discoverDevices(kAllTypes).empty());
    EXPECT_FALSE(camera->defaultVideoDevice());
    EXPECT_EQ(camera->authorizationStatus(), CameraAuthorizationStatus::authorized);
    NoticeLog connected(*camera, CameraNotification::deviceWasConnected);
    NoticeLog disconnected(*camera, CameraNotification::deviceWasDisconnected);
    {
        TestCamera webcam(socket(), cameraOptions("plugged-cam", "Plugged Webcam"), flat(90));
        // eventually polls until the condition holds; the first notice must name the plugged
        // webcam.
        ASSERT_TRUE(eventually([&] { return connected.count() == 1; }));
        EXPECT_EQ(connected.all()[0].localizedName, "Plugged Webcam");
        ASSERT_EQ(camera->discoverDevices(kAllTypes).size(), 1u);
        EXPECT_EQ(camera->defaultVideoDevice()->uniqueID, connected.all()[0].uniqueID);
        // An infrared source coming is no camera.
        TestCameraOptions ir = cameraOptions("ir-plugged", "IR");
        ir.encoding = TestEncoding::grey;
        TestCamera infrared(socket(), ir, flat(90));
        // eventually runs for the full 500 ms here, and a second connected notice at any point in
        // that window fails the test.
        EXPECT_FALSE(eventually([&] { return connected.count() > 1; }, 500ms));
    }
    ASSERT_TRUE(eventually([&] { return disconnected.count() == 1; }));
    EXPECT_EQ(disconnected.all()[0].uniqueID, connected.all()[0].uniqueID);
    EXPECT_TRUE(camera->discoverDevices(kAllTypes).empty());
}

TEST(PipeWireCameraAbsentTest, NoDaemonMeansNoPipeWireCamera) {
    platform_testing::TemporaryFolder folder;
    PipeWireCamera::Options options;
    // A socket path inside an empty temporary folder, where nothing listens, so connect must give
    // null.
    options.remote = (folder / "pipewire-0").string();
    EXPECT_EQ(PipeWireCamera::connect(options), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Formats

TEST_F(PipeWireCameraTest, EachFormatACameraStreamsDecodesToItsPicture) {
    const Frame picture = quarters();
    // Each encoding gets a new source and a new connection under the same node name, so no state
    // carries over from the previous format.
    for (const auto encoding : {TestEncoding::mjpeg, TestEncoding::yuy2, TestEncoding::nv12,
                                TestEncoding::rgb, TestEncoding::bgrx}) {
        SCOPED_TRACE(platform_testing::encodingName(encoding));
        TestCameraOptions options = cameraOptions("format-cam", "Format Camera");
        options.encoding = encoding;
        TestCamera source(socket(), options, picture);
        auto camera = connect();
        ASSERT_TRUE(camera);
        const auto cameras = camera->discoverDevices(kAllTypes);
        ASSERT_EQ(cameras.size(), 1u);
        auto session = camera->makeSession();
        auto input = camera->makeDeviceInput(cameras[0]);
        ASSERT_TRUE(input && session->canAddInput(input));
        session->addInput(input);
        auto catcher = std::make_shared<FrameCatcher>();
        auto queue = std::make_shared<ThreadExecutor>("frames");
        auto output = camera->makeVideoDataOutput({}, catcher, queue);
        ASSERT_TRUE(session->canAddOutput(output));
        session->addOutput(output);
        // This log is bound to this session only, so it counts just this session's runtime errors.
        NoticeLog errors(*camera, CameraNotification::sessionRuntimeError, session.get());
        session->startRunning();
        EXPECT_TRUE(session->isRunning());
        // On failure, the message shows how many samples arrived against how many frames the
        // source sent.
        ASSERT_TRUE(eventually([&] { return catcher->last().has_value(); }, 10s))
            << "delivered " << catcher->delivered() << ", sent " << source.framesSent();
        const Frame frame = *catcher->last();
        ASSERT_EQ(frame.width, 640);
        ASSERT_EQ(frame.height, 480);
        // The middle of each quarter, channel by channel, within what YUV and JPEG round off.
        struct Spot {
            int x, y, r, g, b;
        };
        // The centre of each 320 x 240 quarter; a tolerance of 12 covers what YUV conversion and
        // JPEG compression round off.
        for (const Spot& spot : {Spot{160, 120, 200, 20, 20}, Spot{480, 120, 20, 200, 20},
                                 Spot{160, 360, 20, 20, 200}, Spot{480, 360, 128, 128, 128}}) {
            // Rows are stepped with the decoded frame's own bytesPerRow, not width * 4, since the
            // decoder may pad rows.
            const std::uint8_t* p = frame.pixels->data() +
                                    static_cast<std::size_t>(spot.y) * frame.bytesPerRow +
                                    static_cast<std::size_t>(spot.x) * 4;
            EXPECT_NEAR(p[2], spot.r, 12) << "at " << spot.x << "," << spot.y;
            EXPECT_NEAR(p[1], spot.g, 12) << "at " << spot.x << "," << spot.y;
            EXPECT_NEAR(p[0], spot.b, 12) << "at " << spot.x << "," << spot.y;
        }
        session->stopRunning();
        EXPECT_FALSE(session->isRunning());
        EXPECT_EQ(errors.count(), 0u);
        // Stopped means no more frames, once what was already handed over has been read.
        test::drain(*queue);
        const int delivered = catcher->delivered();
        EXPECT_FALSE(eventually([&] { return catcher->delivered() > delivered; }, 500ms));
    }
}

// ---------------------------------------------------------------------------------------------
// The manager on real threads over the PipeWire camera

class CountingVision final : public FaceVision {
public:
    // Both detectors count the call and report one face, so any analysed frame reads as someone
    // present.
    VisionOutcome detectFaceRectangles(const sentrel::Frame&) override { return answer(); }
    VisionOutcome detectFaceLandmarks(const sentrel::Frame&) override { return answer(); }
    std::atomic<int> analysed{0};

private:
    VisionOutcome answer() {
        ++analysed;
        return VisionOutcome::faces(std::vector<FaceObservation>(1));
    }
};

// A full manager on real threads over a given PipeWire camera, with in-memory settings, secrets
// and a recording action sink.
struct PipeWireRig {
    explicit PipeWireRig(std::shared_ptr<PipeWireCamera> port)
        : camera(std::move(port)),
          main(std::make_shared<RunLoopExecutor>("main")),
          settings(std::make_shared<SettingsManager>(defaults, loginItem, log, clock)),
          actions(std::make_shared<sentrel::testing::RecordingActions>()),
          vision(std::make_shared<CountingVision>()) {
        // Watch mode is on with a custom timer value of 2, so startMonitoring has settings that
        // want monitoring.
        settings->watchModeEnabled = true;
        settings->useCustomTimer = true;
        settings->customTimerValue = 2;
        // The camera and vision members are initialised before this body runs, because they are
        // declared before `manager`; `queues` is handed over by reference for the wiring helper.
        manager = CameraPresenceManager::create(
            test::realThreadDependencies(main, queues, clock, camera, vision,
                                         std::make_shared<FaceEnrollmentManager>(keychain)));
        manager->setSettings(settings);
        manager->setPresenceActions(actions);
    }
    // Stopping is posted to main and main is run for 50 ms so the stop takes effect, then every
    // queue in `queues` is drained before the members go.
    ~PipeWireRig() {
        main->post([this] { manager->stopMonitoring(false); });
        main->runFor(Seconds{0.05});
        for (auto& queue : queues)
            test::drain(*queue);
    }
    void start() {
        main->post([this] { manager->startMonitoring(); });
    }
    // Runs the main run loop until `done` holds or `limit` passes, and returns whether `done`
    // held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return test::runMainUntil(*main, done, limit);
    }
    // True only while monitoring runs, presence reads present and no detection error is shown.
    bool monitoringWithFaces() const {
        return manager->isMonitoring.get() && manager->presenceState.get().isPresent() &&
               !manager->detectionError.get();
    }
    // The empty string stands for no error, so it can be streamed into failure messages.
    std::string error() const { return manager->detectionError.get().value_or(""); }

    std::shared_ptr<PipeWireCamera> camera;
    std::shared_ptr<RunLoopExecutor> main;
    std::vector<std::shared_ptr<ThreadExecutor>> queues;
    SystemClock clock;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    sim::InMemorySecretStore keychain;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<sentrel::testing::RecordingActions> actions;
    std::shared_ptr<CountingVision> vision;
    std::shared_ptr<CameraPresenceManager> manager;
};

TEST_F(PipeWireCameraTest, TheManagerPicksTheBuiltInCameraAndLeavesVirtualOnesOut) {
    const Frame picture = flat(100);
    // The node names sort the virtual camera first and the laptop last, so picking the laptop
    // cannot come from name order alone.
    TestCamera software(socket(), cameraOptions("a-virtual", "OBS Virtual Camera", {}), picture);
    TestCamera webcam(socket(), cameraOptions("b-usb", "USB Webcam"), picture);
    TestCamera laptop(socket(),
                      cameraOptions("c-laptop", "Integrated Camera",
                                    {{"device.api", "v4l2"}, {"device.form-factor", "internal"}}),
                      picture);
    // Another viewer linked to the laptop camera, so that camera has a link that is not Sentrel's;
    // the check below skips links into this viewer.
    TestCameraViewer watchLaptop(socket(), platform_testing::serialOf(laptop, laptop.nodeId()));
    PipeWireRig rig(connect());
    ASSERT_TRUE(rig.camera);
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();
    EXPECT_EQ(rig.manager->cameraStatus.get(), "Camera: Integrated Camera");
    // Sentrel's stream is linked to the laptop's camera alone.
    const auto linked = [&](const TestCamera& source) {
        // Any link out of the source whose input node is not the viewer is taken as Sentrel's
        // stream; properties.at throws if a link lacks that property.
        for (const auto link : source.links(source.nodeId())) {
            const auto globals = source.globals();
            const auto& properties = globals.at(link).properties;
            if (properties.at("link.input.node") != std::to_string(watchLaptop.nodeId()))
                return true;
        }
        return false;
    };
    // The laptop link may take time to appear, so it is polled; the other two are checked once.
    EXPECT_TRUE(eventually([&] { return linked(laptop); }));
    EXPECT_FALSE(linked(webcam));
    EXPECT_FALSE(linked(software));
}

TEST_F(PipeWireCameraTest, ACallAndSentrelBothGetFramesFromOneCameraForTenSeconds) {
    TestCameraOptions options = cameraOptions("shared-cam", "Shared Webcam");
    // MJPEG at 30 frames a second, shared between Sentrel's stream and the call's.
    options.encoding = TestEncoding::mjpeg;
    options.rate = 30;
    TestCamera source(socket(), options, quarters());
    PipeWireRig rig(connect());
    ASSERT_TRUE(rig.camera);
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();

    // The call starts while Sentrel monitors, asking for a size of its own.
    TestCameraViewer call(socket(), platform_testing::serialOf(source, source.nodeId()));
    ASSERT_TRUE(eventually([&] { return call.framesReceived() > 0; }, 10s))
        << "the call got no frame";
    // Second by second for ten seconds, both keep getting frames: nobody yields.
    const auto start = std::chrono::steady_clock::now();
    // Each second's end is counted from one fixed start, so a slow pass does not push later
    // seconds back; both the analysed count and the call's received count must rise within every
    // second.
    for (int second = 1; second <= 10; ++second) {
        const int analysed = rig.vision->analysed.load();
        const int viewed = call.framesReceived();
        const auto end = start + std::chrono::seconds(second);
        rig.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, 2s);
        EXPECT_GT(rig.vision->analysed.load(), analysed) << "second " << second;
        EXPECT_GT(call.framesReceived(), viewed) << "second " << second;
    }
    EXPECT_TRUE(rig.monitoringWithFaces()) << rig.error();
    EXPECT_EQ(rig.manager->detectionError.get(), std::nullopt);
}

TEST_F(PipeWireCameraTest, ACameraGoneMidStreamEndsTheSessionAndMonitoringResumesWhenItIsBack) {
    const TestCameraOptions options = cameraOptions("replug-cam", "Replugged Webcam");
    // Held by pointer so the source can be destroyed and re-created partway through the test.
    auto source = std::make_unique<TestCamera>(socket(), options, flat(90));
    PipeWireRig rig(connect());
    ASSERT_TRUE(rig.camera);
    // No session is given, so runtime errors from any session on this camera are counted.
    NoticeLog errors(*rig.camera, CameraNotification::sessionRuntimeError);
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();

    // Destroying the source removes its node while Sentrel is streaming from it.
    source.reset();
    ASSERT_TRUE(rig.runUntil([&] { return !rig.manager->isMonitoring.get(); }, 5s));
    EXPECT_GE(errors.count(), 1u);
    // Any of three texts is accepted: interrupted or connection changed, each with the retrying
    // suffix, or the no-camera text.
    const std::vector<std::string> reasons = {
        std::string(CameraPresenceManager::kReasonInterrupted) +
            std::string(CameraPresenceManager::kRetryingSuffix),
        std::string(CameraPresenceManager::kReasonConnectionChanged) +
            std::string(CameraPresenceManager::kRetryingSuffix),
        std::string(CameraPresenceManager::kNoCameraText)};
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), rig.error()), reasons.end()) << rig.error();

    // The same options, and so the same node name and description, come back as a new node.
    source = std::make_unique<TestCamera>(socket(), options, flat(90));
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 15s)) << rig.error();
    const int analysed = rig.vision->analysed.load();
    // More than two further analyses within 5 s shows frames are flowing again, not just that the
    // state flags recovered.
    EXPECT_TRUE(rig.runUntil([&] { return rig.vision->analysed.load() > analysed + 2; }, 5s));
}

TEST(PipeWireDaemonRestartTest, MonitoringEndsWhenTheDaemonGoesAndResumesWhenItIsBack) {
    // A daemon of this test's own, since stopping the suite's shared daemon would break every
    // later test.
    PrivatePipeWire pipewire;
    const TestCameraOptions options = cameraOptions("restart-cam", "Webcam");
    auto source = std::make_unique<TestCamera>(pipewire.socket(), options, flat(90));
    PipeWireCamera::Options connection;
    connection.remote = pipewire.socket();
    PipeWireRig rig(PipeWireCamera::connect(connection));
    ASSERT_TRUE(rig.camera);
    NoticeLog connected(*rig.camera, CameraNotification::deviceWasConnected);
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); })) << rig.error();

    // The source goes first, then the daemon, so the camera and its connection are both gone.
    source.reset();
    pipewire.stop();
    ASSERT_TRUE(rig.runUntil([&] { return !rig.manager->isMonitoring.get(); }, 5s));
    // With the daemon stopped, discovery through the same connection object finds nothing.
    EXPECT_TRUE(rig.camera->discoverDevices(kAllTypes).empty());

    // Back (an update restarted it), with the camera: found again without a new launch.
    pipewire.start();
    // The source is played again on the same socket path once the daemon is back, and the same rig
    // must find it without a new connection.
    source = std::make_unique<TestCamera>(pipewire.socket(), options, flat(90));
    ASSERT_TRUE(rig.runUntil([&] { return rig.monitoringWithFaces(); }, 20s)) << rig.error();
    // The log was made before monitoring started, so at least one connected notice is expected
    // across the whole sequence.
    EXPECT_GE(connected.count(), 1u);
}

}  // namespace
}  // namespace sentrel::linux_platform::testing
