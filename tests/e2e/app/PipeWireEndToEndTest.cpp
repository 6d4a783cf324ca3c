// Sentrel as built on a desktop that runs PipeWire: no file camera is named, so it takes the
// PipeWire road, monitors from a camera the test plays through a private PipeWire daemon and
// WirePlumber (a face, then an empty room: a departure), while a second program standing for a
// video call keeps receiving frames from the same camera all along.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "e2e/app/EndToEndDesktop.hpp"
#include "platform/fixtures/PrivatePipeWire.hpp"

namespace {

using namespace sentrel::e2e;
using sentrel::platform_testing::PrivatePipeWire;
using sentrel::platform_testing::TestCamera;
using sentrel::platform_testing::TestCameraOptions;
using sentrel::platform_testing::TestCameraViewer;
using sentrel::platform_testing::TestEncoding;

const char* const kFacePhoto = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// A picture as a 640x480 BGRA camera frame: scaled to fit with its aspect kept, centred on grey.
std::optional<sentrel::Frame> cameraPicture(const QImage& source) {
    if (source.isNull())
        return std::nullopt;
    QImage frame(640, 480, QImage::Format_ARGB32);
    frame.fill(QColor(128, 128, 128));
    const QImage scaled = source.scaled(640, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    const int left = (640 - scaled.width()) / 2;
    const int top = (480 - scaled.height()) / 2;
    for (int y = 0; y < scaled.height(); ++y)
        std::memcpy(frame.scanLine(top + y) + left * 4, scaled.constScanLine(y),
                    static_cast<std::size_t>(scaled.width()) * 4);
    // ARGB32 is B, G, R, A in memory on this little-endian machine: the camera frames' layout.
    std::vector<std::uint8_t> pixels(frame.constBits(), frame.constBits() + frame.sizeInBytes());
    return sentrel::Frame::make(640, 480, static_cast<int>(frame.bytesPerLine()),
                                std::move(pixels));
}

// Whether a stream other than `viewer` is linked to the camera's node: Sentrel's.
bool sentrelLinked(const TestCamera& camera, const TestCameraViewer& viewer) {
    const auto globals = camera.globals();
    for (const auto link : camera.links(camera.nodeId())) {
        const auto found = globals.find(link);
        if (found == globals.end())
            continue;
        const auto input = found->second.properties.find("link.input.node");
        if (input != found->second.properties.end() &&
            input->second != std::to_string(viewer.nodeId()))
            return true;
    }
    return false;
}

TEST(PipeWireEndToEndTest, SentrelMonitorsFromAPipeWireCameraWhileACallKeepsViewingIt) {
    ASSERT_FALSE(qEnvironmentVariable("SENTREL_BINARY").isEmpty());
    const auto face = cameraPicture(QImage(QString::fromLatin1(kFacePhoto)));
    ASSERT_TRUE(face) << kFacePhoto << ": install the packages of scripts/deps/face.txt";
    const auto emptyRoom = cameraPicture([] {
        QImage room(640, 480, QImage::Format_ARGB32);
        room.fill(QColor(128, 128, 128));
        return room;
    }());

    PrivatePipeWire pipewire;
    TestCameraOptions options;
    options.nodeName = "e2e-webcam";
    options.description = "Desk Webcam";
    options.encoding = TestEncoding::mjpeg;
    options.rate = 30;
    TestCamera camera(pipewire.socket(), options, *face);
    // The call has the camera before Sentrel starts.
    TestCameraViewer call(pipewire.socket(),
                          sentrel::platform_testing::serialOf(camera, camera.nodeId()));

    // How long the call went without a frame, at most, while the test watched.
    QElapsedTimer sinceCallFrame;
    sinceCallFrame.start();
    int callFrames = 0;
    qint64 longestCallGap = 0;
    const auto watchCall = [&] {
        const int now = call.framesReceived();
        if (now > callFrames) {
            longestCallGap = std::max(longestCallGap, sinceCallFrame.elapsed());
            callFrames = now;
            sinceCallFrame.restart();
        }
    };
    ASSERT_TRUE(waitFor(
        [&] {
            watchCall();
            return callFrames > 0;
        },
        10000))
        << "the call got no frame";
    longestCallGap = 0;

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral(".config/sentrel")));
    QFile defaults(root.filePath(QStringLiteral(".config/sentrel/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasCompletedOnboarding": true, "shieldModeEnabled": true,
                       "sensitivityTimerPreset": 5})");
    defaults.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SENTREL_CAMERA_SOURCE"));
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    environment.insert(QStringLiteral("HOME"), root.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       root.filePath(QStringLiteral(".local/share")));
    // The session's runtime folder, where its PipeWire daemon listens.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QString::fromStdString(pipewire.runtimeFolder().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    SentrelProcess sentrel(environment);
    ASSERT_TRUE(sentrel.start());
    ASSERT_TRUE(sentrel.waitForLine(QStringLiteral("[Sentrel] Camera road: PipeWire"), 20000))
        << sentrel.report();
    EXPECT_FALSE(sentrel.saw(QStringLiteral("Camera road: V4L2")));

    // Sentrel links to the camera next to the call, and sees the face for a while.
    ASSERT_TRUE(waitFor(
        [&] {
            watchCall();
            sentrel.saw(QString());
            return sentrelLinked(camera, call);
        },
        30000))
        << "Sentrel never streamed from the camera\n"
        << sentrel.report();
    const int sentBeforeFace = camera.framesSent();
    waitFor(
        [&] {
            watchCall();
            return camera.framesSent() >= sentBeforeFace + 30 * 4;  // four seconds of the face
        },
        10000);

    // Nobody: a departure, which only frames analysed on Sentrel's side can bring.
    camera.show(*emptyRoom);
    const bool departed = waitFor(
        [&] {
            watchCall();
            sentrel.process().waitForReadyRead(20);
            return sentrel.saw(QStringLiteral("[ActionEngine] Status:"));
        },
        60000);
    EXPECT_TRUE(departed) << sentrel.report();
    EXPECT_TRUE(sentrelLinked(camera, call)) << "Sentrel stopped streaming";

    // The call kept receiving frames throughout, never waiting a whole second for one.
    watchCall();
    EXPECT_LT(longestCallGap, 1000) << "the call waited " << longestCallGap << " ms for a frame";
    EXPECT_LT(sinceCallFrame.elapsed(), 1000);

    sentrel.process().terminate();
    ASSERT_TRUE(sentrel.process().waitForFinished(15000)) << sentrel.report();
    EXPECT_EQ(sentrel.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sentrel.process().exitCode(), 0);
    // Sentrel's stream is gone with it; the call still streams.
    const int before = call.framesReceived();
    EXPECT_TRUE(waitFor([&] { return call.framesReceived() > before + 10; }, 3000));
}

}  // namespace
