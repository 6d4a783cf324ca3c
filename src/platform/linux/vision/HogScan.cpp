#include "platform/linux/vision/HogScan.hpp"

#include <stdexcept>

// The entry points of the two builds of the scanner (HogScan.ipp); nothing else of theirs is
// visible here.
extern "C" {
void* sentrel_hog_create_baseline();
void sentrel_hog_destroy_baseline(void* scanner);
long sentrel_hog_scan_baseline(void* scanner,
                               const sentrel::linux_platform::HogScanRequest& request,
                               sentrel::linux_platform::PixelBox* boxes, long capacity);
void* sentrel_hog_create_avx2();
void sentrel_hog_destroy_avx2(void* scanner);
long sentrel_hog_scan_avx2(void* scanner, const sentrel::linux_platform::HogScanRequest& request,
                           sentrel::linux_platform::PixelBox* boxes, long capacity);
}

namespace sentrel::linux_platform {

bool HogScanner::supported(HogBuild build) {
    if (build == HogBuild::baseline)
        return true;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

HogBuild HogScanner::best() {
    return supported(HogBuild::avx2) ? HogBuild::avx2 : HogBuild::baseline;
}

HogScanner::HogScanner(HogBuild build) : build_(build) {
    // Never run an instruction the processor lacks: an unsupported build falls back.
    if (!supported(build_))
        build_ = HogBuild::baseline;
    detector_ =
        build_ == HogBuild::avx2 ? sentrel_hog_create_avx2() : sentrel_hog_create_baseline();
    if (!detector_)
        throw std::bad_alloc();
}

HogScanner::~HogScanner() {
    if (build_ == HogBuild::avx2)
        sentrel_hog_destroy_avx2(detector_);
    else
        sentrel_hog_destroy_baseline(detector_);
}

std::vector<PixelBox> HogScanner::scan(const HogScanRequest& request) {
    std::vector<PixelBox> boxes(16);
    for (;;) {
        const long capacity = static_cast<long>(boxes.size());
        const long found =
            build_ == HogBuild::avx2
                ? sentrel_hog_scan_avx2(detector_, request, boxes.data(), capacity)
                : sentrel_hog_scan_baseline(detector_, request, boxes.data(), capacity);
        if (found < 0)
            throw std::runtime_error("the face detector failed");
        if (found <= capacity) {
            boxes.resize(static_cast<std::size_t>(found));
            return boxes;
        }
        boxes.resize(static_cast<std::size_t>(found));
    }
}

}  // namespace sentrel::linux_platform
