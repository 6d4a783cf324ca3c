#include "platform/linux/vision/DlibFaceVision.hpp"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms/interpolation.h>
#include <dlib/serialize.h>

#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>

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

using LandmarkModel = dlib::shape_predictor;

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
    auto model = std::make_shared<LandmarkModel>();
    dlib::deserialize(path) >> *model;
    if (model->num_parts() != landmarkCount)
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

}  // namespace

struct DlibFaceVision::Impl {
    std::string modelPath;
    int analysisWidth;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    std::shared_ptr<const LandmarkModel> model;
    std::optional<std::string> modelError;
    dlib::array2d<unsigned char> grey;
    dlib::array2d<unsigned char> analysed;

    // Faces in full-frame pixel coordinates; `grey` holds the frame afterwards.
    std::vector<dlib::rectangle> detect(const Frame& frame) {
        toGrey(frame, grey);
        if (frame.width <= analysisWidth)
            return detector(grey);
        const double scale = static_cast<double>(analysisWidth) / frame.width;
        analysed.set_size(std::max(1L, std::lround(frame.height * scale)), analysisWidth);
        dlib::resize_image(grey, analysed);
        std::vector<dlib::rectangle> faces = detector(analysed);
        for (auto& box : faces) {
            box = dlib::rectangle(std::lround(box.left() / scale), std::lround(box.top() / scale),
                                  std::lround((box.right() + 1) / scale) - 1,
                                  std::lround((box.bottom() + 1) / scale) - 1);
        }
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
};

DlibFaceVision::DlibFaceVision(std::string landmarkModelPath, int analysisWidth)
    : impl_(std::make_unique<Impl>()) {
    impl_->modelPath = std::move(landmarkModelPath);
    impl_->analysisWidth = std::max(80, analysisWidth);
}

DlibFaceVision::~DlibFaceVision() = default;

bool DlibFaceVision::landmarkModelLoaded() const {
    return impl_->model != nullptr;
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
    if (!frame.isValid())
        return VisionOutcome::performFailed("malformed frame");
    try {
        std::vector<FaceObservation> faces;
        for (const auto& box : impl_->detect(frame))
            faces.push_back(FaceObservation{normalizedBox(box, frame.width, frame.height), {}});
        return VisionOutcome::faces(std::move(faces));
    } catch (const std::exception& e) {
        return VisionOutcome::performFailed(e.what());
    }
}

VisionOutcome DlibFaceVision::detectFaceLandmarks(const Frame& frame) {
    if (!frame.isValid())
        return VisionOutcome::performFailed("malformed frame");
    try {
        const LandmarkModel* model = impl_->landmarkModel();
        if (!model)
            return VisionOutcome::performFailed(*impl_->modelError);
        std::vector<FaceObservation> faces;
        for (const auto& box : impl_->detect(frame)) {
            FaceObservation face{normalizedBox(box, frame.width, frame.height), {}};
            face.landmarks = regionsOf((*model)(impl_->grey, box));
            faces.push_back(std::move(face));
        }
        return VisionOutcome::faces(std::move(faces));
    } catch (const std::exception& e) {
        return VisionOutcome::performFailed(e.what());
    }
}

}  // namespace sentrel::linux_platform
