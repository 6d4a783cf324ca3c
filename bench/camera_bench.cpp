// CPU spent per second of monitoring on a 30 fps MJPEG camera (640x480 photograph), capture and
// decode only: the face detector is switched off (it answers at once). The camera is the V4L2
// adapter over a scripted device, the pipeline the real camera presence manager with its frame
// analysis. Printed for the lazy decode the pipeline uses, and for comparison with every frame
// decoded as it arrives. Each figure is the median of several rounds, in percent of one core.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/presence/ForwardingCamera.hpp"
#include "platform/camera/CameraRig.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace {

using namespace sentrel;
using namespace sentrel::linux_platform;
using namespace sentrel::linux_platform::testing;
using namespace std::chrono_literals;

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Decodes every sample as it is delivered, before the analysis sees it.
class EagerDelegate final : public SampleBufferDelegate {
public:
    explicit EagerDelegate(std::weak_ptr<SampleBufferDelegate> target)
        : target_(std::move(target)) {}
    void captureOutput(CaptureOutputId output, const SampleBuffer& sample) override {
        sample.imageBuffer();
        if (auto target = target_.lock())
            target->captureOutput(output, sample);
    }

private:
    std::weak_ptr<SampleBufferDelegate> target_;
};

// The V4L2 camera, with every output's frames decoded on arrival when `eager`.
class BenchCamera final : public sentrel::test::ForwardingCamera {
public:
    BenchCamera(std::shared_ptr<V4l2Camera> camera, bool eager)
        : ForwardingCamera(std::move(camera)), eager_(eager) {}
    std::shared_ptr<VideoDataOutput> makeVideoDataOutput(
        VideoOutputSettings settings, std::weak_ptr<SampleBufferDelegate> delegate,
        std::shared_ptr<Executor> queue) override {
        if (eager_) {
            proxies_.push_back(std::make_shared<EagerDelegate>(std::move(delegate)));
            delegate = proxies_.back();
        }
        return ForwardingCamera::makeVideoDataOutput(settings, std::move(delegate),
                                                     std::move(queue));
    }

private:
    bool eager_;
    std::vector<std::shared_ptr<EagerDelegate>> proxies_;
};

// One round: percent of one core over `window` of steady monitoring.
double measure(const std::vector<std::uint8_t>& jpeg, bool eager, std::chrono::seconds window) {
    auto vision = std::make_shared<CountingVision>();
    CameraRig rig(vision);
    FakeV4l2::Device device;
    device.parent = FakeV4l2::Parent::usbFixed;
    rig.fake->plug(device);
    rig.fake->setFrames("video0", {{jpeg}});
    rig.fake->setFrameRate("video0", 30);

    // The manager is remade over the wrapped camera.
    CameraPresenceManager::Dependencies deps;
    deps.main = rig.main;
    deps.makeSerialExecutor = [&rig](const std::string& label) {
        rig.queues.push_back(std::make_shared<ThreadExecutor>(label));
        return rig.queues.back();
    };
    deps.camera = std::make_shared<BenchCamera>(rig.camera, eager);
    deps.clock = &rig.clock;
    deps.faceVision = vision;
    deps.faceEnrollment = std::make_shared<FaceEnrollmentManager>(rig.keychain);
    rig.manager = CameraPresenceManager::create(std::move(deps));
    rig.manager->setSettings(rig.settings);
    rig.manager->setPresenceActions(rig.actions);
    rig.start();
    if (!rig.runUntil([&] { return rig.monitoringWithFaces(); })) {
        std::fprintf(stderr, "monitoring did not start: %s\n", rig.error().c_str());
        std::exit(1);
    }
    rig.runFor(1000ms);  // settle
    const int framesBefore = rig.fake->framesDequeued("video0");
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    rig.runFor(std::chrono::duration_cast<std::chrono::milliseconds>(window));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const int frames = rig.fake->framesDequeued("video0") - framesBefore;
    if (frames < static_cast<int>(25 * wall)) {
        std::fprintf(stderr, "only %d frames in %.1f s\n", frames, wall);
        std::exit(1);
    }
    return 100.0 * cpu / wall;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const auto photo = sentrel::test::photoFrame(sentrel::test::graceHopperPhoto);
    if (!photo) {
        std::fprintf(stderr, "cannot read %s\n", sentrel::test::graceHopperPhoto.c_str());
        return 1;
    }
    const auto jpeg = withoutHuffmanTables(jpegOf(*photo, 80));
    constexpr int kRounds = 5;
    const auto window = 3s;
    std::printf("30 fps MJPEG %dx%d (%zu bytes a frame), detector off, %d rounds of %lld s\n",
                photo->width, photo->height, jpeg.size(), kRounds,
                static_cast<long long>(window.count()));
    for (const bool eager : {false, true}) {
        std::vector<double> rounds;
        for (int i = 0; i < kRounds; ++i)
            rounds.push_back(measure(jpeg, eager, window));
        std::printf("%-40s median %.2f %% of one core (min %.2f, max %.2f)\n",
                    eager ? "every frame decoded on arrival:" : "capture + lazy decode (Sentrel):",
                    median(rounds), *std::min_element(rounds.begin(), rounds.end()),
                    *std::max_element(rounds.begin(), rounds.end()));
    }
    return 0;
}
