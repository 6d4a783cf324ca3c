// Face detection cost per analysed camera frame (640x480, one portrait in view, or nobody), for
// each build of the scanner: a whole-frame search, a search around the face seen last, and its
// landmarks; and the process's peak memory before and after the landmark model is read.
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

// Arg: the scanner build, 0 for the x86-64 baseline, 1 for AVX2 with FMA (the baseline where the
// processor lacks them).
DlibFaceVision& visionFor(std::int64_t build) {
    static DlibFaceVision baseline(DlibFaceVision::defaultLandmarkModelPath,
                                   DlibFaceVision::defaultAnalysisWidth,
                                   sentrel::linux_platform::HogBuild::baseline);
    static DlibFaceVision fastest;
    return build == 0 ? baseline : fastest;
}

void report(benchmark::State& state, DlibFaceVision& vision) {
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.counters["landmark_model"] = vision.landmarkModelLoaded() ? 1 : 0;
    state.counters["avx2"] =
        vision.scannerBuild() == sentrel::linux_platform::HogBuild::avx2 ? 1 : 0;
}

// The region the frame analysis searches after seeing the portrait's face: twice its box,
// searched for faces of half to twice its size.
sentrel::SearchRegion regionAroundTheFace() {
    static const sentrel::SearchRegion region = [] {
        const auto outcome = visionFor(1).detectFaceRectangles(portraitFrame());
        const auto& face =
            std::get<sentrel::FaceObservation>(outcome.completion->results->front()).boundingBox;
        return sentrel::SearchRegion{
            sentrel::NormalizedRect{face.x - face.width / 2, face.y - face.height / 2,
                                    face.width * 2, face.height * 2},
            face.width, face.width};
    }();
    return region;
}

// A whole-frame search at full size (faces down to 80 px).
void BM_WholeFrame(benchmark::State& state) {
    auto& vision = visionFor(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceRectangles(portraitFrame()));
    report(state, vision);
}

void BM_WholeFrameEmptyRoom(benchmark::State& state) {
    auto& vision = visionFor(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceRectangles(emptyRoomFrame()));
    report(state, vision);
}

// The search around the face seen at the last analysis.
void BM_RegionAroundTheFace(benchmark::State& state) {
    auto& vision = visionFor(state.range(0));
    const auto region = regionAroundTheFace();
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceRectanglesInRegion(portraitFrame(), region));
    report(state, vision);
}

// The same region searched for faces of any size: every level of the image pyramid.
void BM_RegionAroundTheFaceEveryLevel(benchmark::State& state) {
    auto& vision = visionFor(state.range(0));
    const auto region = sentrel::SearchRegion{regionAroundTheFace().area};
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceRectanglesInRegion(portraitFrame(), region));
    report(state, vision);
}

// Landmarks of the one face, in the region: the cost a face profile adds.
void BM_LandmarksInRegion(benchmark::State& state) {
    auto& vision = visionFor(state.range(0));
    const auto region = regionAroundTheFace();
    vision.detectFaceLandmarks(portraitFrame());  // reads the model outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(vision.detectFaceLandmarksInRegion(portraitFrame(), region));
    report(state, vision);
}

// One frame per repetition, so the median is the median time of one analysed frame.
#define SENTREL_PER_FRAME(bench)                                                                \
    BENCHMARK(bench)                                                                            \
        ->Arg(0)                                                                                \
        ->Arg(1)                                                                                \
        ->Unit(benchmark::kMillisecond)                                                         \
        ->Iterations(1)                                                                         \
        ->Repetitions(41)                                                                       \
        ->ComputeStatistics(                                                                    \
            "min",                                                                              \
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }) \
        ->ReportAggregatesOnly(true)

// The rectangle benchmarks run first: their peak memory is the process without the model.
SENTREL_PER_FRAME(BM_WholeFrame);
SENTREL_PER_FRAME(BM_WholeFrameEmptyRoom);
SENTREL_PER_FRAME(BM_RegionAroundTheFace);
SENTREL_PER_FRAME(BM_RegionAroundTheFaceEveryLevel);
SENTREL_PER_FRAME(BM_LandmarksInRegion);

}  // namespace

BENCHMARK_MAIN();
