#pragma once

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/presence/Frame.hpp"
#include "platform/linux/camera/V4l2Io.hpp"

namespace sentrel::linux_platform::testing {

// Scripted video devices behind the V4L2 calls, under a root folder of their own: each device
// has a real file as its node in root/dev (so opens and closes are real and inotify sees them)
// and a sysfs tree in root/sys as the kernel would lay it out for a USB or PCI camera, or for a
// loopback. Everything else (capabilities, formats, sizes, frame intervals, the privacy control,
// buffers, streaming and its frames) is answered here.
class FakeV4l2 final : public V4l2Io {
public:
    enum class Parent { usbFixed, usbRemovable, pci, none };

    struct Device {
        std::string node = "video0";
        std::string card = "Fake Camera";
        std::string driver = "uvcvideo";
        std::string busInfo = "usb-0000:00:14.0-1";
        std::uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        std::vector<std::uint32_t> formats = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
        std::vector<std::pair<int, int>> sizes = {{1280, 720}, {640, 480}, {320, 240}};
        // Seconds per frame, as the camera lists them.
        std::vector<v4l2_fract> intervals = {{1, 30}, {1, 15}, {1, 5}};
        // Instead of the lists above, a range (stepwise, or continuous with steps of 1), as some
        // cameras and most virtual ones report sizes and rates.
        std::optional<v4l2_frmsize_stepwise> sizeRange;
        bool sizeRangeContinuous = false;
        std::optional<v4l2_frmival_stepwise> intervalRange;
        bool intervalRangeContinuous = false;
        // Pixels a second the camera's bus has room for: STREAMON fails with ENOSPC beyond it,
        // as uvcvideo does when no alternate setting of the USB interface is fast enough.
        std::optional<double> bandwidth;
        std::optional<int> privacy;  // the privacy control and its value, when it has one
        Parent parent = Parent::usbRemovable;
        std::string vendor = "046d";
        std::string product = "0825";
        std::string serial;        // none by default
        std::string port = "1-1";  // USB port path
        std::string interface = "00";
    };

    struct FakeFrame {
        std::vector<std::uint8_t> bytes;
        bool errorFlag = false;
    };

    explicit FakeV4l2(std::filesystem::path root);
    ~FakeV4l2() override;

    const std::filesystem::path& root() const { return root_; }

    // Plugs a device in: its node file and sysfs tree appear.
    void plug(const Device& device);
    // Unplugs it: the node and tree go, and streams on it fail with ENODEV.
    void unplug(const std::string& node);

    // What streaming delivers, in a loop; real time, at `framesPerSecond` (by default the rate
    // the camera was asked for).
    void setFrames(const std::string& node, std::vector<FakeFrame> frames);
    void setFrameRate(const std::string& node, double framesPerSecond);
    // The next `request` on the node fails with `error` (for example EBUSY at VIDIOC_REQBUFS).
    void failNext(const std::string& node, unsigned long request, int error);
    // The open() of the node after `skip` more fails with `error` (EBUSY: drivers that allow
    // one opener).
    void failNextOpen(const std::string& node, int error, int skip = 0);
    // Every `request` on the node takes `duration` (real time) before it returns, as a USB
    // camera's control transfers and interface changes do; 0 for open().
    void setDelay(const std::string& node, unsigned long request,
                  std::chrono::milliseconds duration);
    // access() and open() of the node fail with `error` (0: allowed again); with `openOnly`,
    // access() still says yes (as when a security module refuses the open).
    void denyAccess(const std::string& node, int error, bool openOnly = false);

    // What Sentrel did.
    bool isStreaming(const std::string& node) const;
    // Whether descriptor `fd` holds the device (set a format or rate, or has buffers), as
    // uvcvideo's privileges go: the first such call takes the device, until REQBUFS(0) or close.
    bool holdsDevice(int fd) const;
    int openDescriptors(const std::string& node) const;
    int mappedBuffers() const;
    std::uint32_t streamedFormat(const std::string& node) const;
    std::pair<int, int> streamedSize(const std::string& node) const;
    v4l2_fract askedInterval(const std::string& node) const;
    int framesDequeued(const std::string& node) const;
    // Waits (real time) until `predicate`, which may call the accessors above, holds; false
    // after `timeout`.
    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    // V4l2Io.
    int access(const char* path, int mode) override;
    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;

private:
    struct State;
    struct Open {
        std::shared_ptr<State> device;
    };

    // Unlocked helpers; mutex_ held.
    const State* stateOf(const std::string& node) const;
    int answer(int fd, State& state, unsigned long request, void* argument);
    bool frameReady(int fd, const State& state, std::chrono::steady_clock::time_point now) const;
    void notify() { changed_.notify_all(); }

    const std::filesystem::path root_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::map<std::string, std::shared_ptr<State>> devices_;
    std::map<int, Open> opens_;
    int mapped_ = 0;
};

// A JPEG of the given size showing a flat colour, as libjpeg writes it (with Huffman tables).
std::vector<std::uint8_t> solidJpeg(int width, int height, std::uint8_t grey);
// The same frame with its Huffman tables (DHT segments) taken out, as many cameras send MJPEG.
std::vector<std::uint8_t> withoutHuffmanTables(const std::vector<std::uint8_t>& jpeg);
// A BGRA frame encoded as JPEG.
std::vector<std::uint8_t> jpegOf(const sentrel::Frame& frame, int quality = 85);
// What webcams do to their MJPEG frames, and the one fault that spoils a picture:
//  - junkBeforeMarker: a few stray bytes before the quantisation tables' marker (the C270 and
//    C910 families send such bytes in every frame);
//  - zerosBeforeEnd: `00 00` between the scan and the end marker;
//  - noEnd: the end marker left off;
//  - zerosAfterEnd: a frame padded with zeros after its end marker;
//  - cutScan: the frame ends part-way through the scan (a short USB transfer), with its end
//    marker; the decoder would fill the missing rows with grey.
enum class JpegQuirk { none, junkBeforeMarker, zerosBeforeEnd, noEnd, zerosAfterEnd, cutScan };
std::vector<std::uint8_t> withQuirk(std::vector<std::uint8_t> jpeg, JpegQuirk quirk);
// The bytes of a photograph a Debian package ships as a baseline JPEG (matplotlib's sample data,
// installed with scripts/deps/face.txt); empty when it is missing.
std::vector<std::uint8_t> photographJpeg();

// A YUYV frame of one grey level.
std::vector<std::uint8_t> greyYuyv(int width, int height, std::uint8_t luma);

}  // namespace sentrel::linux_platform::testing
