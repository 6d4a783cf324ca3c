// The face scanner's two builds, searches in a region, and the frame analysis that searches
// where the face was first: on dlib's real detector and the photographs of PhotoFrame.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace sentrel {
namespace {

using linux_platform::DlibFaceVision;
using linux_platform::HogBuild;
using linux_platform::HogScanner;
using test::Crop;

Frame requirePhoto(const std::string& path, double fill = 1.0,
                   std::optional<Crop> crop = std::nullopt) {
    auto frame = test::photoFrame(path, fill, crop);
    if (!frame) {
        ADD_FAILURE() << "cannot read " << path
                      << " (install the packages of scripts/deps/face.txt)";
        return test::flatFrame();
    }
    return *frame;
}

std::vector<FaceObservation> facesOf(const VisionOutcome& outcome) {
    std::vector<FaceObservation> faces;
    EXPECT_FALSE(outcome.performError);
    if (!outcome.completion || !outcome.completion->results) {
        ADD_FAILURE() << "no results";
        return faces;
    }
    for (const auto& result : *outcome.completion->results)
        faces.push_back(std::get<FaceObservation>(result));
    return faces;
}

// Scenes a camera may see: one person at several distances and places, other people, and
// rooms with nobody in them.
struct Scene {
    std::string name;
    Frame frame;
};

std::vector<Scene> photoSet() {
    const Crop astronautHead{96, 0, 320, 240};
    const Crop footballerFace{172, 40, 144, 144};
    return {
        {"grace at the desk", requirePhoto(test::graceHopperPhoto, 1.0)},
        {"grace leaning left", requirePhoto(test::graceHopperPhoto, 1.0, Crop{120, 0, 392, 520})},
        {"grace leaning right", requirePhoto(test::graceHopperPhoto, 1.0, Crop{0, 40, 400, 560})},
        {"grace sitting back", requirePhoto(test::graceHopperPhoto, 0.7)},
        {"grace at a metre", requirePhoto(test::graceHopperPhoto, 0.5)},
        {"grace far away", requirePhoto(test::graceHopperPhoto, 0.25)},
        {"coffee cup", requirePhoto(test::coffeePhoto)},
        {"astronaut", requirePhoto(test::astronautPhoto, 0.5, astronautHead)},
        {"astronaut with her patch", requirePhoto(test::astronautPhoto, 1.0)},
        {"cat", requirePhoto(test::catPhoto)},
        {"footballer", requirePhoto(test::footballerPhoto, 1.0, footballerFace)},
        {"footballer small", requirePhoto(test::footballerPhoto, 0.8, footballerFace)},
        {"fruit", requirePhoto(test::fruitPhoto)},
        {"grey wall", test::flatFrame()},
    };
}

TEST(FaceSearchTest, BothScannerBuildsFindTheSameFaces) {
    if (!HogScanner::supported(HogBuild::avx2))
        GTEST_SKIP() << "this processor has no AVX2 with FMA; only the baseline build runs here";
    DlibFaceVision baseline(DlibFaceVision::defaultLandmarkModelPath,
                            DlibFaceVision::defaultAnalysisWidth, HogBuild::baseline);
    DlibFaceVision avx2(DlibFaceVision::defaultLandmarkModelPath,
                        DlibFaceVision::defaultAnalysisWidth, HogBuild::avx2);
    ASSERT_EQ(baseline.scannerBuild(), HogBuild::baseline);
    ASSERT_EQ(avx2.scannerBuild(), HogBuild::avx2);
    int faces = 0;
    for (const auto& scene : photoSet()) {
        const auto expected = facesOf(baseline.detectFaceRectangles(scene.frame));
        const auto found = facesOf(avx2.detectFaceRectangles(scene.frame));
        ASSERT_EQ(found.size(), expected.size()) << scene.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& a = expected[i].boundingBox;
            const auto& b = found[i].boundingBox;
            EXPECT_NEAR(a.x * 640, b.x * 640, 2.0) << scene.name;
            EXPECT_NEAR(a.y * 480, b.y * 480, 2.0) << scene.name;
            EXPECT_NEAR(a.width * 640, b.width * 640, 2.0) << scene.name;
            EXPECT_NEAR(a.height * 480, b.height * 480, 2.0) << scene.name;
        }
        faces += static_cast<int>(found.size());
    }
    EXPECT_GE(faces, 8);  // the set is not all empty rooms
}

TEST(FaceSearchTest, ARegionSearchFindsOnlyTheFacesInsideItInFrameCoordinates) {
    DlibFaceVision vision;
    const Frame frame = requirePhoto(test::graceHopperPhoto, 0.7);
    const auto whole = facesOf(vision.detectFaceRectangles(frame));
    ASSERT_EQ(whole.size(), 1u);
    const NormalizedRect face = whole[0].boundingBox;

    const NormalizedRect around{face.x - face.width / 2, face.y - face.height / 2, face.width * 2,
                                face.height * 2};
    const auto inside = facesOf(vision.detectFaceRectanglesInRegion(frame, SearchRegion{around}));
    ASSERT_EQ(inside.size(), 1u);
    // The same face, in the same (whole-frame) coordinates, give or take the shrunk scan.
    EXPECT_NEAR(inside[0].boundingBox.x, face.x, 0.02);
    EXPECT_NEAR(inside[0].boundingBox.y, face.y, 0.02);
    EXPECT_NEAR(inside[0].boundingBox.width, face.width, 0.03);

    const auto withLandmarks =
        facesOf(vision.detectFaceLandmarksInRegion(frame, SearchRegion{around}));
    ASSERT_EQ(withLandmarks.size(), 1u);
    EXPECT_TRUE(landmarkSignature(withLandmarks[0]));

    // Elsewhere, too small for the window, or outside the frame: nothing, and no failure.
    const std::vector<NormalizedRect> empty = {
        {0.0, 0.0, 0.25, 0.3}, {face.x, face.y, 0.05, 0.05}, {1.2, 0.2, 0.3, 0.3}};
    for (const auto& region : empty)
        EXPECT_TRUE(
            facesOf(vision.detectFaceRectanglesInRegion(frame, SearchRegion{region})).empty());
}

// Twice a face's box, centred on it, clipped to the frame: where the frame analysis looks next.
NormalizedRect around(const NormalizedRect& face) {
    const double left = std::max(0.0, face.x - face.width / 2);
    const double bottom = std::max(0.0, face.y - face.height / 2);
    const double right = std::min(1.0, face.x + face.width * 1.5);
    const double top = std::min(1.0, face.y + face.height * 1.5);
    return NormalizedRect{left, bottom, right - left, top - bottom};
}

void expectSameBoxes(const std::vector<FaceObservation>& found,
                     const std::vector<FaceObservation>& expected, const std::string& what) {
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& a = found[i].boundingBox;
        const auto& b = expected[i].boundingBox;
        EXPECT_EQ(a.x, b.x) << what;
        EXPECT_EQ(a.y, b.y) << what;
        EXPECT_EQ(a.width, b.width) << what;
        EXPECT_EQ(a.height, b.height) << what;
    }
}

// A region searched for faces of the sizes seen before scans only some levels of the image
// pyramid; it finds, box for box, what the scan of every level finds there, on every
// photograph and around every face, also when the face has since grown or shrunk (within half
// to twice), and when the sizes allow every level the scan is the detector's own.
TEST(FaceSearchTest, SearchingOnlyTheLevelsOfTheFacesSizeFindsWhatEveryLevelFinds) {
    DlibFaceVision vision;
    const auto scenes = photoSet();
    int regions = 0;
    for (const auto& scene : scenes) {
        const auto whole = facesOf(vision.detectFaceRectangles(scene.frame));
        for (const auto& face : whole) {
            const NormalizedRect area = around(face.boundingBox);
            const auto everyLevel =
                facesOf(vision.detectFaceRectanglesInRegion(scene.frame, SearchRegion{area}));
            ASSERT_FALSE(everyLevel.empty()) << scene.name;
            const double size = face.boundingBox.width;
            const std::vector<std::pair<std::string, SearchRegion>> searches = {
                {"its size", SearchRegion{area, size, size}},
                {"any size", SearchRegion{area, 1e-6, 1e6}},
            };
            for (const auto& [what, search] : searches) {
                expectSameBoxes(facesOf(vision.detectFaceRectanglesInRegion(scene.frame, search)),
                                everyLevel, scene.name + ", " + what);
            }
            ++regions;
        }
    }
    EXPECT_GE(regions, 8);

    // Grace moving nearer or further between two analyses: the region and sizes of one
    // picture, searched in another where her face is 0.5 to 2 times as large.
    const std::vector<double> fills = {1.0, 0.7, 0.5};
    for (const double from : fills) {
        const auto seen =
            facesOf(vision.detectFaceRectangles(requirePhoto(test::graceHopperPhoto, from)));
        ASSERT_EQ(seen.size(), 1u) << from;
        const NormalizedRect area = around(seen[0].boundingBox);
        const double size = seen[0].boundingBox.width;
        for (const double to : fills) {
            const Frame frame = requirePhoto(test::graceHopperPhoto, to);
            expectSameBoxes(
                facesOf(vision.detectFaceRectanglesInRegion(frame, SearchRegion{area, size, size})),
                facesOf(vision.detectFaceRectanglesInRegion(frame, SearchRegion{area})),
                "seen at " + std::to_string(from) + ", now at " + std::to_string(to));
        }
    }
}

TEST(FaceSearchTest, ReleasingLandmarksLetsTheModelGoUntilTheNextLandmarkRequest) {
    const Frame frame = requirePhoto(test::graceHopperPhoto);
    DlibFaceVision vision;
    vision.releaseLandmarks();  // nothing read yet: nothing happens
    EXPECT_EQ(facesOf(vision.detectFaceLandmarks(frame)).size(), 1u);
    EXPECT_EQ(DlibFaceVision::landmarkModelsInMemory(), 1);

    vision.releaseLandmarks();
    EXPECT_FALSE(vision.landmarkModelLoaded());
    EXPECT_EQ(DlibFaceVision::landmarkModelsInMemory(), 0);
    EXPECT_EQ(facesOf(vision.detectFaceRectangles(frame)).size(), 1u);

    const auto again = facesOf(vision.detectFaceLandmarks(frame));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(landmarkSignature(again[0]));
    EXPECT_TRUE(vision.landmarkModelLoaded());
}

// The real detector, as it is, or without its region searches; counts what it is asked.
class CountingVision final : public FaceVision {
public:
    CountingVision(FaceVision& inner, bool regions) : inner_(inner), regions_(regions) {}
    VisionOutcome detectFaceRectangles(const Frame& frame) override {
        ++wholeFrame;
        return inner_.detectFaceRectangles(frame);
    }
    VisionOutcome detectFaceLandmarks(const Frame& frame) override {
        ++wholeFrame;
        return inner_.detectFaceLandmarks(frame);
    }
    bool searchesRegions() const override { return regions_; }
    VisionOutcome detectFaceRectanglesInRegion(const Frame& frame,
                                               const SearchRegion& region) override {
        ++inRegion;
        return inner_.detectFaceRectanglesInRegion(frame, region);
    }
    VisionOutcome detectFaceLandmarksInRegion(const Frame& frame,
                                              const SearchRegion& region) override {
        ++inRegion;
        return inner_.detectFaceLandmarksInRegion(frame, region);
    }
    int wholeFrame = 0;
    int inRegion = 0;

private:
    FaceVision& inner_;
    bool regions_;
};

// The frame analysis with a host that answers at once and records every outcome: a face
// count, or -1 for a detection failure.
class Analysis final : public FrameAnalysisHost {
public:
    Analysis(FaceVision& vision, std::optional<std::vector<float>> profile)
        : analysis_(scheduler_, vision, *this) {
        analysis_.setRecognitionProfile(std::move(profile));
    }
    void analyse(const Frame& frame) {
        scheduler_.advanceBy(Seconds{0.5});
        analysis_.processFrame(frame, 1);
    }
    std::vector<int> outcomes;

    std::optional<std::int64_t> acceptedFrameGeneration(std::uint64_t) override { return 0; }
    std::optional<TimePoint> exchangeLastFrameDate(TimePoint now) override {
        return std::exchange(last_, now);
    }
    void noteFrameReadable(bool, TimePoint) override {}
    void postHandleFrameGap(std::int64_t) override {}
    void postEvaluatePresence(int faceCount, std::int64_t) override {
        outcomes.push_back(faceCount);
    }
    void postApplyDetectionFailure(std::int64_t) override { outcomes.push_back(-1); }
    void postUpdateEnrollmentProgress(std::int64_t, int) override {}
    void postCompleteEnrollment(std::int64_t, std::vector<FaceObservation>) override {}

private:
    VirtualScheduler scheduler_;
    FrameAnalysis analysis_;
    std::optional<TimePoint> last_;
};

// The scenes in the order a camera shows them: each held for two analyses, once through the set
// and once again in another order, so that every scene follows several others.
std::vector<std::size_t> cameraSequence(std::size_t scenes) {
    std::vector<std::size_t> sequence;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < scenes; ++i) {
            const std::size_t scene = pass == 0 ? i : (i * 5) % scenes;
            sequence.insert(sequence.end(), 2, scene);
        }
    }
    return sequence;
}

TEST(FaceSearchTest, SearchingWhereTheFaceWasDecidesPresenceAsTheWholeFrameDoes) {
    const auto scenes = photoSet();
    const auto sequence = cameraSequence(scenes.size());
    DlibFaceVision detector;

    // Grace's own face as the profile.
    const auto enrolled = facesOf(detector.detectFaceLandmarks(scenes[0].frame));
    ASSERT_EQ(enrolled.size(), 1u);
    const auto graceProfile = landmarkSignature(enrolled[0]);
    ASSERT_TRUE(graceProfile);

    struct Case {
        std::string name;
        std::optional<std::vector<float>> profile;
    };
    const std::vector<Case> cases = {{"every face counts", std::nullopt},
                                     {"only Grace counts", graceProfile}};
    for (const auto& c : cases) {
        // What a whole-frame analysis decides for each scene: it keeps no state between frames.
        std::vector<int> reference;
        for (const auto& scene : scenes) {
            CountingVision wholeFrame(detector, false);
            Analysis single(wholeFrame, c.profile);
            single.analyse(scene.frame);
            ASSERT_EQ(single.outcomes.size(), 1u) << c.name << ", " << scene.name;
            reference.push_back(single.outcomes[0]);
        }

        CountingVision regionFirst(detector, true);
        Analysis withRegions(regionFirst, c.profile);
        for (const std::size_t scene : sequence)
            withRegions.analyse(scenes[scene].frame);
        ASSERT_EQ(withRegions.outcomes.size(), sequence.size()) << c.name;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const int found = withRegions.outcomes[i];
            const int expected = reference[sequence[i]];
            // Failures stay failures; otherwise only whether anyone counts is compared.
            EXPECT_EQ(found < 0 ? -1 : found > 0, expected < 0 ? -1 : expected > 0)
                << c.name << ", analysis " << i << " (" << scenes[sequence[i]].name << ")";
        }
        // The point of it: most analyses with someone in view searched a region only.
        EXPECT_GT(regionFirst.inRegion, static_cast<int>(sequence.size()) / 4) << c.name;
        EXPECT_LT(regionFirst.wholeFrame, static_cast<int>(sequence.size())) << c.name;
        std::printf("%s: %zu analyses; region first: %d region + %d whole-frame searches\n",
                    c.name.c_str(), sequence.size(), regionFirst.inRegion, regionFirst.wholeFrame);
    }
}

}  // namespace
}  // namespace sentrel
