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

using FaceScanner = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;

// The detector's scan (object_detector's operator() over scan_fhog_pyramid's load and detect),
// restricted to the pyramid levels whose detection window measures from `smallestSide` to
// `largestSide` pixels in `image`. Every level is made as the detector makes it (each from the
// one before, by the same pyramid), the feature images only of the levels kept, and a kept level
// is filtered, thresholded, mapped back and suppressed exactly as in the detector's own scan:
// what it finds there is what the whole scan finds there, only the other levels' finds are
// missing.
std::vector<dlib::rectangle> detectAtLevels(const dlib::frontal_face_detector& detector,
                                            const dlib::array2d<unsigned char>& image,
                                            double smallestSide, double largestSide) {
    const FaceScanner& scanner = detector.get_scanner();
    const auto& extractor = scanner.get_feature_extractor();
    const int cellSize = static_cast<int>(scanner.get_cell_size());
    const auto filterWidth = static_cast<long>(scanner.get_fhog_window_width());
    const auto filterHeight = static_cast<long>(scanner.get_fhog_window_height());
    const auto padding = static_cast<long>(scanner.get_padding());
    const long boxWidth = filterWidth - 2 * padding;
    const long boxHeight = filterHeight - 2 * padding;
    dlib::pyramid_down<6> pyramid;

    // As many levels as the detector's scan makes of this image.
    unsigned long levels = 0;
    dlib::rectangle rect = dlib::get_rect(image);
    do {
        rect = pyramid.rect_down(rect);
        ++levels;
    } while (rect.width() >= scanner.get_min_pyramid_layer_width() &&
             rect.height() >= scanner.get_min_pyramid_layer_height() &&
             levels < scanner.get_max_pyramid_levels());

    // The detection window of each level, in image pixels.
    const dlib::rectangle window =
        extractor.feats_to_image(dlib::centered_rect(dlib::point(0, 0), boxWidth, boxHeight),
                                 cellSize, filterHeight, filterWidth);
    std::vector<unsigned long> kept;
    for (unsigned long level = 0; level < levels; ++level) {
        const double side = pyramid.rect_up(dlib::drectangle(window), level).width();
        if (side > largestSide)
            break;
        if (side >= smallestSide)
            kept.push_back(level);
    }

    dlib::array<dlib::array<dlib::array2d<float>>> features;
    features.set_max_size(kept.size());
    features.set_size(kept.size());
    dlib::array2d<unsigned char> previous;
    dlib::array2d<unsigned char> current;
    for (unsigned long level = 0, k = 0; k < kept.size(); ++level) {
        if (level == 1)
            pyramid(image, previous);
        if (level > 1) {
            pyramid(previous, current);
            dlib::swap(previous, current);
        }
        if (level == kept[k]) {
            extractor(level == 0 ? image : previous, features[k], cellSize, filterHeight,
                      filterWidth);
            ++k;
        }
    }

    std::vector<dlib::rect_detection> found;
    std::vector<std::pair<double, dlib::rectangle>> detections;
    dlib::array2d<float> saliency;
    for (unsigned long d = 0; d < detector.num_detectors(); ++d) {
        const auto& weights = detector.get_processed_w(d);
        const double threshold = weights.w(scanner.get_num_dimensions());
        detections.clear();
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const dlib::rectangle area = dlib::impl::apply_filters_to_fhog(
                weights.get_detect_argument(), features[k], saliency);
            for (long r = area.top(); r <= area.bottom(); ++r) {
                for (long c = area.left(); c <= area.right(); ++c) {
                    if (saliency[r][c] < threshold)
                        continue;
                    dlib::rectangle box = extractor.feats_to_image(
                        dlib::centered_rect(dlib::point(c, r), boxWidth, boxHeight), cellSize,
                        filterHeight, filterWidth);
                    box = pyramid.rect_up(box, kept[k]);
                    detections.emplace_back(saliency[r][c], box);
                }
            }
        }
        std::sort(detections.rbegin(), detections.rend(), dlib::impl::compare_pair_rect);
        for (const auto& [score, box] : detections) {
            dlib::rect_detection detection;
            detection.detection_confidence = score - threshold;
            detection.weight_index = d;
            detection.rect = box;
            found.push_back(detection);
        }
    }

    // The detector's suppression: strongest first, none overlapping one already taken.
    if (detector.num_detectors() > 1)
        std::sort(found.rbegin(), found.rend());
    const dlib::test_box_overlap& overlaps = detector.get_overlap_tester();
    std::vector<dlib::rectangle> faces;
    for (const auto& detection : found) {
        const bool suppressed = std::any_of(faces.begin(), faces.end(), [&](const auto& face) {
            return overlaps(face, detection.rect);
        });
        if (!suppressed)
            faces.push_back(detection.rect);
    }
    return faces;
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
        const double scale = request.scale;
        if (scale < 1.0) {
            scanner.scaled.set_size(std::max(1L, std::lround(request.areaHeight * scale)),
                                    std::max(1L, std::lround(request.areaWidth * scale)));
            dlib::resize_image(scanner.grey, scanner.scaled);
        }
        const auto& image = scale >= 1.0 ? scanner.grey : scanner.scaled;
        const double sx = scale >= 1.0 ? 1.0 : static_cast<double>(request.areaWidth) /
                                                   static_cast<double>(scanner.scaled.nc());
        std::vector<dlib::rectangle> faces;
        if (request.smallestFace > 0 || request.largestFace > 0) {
            // The sizes in frame pixels, as sides in the scanned image.
            const double largest =
                request.largestFace > 0 ? request.largestFace / sx : HUGE_VAL;
            faces = detectAtLevels(scanner.detector, image, request.smallestFace / sx, largest);
        } else {
            faces = scanner.detector(image);
        }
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
