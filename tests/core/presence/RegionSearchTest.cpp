// Searching where the face was: with a detector that can search part of a frame, the frame
// analysis first looks around the faces it counted last time, and the whole frame decides
// whenever that finds nobody. With a detector that cannot, nothing changes.
#include <gtest/gtest.h>

#include "FaceTestSupport.hpp"

namespace sentrel {
namespace {

using test::FaceWorld;
using Kind = FaceWorld::MainEvent::Kind;
using Request = sim::ScriptedFaceVision::Request;

// A square box with its corner at (x, y) and side `size`, in normalized frame coordinates.
FaceObservation faceAt(double x, double y, double size) {
    FaceObservation face;
    face.boundingBox = NormalizedRect{x, y, size, size};
    return face;
}

VisionOutcome faces(std::vector<FaceObservation> found) {
    return VisionOutcome::faces(std::move(found));
}

// Each main-thread event becomes its face count, and any event that is not an evaluation becomes
// -1; the failure cases below expect -1 this way.
std::vector<int> countsOf(const FaceWorld& world) {
    std::vector<int> counts;
    for (const auto& e : world.mainEvents)
        counts.push_back(e.kind == Kind::evaluate ? e.faceCount : -1);
    return counts;
}

// Analyses at 0, 0.5, 1.0 ... for `count` frames.
void analyse(FaceWorld& world, int count) {
    // For count 2: frames at 0.0 and 0.5, then time runs to 1.0 so the last analysis finishes.
    world.framesBetween(0.0, 0.5 * (count - 1), 0.5);
    world.runTo(0.5 * count);
}

TEST(RegionSearchTest, TheNextAnalysisSearchesAroundTheCountedFacesFirst) {
    FaceWorld world;
    world.vision.setSearchesRegions(true);
    // The queued outcomes are used in order: the first for the whole-frame search, the second for
    // the region search.
    world.vision.queueOutcome(faces({faceAt(0.4, 0.3, 0.2), faceAt(0.5, 0.4, 0.1)}));
    world.vision.queueOutcome(faces({faceAt(0.42, 0.3, 0.2)}));
    analyse(world, 2);

    EXPECT_EQ(world.vision.requests(),
              (std::vector<Request>{Request::rectangles, Request::rectanglesInRegion}));
    ASSERT_EQ(world.vision.regions().size(), 1u);
    // Both faces' area (0.4..0.6 across, 0.3..0.5 up) and half its size beyond on each side,
    // searched for faces of their sizes.
    const SearchRegion search = world.vision.regions()[0];
    const NormalizedRect& region = search.area;
    // From the faces' area 0.4–0.6 by 0.3–0.5 (0.2 each way), half of 0.2 added on each side gives
    // x 0.3, y 0.2 and 0.4 by 0.4.
    EXPECT_NEAR(region.x, 0.3, 1e-9);
    EXPECT_NEAR(region.y, 0.2, 1e-9);
    EXPECT_NEAR(region.width, 0.4, 1e-9);
    EXPECT_NEAR(region.height, 0.4, 1e-9);
    EXPECT_NEAR(search.smallestFace, 0.1, 1e-9);
    EXPECT_NEAR(search.largestFace, 0.2, 1e-9);
    // The second count, 1, comes from the region search alone; no whole-frame search followed.
    EXPECT_EQ(countsOf(world), (std::vector<int>{2, 1}));
}

TEST(RegionSearchTest, WhenTheRegionHoldsNobodyCountedTheWholeFrameDecides) {
    struct Case {
        std::string name;
        VisionOutcome inRegion;
        VisionOutcome wholeFrame;
        int delivered;  // -1: a detection failure
    };
    // The third outcome is used only by the whole-frame search that follows a region search which
    // counted nobody. A failed region search falls through quietly, and only a failed whole frame
    // yields -1.
    const std::vector<Case> cases = {
        {"left the region, still in the frame", faces({}), faces({faceAt(0.05, 0.1, 0.2)}), 1},
        {"left the frame", faces({}), faces({}), 0},
        {"region search failed", VisionOutcome::performFailed("boom"), faces({}), 0},
        {"region gave no results", VisionOutcome::noResults(), faces({faceAt(0.1, 0.1, 0.2)}), 1},
        {"the whole frame fails", faces({}), VisionOutcome::noResults(), -1},
    };
    for (const auto& c : cases) {
        FaceWorld world;
        world.vision.setSearchesRegions(true);
        world.vision.queueOutcome(faces({faceAt(0.4, 0.3, 0.2)}));
        world.vision.queueOutcome(c.inRegion);
        world.vision.queueOutcome(c.wholeFrame);
        analyse(world, 2);
        EXPECT_EQ(world.vision.requests(),
                  (std::vector<Request>{Request::rectangles, Request::rectanglesInRegion,
                                        Request::rectangles}))
            << c.name;
        // One outcome per analysed frame, whichever search gave it.
        EXPECT_EQ(countsOf(world), (std::vector<int>{1, c.delivered})) << c.name;
    }
}

// Every analysis finds the face, so region searches could go on forever; whole-frame searches
// still come at analyses 0, 10 and 20.
TEST(RegionSearchTest, TheWholeFrameIsSearchedAtLeastEveryTenthAnalysis) {
    FaceWorld world;
    world.vision.setSearchesRegions(true);
    world.vision.setOutcome(faces({faceAt(0.4, 0.3, 0.2)}));
    analyse(world, 21);
    std::vector<std::size_t> wholeFrame;
    const auto requests = world.vision.requests();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i] == Request::rectangles)
            wholeFrame.push_back(i);
    }
    EXPECT_EQ(requests.size(), 21u);
    EXPECT_EQ(wholeFrame, (std::vector<std::size_t>{0, 10, 20}));
}

TEST(RegionSearchTest, NoRegionWithoutACountedFaceALargeFaceOrADetectorThatCannot) {
    struct Case {
        std::string name;
        bool searchesRegions;
        FaceObservation first;
    };
    const std::vector<Case> cases = {
        {"detector without region search", false, faceAt(0.4, 0.3, 0.2)},
        // Its region would cover most of the frame: no gain over the whole.
        {"face filling the frame", true, faceAt(0.2, 0.2, 0.55)},
    };
    for (const auto& c : cases) {
        FaceWorld world;
        world.vision.setSearchesRegions(c.searchesRegions);
        world.vision.setOutcome(faces({c.first}));
        analyse(world, 3);
        EXPECT_EQ(world.vision.requests(), (std::vector<Request>(3, Request::rectangles)))
            << c.name;
    }

    // Here no outcome is scripted, and the test relies on no face being counted, so there is no
    // earlier face to search around.
    FaceWorld empty;
    empty.vision.setSearchesRegions(true);
    analyse(empty, 3);
    EXPECT_EQ(empty.vision.requests(), (std::vector<Request>(3, Request::rectangles)));
}

TEST(RegionSearchTest, ANewSessionOrProfileStartsFromTheWholeFrame) {
    FaceWorld world;
    world.vision.setSearchesRegions(true);
    world.vision.setOutcome(faces({faceAt(0.4, 0.3, 0.2)}));
    world.frameAt(0.0);
    world.frameAt(0.5);
    // Posted on the frame queue at 0.7, between the frames at 0.5 and 1.0, so the frame at 1.0 is
    // searched whole again.
    world.frames->postAfter(Seconds{0.7}, [&] { world.analyzer.resetProcessingClock(); });
    world.frameAt(1.0);
    world.runTo(1.2);
    EXPECT_EQ(world.vision.requests(),
              (std::vector<Request>{Request::rectangles, Request::rectanglesInRegion,
                                    Request::rectangles}));

    // With a profile, the region search asks for landmarks; a changed profile starts over.
    FaceWorld profiled;
    profiled.vision.setSearchesRegions(true);
    FaceObservation grace = test::faceA();
    // The landmarks of faceA are kept, and the box is moved to where a region can be built around
    // it.
    grace.boundingBox = NormalizedRect{0.4, 0.3, 0.2, 0.2};
    profiled.vision.setOutcome(faces({grace}));
    const auto profileA = landmarkSignature(test::faceA());
    const auto profileB = landmarkSignature(test::faceB());
    // Set on the frame queue before the first frame, so every search asks for landmarks.
    profiled.frames->post([&] { profiled.analyzer.setRecognitionProfile(profileA); });
    profiled.frameAt(0.0);
    profiled.frameAt(0.5);
    profiled.frames->postAfter(Seconds{0.7},
                               [&] { profiled.analyzer.setRecognitionProfile(profileB); });
    profiled.frameAt(1.0);
    profiled.runTo(1.2);
    EXPECT_EQ(
        profiled.vision.requests(),
        (std::vector<Request>{Request::landmarks, Request::landmarksInRegion, Request::landmarks}));
    // Under profile B the face with A's landmarks is no longer counted: 1, 1, then 0.
    EXPECT_EQ(countsOf(profiled), (std::vector<int>{1, 1, 0}));
}

TEST(RegionSearchTest, LandmarksAreReleasedWhenNeitherAProfileNorAnEnrollmentNeedsThem) {
    FaceWorld world;
    const auto profile = landmarkSignature(test::faceA());
    // Runs `work` on the frame queue, lets it finish, and returns the number of landmark releases
    // so far.
    auto onFrames = [&](auto work) {
        world.frames->post(work);
        world.scheduler.runUntilIdle();
        return world.vision.landmarkReleases();
    };
    const int before = world.vision.landmarkReleases();
    EXPECT_EQ(onFrames([&] { world.analyzer.setRecognitionProfile(profile); }), before);
    EXPECT_EQ(onFrames([&] { world.analyzer.beginEnrollmentCapture(1); }), before);
    // Enrolling still needs them.
    EXPECT_EQ(onFrames([&] { world.analyzer.setRecognitionProfile(std::nullopt); }), before);
    // The release comes only when the enrollment ends and no profile is left; the release at the
    // last line shows the same once the profile is cleared.
    EXPECT_EQ(onFrames([&] { world.analyzer.endEnrollmentCapture(); }), before + 1);
    EXPECT_EQ(onFrames([&] { world.analyzer.setRecognitionProfile(profile); }), before + 1);
    EXPECT_EQ(onFrames([&] { world.analyzer.setRecognitionProfile(std::nullopt); }), before + 2);
}

}  // namespace
}  // namespace sentrel
