#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/ports/FaceVision.hpp"

namespace sentrel::sim {

// A face detector whose answers the test scripts: each request takes the next queued outcome,
// or the standing one when the queue is empty (at first: an empty list, nobody in view).
// Rectangle requests drop the landmarks of scripted faces, as the real request would not
// measure them. Searches in a region are offered only when switched on, and answer as the whole
// frame would (the script decides what is found there). Records every request and every region
// asked for. Safe to call from any thread.
class ScriptedFaceVision final : public FaceVision {
public:
    enum class Request { rectangles, landmarks, rectanglesInRegion, landmarksInRegion };

    // Every later request without a queued outcome answers this.
    void setOutcome(VisionOutcome outcome) {
        std::lock_guard lock(mutex_);
        standing_ = std::move(outcome);
    }
    // The next request answers this, before the standing outcome.
    void queueOutcome(VisionOutcome outcome) {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(outcome));
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    // The kind of the latest request, if any.
    std::optional<Request> lastRequest() const {
        std::lock_guard lock(mutex_);
        if (requests_.empty())
            return std::nullopt;
        return requests_.back();
    }
    // Width and height of the frame of the latest request.
    std::optional<std::pair<int, int>> lastFrameSize() const {
        std::lock_guard lock(mutex_);
        return lastFrameSize_;
    }

    void setSearchesRegions(bool searches) {
        std::lock_guard lock(mutex_);
        searchesRegions_ = searches;
    }
    std::vector<SearchRegion> regions() const {
        std::lock_guard lock(mutex_);
        return regions_;
    }
    int landmarkReleases() const {
        std::lock_guard lock(mutex_);
        return landmarkReleases_;
    }

    VisionOutcome detectFaceRectangles(const Frame& frame) override {
        return withoutLandmarks(next(Request::rectangles, frame));
    }
    VisionOutcome detectFaceLandmarks(const Frame& frame) override {
        return next(Request::landmarks, frame);
    }
    bool searchesRegions() const override {
        std::lock_guard lock(mutex_);
        return searchesRegions_;
    }
    VisionOutcome detectFaceRectanglesInRegion(const Frame& frame,
                                               const SearchRegion& region) override {
        return withoutLandmarks(next(Request::rectanglesInRegion, frame, region));
    }
    VisionOutcome detectFaceLandmarksInRegion(const Frame& frame,
                                              const SearchRegion& region) override {
        return next(Request::landmarksInRegion, frame, region);
    }
    void releaseLandmarks() override {
        std::lock_guard lock(mutex_);
        ++landmarkReleases_;
    }

private:
    static VisionOutcome withoutLandmarks(VisionOutcome outcome) {
        if (outcome.completion && outcome.completion->results) {
            for (auto& result : *outcome.completion->results) {
                if (auto* face = std::get_if<FaceObservation>(&result))
                    face->landmarks.reset();
            }
        }
        return outcome;
    }

    VisionOutcome next(Request request, const Frame& frame,
                       std::optional<SearchRegion> region = std::nullopt) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (region)
            regions_.push_back(*region);
        lastFrameSize_ = std::make_pair(frame.width, frame.height);
        if (queued_.empty())
            return standing_;
        auto outcome = std::move(queued_.front());
        queued_.pop_front();
        return outcome;
    }

    mutable std::mutex mutex_;
    VisionOutcome standing_ = VisionOutcome::faces({});
    std::deque<VisionOutcome> queued_;
    std::vector<Request> requests_;
    std::optional<std::pair<int, int>> lastFrameSize_;
    bool searchesRegions_ = false;
    std::vector<SearchRegion> regions_;
    int landmarkReleases_ = 0;
};

// A face whose six landmark regions are each a single point at the given centre (in region
// order), or two points around it when `spread` is non-zero; the box is the whole frame.
FaceObservation faceWithRegionCentres(const std::vector<NormalizedPoint>& centres,
                                      double spread = 0.0);

}  // namespace sentrel::sim
