// One build of the face scanner. This file is compiled once per instruction set, each time with
// SENTREL_HOG_BUILD naming the build; every symbol it defines except the three entry points is
// then made local to that build's object, so that dlib's templates compiled for AVX2 can never be
// picked by the linker for the baseline build (or the other way round).
#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "platform/linux/vision/HogScan.hpp"

#define SENTREL_HOG_CONCAT2(a, b) a##b
#define SENTREL_HOG_CONCAT(a, b) SENTREL_HOG_CONCAT2(a, b)
#define SENTREL_HOG_ENTRY(name) SENTREL_HOG_CONCAT(sentrel_hog_##name##_, SENTREL_HOG_BUILD)

namespace {

struct Scanner {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::array2d<unsigned char> grey;
    dlib::array2d<unsigned char> scaled;
};

// Luma of BGRA pixels with integer weights (0.114, 0.587, 0.299 in 1/256).
void areaToGrey(const sentrel::linux_platform::HogScanRequest& request,
                dlib::array2d<unsigned char>& grey) {
    grey.set_size(request.areaHeight, request.areaWidth);
    for (long y = 0; y < request.areaHeight; ++y) {
        const std::uint8_t* px = request.pixels +
                                 static_cast<std::size_t>(request.areaTop + y) *
                                     static_cast<std::size_t>(request.bytesPerRow) +
                                 static_cast<std::size_t>(request.areaLeft) * 4;
        unsigned char* out = &grey[y][0];
        for (long x = 0; x < request.areaWidth; ++x, px += 4)
            out[x] = static_cast<unsigned char>((px[0] * 29 + px[1] * 150 + px[2] * 77 + 128) >> 8);
    }
}

}  // namespace

extern "C" void* SENTREL_HOG_ENTRY(create)() {
    return new (std::nothrow) Scanner();
}

extern "C" void SENTREL_HOG_ENTRY(destroy)(void* scanner) {
    delete static_cast<Scanner*>(scanner);
}

// Returns the number of faces found (all of them, even beyond `capacity`), or -1 when the
// detector failed.
extern "C" long SENTREL_HOG_ENTRY(scan)(void* opaque, const sentrel::linux_platform::HogScanRequest& request,
                             sentrel::linux_platform::PixelBox* boxes, long capacity) {
    auto& scanner = *static_cast<Scanner*>(opaque);
    try {
        areaToGrey(request, scanner.grey);
        std::vector<dlib::rectangle> faces;
        const double scale = request.scale;
        if (scale >= 1.0) {
            faces = scanner.detector(scanner.grey);
        } else {
            scanner.scaled.set_size(std::max(1L, std::lround(request.areaHeight * scale)),
                                    std::max(1L, std::lround(request.areaWidth * scale)));
            dlib::resize_image(scanner.grey, scanner.scaled);
            faces = scanner.detector(scanner.scaled);
        }
        const double sx = scale >= 1.0 ? 1.0 : static_cast<double>(request.areaWidth) /
                                                   static_cast<double>(scanner.scaled.nc());
        const double sy = scale >= 1.0 ? 1.0 : static_cast<double>(request.areaHeight) /
                                                   static_cast<double>(scanner.scaled.nr());
        const long count = static_cast<long>(faces.size());
        for (long i = 0; i < std::min(count, capacity); ++i) {
            const auto& box = faces[static_cast<std::size_t>(i)];
            boxes[i] = sentrel::linux_platform::PixelBox{
                request.areaLeft + std::lround(box.left() * sx),
                request.areaTop + std::lround(box.top() * sy),
                request.areaLeft + std::lround((box.right() + 1) * sx) - 1,
                request.areaTop + std::lround((box.bottom() + 1) * sy) - 1};
        }
        return count;
    } catch (const std::exception&) {
        return -1;
    }
}
