#include "platform/linux/vision/DlibFaceVision.hpp"

#include <dlib/serialize.h>
#include <malloc.h>

#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>

#include "platform/linux/vision/CompactLandmarkModel.hpp"

namespace sentrel::linux_platform {

namespace {

struct IndexRange {
    unsigned long first;
    unsigned long last;
};

// In FaceRegion order.
constexpr std::array<IndexRange, faceRegionCount> regionPoints = {{
    {42, 47},  // left eye
    {36, 41},  // right eye
    {22, 26},  // left eyebrow
    {17, 21},  // right eyebrow
    {27, 35},  // nose
    {48, 59},  // outer lips
}};
constexpr unsigned long landmarkCount = 68;

using LandmarkModel = CompactLandmarkModel;

struct ModelCache {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<const LandmarkModel>> models;
};

ModelCache& modelCache() {
    static ModelCache cache;
    return cache;
}

// One copy of each model file per process, alive while some adapter holds it.
std::shared_ptr<const LandmarkModel> sharedLandmarkModel(const std::string& path) {
    auto& cache = modelCache();
    std::lock_guard lock(cache.mutex);
    auto& models = cache.models;
    if (auto model = models[path].lock())
        return model;
    auto model = std::make_shared<LandmarkModel>(LandmarkModel::read(path));
    // What reading left behind goes back to the system.
    malloc_trim(0);
    if (model->partCount() != landmarkCount)
        throw std::runtime_error("the landmark model does not place 68 points");
    models[path] = model;
    return model;
}

// Luma of BGRA pixels with integer weights (0.114, 0.587, 0.299 in 1/256).
void toGrey(const Frame& frame, dlib::array2d<unsigned char>& grey) {
    grey.set_size(frame.height, frame.width);
    const std::uint8_t* base = frame.pixels->data();
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* px = base + static_cast<std::size_t>(y) * frame.bytesPerRow;
        unsigned char* out = &grey[y][0];
        for (int x = 0; x < frame.width; ++x, px += 4)
            out[x] = static_cast<unsigned char>((px[0] * 29 + px[1] * 150 + px[2] * 77 + 128) >> 8);
    }
}

NormalizedRect normalizedBox(const dlib::rectangle& box, int width, int height) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    return NormalizedRect{
        static_cast<double>(box.left()) / w, (h - static_cast<double>(box.bottom() + 1)) / h,
        static_cast<double>(box.width()) / w, static_cast<double>(box.height()) / h};
}

FaceLandmarks regionsOf(const dlib::full_object_detection& shape) {
    const dlib::rectangle box = shape.get_rect();
    const double width = static_cast<double>(box.width());
    const double height = static_cast<double>(box.height());
    FaceLandmarks landmarks;
    for (std::size_t r = 0; r < faceRegionCount; ++r) {
        std::vector<NormalizedPoint> points;
        for (unsigned long i = regionPoints[r].first; i <= regionPoints[r].last; ++i) {
            const dlib::point p = shape.part(i);
            if (p == dlib::OBJECT_PART_NOT_PRESENT)
                continue;
            points.push_back({static_cast<double>(p.x() - box.left()) / width,
                              1.0 - static_cast<double>(p.y() - box.top()) / height});
        }
        landmarks.regions[r] = std::move(points);
    }
    return landmarks;
}

// The pixel area of `search` (normalized, origin lower left) in a frame, clipped to it (empty
// when nothing of it lies inside), searched for faces from half the smallest to twice the
// largest face named.
HogScanRequest regionRequest(const Frame& frame, const SearchRegion& search) {
    const NormalizedRect& region = search.area;
    const double w = frame.width;
    const double h = frame.height;
    const long left = std::clamp(std::lround(region.x * w), 0L, static_cast<long>(frame.width));
    const long right =
        std::clamp(std::lround((region.x + region.width) * w), 0L, static_cast<long>(frame.width));
    const long top = std::clamp(std::lround((1.0 - region.y - region.height) * h), 0L,
                                static_cast<long>(frame.height));
    const long bottom =
        std::clamp(std::lround((1.0 - region.y) * h), 0L, static_cast<long>(frame.height));
    HogScanRequest request;
    request.areaLeft = left;
    request.areaTop = top;
    request.areaWidth = std::max(0L, right - left);
    request.areaHeight = std::max(0L, bottom - top);
    if (search.smallestFace > 0 && search.largestFace >= search.smallestFace) {
        request.smallestFace = search.smallestFace * w / 2.0;
        request.largestFace = search.largestFace * w * 2.0;
    }
    return request;
}

}  // namespace

struct DlibFaceVision::Impl {
    std::string modelPath;
    int analysisWidth;
    HogScanner scanner;
    std::shared_ptr<const LandmarkModel> model;
    std::optional<std::string> modelError;
    dlib::array2d<unsigned char> grey;

    Impl(std::string path, int width, HogBuild build)
        : modelPath(std::move(path)), analysisWidth(std::max(80, width)), scanner(build) {}

    // Faces in full-frame pixel coordinates, in the whole frame or only inside `region`.
    std::vector<dlib::rectangle> detect(const Frame& frame,
                                        const std::optional<SearchRegion>& region) {
        HogScanRequest request;
        if (region) {
            request = regionRequest(frame, *region);
            const long side = std::min(request.areaWidth, request.areaHeight);
            // Smaller than the detector's window: nothing can be found there.
            if (side < 80)
                return {};
            request.scale =
                std::min(1.0, static_cast<double>(regionScanSide) / static_cast<double>(side));
        } else {
            request.areaWidth = frame.width;
            request.areaHeight = frame.height;
            request.scale = std::min(1.0, static_cast<double>(analysisWidth) / frame.width);
        }
        request.pixels = frame.pixels->data();
        request.width = frame.width;
        request.height = frame.height;
        request.bytesPerRow = frame.bytesPerRow;
        std::vector<dlib::rectangle> faces;
        for (const PixelBox& box : scanner.scan(request))
            faces.emplace_back(box.left, box.top, box.right, box.bottom);
        return faces;
    }

    const LandmarkModel* landmarkModel() {
        if (!model && !modelError) {
            try {
                model = sharedLandmarkModel(modelPath);
            } catch (const std::exception& e) {
                modelError = std::string("landmark model unavailable: ") + e.what();
            }
        }
        return model.get();
    }

    VisionOutcome rectangles(const Frame& frame, const std::optional<SearchRegion>& region) {
        if (!frame.isValid())
            return VisionOutcome::performFailed("malformed frame");
        try {
            std::vector<FaceObservation> faces;
            for (const auto& box : detect(frame, region))
                faces.push_back(FaceObservation{normalizedBox(box, frame.width, frame.height), {}});
            return VisionOutcome::faces(std::move(faces));
        } catch (const std::exception& e) {
            return VisionOutcome::performFailed(e.what());
        }
    }

    VisionOutcome landmarks(const Frame& frame, const std::optional<SearchRegion>& region) {
        if (!frame.isValid())
            return VisionOutcome::performFailed("malformed frame");
        try {
            const LandmarkModel* predictor = landmarkModel();
            if (!predictor)
                return VisionOutcome::performFailed(*modelError);
            const auto boxes = detect(frame, region);
            std::vector<FaceObservation> faces;
            if (!boxes.empty())
                toGrey(frame, grey);
            for (const auto& box : boxes) {
                FaceObservation face{normalizedBox(box, frame.width, frame.height), {}};
                face.landmarks = regionsOf((*predictor)(grey, box));
                faces.push_back(std::move(face));
            }
            return VisionOutcome::faces(std::move(faces));
        } catch (const std::exception& e) {
            return VisionOutcome::performFailed(e.what());
        }
    }
};

DlibFaceVision::DlibFaceVision(std::string landmarkModelPath, int analysisWidth, HogBuild build)
    : impl_(std::make_unique<Impl>(std::move(landmarkModelPath), analysisWidth, build)) {}

DlibFaceVision::~DlibFaceVision() = default;

bool DlibFaceVision::landmarkModelLoaded() const {
    return impl_->model != nullptr;
}

HogBuild DlibFaceVision::scannerBuild() const {
    return impl_->scanner.build();
}

int DlibFaceVision::landmarkModelsInMemory() {
    auto& cache = modelCache();
    std::lock_guard lock(cache.mutex);
    int alive = 0;
    for (const auto& [path, model] : cache.models)
        alive += model.expired() ? 0 : 1;
    return alive;
}

VisionOutcome DlibFaceVision::detectFaceRectangles(const Frame& frame) {
    return impl_->rectangles(frame, std::nullopt);
}

VisionOutcome DlibFaceVision::detectFaceLandmarks(const Frame& frame) {
    return impl_->landmarks(frame, std::nullopt);
}

VisionOutcome DlibFaceVision::detectFaceRectanglesInRegion(const Frame& frame,
                                                           const SearchRegion& region) {
    return impl_->rectangles(frame, region);
}

VisionOutcome DlibFaceVision::detectFaceLandmarksInRegion(const Frame& frame,
                                                          const SearchRegion& region) {
    return impl_->landmarks(frame, region);
}

void DlibFaceVision::releaseLandmarks() {
    if (!impl_->model && !impl_->modelError)
        return;
    impl_->model.reset();
    impl_->modelError.reset();
    impl_->grey.clear();
    // The model is thousands of small blocks; hand the freed pages back to the system.
    malloc_trim(0);
}

}  // namespace sentrel::linux_platform
