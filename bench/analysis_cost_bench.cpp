// What monitoring's frame path costs, counted in work rather than time: the frames of a scene
// (written by `monitoring_bench_setup frames`) handed over as the file camera hands them over,
// the frame analysis at its 0.5 s throttle, and the empty-room gate and dlib's detector as the
// application composes them, all on a virtual clock at 30 frames a second. Nothing waits on
// real time, so a run under callgrind counts the same instructions on a busy machine as on a
// quiet one:
//   valgrind --tool=callgrind --toggle-collect='*monitorFrames*' analysis_cost_bench DIR SECONDS
//   [PROFILE_DIR]
// divides into instructions per second of monitoring. With PROFILE_DIR, only the face of the
// first frame there counts, as a stored face profile would. Prints what it analysed; asserts
// nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/linux/camera/ImageDecoding.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/linux/vision/EmptyRoomGate.hpp"
#include "platform/linux/vision/LazyFaceVision.hpp"

namespace {

using namespace sentrel;

// Answers at once and counts what the analysis reports.
class CountingHost final : public FrameAnalysisHost {
public:
    std::optional<std::int64_t> acceptedFrameGeneration(std::uint64_t) override { return 0; }
    std::optional<TimePoint> exchangeLastFrameDate(TimePoint now) override {
        return std::exchange(last_, now);
    }
    void noteFrameReadable(bool, TimePoint) override {}
    void postHandleFrameGap(std::int64_t) override {}
    void postEvaluatePresence(int faceCount, std::int64_t) override {
        ++evaluations;
        withFaces += faceCount > 0 ? 1 : 0;
    }
    void postApplyDetectionFailure(std::int64_t) override { ++failures; }
    void postUpdateEnrollmentProgress(std::int64_t, int) override {}
    void postCompleteEnrollment(std::int64_t, std::vector<FaceObservation>) override {}

    int evaluations = 0;
    int withFaces = 0;
    int failures = 0;

private:
    std::optional<TimePoint> last_;
};

// The camera's side asks first where the analysis lets it (frames it does not want are never
// read), then reads the file and hands over an encoded sample, as the file camera does.
template <class Analysis>
bool wanted(Analysis& analysis) {
    if constexpr (requires { analysis.wantsFrame(std::uint64_t{1}); })
        return analysis.wantsFrame(1);
    return true;
}

[[gnu::noinline]] int monitorFrames(FrameAnalysis& analysis, VirtualScheduler& clock,
                                    const std::vector<std::filesystem::path>& paths, int frames) {
    int handedOver = 0;
    for (int k = 0; k < frames; ++k) {
        clock.advanceBy(Seconds{1.0 / 30.0});
        if (!wanted(analysis))
            continue;
        auto bytes =
            linux_platform::readFileBytes(paths[static_cast<std::size_t>(k) % paths.size()]);
        if (!bytes)
            continue;
        const auto sample = SampleBuffer::encoded(
            [shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes))] {
                return linux_platform::decodeImage(*shared);
            });
        ++handedOver;
        analysis.processFrame(sample, 1);
    }
    return handedOver;
}

std::vector<std::filesystem::path> framesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".jpg")
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: analysis_cost_bench FRAMES_DIR SECONDS [PROFILE_DIR]\n");
        return 2;
    }
    const auto paths = framesIn(argv[1]);
    if (paths.empty()) {
        std::fprintf(stderr, "no .jpg frames in %s\n", argv[1]);
        return 1;
    }
    const int frames = static_cast<int>(std::stod(argv[2]) * 30);
    const auto profileFrames = argc > 3 ? framesIn(argv[3]) : std::vector<std::filesystem::path>{};

    VirtualScheduler clock;
    const auto origin = clock.monotonicNow();
    const auto steadyNow = [&clock, origin] {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(clock.monotonicNow() -
                                                                            origin));
    };
    linux_platform::LazyFaceVision vision([steadyNow] {
        return std::make_unique<linux_platform::EmptyRoomGate>(
            std::make_unique<linux_platform::DlibFaceVision>(), steadyNow);
    });
    CountingHost host;
    FrameAnalysis analysis(clock, vision, host);
    if (!profileFrames.empty()) {
        const auto first = linux_platform::decodeImageFile(profileFrames.front());
        std::optional<std::vector<float>> signature;
        if (first) {
            const auto outcome = vision.detectFaceLandmarks(*first);
            if (outcome.completion && outcome.completion->results &&
                !outcome.completion->results->empty())
                signature = landmarkSignature(
                    std::get<FaceObservation>(outcome.completion->results->front()));
        }
        if (!signature) {
            std::fprintf(stderr, "no face with landmarks in %s\n", profileFrames.front().c_str());
            return 1;
        }
        analysis.setRecognitionProfile(std::move(signature));
    }

    // The detector is made on first use; made here, it is not counted as monitoring.
    (void)vision.searchesRegions();
    const int handedOver = monitorFrames(analysis, clock, paths, frames);
    std::printf(
        "%d camera frames, %d handed to the frame queue, %d analysed (%d with faces), "
        "%d failures\n",
        frames, handedOver, host.evaluations, host.withFaces, host.failures);
    return 0;
}
