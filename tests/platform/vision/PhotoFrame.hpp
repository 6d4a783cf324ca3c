#pragma once

#include <dlib/image_io.h>
#include <dlib/image_transforms/interpolation.h>

#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "core/presence/Frame.hpp"

namespace sentrel::test {

// Photographs that Debian packages ship (scripts/deps/face.txt installs them).
inline const std::string graceHopperPhoto =
    "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
inline const std::string astronautPhoto =
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
inline const std::string coffeePhoto = "/usr/lib/python3/dist-packages/skimage/data/coffee.png";
inline const std::string catPhoto = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";
inline const std::string footballerPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
inline const std::string fruitPhoto = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";

struct Crop {
    long left, top, width, height;
};

// A photograph (or a crop of it) as a BGRA camera frame of `width` x `height`: scaled with its
// aspect kept to fit, then by `fill` (1 touches two sides), centred on mid-grey.
inline std::optional<Frame> photoFrame(const std::string& path, double fill = 1.0,
                                       std::optional<Crop> crop = std::nullopt, int width = 640,
                                       int height = 480) {
    dlib::array2d<dlib::rgb_pixel> picture;
    try {
        dlib::load_image(picture, path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (crop) {
        dlib::array2d<dlib::rgb_pixel> part(crop->height, crop->width);
        for (long r = 0; r < crop->height; ++r) {
            for (long c = 0; c < crop->width; ++c)
                part[r][c] = picture[crop->top + r][crop->left + c];
        }
        picture.swap(part);
    }
    const double scale = std::min(static_cast<double>(width) / picture.nc(),
                                  static_cast<double>(height) / picture.nr()) *
                         fill;
    dlib::array2d<dlib::rgb_pixel> scaled(std::lround(picture.nr() * scale),
                                          std::lround(picture.nc() * scale));
    dlib::resize_image(picture, scaled);

    const int bytesPerRow = width * 4;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(bytesPerRow) * height, std::uint8_t{0x80});
    const long left = (width - scaled.nc()) / 2;
    const long top = (height - scaled.nr()) / 2;
    for (long r = 0; r < scaled.nr(); ++r) {
        for (long c = 0; c < scaled.nc(); ++c) {
            const long x = left + c;
            const long y = top + r;
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            std::uint8_t* out = pixels->data() + y * bytesPerRow + x * 4;
            out[0] = scaled[r][c].blue;
            out[1] = scaled[r][c].green;
            out[2] = scaled[r][c].red;
            out[3] = 0xff;
        }
    }
    return Frame{width, height, bytesPerRow, std::move(pixels)};
}

// A frame of one flat grey.
inline Frame flatFrame(int width = 640, int height = 480, std::uint8_t level = 0x80) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(width) * 4 * height, level);
    return Frame{width, height, width * 4, std::move(pixels)};
}

}  // namespace sentrel::test
