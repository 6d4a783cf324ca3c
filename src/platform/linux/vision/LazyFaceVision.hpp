#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/ports/FaceVision.hpp"

namespace sentrel::linux_platform {

// A face detector made on its first request instead of at start-up. Building dlib's detector
// takes about 0.4 s; made lazily, that time falls on the frame queue's first analysed frame
// rather than between the application's start and its status item.
class LazyFaceVision final : public FaceVision {
public:
    explicit LazyFaceVision(std::function<std::unique_ptr<FaceVision>()> make)
        : make_(std::move(make)) {}

    VisionOutcome detectFaceRectangles(const Frame& frame) override {
        return vision().detectFaceRectangles(frame);
    }
    VisionOutcome detectFaceLandmarks(const Frame& frame) override {
        return vision().detectFaceLandmarks(frame);
    }
    bool searchesRegions() const override { return vision().searchesRegions(); }
    VisionOutcome detectFaceRectanglesInRegion(const Frame& frame,
                                               const SearchRegion& region) override {
        return vision().detectFaceRectanglesInRegion(frame, region);
    }
    VisionOutcome detectFaceLandmarksInRegion(const Frame& frame,
                                              const SearchRegion& region) override {
        return vision().detectFaceLandmarksInRegion(frame, region);
    }
    // Nothing to release before the detector is made.
    void releaseLandmarks() override {
        std::lock_guard lock(mutex_);
        if (vision_)
            vision_->releaseLandmarks();
    }
    bool isMade() const {
        std::lock_guard lock(mutex_);
        return vision_ != nullptr;
    }

private:
    FaceVision& vision() const {
        std::lock_guard lock(mutex_);
        if (!vision_)
            vision_ = make_();
        return *vision_;
    }

    std::function<std::unique_ptr<FaceVision>()> make_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<FaceVision> vision_;
};

}  // namespace sentrel::linux_platform
