#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sentrel::linux_platform {

// A box in frame pixels, edges inclusive.
struct PixelBox {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

// What one scan looks at: an area of a BGRA frame, shrunk by `scale` (at most 1) before the
// detector's 80-pixel window slides over it. With face sizes given (in frame pixels across),
// only the levels of the detector's image pyramid where its window measures from
// `smallestFace` to `largestFace` in the frame are scanned; a level is scanned exactly as the
// detector's own scan of every level scans it, and what it finds is suppressed as there.
struct HogScanRequest {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    long areaLeft = 0;
    long areaTop = 0;
    long areaWidth = 0;
    long areaHeight = 0;
    double scale = 1.0;
    double smallestFace = 0;  // 0: no lower bound
    double largestFace = 0;   // 0: no upper bound
};

// The instruction sets the face scanner is built for. dlib's detector is a header template, so
// it is compiled here, once for the x86-64 baseline and once with AVX2 and FMA; the faster build
// is chosen when the processor has those instructions.
enum class HogBuild { baseline, avx2 };

// dlib's HOG frontal face detector, in one of its builds. Not safe for concurrent scans.
class HogScanner {
public:
    explicit HogScanner(HogBuild build);
    ~HogScanner();
    HogScanner(const HogScanner&) = delete;
    HogScanner& operator=(const HogScanner&) = delete;

    HogBuild build() const { return build_; }
    // Faces in the request's area, in frame pixels. Throws on a failure inside the detector.
    std::vector<PixelBox> scan(const HogScanRequest& request);

    // Whether this processor can run `build`.
    static bool supported(HogBuild build);
    // The fastest build this processor can run.
    static HogBuild best();

private:
    HogBuild build_;
    void* detector_ = nullptr;
};

}  // namespace sentrel::linux_platform
