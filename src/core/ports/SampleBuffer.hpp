#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/presence/Frame.hpp"

namespace sentrel {

// One delivered camera sample (a CMSampleBuffer). Its image (the pixel buffer) may still be
// encoded: a camera that hands out compressed frames gives a decoder instead of pixels, and the
// decoder runs on the first call to imageBuffer(). A camera sends many more frames than the
// analysis reads, so only the frames it actually reads cost a decode.
//
// Copies share the one decode; imageBuffer() may be called from any thread.
class SampleBuffer {
public:
    using Decoder = std::function<std::optional<Frame>()>;

    // A sample that carries no image.
    SampleBuffer() = default;
    // A sample carrying this already decoded image, or none (implicit: a decoded image is a
    // sample as it stands).
    SampleBuffer(std::optional<Frame> image) {
        if (image) {
            state_ = std::make_shared<State>();
            state_->image = std::move(image);
        }
    }
    SampleBuffer(Frame image) : SampleBuffer(std::optional<Frame>(std::move(image))) {}

    // A sample whose image `decode` produces on first access. The decoder gives nothing for an
    // image that cannot be decoded whole (a damaged or cut-off frame).
    static SampleBuffer encoded(Decoder decode) {
        SampleBuffer sample;
        sample.state_ = std::make_shared<State>();
        sample.state_->decode = std::move(decode);
        return sample;
    }

    // Whether the sample was made with an image (decoded or still to decode), readable or not.
    bool carriesImage() const { return state_ != nullptr; }

    // The image, decoded on the first call (the later ones return the same); null when the
    // sample carries none or it does not decode to a whole image.
    const Frame* imageBuffer() const {
        if (!state_)
            return nullptr;
        std::call_once(state_->once, [this] {
            if (!state_->decode)
                return;  // decoded when made
            state_->image = state_->decode();
            state_->decode = nullptr;  // the encoded bytes are no longer needed
            if (state_->image && !state_->image->isValid())
                state_->image.reset();
        });
        return state_->image ? &*state_->image : nullptr;
    }

private:
    struct State {
        std::once_flag once;
        Decoder decode;
        std::optional<Frame> image;
    };
    std::shared_ptr<State> state_;
};

}  // namespace sentrel
