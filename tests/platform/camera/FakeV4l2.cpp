#include "platform/camera/FakeV4l2.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include <jpeglib.h>

namespace sentrel::linux_platform::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Everything scripted about one plugged device and its streaming state; guarded by the owning
// FakeV4l2's mutex_.
struct FakeV4l2::State {
    // The Device given to plug(); QUERYCAP, the enumerations, privacy, bandwidth and S_FMT answer
    // from it.
    Device config;
    // Cleared by unplug(); descriptors opened before then get ENODEV from ioctl and
    // POLLERR|POLLHUP from poll.
    bool present = true;
    // The errno that open() always fails with, and access() too unless deniedOpenOnly; zero means
    // allowed.
    int denied = 0;
    bool deniedOpenOnly = false;
    // One-shot ioctl failures: request code to errno, erased when it fires.
    std::map<unsigned long, int> failures;
    // The errno of the next failing open, cleared once it is returned.
    int openFailure = 0;
    // How many opens pass before openFailure fires.
    int opensBeforeFailure = 0;
    // Per-request sleeps applied after the answer; key 0 is used by open().
    std::map<unsigned long, std::chrono::milliseconds> delays;
    // Frames handed out in turn by DQBUF, wrapping around; while empty, no frame is ever ready.
    std::vector<FakeFrame> frames;
    // When set, overrides the rate from interval for frame pacing.
    std::optional<double> rate;
    // Streaming.
    int owner = -1;  // the descriptor that holds the device (uvcvideo's privileges)
    // The pixel format, width and height chosen by the last accepted S_FMT.
    std::uint32_t format = 0;
    int width = 0;
    int height = 0;
    // The time per frame from the last S_PARM; numerator 0 means none was asked.
    v4l2_fract interval{0, 0};
    // Buffer memory handed out by mmap; its size is fixed by REQBUFS.
    std::vector<std::vector<std::uint8_t>> buffers;
    // One flag per buffer: queued by QBUF, cleared when DQBUF fills it or by STREAMOFF.
    std::vector<bool> queued;
    bool streaming = false;
    // Running index into frames, taken modulo its size.
    std::size_t next = 0;
    // The earliest time the next frame may be dequeued.
    Clock::time_point due;
    // DQBUF successes, read back through framesDequeued().
    int dequeued = 0;
    // Open descriptors on this device, changed by open() and close().
    int descriptors = 0;
    fs::path sysTree;  // what plug() made besides the node

    // Picks the rate from rate, else from interval, else 30 fps. Interval {1, 15} gives 15 fps and
    // a period of about 66.7 ms. A rate of 0 is raised to 0.1 fps, so the period never exceeds 10
    // s and never divides by zero.
    Clock::duration period() const {
        double fps =
            rate.value_or(interval.numerator == 0
                              ? 30.0
                              : static_cast<double>(interval.denominator) / interval.numerator);
        fps = std::max(fps, 0.1);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / fps));
    }
};

namespace {

// Writes one sysfs-style attribute: the value and a newline. A failure to open the file is not
// reported.
void writeAttribute(const fs::path& path, const std::string& value) {
    std::ofstream(path) << value << "\n";
}

// Zero-fills a fixed-size text field and copies at most size - 1 bytes, so the result always ends
// in NUL. size must be at least 1.
void copyText(std::uint8_t* out, std::size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(size - 1, text.size()));
}

// Sets errno and returns -1, as the wrapped system calls do.
int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

// Makes the fixed top of the fake /dev and /sys trees, so the camera layer can scan them before
// any device is plugged.
FakeV4l2::FakeV4l2(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "dev");
    fs::create_directories(root_ / "sys/class/video4linux");
    fs::create_directories(root_ / "sys/bus/usb/drivers/uvcvideo");
    fs::create_directories(root_ / "sys/bus/pci");
    fs::create_directories(root_ / "sys/bus/usb");
}

FakeV4l2::~FakeV4l2() = default;

// Builds the device's sysfs tree first, then registers the State, then makes the node file. A
// watcher that sees the node can therefore already read everything behind it.
void FakeV4l2::plug(const Device& device) {
    auto state = std::make_shared<State>();
    state->config = device;
    const fs::path pci = root_ / "sys/devices/pci0000:00/0000:00:14.0";
    fs::path parent;
    switch (device.parent) {
        // Both USB parents get the same tree. The removable attribute is the only difference
        // between them.
        case Parent::usbFixed:
        case Parent::usbRemovable: {
            // The USB device directory sits under the PCI host controller, with vendor, product,
            // optional serial and removable attributes.
            const fs::path usb = pci / "usb1" / device.port;
            fs::create_directories(usb);
            writeAttribute(usb / "idVendor", device.vendor);
            writeAttribute(usb / "idProduct", device.product);
            if (!device.serial.empty())
                writeAttribute(usb / "serial", device.serial);
            writeAttribute(usb / "removable",
                           device.parent == Parent::usbFixed ? "fixed" : "removable");
            std::error_code ignored;
            // The error_code forms leave an existing link in place instead of throwing when a
            // device is plugged again.
            fs::create_directory_symlink(root_ / "sys/bus/usb", usb / "subsystem", ignored);
            // The interface directory is named port:1.N, with N being interface read as a number.
            // Port "1-2" with interface "00" gives "1-2:1.0".
            parent = usb / (device.port + ":1." + std::to_string(std::stoi(device.interface)));
            fs::create_directories(parent);
            writeAttribute(parent / "bInterfaceNumber", device.interface);
            fs::create_directory_symlink(root_ / "sys/bus/usb/drivers" / device.driver,
                                         parent / "driver", ignored);
            // Only this directory is recorded, so unplug() removes the device and its interface
            // together.
            state->sysTree = usb;
            break;
        }
        // A PCI camera's node links straight to a PCI function directory.
        case Parent::pci:
            parent = root_ / "sys/devices/pci0000:00/0000:00:05.0";
            fs::create_directories(parent);
            fs::create_directory_symlink(root_ / "sys/bus/pci", parent / "subsystem");
            state->sysTree = parent;
            break;
        // No parent: the class entry gets no device link.
        case Parent::none:
            break;
    }
    // The host controller directory exists whatever the parent, so every tree has the PCI
    // subsystem link.
    fs::create_directories(pci);
    std::error_code ignored;
    fs::create_directory_symlink(root_ / "sys/bus/pci", pci / "subsystem", ignored);
    const fs::path entry = root_ / "sys/class/video4linux" / device.node;
    fs::create_directories(entry);
    writeAttribute(entry / "name", device.card);
    if (!parent.empty())
        fs::create_directory_symlink(parent, entry / "device");
    {
        std::lock_guard lock(mutex_);
        devices_[device.node] = state;
    }
    // The node appears last, as udev makes it after the kernel's tree.
    std::ofstream(root_ / "dev" / device.node) << "";
    notify();
}

// The node file goes first, outside the lock, as a disappearing device would. An unknown node
// stops after that.
void FakeV4l2::unplug(const std::string& node) {
    std::error_code ignored;
    fs::remove(root_ / "dev" / node, ignored);
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(node);
    if (found == devices_.end())
        return;
    // Descriptors in opens_ still hold this State, so they go on to see an absent device instead
    // of a dangling one.
    found->second->present = false;
    fs::remove_all(root_ / "sys/class/video4linux" / node, ignored);
    if (!found->second->sysTree.empty())
        fs::remove_all(found->second->sysTree, ignored);
    devices_.erase(found);
    notify();
}

// The setters below use at(), so an unplugged or unknown node throws std::out_of_range.
void FakeV4l2::setFrames(const std::string& node, std::vector<FakeFrame> frames) {
    std::lock_guard lock(mutex_);
    devices_.at(node)->frames = std::move(frames);
}

void FakeV4l2::setFrameRate(const std::string& node, double framesPerSecond) {
    std::lock_guard lock(mutex_);
    devices_.at(node)->rate = framesPerSecond;
}

void FakeV4l2::failNext(const std::string& node, unsigned long request, int error) {
    std::lock_guard lock(mutex_);
    devices_.at(node)->failures[request] = error;
}

// skip opens succeed before one fails. With skip 2, the first two opens pass and the third fails
// with error.
void FakeV4l2::failNextOpen(const std::string& node, int error, int skip) {
    std::lock_guard lock(mutex_);
    devices_.at(node)->openFailure = error;
    devices_.at(node)->opensBeforeFailure = skip;
}

void FakeV4l2::setDelay(const std::string& node, unsigned long request,
                        std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    devices_.at(node)->delays[request] = duration;
}

// True only when fd is open and has taken its device through S_FMT, S_PARM or REQBUFS.
bool FakeV4l2::holdsDevice(int fd) const {
    std::lock_guard lock(mutex_);
    const auto found = opens_.find(fd);
    return found != opens_.end() && found->second.device->owner == fd;
}

void FakeV4l2::denyAccess(const std::string& node, int error, bool openOnly) {
    std::lock_guard lock(mutex_);
    devices_.at(node)->denied = error;
    devices_.at(node)->deniedOpenOnly = openOnly;
}

// Callers must hold mutex_; returns null for a node that is not plugged.
const FakeV4l2::State* FakeV4l2::stateOf(const std::string& node) const {
    const auto found = devices_.find(node);
    return found == devices_.end() ? nullptr : found->second.get();
}

bool FakeV4l2::isStreaming(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const State* state = stateOf(node);
    return state != nullptr && state->streaming;
}

// Counts descriptors by their device's node name, so descriptors kept past an unplug still count.
int FakeV4l2::openDescriptors(const std::string& node) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& [fd, open] : opens_) {
        if (open.device->config.node == node)
            ++count;
    }
    return count;
}

// Counts successful mmap calls less munmap calls, over all devices.
int FakeV4l2::mappedBuffers() const {
    std::lock_guard lock(mutex_);
    return mapped_;
}

std::uint32_t FakeV4l2::streamedFormat(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const State* state = stateOf(node);
    return state != nullptr ? state->format : 0;
}

std::pair<int, int> FakeV4l2::streamedSize(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const State* state = stateOf(node);
    return state != nullptr ? std::pair{state->width, state->height} : std::pair{0, 0};
}

v4l2_fract FakeV4l2::askedInterval(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const State* state = stateOf(node);
    return state != nullptr ? state->interval : v4l2_fract{0, 0};
}

int FakeV4l2::framesDequeued(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const State* state = stateOf(node);
    return state != nullptr ? state->dequeued : 0;
}

// Denial applies here only when it covers more than open. Any other path goes to the real
// access().
int FakeV4l2::access(const char* path, int mode) {
    {
        std::lock_guard lock(mutex_);
        const State* state = stateOf(fs::path(path).filename().string());
        if (state != nullptr && state->denied != 0 && !state->deniedOpenOnly)
            return fail(state->denied);
    }
    return ::access(path, mode);
}

// Scripted denial and failure are checked before the delay; presence is checked again after the
// real open.
int FakeV4l2::open(const char* path, int flags) {
    const std::string node = fs::path(path).filename().string();
    std::chrono::milliseconds openDelay{0};
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(node);
        if (found != devices_.end()) {
            State& state = *found->second;
            if (state.denied != 0)
                return fail(state.denied);
            // The post-decrement lets opensBeforeFailure opens through before the one that fails;
            // std::exchange makes the failure one-shot.
            if (state.openFailure != 0 && state.opensBeforeFailure-- <= 0)
                return fail(std::exchange(state.openFailure, 0));
            if (const auto slow = state.delays.find(0); slow != state.delays.end())
                openDelay = slow->second;
        }
    }
    if (openDelay.count() > 0)
        std::this_thread::sleep_for(openDelay);
    // A real open of the node file, so that inotify sees it as it would see a device's.
    const int fd = ::open(path, (flags & ~O_NONBLOCK) | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(node);
    // The device may have been unplugged during the delay or the real open. The descriptor is
    // closed again, so nothing leaks.
    if (found == devices_.end() || !found->second->present) {
        ::close(fd);
        return fail(ENODEV);
    }
    opens_[fd] = Open{found->second};
    ++found->second->descriptors;
    notify();
    return fd;
}

// The owner's close frees the device as the driver would: stream stopped, buffers gone, ownership
// released. An fd the fake does not know still goes to the real close().
int FakeV4l2::close(int fd) {
    {
        std::lock_guard lock(mutex_);
        const auto found = opens_.find(fd);
        if (found != opens_.end()) {
            State& state = *found->second.device;
            if (state.owner == fd) {
                state.streaming = false;
                state.buffers.clear();
                state.queued.clear();
                state.owner = -1;
            }
            --state.descriptors;
            opens_.erase(found);
        }
        notify();
    }
    return ::close(fd);
}

// Unknown descriptors get EBADF and unplugged devices ENODEV before any scripted failure or
// answer.
int FakeV4l2::ioctl(int fd, unsigned long request, void* argument) {
    std::chrono::milliseconds delay{0};
    int result = 0;
    int error = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = opens_.find(fd);
        if (found == opens_.end())
            return fail(EBADF);
        State& state = *found->second.device;
        if (!state.present)
            return fail(ENODEV);
        if (const auto slow = state.delays.find(request); slow != state.delays.end())
            delay = slow->second;
        // A scripted failure returns before answer(), so the device state is untouched and no
        // delay is slept.
        if (const auto failure = state.failures.find(request); failure != state.failures.end()) {
            const int failed = failure->second;
            state.failures.erase(failure);
            return fail(failed);
        }
        // The device's state changes at once (the driver takes its privileges first); the call
        // returns when the camera has answered.
        result = answer(fd, state, request, argument);
        // errno is saved before notify() and the sleep, which could change it, and is restored on
        // return.
        error = errno;
        notify();
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    errno = error;
    return result;
}

// Answers one request against the device State. Returns 0 or sets errno through fail(); ENOTTY
// means an unknown request.
int FakeV4l2::answer(int fd, State& state, unsigned long request, void* argument) {
    const Device& config = state.config;
    // Busy means another descriptor holds the device. A device nobody holds is not busy.
    const auto busy = [&] { return state.owner >= 0 && state.owner != fd; };
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* capability = static_cast<v4l2_capability*>(argument);
            std::memset(capability, 0, sizeof *capability);
            copyText(capability->driver, sizeof capability->driver, config.driver);
            copyText(capability->card, sizeof capability->card, config.card);
            copyText(capability->bus_info, sizeof capability->bus_info, config.busInfo);
            capability->device_caps = config.deviceCaps;
            // capabilities is device_caps plus the flag saying device_caps is filled in.
            capability->capabilities = config.deviceCaps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            // EINVAL at an index past the list ends the caller's enumeration.
            if (description->index >= config.formats.size())
                return fail(EINVAL);
            description->pixelformat = config.formats[description->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(argument);
            // A range is reported as a single entry at index 0, continuous or stepwise. Otherwise
            // the discrete list is used.
            if (config.sizeRange) {
                if (size->index > 0)
                    return fail(EINVAL);
                size->type = config.sizeRangeContinuous ? V4L2_FRMSIZE_TYPE_CONTINUOUS
                                                        : V4L2_FRMSIZE_TYPE_STEPWISE;
                size->stepwise = *config.sizeRange;
                return 0;
            }
            if (size->index >= config.sizes.size())
                return fail(EINVAL);
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete.width = static_cast<std::uint32_t>(config.sizes[size->index].first);
            size->discrete.height = static_cast<std::uint32_t>(config.sizes[size->index].second);
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* interval = static_cast<v4l2_frmivalenum*>(argument);
            if (config.intervalRange) {
                if (interval->index > 0)
                    return fail(EINVAL);
                interval->type = config.intervalRangeContinuous ? V4L2_FRMIVAL_TYPE_CONTINUOUS
                                                                : V4L2_FRMIVAL_TYPE_STEPWISE;
                interval->stepwise = *config.intervalRange;
                return 0;
            }
            if (interval->index >= config.intervals.size())
                return fail(EINVAL);
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            interval->discrete = config.intervals[interval->index];
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            // Only the privacy control is known, and only on devices whose config has one.
            if (control->id != V4L2_CID_PRIVACY || !config.privacy)
                return fail(EINVAL);
            control->value = *config.privacy;
            return 0;
        }
        case VIDIOC_S_FMT: {
            // uvcvideo: the first handle to set a format (or rate, or ask for buffers) takes the
            // device; the others get EBUSY until it frees it. No new format while it has buffers.
            if (busy() || !state.buffers.empty())
                return fail(EBUSY);
            state.owner = fd;
            auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
            // An unsupported pixel format is replaced by the first listed one, so formats must not
            // be empty.
            if (std::find(config.formats.begin(), config.formats.end(), pix.pixelformat) ==
                config.formats.end())
                pix.pixelformat = config.formats.front();
            const std::pair<int, int> asked{static_cast<int>(pix.width),
                                            static_cast<int>(pix.height)};
            // With no discrete sizes and no range, the asked size is taken as it is; otherwise it
            // falls back to the first listed size.
            std::pair<int, int> size = config.sizes.empty() ? asked : config.sizes.front();
            if (config.sizeRange) {
                // Clamps into [low, high] and rounds down onto the step grid from low. Width 650
                // in 320..1280 step 16 gives 320 + 330 / 16 * 16 = 640. A negative ask becomes
                // low, and step 0 is treated as 1.
                const auto snap = [](int want, std::uint32_t low, std::uint32_t high,
                                     std::uint32_t step) {
                    const auto clamped = std::clamp(static_cast<std::uint32_t>(std::max(want, 0)),
                                                    low, std::max(low, high));
                    const std::uint32_t stride = std::max<std::uint32_t>(step, 1);
                    return static_cast<int>(low + (clamped - low) / stride * stride);
                };
                const auto& range = *config.sizeRange;
                size = {snap(asked.first, range.min_width, range.max_width, range.step_width),
                        snap(asked.second, range.min_height, range.max_height, range.step_height)};
            } else if (std::find(config.sizes.begin(), config.sizes.end(), asked) !=
                       config.sizes.end()) {
                size = asked;
            }
            pix.width = static_cast<std::uint32_t>(size.first);
            pix.height = static_cast<std::uint32_t>(size.second);
            // Only YUYV has a line stride. sizeimage is always two bytes per pixel, whatever the
            // format.
            pix.bytesperline = pix.pixelformat == V4L2_PIX_FMT_YUYV ? pix.width * 2 : 0;
            pix.sizeimage = pix.width * pix.height * 2;
            state.format = pix.pixelformat;
            state.width = size.first;
            state.height = size.second;
            return 0;
        }
        case VIDIOC_S_PARM: {
            if (busy())
                return fail(EBUSY);
            state.owner = fd;
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            // The asked rate is stored unchecked and later paces frames and feeds the bandwidth
            // check.
            state.interval = parameters->parm.capture.timeperframe;
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* wanted = static_cast<v4l2_requestbuffers*>(argument);
            if (busy())
                return fail(EBUSY);
            if (state.streaming)
                return fail(EBUSY);
            state.buffers.clear();
            state.queued.clear();
            // Count 0 frees the buffers and the device, as the driver does.
            if (wanted->count == 0) {
                state.owner = -1;  // freeing the buffers frees the device
                return 0;
            }
            // Each buffer holds two bytes per pixel of the set size. Before any S_FMT that is 1 by
            // 1, so 2 bytes.
            const std::size_t size = static_cast<std::size_t>(std::max(state.width, 1)) *
                                     static_cast<std::size_t>(std::max(state.height, 1)) * 2;
            state.buffers.assign(wanted->count, std::vector<std::uint8_t>(size));
            state.queued.assign(wanted->count, false);
            state.owner = fd;
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= state.buffers.size())
                return fail(EINVAL);
            buffer->length = static_cast<std::uint32_t>(state.buffers[buffer->index].size());
            // The offset encodes the index in bits 12 and up. Index 3 gives 12288, and mmap shifts
            // it back.
            buffer->m.offset = buffer->index << 12;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            // Only the owner may queue buffers.
            if (state.owner != fd || buffer->index >= state.buffers.size())
                return fail(EINVAL);
            state.queued[buffer->index] = true;
            return 0;
        }
        case VIDIOC_STREAMON:
            if (state.owner != fd || state.buffers.empty())
                return fail(EBUSY);
            // Refuses a stream whose pixel rate exceeds the device's bandwidth. 640 x 480 at the
            // default 30 fps is 9,216,000 against config.bandwidth.
            if (config.bandwidth) {
                const double rate = state.interval.numerator == 0
                                        ? 30.0
                                        : static_cast<double>(state.interval.denominator) /
                                              state.interval.numerator;
                if (static_cast<double>(state.width) * state.height * rate > *config.bandwidth)
                    return fail(ENOSPC);
            }
            state.streaming = true;
            // The first frame is due at once.
            state.due = Clock::now();
            return 0;
        // Any descriptor may stop a stream nobody else holds. Buffers and ownership stay, so
        // REQBUFS with count 0 is still needed to free the device.
        case VIDIOC_STREAMOFF:
            if (busy())
                return fail(EBUSY);
            state.streaming = false;
            std::fill(state.queued.begin(), state.queued.end(), false);
            return 0;
        case VIDIOC_DQBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            const auto now = Clock::now();
            // EAGAIN means no frame yet: too early, no queued buffer, or no frames scripted.
            if (!state.streaming || state.owner != fd)
                return fail(EINVAL);
            if (!frameReady(fd, state, now))
                return fail(EAGAIN);
            // The lowest queued buffer is filled; frameReady has made sure there is one.
            const auto slot = std::find(state.queued.begin(), state.queued.end(), true);
            const auto index = static_cast<std::uint32_t>(slot - state.queued.begin());
            *slot = false;
            const FakeFrame& frame = state.frames[state.next++ % state.frames.size()];
            auto& memory = state.buffers[index];
            // A frame larger than the buffer is cut to fit, and bytesused reports the cut size.
            const std::size_t used = std::min(memory.size(), frame.bytes.size());
            std::copy_n(frame.bytes.begin(), used, memory.begin());
            buffer->index = index;
            buffer->bytesused = static_cast<std::uint32_t>(used);
            buffer->flags = frame.errorFlag ? V4L2_BUF_FLAG_ERROR : 0;
            // The next frame is one period later. After a stall, due is pulled up to now, so only
            // one late frame is ready at once and no burst follows.
            state.due += state.period();
            if (state.due < now)
                state.due = now;
            ++state.dequeued;
            return 0;
        }
        default:
            return fail(ENOTTY);
    }
}

// All of: streaming, fd owns the device, frames scripted, due time reached, and at least one
// buffer queued.
bool FakeV4l2::frameReady(int fd, const State& state, Clock::time_point now) const {
    return state.streaming && state.owner == fd && !state.frames.empty() && now >= state.due &&
           std::find(state.queued.begin(), state.queued.end(), true) != state.queued.end();
}

// The offset must come from QUERYBUF and the length must equal that buffer's size exactly. The
// returned pointer is the buffer's own memory and stays valid only until the next REQBUFS or owner
// close.
void* FakeV4l2::mmap(std::size_t length, int, int, int fd, off_t offset) {
    std::lock_guard lock(mutex_);
    const auto found = opens_.find(fd);
    if (found == opens_.end())
        return MAP_FAILED;
    State& state = *found->second.device;
    const auto index = static_cast<std::size_t>(offset >> 12);
    if (index >= state.buffers.size() || state.buffers[index].size() != length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    ++mapped_;
    return state.buffers[index].data();
}

// Decrements the count whatever pointer is given; nothing is freed.
int FakeV4l2::munmap(void*, std::size_t) {
    std::lock_guard lock(mutex_);
    --mapped_;
    notify();
    return 0;
}

// Answers fake descriptors from their State and passes the rest to the real poll. It loops until
// something is ready or the timeout ends.
int FakeV4l2::poll(pollfd* fds, nfds_t count, int timeoutMs) {
    const auto limit = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // The copy goes to the kernel. Fake entries are set to -1, which poll ignores, so only real
    // descriptors are waited on there.
    std::vector<pollfd> others(fds, fds + count);
    for (;;) {
        const auto now = Clock::now();
        int ready = 0;
        std::optional<Clock::time_point> due;
        {
            std::lock_guard lock(mutex_);
            for (nfds_t i = 0; i < count; ++i) {
                const auto found = opens_.find(fds[i].fd);
                if (found == opens_.end())
                    continue;
                others[i].fd = -1;  // answered here, not by the kernel
                const State& state = *found->second.device;
                fds[i].revents = 0;
                if (!state.present) {
                    fds[i].revents = POLLERR | POLLHUP;
                } else if (frameReady(fds[i].fd, state, now)) {
                    fds[i].revents = POLLIN;
                } else if (state.streaming && state.owner == fds[i].fd && !state.frames.empty()) {
                    // The earliest due time over idle fake streams, so the wait below wakes when a
                    // frame becomes ready.
                    due = due ? std::min(*due, state.due) : state.due;
                }
                if (fds[i].revents != 0)
                    ++ready;
            }
        }
        // With a fake descriptor already ready, the kernel is only asked once without waiting, to
        // fill in the real descriptors too.
        auto wait = ready > 0 ? Clock::duration::zero() : limit - now;
        if (due)
            wait = std::min(wait, *due - now);
        // Rounded up to whole milliseconds, so the loop does not wake just before due. Past due
        // times clamp to 0.
        const int waitMs = static_cast<int>(
            std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        const int kernel = ::poll(others.data(), count, waitMs);
        if (kernel < 0)
            return -1;
        for (nfds_t i = 0; i < count; ++i) {
            if (others[i].fd >= 0) {
                fds[i].revents = others[i].revents;
                if (fds[i].revents != 0)
                    ++ready;
            }
        }
        // A wake for a due frame with nothing ready loops again, now with that frame counted.
        if (ready > 0 || Clock::now() >= limit)
            return ready;
    }
}

// ---------------------------------------------------------------------------------------------
// Frames

namespace {

// Encodes rows of stride bytes into JPEG in memory with libjpeg. The buffer libjpeg allocates is
// copied out and freed with free().
std::vector<std::uint8_t> compress(int width, int height, J_COLOR_SPACE space, int components,
                                   const std::uint8_t* pixels, int stride, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row =
            const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(stride) * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace

// A uniform greyscale image, one component at quality 90.
std::vector<std::uint8_t> solidJpeg(int width, int height, std::uint8_t grey) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, grey);
    return compress(width, height, JCS_GRAYSCALE, 1, pixels.data(), width, 90);
}

// Copies a JPEG with its Huffman table (DHT, 0xC4) segments left out. Each length field is
// big-endian and counts its own two bytes, so a segment spans 2 + length bytes after its marker.
std::vector<std::uint8_t> withoutHuffmanTables(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);  // SOI
    std::size_t at = 2;
    // The walk stops at the first byte that is not a marker start or when no full header is left.
    // Whatever remains is dropped.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) {  // start of scan: the rest is entropy-coded data
            out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
            return out;
        }
        const std::size_t length = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker != 0xC4)
            out.insert(out.end(), jpeg.begin() + static_cast<long>(at),
                       jpeg.begin() + static_cast<long>(at + 2 + length));
        at += 2 + length;
    }
    return out;
}

// Encodes a BGRA frame through libjpeg-turbo's BGRA input space, using bytesPerRow as the row
// stride.
std::vector<std::uint8_t> jpegOf(const sentrel::Frame& frame, int quality) {
    return compress(frame.width, frame.height, JCS_EXT_BGRA, 4, frame.pixels->data(),
                    frame.bytesPerRow, quality);
}

// Returns the JPEG with one damage applied. The EOI cases change nothing when the image does not
// end in FF D9.
std::vector<std::uint8_t> withQuirk(std::vector<std::uint8_t> jpeg, JpegQuirk quirk) {
    const auto at = [&](std::size_t index) { return jpeg.begin() + static_cast<long>(index); };
    // Where the segment with `marker` starts, walking the segments from the start of the image.
    const auto segment = [&](std::uint8_t marker) {
        std::size_t index = 2;
        while (index + 4 <= jpeg.size() && jpeg[index] == 0xFF && jpeg[index + 1] != marker)
            index += 2 + ((static_cast<std::size_t>(jpeg[index + 2]) << 8) | jpeg[index + 3]);
        return index;
    };
    const bool endsWithEoi =
        jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg[jpeg.size() - 1] == 0xD9;
    switch (quirk) {
        case JpegQuirk::none:
            break;
        case JpegQuirk::junkBeforeMarker:
            // Three bytes are put in front of the first quantization table (DQT, 0xDB) segment.
            jpeg.insert(at(segment(0xDB)), {0x00, 0x1F, 0x7A});
            break;
        case JpegQuirk::zerosBeforeEnd:
            if (endsWithEoi)
                jpeg.insert(at(jpeg.size() - 2), {0x00, 0x00});
            break;
        case JpegQuirk::noEnd:
            if (endsWithEoi)
                jpeg.resize(jpeg.size() - 2);
            break;
        case JpegQuirk::zerosAfterEnd:
            // 512 zero bytes after the end marker.
            jpeg.insert(jpeg.end(), 512, 0x00);
            break;
        case JpegQuirk::cutScan: {
            // Half of the entropy-coded data goes; the end marker stays.
            const std::size_t scan = segment(0xDA);
            // The entropy data starts after the start-of-scan header. Its length field counts
            // itself, so the header spans 2 + length bytes.
            const std::size_t data =
                scan + 2 + ((static_cast<std::size_t>(jpeg[scan + 2]) << 8) | jpeg[scan + 3]);
            // Keeps the first half of the bytes between that start and the final two bytes. Data
            // at 600 in a 10,002-byte image keeps 600 + 9,400 / 2 = 5,300 and erases up to 10,000.
            const std::size_t keep = data + (jpeg.size() - 2 - data) / 2;
            jpeg.erase(at(keep), at(jpeg.size() - 2));
            break;
        }
    }
    return jpeg;
}

// Reads a sample photograph from a fixed system path. If the file cannot be opened, the result is
// empty.
std::vector<std::uint8_t> photographJpeg() {
    std::ifstream in("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two bytes per pixel: every even byte is luma, and every odd byte is a chroma sample at the
// neutral 128. The image is therefore uniform grey.
std::vector<std::uint8_t> greyYuyv(int width, int height, std::uint8_t luma) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = luma;
        bytes[i + 1] = 128;
    }
    return bytes;
}

}  // namespace sentrel::linux_platform::testing
