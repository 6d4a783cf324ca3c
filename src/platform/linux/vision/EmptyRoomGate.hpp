#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ports/FaceVision.hpp"

namespace sentrel::linux_platform {

// An 80x60 grey picture of a frame: each cell the mean luma of its part of the frame.
struct GreyThumbnail {
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 60;
    std::array<std::uint8_t, static_cast<std::size_t>(kWidth) * kHeight> cells{};

    static GreyThumbnail of(const Frame& frame);
    // How many cells differ from `other` by `levels` grey levels or more.
    int cellsChangedFrom(const GreyThumbnail& other, int levels) const;
};

// A detector in front of another that spares an empty room its whole-frame searches.
//
// While nobody is in view, every analysed frame asks for a search of the whole frame, the
// dearest request there is. When the last whole-frame search found nobody and the picture has
// not changed since beyond what a camera's noise does, the same search would find nobody again:
// this answers "no faces" from that search instead. Anything that changes the picture (a person
// coming in, the light switched, the camera moved) and every request for a region goes to the
// detector, and so does a whole-frame request 5 s after the last search in any case, which
// bounds what a change below the threshold could hide. Each request still gets exactly one
// answer, so the timing of departures and returns is what it would be without this.
//
// The threshold: 20 grey levels on more than 16 of the 4,800 cells. A cell of a 640x480 frame
// averages 16 of its 64 pixels, so the pixel noise of a webcam (a few levels, up to about 12 in
// a dim room) moves it by three levels at most, and a difference of 20 is some five standard
// deviations away; noise correlated over blocks (compression, exposure steps) moves many cells
// together, but by a few levels. The smallest face the detector finds (80 px) covers about 100
// cells, and coming or going it changes far more than 16 of them by more than 20 levels (the
// tests measure this on photographs).
//
// Frame queue only, as the detector behind it.
class EmptyRoomGate final : public FaceVision {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kChangeLevels = 20;
    static constexpr int kChangedCellsAllowed = 16;
    static constexpr std::chrono::seconds kLongestWithoutSearch{5};

    explicit EmptyRoomGate(std::unique_ptr<FaceVision> detector, Clock clock = {});

    VisionOutcome detectFaceRectangles(const Frame& frame) override;
    VisionOutcome detectFaceLandmarks(const Frame& frame) override;
    bool searchesRegions() const override { return detector_->searchesRegions(); }
    VisionOutcome detectFaceRectanglesInRegion(const Frame& frame,
                                               const SearchRegion& region) override;
    VisionOutcome detectFaceLandmarksInRegion(const Frame& frame,
                                              const SearchRegion& region) override;
    void releaseLandmarks() override { detector_->releaseLandmarks(); }

    FaceVision& detector() { return *detector_; }
    // How many whole-frame requests were answered without a search.
    int answeredWithoutSearch() const { return answeredWithoutSearch_; }

private:
    VisionOutcome wholeFrame(const Frame& frame, bool landmarks);

    // The last whole-frame search that found nobody: the picture it searched, and when.
    struct EmptySearch {
        GreyThumbnail picture;
        std::chrono::steady_clock::time_point at;
    };

    std::unique_ptr<FaceVision> detector_;
    Clock clock_;
    std::optional<EmptySearch> lastEmpty_;
    int answeredWithoutSearch_ = 0;
};

}  // namespace sentrel::linux_platform
