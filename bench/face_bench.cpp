// Face detection cost per analysed camera frame (640x480, one portrait in view, or nobody), and
// the process's peak memory before and after the landmark model is read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace {

using sentrel::Frame;
using sentrel::linux_platform::DlibFaceVision;

// Peak resident set size of this process, in megabytes (VmHWM).
double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

const Frame& portraitFrame() {
    static const Frame frame = [] {
        auto loaded = sentrel::test::photoFrame(sentrel::test::graceHopperPhoto);
        if (!loaded) {
            std::fprintf(stderr, "cannot read %s\n", sentrel::test::graceHopperPhoto.c_str());
            std::exit(1);
        }
        return *loaded;
    }();
    return frame;
}

const Frame& emptyRoomFrame() {
    static const Frame frame = [] {
        auto loaded = sentrel::test::photoFrame(sentrel::test::coffeePhoto);
        return loaded ? *loaded : sentrel::test::flatFrame();
    }();
    return frame;
}

DlibFaceVision& visionAt(int analysisWidth) {
    static DlibFaceVision chosen;
    static DlibFaceVision fullSize(DlibFaceVision::defaultLandmarkModelPath, 640);
    return analysisWidth == DlibFaceVision::defaultAnalysisWidth ? chosen : fullSize;
}

void report(benchmark::State& state, DlibFaceVision& vision) {
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.counters["landmark_model"] = vision.landmarkModelLoaded() ? 1 : 0;
}

// Arg: the analysis width (480 is the one the adapter uses; 640 scans the full frame).
void BM_FaceRectangles(benchmark::State& state) {
    auto& vision = visionAt(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceRectangles(portraitFrame()));
    report(state, vision);
}

void BM_FaceRectanglesEmptyRoom(benchmark::State& state) {
    auto& vision = visionAt(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceRectangles(emptyRoomFrame()));
    report(state, vision);
}

void BM_FaceLandmarks(benchmark::State& state) {
    auto& vision = visionAt(static_cast<int>(state.range(0)));
    vision.detectFaceLandmarks(portraitFrame());  // reads the model outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceLandmarks(portraitFrame()));
    report(state, vision);
}

// One frame per repetition, so the median is the median time of one analysed frame.
#define SENTREL_PER_FRAME(bench)                                                                \
    BENCHMARK(bench)                                                                            \
        ->Arg(DlibFaceVision::defaultAnalysisWidth)                                             \
        ->Arg(640)                                                                              \
        ->Unit(benchmark::kMillisecond)                                                         \
        ->Iterations(1)                                                                         \
        ->Repetitions(41)                                                                       \
        ->ComputeStatistics(                                                                    \
            "min",                                                                              \
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }) \
        ->ReportAggregatesOnly(true)

// The rectangle benchmarks run first: their peak memory is the process without the model.
SENTREL_PER_FRAME(BM_FaceRectangles);
SENTREL_PER_FRAME(BM_FaceRectanglesEmptyRoom);
SENTREL_PER_FRAME(BM_FaceLandmarks);

}  // namespace

BENCHMARK_MAIN();
