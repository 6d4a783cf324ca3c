#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/ManagerWiring.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/linux/camera/FileCamera.hpp"
#include "platform/linux/camera/ImageDecoding.hpp"
#include "platform/sim/InMemorySecretStore.hpp"
#include "platform/sim/ScriptedFaceVision.hpp"

namespace sentrel::linux_platform {
namespace {

using sentrel::platform_testing::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using TempFolder = platform_testing::TemporaryFolder;

// RGBA pixels, row by row.
void writePng(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
}

// A JPEG of one colour.
void writeJpeg(const fs::path& path, int width, int height, std::uint8_t r, std::uint8_t g,
               std::uint8_t b) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x) * 3] = r;
        row[static_cast<std::size_t>(x) * 3 + 1] = g;
        row[static_cast<std::size_t>(x) * 3 + 2] = b;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

std::vector<std::uint8_t> pixel(const Frame& frame, int x, int y) {
    const std::uint8_t* p = frame.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(ImageDecodingTest, PngBecomesBgraWithItsAlpha) {
    TempFolder folder;
    const fs::path file = folder.path() / "tiny.png";
    // 3 x 2: red, green, blue / white, black, half-transparent grey.
    writePng(file, 3, 2, {255, 0,   0,   255, 0, 255, 0, 255, 0,   0,   255, 255,  //
                          255, 255, 255, 255, 0, 0,   0, 255, 128, 128, 128, 128});
    const auto frame = decodeImageFile(file);
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(frame->isValid());
    EXPECT_EQ(frame->width, 3);
    EXPECT_EQ(frame->height, 2);
    EXPECT_GE(frame->bytesPerRow, 12);
    EXPECT_EQ(pixel(*frame, 0, 0), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*frame, 1, 0), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*frame, 2, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*frame, 0, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*frame, 1, 1), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*frame, 2, 1)[3], 128);
}

TEST(ImageDecodingTest, JpegBecomesOpaqueBgra) {
    TempFolder folder;
    const fs::path file = folder.path() / "solid.jpg";
    writeJpeg(file, 16, 8, 200, 100, 50);
    const auto frame = decodeImageFile(file);
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(frame->isValid());
    EXPECT_EQ(frame->width, 16);
    EXPECT_EQ(frame->height, 8);
    EXPECT_EQ(frame->bytesPerRow, 64);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{15, 7}, std::pair{8, 4}}) {
        const auto p = pixel(*frame, x, y);
        EXPECT_NEAR(p[0], 50, 4);
        EXPECT_NEAR(p[1], 100, 4);
        EXPECT_NEAR(p[2], 200, 4);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(ImageDecodingTest, DamagedOrForeignFilesGiveNothing) {
    TempFolder folder;
    writeJpeg(folder.path() / "whole.jpg", 32, 32, 10, 20, 30);
    writePng(folder.path() / "whole.png", 2, 2, std::vector<std::uint8_t>(16, 90));
    const auto cut = [&](const char* from, const char* to, std::size_t keep) {
        std::ifstream in(folder.path() / from, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(folder.path() / to, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(std::min(keep, bytes.size())));
    };
    cut("whole.jpg", "cut.jpg", 40);
    cut("whole.png", "cut.png", 30);
    std::ofstream(folder.path() / "notes.png") << "not an image at all";

    EXPECT_FALSE(decodeImageFile(folder.path() / "cut.jpg").has_value());
    EXPECT_FALSE(decodeImageFile(folder.path() / "cut.png").has_value());
    EXPECT_FALSE(decodeImageFile(folder.path() / "notes.png").has_value());
    EXPECT_FALSE(decodeImageFile(folder.path() / "missing.png").has_value());
    EXPECT_TRUE(decodeImageFile(folder.path() / "whole.jpg").has_value());
}

// Collects frames on whatever queue the output delivers on.
class CollectingDelegate final : public SampleBufferDelegate {
public:
    void captureOutput(CaptureOutputId, const SampleBuffer& sample) override {
        const Frame* frame = sample.imageBuffer();
        std::lock_guard lock(mutex);
        if (frame)
            widths.push_back(frame->width);
    }
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return widths;
    }
    std::mutex mutex;
    std::vector<int> widths;
};

// Collects the widths of the frames it wants: every other frame the camera asks about, from the
// first (phase 0) or from the second (phase 1).
class AlternateDelegate final : public SampleBufferDelegate {
public:
    explicit AlternateDelegate(int phase) : phase_(phase) {}
    bool wantsSample(CaptureOutputId) override {
        const std::lock_guard lock(mutex_);
        return asked_++ % 2 == phase_;
    }
    void captureOutput(CaptureOutputId, const SampleBuffer& sample) override {
        const Frame* frame = sample.imageBuffer();
        const std::lock_guard lock(mutex_);
        if (frame)
            widths_.push_back(frame->width);
    }
    std::vector<int> snapshot() {
        const std::lock_guard lock(mutex_);
        return widths_;
    }

private:
    const int phase_;
    std::mutex mutex_;
    int asked_ = 0;
    std::vector<int> widths_;
};

std::shared_ptr<CaptureSession> runningSession(
    FileCamera& camera, const std::shared_ptr<SampleBufferDelegate>& delegate,
    std::shared_ptr<Executor> queue) {
    auto session = camera.makeSession();
    auto input = camera.makeDeviceInput(camera.device());
    EXPECT_TRUE(session->canAddInput(input));
    session->addInput(input);
    auto output = camera.makeVideoDataOutput({}, delegate, std::move(queue));
    EXPECT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    session->startRunning();
    return session;
}

TEST(FileCameraTest, AFolderPlaysItsImagesInNameOrderAndLoops) {
    TempFolder folder;
    writePng(folder.path() / "b.png", 3, 2, std::vector<std::uint8_t>(24, 200));
    writeJpeg(folder.path() / "a.jpg", 16, 8, 1, 2, 3);
    std::ofstream(folder.path() / "readme.txt") << "skipped";

    FileCamera camera(folder.path(), 40.0);
    EXPECT_EQ(camera.framePaths(),
              (std::vector<fs::path>{folder.path() / "a.jpg", folder.path() / "b.png"}));
    const auto devices =
        camera.discoverDevices({CameraDeviceType::builtInWideAngle, CameraDeviceType::external});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceType, CameraDeviceType::external);
    EXPECT_FALSE(devices[0].isVirtualTransport);
    EXPECT_EQ(camera.defaultVideoDevice()->uniqueID, devices[0].uniqueID);
    EXPECT_EQ(camera.authorizationStatus(), CameraAuthorizationStatus::authorized);

    // The one-frame mailbox may replace a frame that the queue has not taken yet (under load it
    // does), so which frames arrive says nothing of the order. What the camera is asked about
    // does: a receiver that wants only the odd-numbered frames must get a.jpg every time, and
    // one that wants only the even-numbered ones b.png, over more than one round.
    for (const int phase : {0, 1}) {
        SCOPED_TRACE(phase == 0 ? "first, third, ... frames" : "second, fourth, ... frames");
        auto queue = std::make_shared<ThreadExecutor>("frames");
        auto delegate = std::make_shared<AlternateDelegate>(phase);
        auto session = runningSession(camera, delegate, queue);
        eventually([&] { return delegate->snapshot().size() >= 3; }, 10s);
        session->stopRunning();
        EXPECT_FALSE(session->isRunning());

        const auto widths = delegate->snapshot();
        ASSERT_GE(widths.size(), 3u);
        const int expected = phase == 0 ? 16 : 3;  // a.jpg, then b.png
        EXPECT_TRUE(std::all_of(widths.begin(), widths.end(), [expected](int w) {
            return w == expected;
        })) << "a frame out of name order";
    }
}

// A receiver that wants only every `every`-th frame it is asked about, as the analysis wants one
// frame in fifteen at 30 frames a second.
class ChoosyDelegate final : public SampleBufferDelegate {
public:
    explicit ChoosyDelegate(int every) : every_(every) {}
    bool wantsSample(CaptureOutputId) override {
        std::lock_guard lock(mutex);
        if (++asked % every_ != 0)
            return false;
        ++wanted;
        return true;
    }
    void captureOutput(CaptureOutputId, const SampleBuffer& sample) override {
        const Frame* frame = sample.imageBuffer();
        std::lock_guard lock(mutex);
        widths.push_back(frame ? frame->width : 0);
    }
    std::mutex mutex;
    int asked = 0;
    int wanted = 0;
    std::vector<int> widths;

private:
    const int every_;
};

// Frames the receiver does not want are passed by unread, yet the camera plays on: the wanted
// frames are the ones at their places in the sequence, and only they are delivered.
TEST(FileCameraTest, FramesNobodyWantsPassByUndelivered) {
    TempFolder folder;
    for (int width : {5, 6, 7}) {
        writePng(folder.path() / ("frame" + std::to_string(width) + ".png"), width, 2,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 2 * 4, 90));
    }
    FileCamera camera(folder.path(), 200.0);
    auto queue = std::make_shared<ThreadExecutor>("frames");
    auto delegate = std::make_shared<ChoosyDelegate>(4);
    auto session = runningSession(camera, delegate, queue);
    const auto delivered = [&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->widths.size();
    };
    eventually([&] { return delivered() >= 4; }, 10s);
    session->stopRunning();
    // The last wanted frame may still be on its way through the frame queue.
    const auto settled = [&] {
        std::lock_guard lock(delegate->mutex);
        return static_cast<int>(delegate->widths.size()) == delegate->wanted;
    };
    eventually(settled, 10s);

    std::lock_guard lock(delegate->mutex);
    ASSERT_GE(delegate->widths.size(), 4u);
    EXPECT_EQ(static_cast<int>(delegate->widths.size()), delegate->wanted);
    EXPECT_GE(delegate->asked, 4 * delegate->wanted);
    // Asked about frames 1, 2, 3, ... of frame5, frame6, frame7, frame5, ...; wanted 4, 8, 12, 16.
    EXPECT_EQ(std::vector<int>(delegate->widths.begin(), delegate->widths.begin() + 4),
              (std::vector<int>{5, 6, 7, 5}));
}

// While the frame queue does not take frames, at most one waits for it.
TEST(FileCameraTest, FramesNeverPileUpOnABusyQueue) {
    TempFolder folder;
    writePng(folder.path() / "only.png", 4, 4, std::vector<std::uint8_t>(64, 7));
    FileCamera camera(folder.path() / "only.png", 200.0);
    auto queue = std::make_shared<RunLoopExecutor>("frames, not drained");
    auto delegate = std::make_shared<CollectingDelegate>();
    auto session = runningSession(camera, delegate, queue);
    std::this_thread::sleep_for(200ms);  // about 40 frames
    session->stopRunning();
    queue->runFor(Seconds{0.05});
    EXPECT_EQ(delegate->snapshot(), std::vector<int>{4});
}

// A picture rewritten in place, or read while it was still being written, is read again: a
// frame read half-written must not stand for the room from then on.
TEST(FileCameraTest, AFileRewrittenInPlaceIsReadAgain) {
    TempFolder folder;
    const fs::path only = folder.path() / "room.png";
    std::ofstream(only, std::ios::binary) << "\x89PNG half written";
    FileCamera camera(folder.path(), 100.0);
    auto queue = std::make_shared<ThreadExecutor>("frames");
    auto delegate = std::make_shared<CollectingDelegate>();
    auto session = runningSession(camera, delegate, queue);
    std::this_thread::sleep_for(100ms);  // the damaged file has been read, and gives no image
    EXPECT_TRUE(delegate->snapshot().empty());

    writePng(only, 5, 3, std::vector<std::uint8_t>(60, 90));
    eventually([&] { return !delegate->snapshot().empty(); }, 10s);
    session->stopRunning();
    const auto widths = delegate->snapshot();
    ASSERT_FALSE(widths.empty()) << "the rewritten file was never read again";
    EXPECT_EQ(widths.front(), 5);
}

TEST(FileCameraTest, TheEnvironmentChoosesTheSource) {
    ::unsetenv(FileCamera::kSourceVariable);
    EXPECT_EQ(FileCamera::fromEnvironment(), nullptr);
    ::setenv(FileCamera::kSourceVariable, "", 1);
    EXPECT_EQ(FileCamera::fromEnvironment(), nullptr);

    TempFolder folder;
    ::setenv(FileCamera::kSourceVariable, folder.path().c_str(), 1);
    auto camera = FileCamera::fromEnvironment();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->device().localizedName,
              "File Camera (" + folder.path().filename().string() + ")");

    // A source that does not exist is no camera at all (the core keeps retrying).
    ::setenv(FileCamera::kSourceVariable, (folder.path() / "gone").c_str(), 1);
    camera = FileCamera::fromEnvironment();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->discoverDevices({CameraDeviceType::external}).empty());
    EXPECT_FALSE(camera->defaultVideoDevice().has_value());
    EXPECT_EQ(camera->authorizationStatus(), CameraAuthorizationStatus::authorized);
    ::unsetenv(FileCamera::kSourceVariable);
}

// The whole capture path on real threads: discovery, session, the camera's frames analysed on the
// frame queue at their own size, the camera line back on main.
TEST(FileCameraTest, DrivesTheCameraManagerOnRealQueues) {
    TempFolder folder;
    writeJpeg(folder.path() / "frame.jpg", 64, 48, 90, 90, 90);
    auto camera = std::make_shared<FileCamera>(folder.path(), 30.0);
    auto main = std::make_shared<RunLoopExecutor>("main");
    std::vector<std::shared_ptr<ThreadExecutor>> queues;
    SystemClock clock;
    auto vision = std::make_shared<sim::ScriptedFaceVision>();
    sim::InMemorySecretStore keychain;

    auto manager = CameraPresenceManager::create(test::realThreadDependencies(
        main, queues, clock, camera, vision, std::make_shared<FaceEnrollmentManager>(keychain)));
    // Without settings monitoring is not wanted; an enrollment runs the camera anyway.
    main->post([&] { manager->startEnrollment(); });

    EXPECT_TRUE(test::runMainUntil(*main, [&] { return vision->requestCount() >= 3; }));
    EXPECT_EQ(vision->lastFrameSize(), std::make_pair(64, 48));
    EXPECT_EQ(manager->cameraStatus.get(),
              "Camera: File Camera (" + folder.path().filename().string() + ")");

    main->post([&] { manager->cancelEnrollment(); });
    main->runFor(Seconds{0.2});
    for (auto& queue : queues)
        queue->stop();
    manager.reset();
    queues.clear();
}

}  // namespace
}  // namespace sentrel::linux_platform
