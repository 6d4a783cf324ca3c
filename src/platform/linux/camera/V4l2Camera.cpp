#include "platform/linux/camera/V4l2Camera.hpp"

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/camera/CameraObservers.hpp"
#include "platform/camera/OneInputSession.hpp"
#include "platform/linux/camera/ImageDecoding.hpp"
#include "platform/linux/camera/MailboxOutput.hpp"
#include "platform/linux/camera/V4l2Discovery.hpp"
#include "platform/linux/camera/V4l2Watcher.hpp"

namespace sentrel::linux_platform {

namespace fs = std::filesystem;

namespace {

class V4l2Session;

class V4l2Input final : public CaptureDeviceInput {
public:
    V4l2Input(std::string node, CameraDevice device)
        : node_(std::move(node)), device_(std::move(device)) {}
    const CameraDevice& device() const override { return device_; }
    const std::string& node() const { return node_; }

private:
    std::string node_;
    CameraDevice device_;
};

bool isDenied(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

// What the port and its sessions share: discovery, the watcher, the observers and the nodes.
struct V4l2Camera::Shared : std::enable_shared_from_this<V4l2Camera::Shared> {
    Shared(fs::path root, std::shared_ptr<V4l2Io> io, bool watchWithUdev)
        : discovery(
              root, std::move(io),
              {[this](const fs::path& node) { return watcher ? watcher->noteOwnOpen(node) : -1; },
               [this](const std::string& name, int token, bool opened) {
                   if (watcher)
                       watcher->noteOwnClose(name, token, opened);
               }}) {
        watcher = std::make_unique<V4l2Watcher>(
            root, watchWithUdev,
            V4l2Watcher::Callbacks{[this](const std::string& name) { nodeAdded(name); },
                                   [this](const std::string& name) { nodeRemoved(name); },
                                   [this](const std::string& name) { foreignOpen(name); },
                                   [this](const std::string& name) { nodeClosed(name); }});
        // Only now: the callbacks reach `watcher` through this object.
        watcher->start();
    }
    ~Shared() { watcher.reset(); }  // its thread calls into the members below

    void postSessionNotice(CameraNotification name, const CaptureSession* session) {
        observers.post(CameraNotice{name, session, std::nullopt});
    }
    void postDeviceNotice(CameraNotification name, const CameraDevice& device) {
        observers.post(CameraNotice{name, nullptr, device});
    }

    // Remembers the cameras found, so that a node's removal can name its camera.
    std::vector<V4l2Node> scan() {
        bool denied = false;
        auto nodes = discovery.scan(&denied);
        std::lock_guard lock(mutex);
        // A node the user may not open: the next access check says so.
        if (denied)
            deniedAtOpen = true;
        known.clear();
        for (const auto& node : nodes)
            known[node.name] = node.device;
        return nodes;
    }

    void nodeAdded(const std::string& name) {
        auto node = discovery.probe(name);
        if (!node)
            return;
        {
            std::lock_guard lock(mutex);
            const auto found = known.find(name);
            if (found != known.end() && found->second.uniqueID == node->device.uniqueID)
                return;  // a permission change on a node already known
            known[name] = node->device;
        }
        postDeviceNotice(CameraNotification::deviceWasConnected, node->device);
    }

    void nodeRemoved(const std::string& name) {
        std::optional<CameraDevice> device;
        {
            std::lock_guard lock(mutex);
            const auto found = known.find(name);
            if (found == known.end())
                return;
            device = found->second;
            known.erase(found);
            yielded.erase(name);
        }
        postDeviceNotice(CameraNotification::deviceWasDisconnected, *device);
    }

    void foreignOpen(const std::string& name);

    // A node Sentrel gave up (or could not take) was closed, perhaps by the application that
    // has it: the camera may be free again. Said on every close while the camera is given up;
    // when to try it again is the core's to decide.
    void nodeClosed(const std::string& name) {
        std::optional<CameraDevice> device;
        {
            std::lock_guard lock(mutex);
            const auto found = known.find(name);
            if (!yielded.contains(name) || found == known.end())
                return;
            device = found->second;
        }
        postDeviceNotice(CameraNotification::deviceWasConnected, *device);
    }

    void markYielded(const std::string& name, bool yieldedNow) {
        std::lock_guard lock(mutex);
        if (yieldedNow)
            yielded.insert(name);
        else
            yielded.erase(name);
    }

    V4l2Discovery discovery;
    std::unique_ptr<V4l2Watcher> watcher;

    platform::CameraObservers observers;
    std::mutex mutex;
    std::vector<std::weak_ptr<V4l2Session>> sessions;
    std::map<std::string, CameraDevice> known;  // node name -> camera
    std::set<std::string> yielded;              // nodes given up to another application
    bool deniedAtOpen = false;  // an open was refused for lack of permission; read once
    CaptureOutputId nextOutputId = 1;
};

namespace {

// Smaller sizes tried after the chosen one when the bus has no room for a stream.
constexpr std::size_t kMaxSizeFallbacks = 3;

struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
};

// The format a stream delivers.
struct StreamFormat {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

std::int64_t area(const std::pair<int, int>& size) {
    return static_cast<std::int64_t>(size.first) * size.second;
}

// The value of a range's grid (low, low + step, ... up to high) nearest `want` from above, or
// the top of the grid when `want` lies beyond it.
int onGridAtLeast(std::int64_t want, std::uint32_t low, std::uint32_t high, std::uint32_t step) {
    const std::int64_t stride = std::max<std::uint32_t>(step, 1);
    const std::int64_t top = low + (std::max(low, high) - low) / stride * stride;
    if (want <= low)
        return static_cast<int>(low);
    const std::int64_t steps = (want - low + stride - 1) / stride;
    return static_cast<int>(std::min(top, low + steps * stride));
}

// The sizes to try for `pixelFormat`, best first: the smallest offered size at least
// kMinimumWidth wide (a face across the room is then still about 80 pixels), else the largest;
// then, should the bus have no room for it (ENOSPC), smaller ones, largest first.
std::vector<std::pair<int, int>> sizeChoices(V4l2Io& io, int fd, std::uint32_t pixelFormat) {
    std::vector<std::pair<int, int>> offered;
    for (std::uint32_t index = 0; index < 256; ++index) {
        v4l2_frmsizeenum size{};
        size.index = index;
        size.pixel_format = pixelFormat;
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
            break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            offered.emplace_back(static_cast<int>(size.discrete.width),
                                 static_cast<int>(size.discrete.height));
            continue;
        }
        // A range: a few sizes of 4:3 on its grid, from the wanted width down.
        const auto& range = size.stepwise;
        const bool continuous = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
        const std::uint32_t stepW = continuous ? 1 : range.step_width;
        const std::uint32_t stepH = continuous ? 1 : range.step_height;
        for (const int width : {V4l2Camera::kMinimumWidth, V4l2Camera::kMinimumWidth / 2,
                                V4l2Camera::kMinimumWidth / 4}) {
            const int w = onGridAtLeast(width, range.min_width, range.max_width, stepW);
            const int h =
                onGridAtLeast(std::int64_t{w} * 3 / 4, range.min_height, range.max_height, stepH);
            offered.emplace_back(w, h);
        }
        break;
    }
    if (offered.empty())
        return {{V4l2Camera::kMinimumWidth, V4l2Camera::kMinimumWidth * 3 / 4}};
    std::sort(offered.begin(), offered.end(), [](const auto& a, const auto& b) {
        return std::make_pair(area(a), a.first) < std::make_pair(area(b), b.first);
    });
    offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
    const auto wideEnough = std::find_if(offered.begin(), offered.end(), [](const auto& size) {
        return size.first >= V4l2Camera::kMinimumWidth;
    });
    const auto best = wideEnough != offered.end() ? wideEnough : offered.end() - 1;
    std::vector<std::pair<int, int>> choices{*best};
    for (auto smaller = std::make_reverse_iterator(best); smaller != offered.rend(); ++smaller) {
        if (choices.size() > kMaxSizeFallbacks)
            break;
        choices.push_back(*smaller);
    }
    return choices;
}

double rateOf(const v4l2_fract& interval) {
    return interval.numerator == 0 ? 0.0
                                   : static_cast<double>(interval.denominator) /
                                         static_cast<double>(interval.numerator);
}

// The times per frame to try, best first: the lowest listed rate of at least the preferred one,
// else the fastest listed; then the slowest the camera offers (less for the bus to carry).
// Empty when the camera lists no intervals.
std::vector<v4l2_fract> intervalChoices(V4l2Io& io, int fd, std::uint32_t pixelFormat,
                                        const std::pair<int, int>& size) {
    const double want = V4l2Camera::kPreferredFramesPerSecond;
    std::optional<v4l2_fract> atLeast;
    std::optional<v4l2_fract> fastest;
    std::optional<v4l2_fract> slowest;
    for (std::uint32_t index = 0; index < 256; ++index) {
        v4l2_frmivalenum interval{};
        interval.index = index;
        interval.pixel_format = pixelFormat;
        interval.width = static_cast<std::uint32_t>(size.first);
        interval.height = static_cast<std::uint32_t>(size.second);
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0)
            break;
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            // A range of intervals: the preferred rate when it lies inside, else the nearest
            // end; then the slowest end.
            const auto& range = interval.stepwise;
            std::vector<v4l2_fract> choices;
            if (want >= rateOf(range.max) && want <= rateOf(range.min))
                choices.push_back(v4l2_fract{1, static_cast<std::uint32_t>(want)});
            else
                choices.push_back(want < rateOf(range.max) ? range.max : range.min);
            if (rateOf(range.max) < rateOf(choices.front()))
                choices.push_back(range.max);
            return choices;
        }
        const v4l2_fract listed = interval.discrete;
        const double rate = rateOf(listed);
        if (rate + 1e-6 >= want && (!atLeast || rate < rateOf(*atLeast)))
            atLeast = listed;
        if (!fastest || rate > rateOf(*fastest))
            fastest = listed;
        if (!slowest || rate < rateOf(*slowest))
            slowest = listed;
    }
    std::vector<v4l2_fract> choices;
    if (atLeast || fastest)
        choices.push_back(atLeast ? *atLeast : *fastest);
    if (slowest && rateOf(*slowest) < rateOf(choices.front()))
        choices.push_back(*slowest);
    return choices;
}

class V4l2Session final : public platform::OneInputSession<V4l2Input, MailboxOutput>,
                          public std::enable_shared_from_this<V4l2Session> {
public:
    explicit V4l2Session(std::shared_ptr<V4l2Camera::Shared> shared) : shared_(std::move(shared)) {}
    ~V4l2Session() override {
        std::lock_guard streamLock(streamMutex_);
        releaseStream();
    }

    // setPreset: the size is chosen when streaming starts.

    void removeAllInputs() override {
        {
            std::lock_guard streamLock(streamMutex_);
            releaseStream();
        }
        std::lock_guard lock(mutex_);
        input_.reset();
        running_ = false;
    }

    void startRunning() override;
    void stopRunning() override {
        std::lock_guard streamLock(streamMutex_);
        releaseStream();
        std::lock_guard lock(mutex_);
        running_ = false;
    }

    // Another application opened `node`: give the camera up at once if streaming from it.
    void yieldIfStreaming(const std::string& node) {
        {
            std::lock_guard streamLock(streamMutex_);
            if (!stream_ || stream_->node.name != node || !isRunning())
                return;
            // Marked first, so that the close below already says the camera was given up.
            shared_->markYielded(node, true);
            releaseStream();
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        shared_->postSessionNotice(CameraNotification::sessionWasInterrupted, this);
    }

private:
    struct Stream {
        V4l2Discovery::OpenNode node;
        StreamFormat format;
        std::vector<Mapping> buffers;
        bool buffersRequested = false;
        bool streaming = false;
        int stop = -1;
        std::thread thread;
        std::atomic<bool> stopping{false};
    };

    // Opens and starts streaming; 0 or the errno of the step that failed.
    int openStream(const std::string& node);
    int negotiate(Stream& stream);
    // Sets the format and rate, maps the buffers and starts streaming: 0 or the errno.
    int startStreaming(Stream& stream, std::uint32_t pixelFormat, const std::pair<int, int>& size,
                       const std::optional<v4l2_fract>& interval);
    // Stops streaming and gives the buffers back, which frees the device for others.
    void freeBuffers(Stream& stream);
    void capture(Stream& stream);
    void deliver(const Stream& stream, std::vector<std::uint8_t> bytes,
                 const std::vector<std::shared_ptr<MailboxOutput>>& outputs);
    void failWhileStreaming(Stream& stream);
    // Stops the capture thread and gives every kernel resource back. streamMutex_ held.
    void releaseStream();

    V4l2Io& io() const { return shared_->discovery.io(); }

    const std::shared_ptr<V4l2Camera::Shared> shared_;
    // Serialises starting, stopping and yielding; the capture thread never takes it.
    std::mutex streamMutex_;
    std::unique_ptr<Stream> stream_;
};

void V4l2Session::startRunning() {
    std::optional<CameraNotice> problem;
    {
        std::lock_guard streamLock(streamMutex_);
        if (isRunning())
            return;
        releaseStream();  // what a failed stream left
        std::string node;
        {
            std::lock_guard lock(mutex_);
            if (!input_)
                return;  // nothing to run: the frame watchdog reports the missing frames
            node = input_->node();
        }
        // Whether another application holds the camera is the kernel's to say: a program that
        // merely has the node open (a control panel) leaves it free, one that streams or has
        // set a format answers EBUSY.
        const int error = openStream(node);
        shared_->markYielded(node, error == EBUSY);
        if (error == 0) {
            std::lock_guard lock(mutex_);
            running_ = true;
        } else if (error == EBUSY) {
            problem = CameraNotice{CameraNotification::sessionWasInterrupted, this, std::nullopt};
        } else {
            if (isDenied(error)) {
                std::lock_guard lock(shared_->mutex);
                shared_->deniedAtOpen = true;
            }
            problem = CameraNotice{CameraNotification::sessionRuntimeError, this, std::nullopt,
                                   error == ENOSPC ? CameraFailure::insufficientBandwidth
                                                   : CameraFailure::unspecified};
        }
    }
    if (problem)
        shared_->observers.post(*problem);
}

int V4l2Session::openStream(const std::string& node) {
    auto stream = std::make_unique<Stream>();
    stream->node = shared_->discovery.openNode(node);
    if (stream->node.fd < 0)
        return errno;
    stream_ = std::move(stream);
    if (const int error = negotiate(*stream_); error != 0) {
        // Another application has the camera: marked before the close below, which then says
        // so like every close while the camera is given up.
        if (error == EBUSY)
            shared_->markYielded(node, true);
        releaseStream();
        return error;
    }
    return 0;
}

int V4l2Session::negotiate(Stream& stream) {
    V4l2Io& device = io();
    const int fd = stream.node.fd;
    const auto fail = [] { return errno != 0 ? errno : EIO; };

    const std::vector<std::uint32_t> formats = listCaptureFormats(device, fd);
    const auto offers = [&](std::uint32_t format) {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    std::uint32_t pixelFormat = 0;
    if (offers(V4L2_PIX_FMT_MJPEG))
        pixelFormat = V4L2_PIX_FMT_MJPEG;
    else if (offers(V4L2_PIX_FMT_YUYV))
        pixelFormat = V4L2_PIX_FMT_YUYV;
    else
        return ENOTSUP;

    // The chosen size and rate first; when the bus has no room for that stream (ENOSPC at
    // STREAMON, a USB 2 hub shared with another camera), a lower rate, then smaller sizes.
    int error = ENOSPC;
    for (const auto& size : sizeChoices(device, fd, pixelFormat)) {
        std::vector<std::optional<v4l2_fract>> intervals;
        for (const auto& interval : intervalChoices(device, fd, pixelFormat, size))
            intervals.emplace_back(interval);
        if (intervals.empty())
            intervals.emplace_back(std::nullopt);
        for (const auto& interval : intervals) {
            error = startStreaming(stream, pixelFormat, size, interval);
            if (error == 0)
                break;
            freeBuffers(stream);
            if (error != ENOSPC)
                return error;
        }
        if (error == 0)
            break;
    }
    if (error != 0)
        return error;

    stream.stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stream.stop < 0)
        return fail();
    stream.thread = std::thread([this, &stream] { capture(stream); });
    return 0;
}

int V4l2Session::startStreaming(Stream& stream, std::uint32_t pixelFormat,
                                const std::pair<int, int>& size,
                                const std::optional<v4l2_fract>& interval) {
    V4l2Io& device = io();
    const int fd = stream.node.fd;
    const auto fail = [] { return errno != 0 ? errno : EIO; };

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(size.first);
    format.fmt.pix.height = static_cast<std::uint32_t>(size.second);
    format.fmt.pix.pixelformat = pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (device.ioctl(fd, VIDIOC_S_FMT, &format) != 0)
        return fail();
    stream.format.pixelFormat = format.fmt.pix.pixelformat;
    stream.format.width = static_cast<int>(format.fmt.pix.width);
    stream.format.height = static_cast<int>(format.fmt.pix.height);
    stream.format.bytesPerLine = static_cast<int>(format.fmt.pix.bytesperline);
    if (stream.format.pixelFormat != V4L2_PIX_FMT_MJPEG &&
        stream.format.pixelFormat != V4L2_PIX_FMT_YUYV)
        return ENOTSUP;
    if (stream.format.pixelFormat == V4L2_PIX_FMT_YUYV &&
        stream.format.bytesPerLine < stream.format.width * 2)
        stream.format.bytesPerLine = stream.format.width * 2;

    if (interval) {
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe = *interval;
        // A camera that keeps its own rate still works; the analysis reads two frames a
        // second. Another holder of the device is the one refusal that matters.
        if (device.ioctl(fd, VIDIOC_S_PARM, &parameters) != 0 && errno == EBUSY)
            return EBUSY;
    }

    v4l2_requestbuffers request{};
    request.count = V4l2Camera::kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (device.ioctl(fd, VIDIOC_REQBUFS, &request) != 0)
        return fail();
    stream.buffersRequested = true;
    if (request.count == 0)
        return ENOMEM;
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (device.ioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return fail();
        void* address = device.mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                    static_cast<off_t>(buffer.m.offset));
        if (address == MAP_FAILED)
            return fail();
        stream.buffers.push_back({address, buffer.length});
        if (device.ioctl(fd, VIDIOC_QBUF, &buffer) != 0)
            return fail();
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device.ioctl(fd, VIDIOC_STREAMON, &type) != 0)
        return fail();
    stream.streaming = true;
    return 0;
}

void V4l2Session::freeBuffers(Stream& stream) {
    V4l2Io& device = io();
    if (stream.streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        device.ioctl(stream.node.fd, VIDIOC_STREAMOFF, &type);
        stream.streaming = false;
    }
    for (const auto& mapping : stream.buffers)
        device.munmap(mapping.address, mapping.length);
    stream.buffers.clear();
    if (stream.buffersRequested) {
        // No buffers: the driver no longer holds the device for this descriptor.
        v4l2_requestbuffers none{};
        none.count = 0;
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        device.ioctl(stream.node.fd, VIDIOC_REQBUFS, &none);
        stream.buffersRequested = false;
    }
}

void V4l2Session::capture(Stream& stream) {
    V4l2Io& device = io();
    const int fd = stream.node.fd;
    int emptyErrors = 0;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stream.stop, POLLIN, 0}};
        const int ready = device.poll(fds, 2, 1000);
        if (stream.stopping.load() || fds[1].revents != 0)
            return;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            failWhileStreaming(stream);
            return;
        }
        if (ready == 0 || fds[0].revents == 0)
            continue;

        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (device.ioctl(fd, VIDIOC_DQBUF, &buffer) != 0) {
            // Nothing to take yet is normal, unless the device keeps reporting an error.
            if (errno == EAGAIN && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0)
                continue;
            if (errno == EAGAIN && ++emptyErrors < 3)
                continue;
            failWhileStreaming(stream);  // ENODEV: unplugged mid-stream
            return;
        }
        emptyErrors = 0;
        std::vector<std::uint8_t> bytes;
        const bool good = (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 && buffer.bytesused > 0 &&
                          buffer.index < stream.buffers.size();
        // Only a frame some output wants is copied; the others go straight back to the driver.
        std::vector<std::shared_ptr<MailboxOutput>> outputs;
        if (good) {
            std::lock_guard lock(mutex_);
            outputs = outputs_;
        }
        outputs = MailboxOutput::wanting(std::move(outputs));
        if (!outputs.empty()) {
            const Mapping& mapping = stream.buffers[buffer.index];
            const auto* start = static_cast<const std::uint8_t*>(mapping.address);
            bytes.assign(start, start + std::min<std::size_t>(buffer.bytesused, mapping.length));
        }
        // The buffer goes back at once; the copy is all the analysis needs.
        if (device.ioctl(fd, VIDIOC_QBUF, &buffer) != 0) {
            failWhileStreaming(stream);
            return;
        }
        if (!outputs.empty())
            deliver(stream, std::move(bytes), outputs);
    }
}

void V4l2Session::deliver(const Stream& stream, std::vector<std::uint8_t> bytes,
                          const std::vector<std::shared_ptr<MailboxOutput>>& outputs) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    const StreamFormat format = stream.format;
    SampleBuffer sample = SampleBuffer::encoded([shared, format]() -> std::optional<Frame> {
        if (format.pixelFormat == V4L2_PIX_FMT_MJPEG)
            return decodeJpeg(*shared);
        return decodeYuyv(*shared, format.width, format.height, format.bytesPerLine);
    });
    for (const auto& output : outputs)
        output->deliver(sample);
}

void V4l2Session::failWhileStreaming(Stream& stream) {
    {
        std::lock_guard lock(mutex_);
        if (stream.stopping.load() || !running_)
            return;
        running_ = false;
    }
    shared_->postSessionNotice(CameraNotification::sessionRuntimeError, this);
}

void V4l2Session::releaseStream() {
    if (!stream_)
        return;
    Stream& stream = *stream_;
    stream.stopping.store(true);
    if (stream.thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stream.stop, &one, sizeof one);
        stream.thread.join();
    }
    freeBuffers(stream);
    if (stream.stop >= 0)
        ::close(stream.stop);
    shared_->discovery.closeNode(stream.node);
    stream_.reset();
}

}  // namespace

void V4l2Camera::Shared::foreignOpen(const std::string& name) {
    std::vector<std::shared_ptr<V4l2Session>> live;
    {
        std::lock_guard lock(mutex);
        std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : sessions) {
            if (auto session = weak.lock())
                live.push_back(std::move(session));
        }
    }
    for (const auto& session : live)
        session->yieldIfStreaming(name);
}

V4l2Camera::V4l2Camera() : V4l2Camera("/", systemV4l2Io(), V4l2Watcher::udevRunning()) {}

V4l2Camera::V4l2Camera(fs::path root, std::shared_ptr<V4l2Io> io, bool watchWithUdev)
    : shared_(std::make_shared<Shared>(std::move(root), std::move(io), watchWithUdev)) {}

V4l2Camera::~V4l2Camera() {
    // Sessions may outlive the port; the watcher's thread, which calls into them, stops here.
    shared_->watcher->stop();
}

CameraAuthorizationStatus V4l2Camera::authorizationStatus() {
    {
        std::lock_guard lock(shared_->mutex);
        if (std::exchange(shared_->deniedAtOpen, false))
            return CameraAuthorizationStatus::denied;
    }
    // Access is what the node's mode, group and ACLs (the seat's uaccess rule) allow; asked
    // without opening, which would wake the camera.
    bool anyNode = false;
    for (const auto& name : shared_->discovery.nodeNames()) {
        anyNode = true;
        const auto path = shared_->discovery.nodePath(name);
        if (shared_->discovery.io().access(path.c_str(), R_OK | W_OK) == 0 || !isDenied(errno))
            return CameraAuthorizationStatus::authorized;
    }
    // No camera at all is not a refusal: the core reports that no camera is ready.
    return anyNode ? CameraAuthorizationStatus::denied : CameraAuthorizationStatus::authorized;
}

void V4l2Camera::requestAccess(std::function<void(bool granted)> completion) {
    // Nobody is asked on Linux: access follows the device's permissions.
    completion(authorizationStatus() == CameraAuthorizationStatus::authorized);
}

std::vector<CameraDevice> V4l2Camera::discoverDevices(const std::vector<CameraDeviceType>& types) {
    std::vector<CameraDevice> devices;
    for (auto& node : shared_->scan()) {
        if (std::find(types.begin(), types.end(), node.device.deviceType) != types.end())
            devices.push_back(std::move(node.device));
    }
    return devices;
}

std::optional<CameraDevice> V4l2Camera::defaultVideoDevice() {
    // Linux has no default camera; by convention it is the first node. Discovery has just run,
    // so its findings are used rather than opening every node again.
    std::lock_guard lock(shared_->mutex);
    std::optional<std::pair<int, CameraDevice>> first;
    for (const auto& [name, device] : shared_->known) {
        const int number = std::atoi(name.c_str() + 5);
        if (!first || number < first->first)
            first.emplace(number, device);
    }
    if (!first)
        return std::nullopt;
    return first->second;
}

std::shared_ptr<CaptureSession> V4l2Camera::makeSession() {
    auto session = std::make_shared<V4l2Session>(shared_);
    std::lock_guard lock(shared_->mutex);
    shared_->sessions.push_back(session);
    return session;
}

std::shared_ptr<CaptureDeviceInput> V4l2Camera::makeDeviceInput(const CameraDevice& device) {
    // The camera's node now (numbers change when cameras come and go), as discovery and hot-plug
    // last saw it.
    std::lock_guard lock(shared_->mutex);
    for (const auto& [name, known] : shared_->known) {
        if (known.uniqueID == device.uniqueID)
            return std::make_shared<V4l2Input>(name, known);
    }
    return nullptr;
}

std::shared_ptr<VideoDataOutput> V4l2Camera::makeVideoDataOutput(
    VideoOutputSettings, std::weak_ptr<SampleBufferDelegate> delegate,
    std::shared_ptr<Executor> queue) {
    CaptureOutputId id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        id = shared_->nextOutputId++;
    }
    return std::make_shared<MailboxOutput>(id, std::move(delegate), std::move(queue));
}

Subscription V4l2Camera::addObserver(CameraNotification name, const CaptureSession* session,
                                     std::function<void(const CameraNotice&)> handler) {
    return shared_->observers.add(name, session, std::move(handler));
}

}  // namespace sentrel::linux_platform
