#include "platform/linux/vision/EmptyRoomGate.hpp"

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sentrel::linux_platform {

namespace {

// Whether `outcome` is an answer in which the detector found no face at all.
bool foundNobody(const VisionOutcome& outcome) {
    return !outcome.performError && outcome.completion && !outcome.completion->error &&
           outcome.completion->results && outcome.completion->results->empty();
}

}  // namespace

GreyThumbnail GreyThumbnail::of(const Frame& frame) {
    GreyThumbnail thumbnail;
    // Sums of luma (0.114, 0.587, 0.299 in 1/256) per cell, over every second pixel of every
    // second row: still about 16 pixels a cell at 640x480, at a quarter of the reads.
    std::array<std::uint32_t, static_cast<std::size_t>(kWidth) * kHeight> sums{};
    std::array<std::uint32_t, static_cast<std::size_t>(kWidth) * kHeight> counts{};
    for (int y = 0; y < frame.height; y += 2) {
        const std::uint8_t* px = frame.row(y);
        const auto cellRow = static_cast<std::size_t>(y * kHeight / frame.height) * kWidth;
        for (int x = 0; x < frame.width; x += 2, px += std::ptrdiff_t{2} * Frame::kBytesPerPixel) {
            const std::size_t cell = cellRow + static_cast<std::size_t>(x * kWidth / frame.width);
            sums[cell] += (px[0] * 29u + px[1] * 150u + px[2] * 77u) >> 8;
            ++counts[cell];
        }
    }
    for (std::size_t i = 0; i < thumbnail.cells.size(); ++i) {
        // A frame smaller than the thumbnail leaves cells without pixels: they stay black in
        // every picture, so they never count as changed.
        if (counts[i] != 0)
            thumbnail.cells[i] = static_cast<std::uint8_t>(sums[i] / counts[i]);
    }
    return thumbnail;
}

int GreyThumbnail::cellsChangedFrom(const GreyThumbnail& other, int levels) const {
    int changed = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (std::abs(static_cast<int>(cells[i]) - static_cast<int>(other.cells[i])) >= levels)
            ++changed;
    }
    return changed;
}

EmptyRoomGate::EmptyRoomGate(std::unique_ptr<FaceVision> detector, Clock clock)
    : detector_(std::move(detector)), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
}

VisionOutcome EmptyRoomGate::wholeFrame(const Frame& frame, bool landmarks) {
    if (!frame.isValid()) {
        lastEmpty_.reset();
        return landmarks ? detector_->detectFaceLandmarks(frame)
                         : detector_->detectFaceRectangles(frame);
    }
    const auto now = clock_();
    GreyThumbnail picture = GreyThumbnail::of(frame);
    if (lastEmpty_ && now - lastEmpty_->at < kLongestWithoutSearch &&
        picture.cellsChangedFrom(lastEmpty_->picture, kChangeLevels) <= kChangedCellsAllowed) {
        ++answeredWithoutSearch_;
        return VisionOutcome::faces({});
    }
    VisionOutcome outcome =
        landmarks ? detector_->detectFaceLandmarks(frame) : detector_->detectFaceRectangles(frame);
    // The picture is compared with the one last searched, not with the frame before it, so a
    // slow change (a pan, the evening light) adds up until it is searched.
    if (foundNobody(outcome))
        lastEmpty_ = EmptySearch{picture, now};
    else
        lastEmpty_.reset();
    return outcome;
}

VisionOutcome EmptyRoomGate::detectFaceRectangles(const Frame& frame) {
    return wholeFrame(frame, false);
}

VisionOutcome EmptyRoomGate::detectFaceLandmarks(const Frame& frame) {
    return wholeFrame(frame, true);
}

// A region is searched only around a face seen at the last analysis: the room is not empty.
VisionOutcome EmptyRoomGate::detectFaceRectanglesInRegion(const Frame& frame,
                                                          const SearchRegion& region) {
    lastEmpty_.reset();
    return detector_->detectFaceRectanglesInRegion(frame, region);
}

VisionOutcome EmptyRoomGate::detectFaceLandmarksInRegion(const Frame& frame,
                                                         const SearchRegion& region) {
    lastEmpty_.reset();
    return detector_->detectFaceLandmarksInRegion(frame, region);
}

}  // namespace sentrel::linux_platform
