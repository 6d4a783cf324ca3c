// Prepares the whole-process monitoring bench (bench/monitoring_bench): writes the camera frames
// it plays, and stores a face profile in the Secret Service the bench runs.
//   monitoring_bench_setup frames DIR face|empty|noisy-empty   640x480 JPEG frames of a scene
//   monitoring_bench_setup profile                 the portrait's face as the stored profile
#include <dlib/image_io.h>
#include <dlib/image_saver/save_jpeg.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/presence/FrameAnalysis.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace {

using namespace sentrel;

std::optional<Frame> scene(const std::string& name) {
    return name == "face" ? test::photoFrame(test::graceHopperPhoto, 0.8)
                          : test::photoFrame(test::coffeePhoto, 1.0);
}

// A few frames with a little sensor noise each, so no two are the same picture; "noisy-empty"
// is the empty room as a webcam in a dim room gives it: pixel noise of sigma 6, offsets per 8x8
// block as compression leaves them, and the exposure hunting by a few levels.
int writeFrames(const std::filesystem::path& folder, const std::string& name) {
    const bool noisy = name == "noisy-empty";
    const auto frame = scene(noisy ? "empty" : name);
    std::mt19937 random(5);
    std::normal_distribution<double> pixelNoise(0.0, 6.0);
    std::uniform_int_distribution<int> blockNoise(-3, 3);
    if (!frame) {
        std::fprintf(stderr, "cannot read the photographs (scripts/deps/face.txt)\n");
        return 1;
    }
    std::filesystem::create_directories(folder);
    for (int k = 0; k < 8; ++k) {
        dlib::array2d<dlib::rgb_pixel> image(frame->height, frame->width);
        std::vector<int> blocks(
            static_cast<std::size_t>((frame->width / 8 + 1) * (frame->height / 8 + 1)));
        for (int& block : blocks)
            block = noisy ? blockNoise(random) : 0;
        const int exposure = noisy ? blockNoise(random) : 0;
        for (int y = 0; y < frame->height; ++y) {
            const std::uint8_t* px = frame->row(y);
            for (int x = 0; x < frame->width; ++x, px += 4) {
                const int noise = noisy ? exposure +
                                              blocks[static_cast<std::size_t>(
                                                  (y / 8) * (frame->width / 8 + 1) + x / 8)] +
                                              static_cast<int>(std::lround(pixelNoise(random)))
                                        : ((x * 7 + y * 13 + k * 31) % 5) - 2;
                auto level = [noise](int v) {
                    return static_cast<unsigned char>(std::clamp(v + noise, 0, 255));
                };
                image[y][x] = dlib::rgb_pixel(level(px[2]), level(px[1]), level(px[0]));
            }
        }
        char file[32];
        std::snprintf(file, sizeof file, "frame-%02d.jpg", k);
        dlib::save_jpeg(image, (folder / file).string(), 85);
    }
    return 0;
}

int storeProfile() {
    const auto frame = scene("face");
    if (!frame)
        return 1;
    linux_platform::DlibFaceVision vision;
    const auto outcome = vision.detectFaceLandmarks(*frame);
    if (!outcome.completion || !outcome.completion->results ||
        outcome.completion->results->size() != 1) {
        std::fprintf(stderr, "the portrait did not give one face\n");
        return 1;
    }
    const auto signature =
        landmarkSignature(std::get<FaceObservation>(outcome.completion->results->front()));
    linux_platform::LibsecretStore store;
    FaceEnrollmentManager profile(store);
    if (!signature || !profile.saveSignature(*signature)) {
        std::fprintf(stderr, "cannot store the profile\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "frames" && argc == 4)
        return writeFrames(argv[2], argv[3]);
    if (what == "profile" && argc == 2)
        return storeProfile();
    std::fprintf(stderr, "usage: %s frames DIR face|empty|noisy-empty | profile\n", argv[0]);
    return 2;
}
