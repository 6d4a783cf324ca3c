/*
 * Runs the dlib-backed face vision adapter on real photographs and on synthetic frames, checking
 * detection, landmarks and signatures, and then enrollment and recognition through a simulated
 * world. Each test builds frames through requirePhoto, which turns a missing photo into a recorded
 * failure and a flat frame instead of an abort. It then reads results through facesOf, which flags
 * any perform error or missing completion. signatureOf stacks on facesOf, expecting one face and
 * reducing it to its landmark signature, which the matching tests compare.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/FaceTestSupport.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace sentrel {
namespace {

using linux_platform::DlibFaceVision;
using test::Crop;
using test::photoFrame;

// The footballer's face is small in the original picture; this crop frames it.
const Crop footballerFace{172, 40, 144, 144};
// The astronaut's head and shoulders, without the mission patch lower down, which a full-size
// scan takes for a second, faint face.
const Crop astronautHead{96, 0, 320, 240};

// Returns the photo scaled by fill and optionally cropped, inside a frame of the given size. If
// the photo cannot be read, the test is marked failed but goes on with a flat frame of the same
// size, so later checks run on a frame with no face rather than crashing.
Frame requirePhoto(const std::string& path, double fill = 1.0,
                   std::optional<Crop> crop = std::nullopt, int width = 640, int height = 480) {
    auto frame = photoFrame(path, fill, crop, width, height);
    if (!frame) {
        ADD_FAILURE() << "cannot read " << path
                      << " (install the packages of scripts/deps/face.txt)";
        return test::flatFrame(width, height);
    }
    return *frame;
}

// Returns an empty list when there is no completion or the completion carries no results, so
// callers can compare sizes without guarding. Each result is taken as a FaceObservation, and
// std::get throws if a result holds another alternative.
std::vector<FaceObservation> facesOf(const VisionOutcome& outcome) {
    // gtest evaluates the streamed message only when the expectation fails, that is when
    // performError holds a value, so the dereference never meets an empty optional.
    EXPECT_FALSE(outcome.performError) << *outcome.performError;
    EXPECT_TRUE(outcome.completion);
    std::vector<FaceObservation> faces;
    if (!outcome.completion || !outcome.completion->results)
        return faces;
    EXPECT_FALSE(outcome.completion->error);
    for (const auto& result : *outcome.completion->results)
        faces.push_back(std::get<FaceObservation>(result));
    return faces;
}

// Expects exactly one face and a signature for it. It returns an empty vector when either is
// missing, so the calling test still proceeds and its later checks decide.
std::vector<float> signatureOf(DlibFaceVision& vision, const Frame& frame) {
    const auto faces = facesOf(vision.detectFaceLandmarks(frame));
    EXPECT_EQ(faces.size(), 1u);
    if (faces.empty())
        return {};
    auto signature = landmarkSignature(faces[0]);
    EXPECT_TRUE(signature);
    return signature.value_or(std::vector<float>{});
}

TEST(DlibFaceVisionTest, FindsTheOneFaceOfEachPortraitWithItsLandmarks) {
    DlibFaceVision vision;
    const std::vector<std::pair<std::string, Frame>> portraits = {
        {"Grace Hopper", requirePhoto(test::graceHopperPhoto)},
        {"astronaut", requirePhoto(test::astronautPhoto, 0.5, astronautHead)},
        {"footballer", requirePhoto(test::footballerPhoto, 1.0, footballerFace)},
    };
    for (const auto& [name, frame] : portraits) {
        const auto rectangles = facesOf(vision.detectFaceRectangles(frame));
        ASSERT_EQ(rectangles.size(), 1u) << name;
        // Rectangle detection alone carries no landmarks; only detectFaceLandmarks fills them.
        EXPECT_FALSE(rectangles[0].landmarks) << name;
        const auto box = rectangles[0].boundingBox;
        // The box width is a fraction of the frame width, so 0.1 to 0.5 of a 640-pixel frame is 64
        // to 320 pixels.
        EXPECT_GT(box.width, 0.1) << name;
        EXPECT_LT(box.width, 0.5) << name;

        const auto faces = facesOf(vision.detectFaceLandmarks(frame));
        ASSERT_EQ(faces.size(), 1u) << name;
        ASSERT_TRUE(faces[0].landmarks) << name;
        // Every region must be present and hold at least one point before a signature can be
        // formed from them.
        for (const auto& region : faces[0].landmarks->regions) {
            ASSERT_TRUE(region) << name;
            EXPECT_FALSE(region->empty()) << name;
        }
        EXPECT_TRUE(landmarkSignature(faces[0])) << name;
    }
}

TEST(DlibFaceVisionTest, RegionsAreTheSubjectsOwnSidesWithYGrowingUpwards) {
    DlibFaceVision vision;
    const auto faces = facesOf(vision.detectFaceLandmarks(requirePhoto(test::graceHopperPhoto)));
    ASSERT_EQ(faces.size(), 1u);
    const auto& landmarks = *faces[0].landmarks;
    // Divides each point by the count as it adds it, so the sum is already the mean. This relies
    // on the region being present, which the previous test asserts for every region.
    auto centre = [&](FaceRegion r) {
        NormalizedPoint c;
        for (const auto& p : *landmarks.region(r)) {
            c.x += p.x / static_cast<double>(landmarks.region(r)->size());
            c.y += p.y / static_cast<double>(landmarks.region(r)->size());
        }
        return c;
    };
    // The subject's left eye and eyebrow appear on the right of the picture.
    EXPECT_GT(centre(FaceRegion::leftEye).x, centre(FaceRegion::rightEye).x);
    EXPECT_GT(centre(FaceRegion::leftEyebrow).x, centre(FaceRegion::rightEyebrow).x);
    // Eyebrows above eyes above nose above lips, with the origin at the bottom of the box.
    EXPECT_GT(centre(FaceRegion::leftEyebrow).y, centre(FaceRegion::leftEye).y);
    EXPECT_GT(centre(FaceRegion::leftEye).y, centre(FaceRegion::nose).y);
    EXPECT_GT(centre(FaceRegion::nose).y, centre(FaceRegion::outerLips).y);
    // The centres must lie strictly inside the unit square, which shows that the points are
    // normalized to the face box.
    for (FaceRegion r : {FaceRegion::leftEye, FaceRegion::nose, FaceRegion::outerLips}) {
        EXPECT_GT(centre(r).x, 0.0);
        EXPECT_LT(centre(r).x, 1.0);
        EXPECT_GT(centre(r).y, 0.0);
        EXPECT_LT(centre(r).y, 1.0);
    }
}

TEST(DlibFaceVisionTest, EmptyListForFramesWithoutFaces) {
    DlibFaceVision vision;
    // A fixed seed of 7 makes the noise frame identical on every run, so a false detection would
    // repeat rather than flicker.
    std::mt19937 random(7);
    // 640 pixels of 4 bytes over 480 rows gives 1,228,800 bytes, exactly matching the Frame's
    // bytesPerRow of 640*4 with no padding.
    auto noise = std::make_shared<std::vector<std::uint8_t>>(640 * 4 * 480);
    for (auto& byte : *noise)
        byte = static_cast<std::uint8_t>(random());
    const std::vector<std::pair<std::string, Frame>> frames = {
        {"flat grey", test::flatFrame()},           {"black", test::flatFrame(640, 480, 0)},
        {"noise", Frame{640, 480, 640 * 4, noise}}, {"coffee cup", requirePhoto(test::coffeePhoto)},
        {"cat", requirePhoto(test::catPhoto)},      {"fruit", requirePhoto(test::fruitPhoto)},
    };
    for (const auto& [name, frame] : frames) {
        // An empty list, not "no results": nobody in view is an answer.
        const auto rectangles = vision.detectFaceRectangles(frame);
        // This is an ASSERT so that results is known to be present before the next line
        // dereferences it. An empty optional here would mean the adapter gave no answer instead of
        // an empty one.
        ASSERT_TRUE(rectangles.completion && rectangles.completion->results) << name;
        EXPECT_TRUE(rectangles.completion->results->empty()) << name;
        const auto landmarks = vision.detectFaceLandmarks(frame);
        ASSERT_TRUE(landmarks.completion && landmarks.completion->results) << name;
        EXPECT_TRUE(landmarks.completion->results->empty()) << name;
    }
}

// How small a face the whole-frame search still finds: each portrait shrunk inside a 640x480
// frame, down to faces of 80 pixels (a user sitting back at about a metre) and below.
TEST(DlibFaceVisionTest, WholeFrameSearchFindsFacesDownToEightyPixels) {
    DlibFaceVision vision;
    struct Case {
        std::string photo;
        double fill;
        bool found;
    };
    const std::vector<Case> cases = {
        {test::graceHopperPhoto, 1.0, true},    // box about 150 px: at the desk
        {test::graceHopperPhoto, 0.7, true},    // about 105 px
        {test::graceHopperPhoto, 0.55, true},   // about 85 px
        {test::graceHopperPhoto, 0.5, true},    // about 80 px
        {test::astronautPhoto, 0.9, true},      // about 80 px
        {test::graceHopperPhoto, 0.4, true},    // about 73 px: the smallest the window reaches
        {test::graceHopperPhoto, 0.25, false},  // about 45 px: out of reach
    };
    // Checks only whether a face was found at each fill, so the lower limit is pinned between 0.4,
    // which is found, and 0.25, which is not.
    for (const auto& c : cases) {
        const auto found = facesOf(vision.detectFaceRectangles(requirePhoto(c.photo, c.fill)));
        EXPECT_EQ(!found.empty(), c.found) << c.photo << " at " << c.fill;
        if (!found.empty()) {
            // Width is normalized, so multiplying by 640 gives pixels; for example, a width of
            // 0.125 at fill 0.5 prints as 80 px.
            std::printf("%-62s fill %.2f  face box %ld px\n", c.photo.c_str(), c.fill,
                        std::lround(found[0].boundingBox.width * 640));
        }
    }

    // A larger camera frame is scaled to the same width, so the same scene is found.
    const auto large = facesOf(vision.detectFaceRectangles(
        requirePhoto(test::graceHopperPhoto, 0.5, std::nullopt, 1280, 960)));
    // At 1280x960 the face is twice as many pixels wide, yet after scaling to the working width it
    // must be found just as at 640x480.
    EXPECT_EQ(large.size(), 1u);
}

TEST(DlibFaceVisionTest, SignatureMatchesARescaledCopyButNotAnotherPerson) {
    DlibFaceVision vision;
    const auto grace = signatureOf(vision, requirePhoto(test::graceHopperPhoto, 1.0));
    const auto graceSmaller = signatureOf(vision, requirePhoto(test::graceHopperPhoto, 0.7));
    const auto footballer =
        signatureOf(vision, requirePhoto(test::footballerPhoto, 1.0, footballerFace));
    const auto footballerSmaller =
        signatureOf(vision, requirePhoto(test::footballerPhoto, 0.8, footballerFace));
    const auto astronaut =
        signatureOf(vision, requirePhoto(test::astronautPhoto, 0.5, astronautHead));

    // value_or(-1) makes a missing distance print as -1.000 instead of needing a branch in the
    // printf.
    auto distance = [](const std::vector<float>& a, const std::vector<float>& b) {
        return signatureDistance(a, b).value_or(-1.0f);
    };
    std::printf(
        "same person: grace %.3f, footballer %.3f; different: grace-footballer %.3f, "
        "astronaut-footballer %.3f\n",
        distance(grace, graceSmaller), distance(footballer, footballerSmaller),
        distance(grace, footballer), distance(astronaut, footballer));

    // The same person at another scale must match, and a different person must not match, whether
    // compared at full size or smaller.
    EXPECT_TRUE(signatureMatchesProfile(graceSmaller, grace));
    EXPECT_TRUE(signatureMatchesProfile(footballerSmaller, footballer));
    EXPECT_FALSE(signatureMatchesProfile(footballer, grace));
    EXPECT_FALSE(signatureMatchesProfile(footballerSmaller, grace));
    EXPECT_FALSE(signatureMatchesProfile(astronaut, footballer));
}

// Enrollment and recognition through the frame analysis, on real detections in virtual time.
TEST(DlibFaceVisionTest, ProfileEnrolledFromFramesCountsOnlyThatPerson) {
    DlibFaceVision vision;
    // The in-memory store keeps the enrolled profile out of the real secret service, and the world
    // drives frames and timers in virtual seconds.
    test::FaceWorld world(std::make_unique<sim::InMemorySecretStore>(), &vision);
    world.manager->startEnrollment();
    // Seven frames half a second apart, from 0 to 3 seconds, vary the face size. runTo(3.5) lets
    // the last frame and anything it schedules finish.
    const double fills[] = {1.0, 0.9, 0.8, 1.0, 0.9, 0.8, 1.0};
    for (int k = 0; k < 7; ++k)
        world.frameAt(0.5 * k, requirePhoto(test::graceHopperPhoto, fills[k]));
    world.runTo(3.5);
    ASSERT_FALSE(world.manager->isEnrolling.get());
    ASSERT_TRUE(world.profile->isEnrolled.get());
    ASSERT_TRUE(world.settings->faceRecognitionEnabled.get());
    EXPECT_TRUE(world.mainEvents.empty());  // nothing was counted while enrolling

    world.frameAt(4.0, requirePhoto(test::graceHopperPhoto, 0.7));
    world.frameAt(4.5, requirePhoto(test::footballerPhoto, 1.0, footballerFace));
    world.frameAt(5.0, test::flatFrame());
    world.runTo(5.5);
    using Kind = test::FaceWorld::MainEvent::Kind;
    // Each of the three frames after enrollment yields one evaluate event at its own time. The
    // second field is 1 only for the enrolled person's frame at 4.0; the footballer at 4.5 and the
    // flat frame at 5.0 give 0.
    ASSERT_EQ(world.mainEvents.size(), 3u);
    EXPECT_EQ(world.mainEvents[0], (test::FaceWorld::MainEvent{Kind::evaluate, 1, 0, 4.0}));
    EXPECT_EQ(world.mainEvents[1], (test::FaceWorld::MainEvent{Kind::evaluate, 0, 0, 4.5}));
    EXPECT_EQ(world.mainEvents[2], (test::FaceWorld::MainEvent{Kind::evaluate, 0, 0, 5.0}));
}

TEST(DlibFaceVisionTest, RowPaddingIsHonoured) {
    const Frame tight = requirePhoto(test::graceHopperPhoto);
    // Each row gets 64 zero bytes after its pixels. For a 640-pixel frame of 4-byte pixels,
    // 2560-byte rows become 2624 bytes.
    const int padded = tight.bytesPerRow + 64;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(padded) * tight.height, std::uint8_t{0});
    // Copying row by row at the two strides puts every pixel at the same x and y, so only the
    // padding differs between the frames.
    for (int y = 0; y < tight.height; ++y) {
        std::copy_n(tight.pixels->data() + static_cast<std::size_t>(y) * tight.bytesPerRow,
                    tight.bytesPerRow, pixels->data() + static_cast<std::size_t>(y) * padded);
    }
    DlibFaceVision vision;
    const auto faces = facesOf(vision.detectFaceRectangles(Frame{640, 480, padded, pixels}));
    ASSERT_EQ(faces.size(), 1u);
    const auto reference = facesOf(vision.detectFaceRectangles(tight));
    ASSERT_EQ(reference.size(), 1u);
    // The boxes must match exactly, not just nearly, since the adapter must skip the padding and
    // see the very same image.
    EXPECT_DOUBLE_EQ(faces[0].boundingBox.x, reference[0].boundingBox.x);
    EXPECT_DOUBLE_EQ(faces[0].boundingBox.y, reference[0].boundingBox.y);
}

TEST(DlibFaceVisionTest, MalformedFramesAreRefusedWithoutReadingPastTheBuffer) {
    DlibFaceVision vision;
    auto small = std::make_shared<std::vector<std::uint8_t>>(100);
    // Each frame breaks one precondition of the buffer, the stride, the width or the pixel
    // pointer, and each must be refused by both requests.
    const std::vector<Frame> frames = {
        Frame{640, 480, 640 * 4, small},    // buffer too short
        Frame{640, 480, 100, small},        // rows shorter than the width
        Frame{0, 480, 0, small},            // no width
        Frame{640, 480, 640 * 4, nullptr},  // no pixels
    };
    for (const auto& frame : frames) {
        EXPECT_TRUE(vision.detectFaceRectangles(frame).performError);
        EXPECT_TRUE(vision.detectFaceLandmarks(frame).performError);
    }
}

TEST(DlibFaceVisionTest, LandmarkModelIsReadOnFirstUseOnlyAndSharedBetweenInstances) {
    // The model count is process-wide, so this expects no earlier test in the process to have left
    // a model loaded.
    ASSERT_EQ(DlibFaceVision::landmarkModelsInMemory(), 0);
    const Frame frame = requirePhoto(test::graceHopperPhoto);
    {
        DlibFaceVision first;
        EXPECT_EQ(facesOf(first.detectFaceRectangles(frame)).size(), 1u);
        // Rectangle detection needs no landmark model, so none has been read after it.
        EXPECT_FALSE(first.landmarkModelLoaded());
        EXPECT_EQ(DlibFaceVision::landmarkModelsInMemory(), 0);

        EXPECT_EQ(facesOf(first.detectFaceLandmarks(frame)).size(), 1u);
        EXPECT_TRUE(first.landmarkModelLoaded());
        DlibFaceVision second;
        EXPECT_EQ(facesOf(second.detectFaceLandmarks(frame)).size(), 1u);
        // The second instance reuses the first one's model instead of reading the file again, so
        // the count stays at 1.
        EXPECT_EQ(DlibFaceVision::landmarkModelsInMemory(), 1);
    }
    // Released with the last adapter that used it.
    EXPECT_EQ(DlibFaceVision::landmarkModelsInMemory(), 0);
}

TEST(DlibFaceVisionTest, UnreadableLandmarkModelFailsLandmarkRequestsOnly) {
    // The path points at a file that should not exist, so reading the landmark model fails at its
    // first use.
    const auto missing = std::filesystem::temp_directory_path() / "sentrel-no-such-model.dat";
    DlibFaceVision vision(missing.string());
    const Frame frame = requirePhoto(test::graceHopperPhoto);
    // The second attempt must fail with the same message as the first, so a failed load is
    // reported again on each request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = vision.detectFaceLandmarks(frame);
        EXPECT_FALSE(outcome.completion);
        ASSERT_TRUE(outcome.performError);
        EXPECT_NE(outcome.performError->find("landmark model unavailable"), std::string::npos);
    }
    // Face rectangles do not use the landmark model, so they are still found with the model
    // unreadable.
    EXPECT_EQ(facesOf(vision.detectFaceRectangles(frame)).size(), 1u);
}

}  // namespace
}  // namespace sentrel
