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
// measure them. Records every request. Safe to call from any thread.
class ScriptedFaceVision final : public FaceVision {
public:
    enum class Request { rectangles, landmarks };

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

    VisionOutcome detectFaceRectangles(const Frame& frame) override {
        auto outcome = next(Request::rectangles, frame);
        if (outcome.completion && outcome.completion->results) {
            for (auto& result : *outcome.completion->results) {
                if (auto* face = std::get_if<FaceObservation>(&result))
                    face->landmarks.reset();
            }
        }
        return outcome;
    }
    VisionOutcome detectFaceLandmarks(const Frame& frame) override {
        return next(Request::landmarks, frame);
    }

private:
    VisionOutcome next(Request request, const Frame& frame) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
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
};

// A face whose six landmark regions are each a single point at the given centre (in region
// order), or two points around it when `spread` is non-zero; the box is the whole frame.
FaceObservation faceWithRegionCentres(const std::vector<NormalizedPoint>& centres,
                                      double spread = 0.0);

}  // namespace sentrel::sim
