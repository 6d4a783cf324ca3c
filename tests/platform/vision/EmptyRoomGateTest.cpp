// The empty-room gate in front of dlib's real detector, over sequences of camera-like frames
// made from photographs: its answers must be the detector's own for every frame, while an empty
// room with a camera's noise is searched only now and then.

#include <gtest/gtest.h>

#include <dlib/image_io.h>
#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/linux/vision/EmptyRoomGate.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace sentrel::linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

// An editable BGRA picture; frames are made from it.
struct Picture {
    int width = 640;
    int height = 480;
    std::vector<std::uint8_t> bytes;

    static Picture of(const Frame& frame) {
        return Picture{frame.width, frame.height,
                       std::vector<std::uint8_t>(frame.pixels->begin(), frame.pixels->end())};
    }
    Frame frame() const { return Frame::make(width, height, width * 4, bytes); }
    std::uint8_t* at(int x, int y) {
        return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// A photograph as rows of RGB pixels scaled to `height`, aspect kept.
dlib::array2d<dlib::rgb_pixel> scaledPhoto(const std::string& path, long height) {
    dlib::array2d<dlib::rgb_pixel> photo;
    dlib::load_image(photo, path);
    dlib::array2d<dlib::rgb_pixel> scaled(height, photo.nc() * height / photo.nr());
    dlib::resize_image(photo, scaled);
    return scaled;
}

// `person` pasted with its top-left corner at (left, top), clipped to the picture.
void paste(Picture& picture, const dlib::array2d<dlib::rgb_pixel>& person, long left, long top) {
    for (long r = 0; r < person.nr(); ++r) {
        for (long c = 0; c < person.nc(); ++c) {
            const long x = left + c;
            const long y = top + r;
            if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
                continue;
            std::uint8_t* px = picture.at(static_cast<int>(x), static_cast<int>(y));
            px[0] = person[r][c].blue;
            px[1] = person[r][c].green;
            px[2] = person[r][c].red;
        }
    }
}

// What a webcam adds to every frame: pixel noise (sigma `pixelNoise`), offsets per 8x8 block
// as compression leaves them (up to `blockNoise`), and the exposure hunting by a few levels.
void addCameraNoise(Picture& picture, std::mt19937& random, double pixelNoise, int blockNoise) {
    // Normal deviates drawn once and read from a random place for each frame: drawing 300,000
    // of them for every frame would take longer than the searches under test.
    static const std::vector<int> deviates = [pixelNoise] {
        std::mt19937 source(3);
        std::normal_distribution<double> pixel(0.0, pixelNoise);
        std::vector<int> values(1u << 20);
        for (int& value : values)
            value = static_cast<int>(std::lround(pixel(source)));
        return values;
    }();
    std::uniform_int_distribution<std::size_t> start(0, deviates.size() - 1);
    std::size_t next = start(random);
    std::uniform_int_distribution<int> block(-blockNoise, blockNoise);
    std::uniform_int_distribution<int> exposure(-3, 3);
    const int shift = exposure(random);
    std::vector<int> blocks(
        static_cast<std::size_t>((picture.width / 8 + 1) * (picture.height / 8 + 1)));
    for (int& b : blocks)
        b = block(random);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            next = (next + 1) % deviates.size();
            const int offset =
                shift +
                blocks[static_cast<std::size_t>((y / 8) * (picture.width / 8 + 1) + x / 8)] +
                deviates[next];
            std::uint8_t* px = picture.at(x, y);
            for (int channel = 0; channel < 3; ++channel)
                px[channel] = static_cast<std::uint8_t>(std::clamp(px[channel] + offset, 0, 255));
        }
    }
}

void dim(Picture& picture, double factor) {
    for (std::size_t i = 0; i < picture.bytes.size(); ++i) {
        if (i % 4 != 3)
            picture.bytes[i] = static_cast<std::uint8_t>(picture.bytes[i] * factor);
    }
}

// A sequence: frame `i` of `count`, analysed every half second.
struct Sequence {
    std::string name;
    int count;
    std::function<Frame(int, std::mt19937&)> frame;
};

class EmptyRoomGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto roomFrame = test::photoFrame(test::fruitPhoto);
        const auto wide = test::photoFrame(test::fruitPhoto, 1.0, std::nullopt, 800, 600);
        if (!roomFrame || !wide)
            GTEST_SKIP() << "the photographs are not installed (scripts/deps/face.txt)";
        room_ = Picture::of(*roomFrame);
        wideRoom_ = Picture::of(*wide);
        sitting_ = scaledPhoto(test::graceHopperPhoto, 430);  // a face of about 150 px
        farAway_ = scaledPhoto(test::graceHopperPhoto, 240);  // a face of about 80 px
    }

    // The room with the camera's noise, and `person` at (left, top) when given.
    Frame roomWith(std::mt19937& random, const dlib::array2d<dlib::rgb_pixel>* person = nullptr,
                   long left = 0, long top = 0, double light = 1.0) const {
        Picture picture = room_;
        if (person)
            paste(picture, *person, left, top);
        if (light != 1.0)
            dim(picture, light);
        addCameraNoise(picture, random, 6.0, 3);
        return picture.frame();
    }

    std::vector<Sequence> sequences() const {
        const auto* sitting = &sitting_;
        const auto* far = &farAway_;
        return {
            {"noise only", 30, [=, this](int, std::mt19937& r) { return roomWith(r); }},
            {"a person entering from the side", 24,
             [=, this](int i, std::mt19937& r) {
                 if (i < 6)
                     return roomWith(r);
                 return roomWith(r, sitting, std::min(-360L + (i - 6) * 60L, 180L), 50);
             }},
            {"a person far away (80 px)", 24,
             [=, this](int i, std::mt19937& r) {
                 return i < 8 ? roomWith(r) : roomWith(r, far, 420, 200);
             }},
            {"a person a third outside the frame", 24,
             [=, this](int i, std::mt19937& r) {
                 return i < 8 ? roomWith(r) : roomWith(r, sitting, -120, 50);
             }},
            {"the light switched off and on", 24,
             [=, this](int i, std::mt19937& r) {
                 const double light = (i >= 6 && i < 14) ? 0.2 : 1.0;
                 return roomWith(r, i >= 10 ? far : nullptr, 420, 200, light);
             }},
            {"a slow pan", 30,
             [this](int i, std::mt19937& r) {
                 Picture picture{640, 480, {}};
                 picture.bytes.resize(static_cast<std::size_t>(640) * 480 * 4);
                 Picture scene = wideRoom_;
                 if (i >= 15)
                     paste(scene, farAway_, 520, 250);
                 for (int y = 0; y < 480; ++y) {
                     std::copy_n(scene.at(std::min(4 * i, 160), y + 60), 640 * 4, picture.at(0, y));
                 }
                 addCameraNoise(picture, r, 6.0, 3);
                 return picture.frame();
             }},
        };
    }

    Picture room_;
    Picture wideRoom_;
    dlib::array2d<dlib::rgb_pixel> sitting_;
    dlib::array2d<dlib::rgb_pixel> farAway_;
};

int countOf(const VisionOutcome& outcome) {
    if (outcome.performError || !outcome.completion || !outcome.completion->results)
        return -1;
    return static_cast<int>(outcome.completion->results->size());
}

TEST_F(EmptyRoomGateTest, EveryAnswerIsTheDetectorsOwnAndAnEmptyRoomIsSearchedOnlyNowAndThen) {
    // The detector behind the gate searches one frame at a time and keeps nothing between
    // them, so a frame the gate hands on gets the detector's own answer; a frame the gate
    // answers itself is searched here too, to compare.
    DlibFaceVision reference;
    for (const auto& sequence : sequences()) {
        SCOPED_TRACE(sequence.name);
        Clock::time_point now{};
        EmptyRoomGate gate(std::make_unique<DlibFaceVision>(), [&] { return now; });
        std::mt19937 random(7);
        std::vector<int> expected;
        std::vector<int> answered;
        for (int i = 0; i < sequence.count; ++i) {
            now += std::chrono::milliseconds(500);
            const Frame frame = sequence.frame(i, random);
            const int skippedBefore = gate.answeredWithoutSearch();
            answered.push_back(countOf(gate.detectFaceRectangles(frame)));
            expected.push_back(gate.answeredWithoutSearch() == skippedBefore
                                   ? answered.back()
                                   : countOf(reference.detectFaceRectangles(frame)));
        }
        EXPECT_EQ(answered, expected);
        EXPECT_NE(std::count(expected.begin(), expected.end(), -1), sequence.count);
        const int skipped = gate.answeredWithoutSearch();
        std::printf("%-36s %2d frames, %2d with a face, %2d answered without a search\n",
                    sequence.name.c_str(), sequence.count,
                    static_cast<int>(std::count_if(expected.begin(), expected.end(),
                                                   [](int n) { return n > 0; })),
                    skipped);
        if (sequence.name == "noise only") {
            // Searched at the start and then once every 5 s (every tenth analysis).
            EXPECT_EQ(skipped, sequence.count - 3);
        }
    }
}

// The margins the threshold rests on, measured: noise changes far fewer cells than allowed, and
// the smallest face the detector finds changes far more when it comes.
TEST_F(EmptyRoomGateTest, NoiseStaysUnderTheThresholdAndTheSmallestFaceIsFarOverIt) {
    std::mt19937 random(11);
    const GreyThumbnail empty = GreyThumbnail::of(roomWith(random));
    int noisiest = 0;
    for (int i = 0; i < 40; ++i) {
        noisiest = std::max(noisiest, GreyThumbnail::of(roomWith(random))
                                          .cellsChangedFrom(empty, EmptyRoomGate::kChangeLevels));
    }
    const int face = GreyThumbnail::of(roomWith(random, &farAway_, 420, 200))
                         .cellsChangedFrom(empty, EmptyRoomGate::kChangeLevels);
    std::printf("cells changed: noise at most %d, an 80 px face coming %d (allowed %d)\n", noisiest,
                face, EmptyRoomGate::kChangedCellsAllowed);
    EXPECT_LE(noisiest * 4, EmptyRoomGate::kChangedCellsAllowed);
    EXPECT_GE(face, 5 * EmptyRoomGate::kChangedCellsAllowed);
}

TEST(EmptyRoomGateRulesTest, ASearchRunsAfterFiveSecondsAndAfterAnyRegionSearch) {
    // A detector that finds nobody, counting its searches.
    class Nobody final : public FaceVision {
    public:
        explicit Nobody(int& searches) : searches_(searches) {}
        VisionOutcome detectFaceRectangles(const Frame&) override {
            ++searches_;
            return VisionOutcome::faces({});
        }
        VisionOutcome detectFaceLandmarks(const Frame&) override {
            ++searches_;
            return VisionOutcome::faces({});
        }

    private:
        int& searches_;
    };
    int searches = 0;
    Clock::time_point now{};
    EmptyRoomGate gate(std::make_unique<Nobody>(searches), [&] { return now; });
    const Frame wall = test::flatFrame();

    gate.detectFaceRectangles(wall);
    EXPECT_EQ(searches, 1);
    now += std::chrono::milliseconds(4900);
    gate.detectFaceLandmarks(wall);  // "nobody" is the answer to either request
    EXPECT_EQ(searches, 1);
    now += std::chrono::milliseconds(100);
    gate.detectFaceRectangles(wall);
    EXPECT_EQ(searches, 2) << "five seconds without a search";

    gate.detectFaceRectanglesInRegion(wall, SearchRegion{NormalizedRect{0.2, 0.2, 0.4, 0.4}});
    gate.detectFaceRectangles(wall);
    EXPECT_EQ(searches, 4) << "a region was searched: someone was there";

    // A malformed frame is the detector's to refuse, and forgets the empty room.
    gate.detectFaceRectangles(Frame{});
    gate.detectFaceRectangles(wall);
    EXPECT_EQ(searches, 6);
}

}  // namespace
}  // namespace sentrel::linux_platform
