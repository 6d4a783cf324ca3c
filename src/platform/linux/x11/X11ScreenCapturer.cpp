#include "platform/linux/x11/X11ScreenCapturer.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <variant>

#include "platform/linux/x11/XcbConnection.hpp"

namespace sentrel::linux_platform {
namespace {

constexpr const char* kNoDisplay = "No X11 display is available for a screenshot.";
constexpr const char* kUnreadable = "The X11 display's pixels could not be read.";

template <class T>
struct Freed {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freed<T>>;

// A reply, its error freed (read by reference, after the reply call has set it).
template <class T>
Reply<T> take(T* reply, xcb_generic_error_t*& error) {
    std::free(error);
    return Reply<T>(reply);
}

DisplayLayout readLayout(XcbConnection& x) {
    DisplayLayout layout;
    layout.rootID = x.root();
    layout.rootWidth = x.screen().width_in_pixels;
    layout.rootHeight = x.screen().height_in_pixels;
    xcb_connection_t* c = x.raw();
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || randr->present == 0)
        return layout;

    xcb_generic_error_t* error = nullptr;
    const auto primary = take(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, x.root()), &error),
        error);
    error = nullptr;
    const auto resources = take(xcb_randr_get_screen_resources_current_reply(
                                    c, xcb_randr_get_screen_resources_current(c, x.root()), &error),
                                error);
    if (!resources)
        return layout;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        error = nullptr;
        const auto info = take(
            xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), &error),
            error);
        if (!info || info->crtc == XCB_NONE)
            continue;
        error = nullptr;
        const auto crtc = take(
            xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), &error),
            error);
        if (!crtc || crtc->width == 0 || crtc->height == 0)
            continue;
        layout.outputs.push_back(
            DisplayLayout::Output{outputs[i], primary && primary->output == outputs[i], crtc->x,
                                  crtc->y, crtc->width, crtc->height});
    }
    return layout;
}

std::optional<PixelFormat> formatOf(XcbConnection& x, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(x.raw());
    PixelFormat format;
    format.mostSignificantFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    bool found = false;
    auto formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            format.bitsPerPixel = formats.data->bits_per_pixel;
            format.scanlinePad = formats.data->scanline_pad;
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    auto depths = xcb_screen_allowed_depths_iterator(&x.screen());
    for (; depths.rem > 0; xcb_depth_next(&depths)) {
        auto visuals = xcb_depth_visuals_iterator(depths.data);
        for (; visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == x.screen().root_visual) {
                format.redMask = visuals.data->red_mask;
                format.greenMask = visuals.data->green_mask;
                format.blueMask = visuals.data->blue_mask;
                return format;
            }
        }
    }
    return std::nullopt;
}

// One channel of a pixel value, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t value = (pixel & mask) >> shift;
    const std::uint32_t maximum = (bits >= 32) ? 0xffffffffu : ((1u << bits) - 1);
    return static_cast<std::uint8_t>((value * 255u + maximum / 2) / maximum);
}

CaptureResult capture(const std::string& displayName, std::uint32_t displayID, int width,
                      int height) {
    XcbConnection x(displayName);
    if (!x.isUsable())
        return CaptureError{kNoDisplay};
    const DisplayLayout layout = readLayout(x);
    int left = 0, top = 0, areaWidth = 0, areaHeight = 0;
    if (displayID == layout.rootID) {
        areaWidth = layout.rootWidth;
        areaHeight = layout.rootHeight;
    } else {
        const auto output =
            std::find_if(layout.outputs.begin(), layout.outputs.end(),
                         [&](const DisplayLayout::Output& o) { return o.id == displayID; });
        if (output == layout.outputs.end())
            return CaptureError{"The display is no longer connected."};
        left = output->x;
        top = output->y;
        areaWidth = output->width;
        areaHeight = output->height;
    }
    if (areaWidth != width || areaHeight != height)
        return CaptureError{"The display's size changed."};

    xcb_generic_error_t* error = nullptr;
    const auto image =
        take(xcb_get_image_reply(
                 x.raw(),
                 xcb_get_image(x.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(),
                               static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                               static_cast<std::uint16_t>(width),
                               static_cast<std::uint16_t>(height), ~0u),
                 &error),
             error);
    if (!image)
        return CaptureError{kUnreadable};
    const auto format = formatOf(x, image->depth);
    if (!format)
        return CaptureError{kUnreadable};
    auto converted = convertToBgrx(xcb_get_image_data(image.get()),
                                   static_cast<std::size_t>(xcb_get_image_data_length(image.get())),
                                   width, height, *format);
    if (!converted)
        return CaptureError{kUnreadable};
    return std::move(*converted);
}

}  // namespace

std::uint32_t mainDisplayOf(const DisplayLayout& layout) {
    for (const auto& output : layout.outputs) {
        if (output.primary)
            return output.id;
    }
    return layout.rootID;
}

std::vector<DisplayInfo> displaysOf(const DisplayLayout& layout) {
    std::vector<DisplayInfo> displays;
    for (const auto& output : layout.outputs)
        displays.push_back(DisplayInfo{output.id, output.width, output.height});
    displays.push_back(DisplayInfo{layout.rootID, layout.rootWidth, layout.rootHeight});
    return displays;
}

std::optional<CapturedImage> convertToBgrx(const std::uint8_t* data, std::size_t length, int width,
                                           int height, const PixelFormat& format) {
    const int bytesPerPixel = format.bitsPerPixel / 8;
    if (width <= 0 || height <= 0 || format.scanlinePad <= 0 ||
        (format.bitsPerPixel != 16 && format.bitsPerPixel != 24 && format.bitsPerPixel != 32))
        return std::nullopt;
    const auto pad = static_cast<std::size_t>(format.scanlinePad);
    const std::size_t rowBits =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(format.bitsPerPixel);
    const std::size_t stride = (rowBits + pad - 1) / pad * pad / 8;
    if (length < stride * static_cast<std::size_t>(height))
        return std::nullopt;

    CapturedImage image;
    image.width = width;
    image.height = height;
    image.bytesPerRow = static_cast<std::size_t>(width) * 4;
    image.pixels.resize(image.bytesPerRow * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = data + stride * static_cast<std::size_t>(row);
        std::uint8_t* out = image.pixels.data() + image.bytesPerRow * static_cast<std::size_t>(row);
        for (int column = 0; column < width; ++column, in += bytesPerPixel, out += 4) {
            std::uint32_t pixel = 0;
            for (int b = 0; b < bytesPerPixel; ++b) {
                const int shift = format.mostSignificantFirst ? (bytesPerPixel - 1 - b) * 8 : b * 8;
                pixel |= static_cast<std::uint32_t>(in[b]) << shift;
            }
            out[0] = channel(pixel, format.blueMask);
            out[1] = channel(pixel, format.greenMask);
            out[2] = channel(pixel, format.redMask);
            out[3] = 0xff;
        }
    }
    return image;
}

X11ScreenCapturer::X11ScreenCapturer(std::optional<std::string> displayName, bool waylandSession)
    : displayName_(std::move(displayName)), waylandSession_(waylandSession) {}

std::unique_ptr<X11ScreenCapturer> X11ScreenCapturer::forThisSession() {
    return std::make_unique<X11ScreenCapturer>(displayFromEnvironment(), isWaylandSession());
}

std::uint32_t X11ScreenCapturer::mainDisplayID() {
    if (waylandSession_ || !displayName_)
        return 0;
    XcbConnection x(*displayName_);
    return x.isUsable() ? mainDisplayOf(readLayout(x)) : 0;
}

void X11ScreenCapturer::shareableDisplays(std::function<void(ShareableDisplays)> completion) {
    const auto display = waylandSession_ ? std::nullopt : displayName_;
    worker_.post([display, completion = std::move(completion)] {
        if (!display) {
            completion(CaptureError{kNoDisplay});
            return;
        }
        XcbConnection x(*display);
        if (!x.isUsable()) {
            completion(CaptureError{kNoDisplay});
            return;
        }
        completion(displaysOf(readLayout(x)));
    });
}

void X11ScreenCapturer::captureImage(std::uint32_t displayID, int width, int height,
                                     std::function<void(CaptureResult)> completion) {
    const auto display = waylandSession_ ? std::nullopt : displayName_;
    worker_.post([display, displayID, width, height, completion = std::move(completion)] {
        if (!display) {
            completion(CaptureError{kNoDisplay});
            return;
        }
        completion(capture(*display, displayID, width, height));
    });
}

}  // namespace sentrel::linux_platform
