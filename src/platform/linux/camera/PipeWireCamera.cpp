#include "platform/linux/camera/PipeWireCamera.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "platform/camera/CameraObservers.hpp"
#include "platform/camera/OneInputSession.hpp"
#include "platform/linux/camera/ImageDecoding.hpp"
#include "platform/linux/camera/MailboxOutput.hpp"
#include "platform/linux/camera/RawFrameDecoding.hpp"

namespace sentrel::linux_platform {

namespace {

using Properties = std::map<std::string, std::string>;

// PipeWire's interface methods are macros with C casts; they are called through these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif
void coreAddListener(pw_core* core, spa_hook* hook, const pw_core_events* events, void* data) {
    pw_core_add_listener(core, hook, events, data);
}
pw_registry* coreGetRegistry(pw_core* core) {
    return pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
}
int coreSync(pw_core* core) {
    return pw_core_sync(core, PW_ID_CORE, 0);
}
void registryAddListener(pw_registry* registry, spa_hook* hook, const pw_registry_events* events,
                         void* data) {
    pw_registry_add_listener(registry, hook, events, data);
}
pw_proxy* bindGlobal(pw_registry* registry, std::uint32_t id, const char* type,
                     std::uint32_t version) {
    return static_cast<pw_proxy*>(pw_registry_bind(registry, id, type, version, 0));
}
void addNodeListener(pw_proxy* proxy, spa_hook* hook, const pw_node_events* events, void* data) {
    pw_node_add_listener(reinterpret_cast<pw_node*>(proxy), hook, events, data);
}
void addDeviceListener(pw_proxy* proxy, spa_hook* hook, const pw_device_events* events,
                       void* data) {
    pw_device_add_listener(reinterpret_cast<pw_device*>(proxy), hook, events, data);
}
void askPortFormats(pw_proxy* proxy, spa_hook* hook, const pw_port_events* events, void* data) {
    auto* port = reinterpret_cast<pw_port*>(proxy);
    pw_port_add_listener(port, hook, events, data);
    pw_port_enum_params(port, 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX, nullptr);
}
spa_source* addTimer(pw_thread_loop* loop, spa_source_timer_func_t callback, void* data) {
    return pw_loop_add_timer(pw_thread_loop_get_loop(loop), callback, data);
}
void setTimer(pw_thread_loop* loop, spa_source* timer, timespec* first, timespec* interval) {
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, first, interval, false);
}
void destroySource(pw_thread_loop* loop, spa_source* source) {
    pw_loop_destroy_source(pw_thread_loop_get_loop(loop), source);
}
#pragma GCC diagnostic pop

Properties copyProperties(const spa_dict* dict) {
    Properties properties;
    if (dict == nullptr)
        return properties;
    const spa_dict_item* item = nullptr;
    spa_dict_for_each(item, dict) {
        if (item->key != nullptr && item->value != nullptr)
            properties[item->key] = item->value;
    }
    return properties;
}

std::string lookup(const Properties& properties, const std::string& key) {
    const auto found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
}

// How the frames of one negotiated format become a picture.
enum class Layout { none, mjpeg, yuy2, uyvy, nv12, i420, packed };

struct RawLayout {
    spa_video_format format;
    Layout layout;
    PackedRgbLayout packed;
};

// The uncompressed layouts Sentrel decodes, in the order it prefers them.
constexpr RawLayout kRawLayouts[] = {
    {SPA_VIDEO_FORMAT_YUY2, Layout::yuy2, {}},
    {SPA_VIDEO_FORMAT_NV12, Layout::nv12, {}},
    {SPA_VIDEO_FORMAT_I420, Layout::i420, {}},
    {SPA_VIDEO_FORMAT_UYVY, Layout::uyvy, {}},
    {SPA_VIDEO_FORMAT_BGRx, Layout::packed, {4, 2, 1, 0}},
    {SPA_VIDEO_FORMAT_BGRA, Layout::packed, {4, 2, 1, 0}},
    {SPA_VIDEO_FORMAT_RGBx, Layout::packed, {4, 0, 1, 2}},
    {SPA_VIDEO_FORMAT_RGBA, Layout::packed, {4, 0, 1, 2}},
    {SPA_VIDEO_FORMAT_xRGB, Layout::packed, {4, 1, 2, 3}},
    {SPA_VIDEO_FORMAT_ARGB, Layout::packed, {4, 1, 2, 3}},
    {SPA_VIDEO_FORMAT_xBGR, Layout::packed, {4, 3, 2, 1}},
    {SPA_VIDEO_FORMAT_ABGR, Layout::packed, {4, 3, 2, 1}},
    {SPA_VIDEO_FORMAT_RGB, Layout::packed, {3, 0, 1, 2}},
    {SPA_VIDEO_FORMAT_BGR, Layout::packed, {3, 2, 1, 0}},
};

const RawLayout* rawLayout(std::uint32_t format) {
    for (const auto& raw : kRawLayouts) {
        if (raw.format == format)
            return &raw;
    }
    return nullptr;
}

// Whether an offered format (EnumFormat) is one Sentrel decodes: MJPEG, or raw video whose
// format, or one of whose alternatives, is in the table.
bool decodable(const spa_pod* param) {
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (param == nullptr || spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video)
        return false;
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg)
        return true;
    if (mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return false;
    const spa_pod_prop* property = spa_pod_find_prop(param, nullptr, SPA_FORMAT_VIDEO_format);
    if (property == nullptr)
        return false;
    std::uint32_t count = 0;
    std::uint32_t choice = 0;
    const spa_pod* values = spa_pod_get_values(&property->value, &count, &choice);
    if (values == nullptr || values->type != SPA_TYPE_Id)
        return false;
    const auto* ids = static_cast<const std::uint32_t*>(SPA_POD_BODY_CONST(values));
    return std::any_of(ids, ids + count, [](std::uint32_t id) { return rawLayout(id) != nullptr; });
}

// Whether the USB device above a sysfs path says it is not removable (a laptop's camera).
bool fixedUsbParent(const std::string& sysfsPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::path folder = sysfsPath; folder.has_relative_path() && folder != "/sys/devices";
         folder = folder.parent_path()) {
        std::ifstream file(folder / "removable");
        std::string state;
        if (file >> state)
            return state == "fixed";
    }
    return false;
}

// The camera a node stands for; its device's properties fill what the node does not say.
CameraDevice describeNode(const Properties& node, const Properties& device) {
    const auto get = [&](const std::string& key) {
        auto value = lookup(node, key);
        return value.empty() ? lookup(device, key) : value;
    };
    CameraDevice camera;
    const std::string name = lookup(node, PW_KEY_NODE_NAME);
    camera.uniqueID =
        name.empty() ? "pipewire-serial:" + lookup(node, PW_KEY_OBJECT_SERIAL) : "pipewire:" + name;
    for (const char* key : {PW_KEY_NODE_DESCRIPTION, PW_KEY_NODE_NICK, PW_KEY_DEVICE_DESCRIPTION,
                            PW_KEY_DEVICE_PRODUCT_NAME, PW_KEY_NODE_NAME}) {
        camera.localizedName = get(key);
        if (!camera.localizedName.empty())
            break;
    }
    std::string driver = get("api.v4l2.cap.driver");
    std::transform(driver.begin(), driver.end(), driver.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string formFactor = get(PW_KEY_DEVICE_FORM_FACTOR);
    const std::string location = get("api.libcamera.location");
    camera.isVirtualTransport = driver.find("loopback") != std::string::npos ||
                                (get(PW_KEY_DEVICE_API).empty() && get(PW_KEY_DEVICE_BUS).empty());
    const bool builtIn = formFactor == "internal" || location == "front" || location == "back" ||
                         fixedUsbParent(get(PW_KEY_DEVICE_SYSFS_PATH));
    camera.deviceType = builtIn ? CameraDeviceType::builtInWideAngle : CameraDeviceType::external;
    return camera;
}

bool isDeniedMessage(const char* error) {
    if (error == nullptr)
        return false;
    const std::string text = error;
    return text.find(std::strerror(EACCES)) != std::string::npos ||
           text.find(std::strerror(EPERM)) != std::string::npos;
}

class PwSession;

class PwInput final : public CaptureDeviceInput {
public:
    explicit PwInput(CameraDevice device) : device_(std::move(device)) {}
    const CameraDevice& device() const override { return device_; }

private:
    CameraDevice device_;
};

// The loop lock, held for a scope. PipeWire's lock is recursive, so the loop's own thread (a
// callback) may take it again.
class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* loop_;
};

}  // namespace

// What the port and its sessions share: the daemon connection on its thread, and what the
// registry said. Everything below is guarded by the loop lock, and the callbacks run on the
// loop's thread with it held.
struct PipeWireCamera::Shared {
    // A global Sentrel follows: a source node, a video device or an output port, bound to read
    // its full properties (the registry lists a few) or, for a port, the formats it offers.
    struct Bound {
        Shared* shared = nullptr;
        std::uint32_t id = 0;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Properties properties;
        int seq = -1;            // the sync that follows the questions asked of it
        std::uint32_t node = 0;  // a port's node
        bool usable = false;     // a port offers a format Sentrel decodes; a node has one
        bool announced = false;  // a node is listed; after the first scan also posted
        Bound() = default;
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;
        ~Bound() {
            if (proxy != nullptr) {
                spa_hook_remove(&listener);
                pw_proxy_destroy(proxy);
            }
        }
    };
    using Globals = std::map<std::uint32_t, std::unique_ptr<Bound>>;

    explicit Shared(PipeWireCamera::Options given) : options(std::move(given)) {}
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    bool start();
    // Waits (loop lock held) for the answer to a sync; false when the daemon went or was silent.
    bool roundTrip();

    void onGlobal(std::uint32_t id, const char* type, const spa_dict* props);
    void onGlobalRemove(std::uint32_t id);
    void onDone(std::uint32_t id, int seq);
    void onError(std::uint32_t id, int res);
    Bound& follow(Globals& globals, std::uint32_t id, const Properties& properties);
    void bindPort(Bound& port);
    void settle(std::uint32_t nodeId);
    void daemonLost();
    // Connects to the daemon and asks for its registry (loop lock held); false when none answers.
    bool connectCore();
    // Drops what the last connection listed and the connection itself (loop lock held).
    void dropConnection();
    // After the daemon went: tries again every few seconds; the cameras found then come as
    // connected notices (loop thread).
    void retry();

    CameraDevice describe(const Bound& node) const {
        const std::string deviceId = lookup(node.properties, PW_KEY_DEVICE_ID);
        const auto device = deviceId.empty()
                                ? devices.end()
                                : devices.find(static_cast<std::uint32_t>(std::stoul(deviceId)));
        return describeNode(node.properties,
                            device == devices.end() ? Properties{} : device->second->properties);
    }
    // The node now standing for a camera; 0 when it is not there.
    std::uint32_t nodeOf(const std::string& uniqueID) const {
        for (const auto& [id, node] : nodes) {
            if (node->usable && describe(*node).uniqueID == uniqueID)
                return id;
        }
        return 0;
    }
    std::vector<std::shared_ptr<PwSession>> liveSessions();

    void postSessionNotice(CameraNotification name, const CaptureSession* session) {
        observers.post(CameraNotice{name, session, std::nullopt});
    }
    void postDeviceNotice(CameraNotification name, const CameraDevice& device) {
        observers.post(CameraNotice{name, nullptr, device});
    }

    static constexpr int kRetrySeconds = 2;

    const PipeWireCamera::Options options;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    bool connected = false;
    bool scanned = false;  // the first scan is over: later globals are hot-plug
    spa_source* retryTimer = nullptr;
    int rescan = -1;  // after a reconnection, the sync whose answer ends the scan
    int rescanStep = 0;
    int awaited = -1;  // the sync roundTrip() waits for
    bool awaitedDone = false;

    Globals nodes;    // Video/Source nodes
    Globals devices;  // Video/Device devices
    Globals ports;    // output ports

    platform::CameraObservers observers;
    std::vector<std::weak_ptr<PwSession>> sessions;
    bool deniedAtStart = false;  // a stream was refused access; read once
    CaptureOutputId nextOutputId = 1;
};

namespace {

// The negotiated format of a stream.
struct StreamFormat {
    Layout layout = Layout::none;
    PackedRgbLayout packed;
    int width = 0;
    int height = 0;
};

std::optional<Frame> decodeFrame(const std::vector<std::uint8_t>& bytes, const StreamFormat& format,
                                 int stride) {
    const int w = format.width;
    const int h = format.height;
    switch (format.layout) {
        case Layout::mjpeg:
            return decodeJpeg(bytes);
        case Layout::yuy2:
            return decodeYuyv(bytes, w, h, stride > 0 ? stride : w * 2);
        case Layout::uyvy:
            return decodeUyvy(bytes, w, h, stride > 0 ? stride : w * 2);
        case Layout::nv12: {
            const int lines = stride > 0 ? stride : w;
            return decodeNv12(bytes, w, h, lines,
                              static_cast<std::size_t>(lines) * static_cast<std::size_t>(h));
        }
        case Layout::i420:
            return decodeI420(bytes, w, h, stride > 0 ? stride : w);
        case Layout::packed:
            return decodePackedRgb(
                bytes, w, h, stride > 0 ? stride : w * format.packed.bytesPerPixel, format.packed);
        case Layout::none:
            break;
    }
    return std::nullopt;
}

// The formats a Sentrel stream accepts: every decodable layout at any size and rate, 640x480
// at 30 a second where the node is free to choose (what a video call asks for by default, so a
// call that joins later finds the camera as it would have set it).
std::vector<const spa_pod*> acceptedFormats(spa_pod_builder& builder) {
    spa_rectangle preferredSize{640, 480};
    spa_rectangle smallest{1, 1};
    spa_rectangle largest{kMaxImageSide, kMaxImageSide};
    spa_fraction preferredRate{30, 1};
    spa_fraction slowest{0, 1};
    spa_fraction fastest{1000, 1};
    std::vector<const spa_pod*> params;

    spa_pod_frame object{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice{};
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&builder, kRawLayouts[0].format);  // the default
    for (const auto& raw : kRawLayouts)
        spa_pod_builder_id(&builder, raw.format);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&preferredSize, &smallest, &largest),
                        SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&preferredRate, &slowest, &fastest), 0);
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object)));

    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
                        SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&preferredSize, &smallest, &largest),
                        SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&preferredRate, &slowest, &fastest), 0);
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object)));
    return params;
}

class PwSession final : public platform::OneInputSession<PwInput, MailboxOutput>,
                        public std::enable_shared_from_this<PwSession> {
public:
    explicit PwSession(std::shared_ptr<PipeWireCamera::Shared> shared)
        : shared_(std::move(shared)) {}
    ~PwSession() override {
        LoopLock lock(shared_->loop);
        releaseStream();
    }

    void startRunning() override;
    void stopRunning() override {
        {
            LoopLock lock(shared_->loop);
            releaseStream();
        }
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    void removeAllInputs() override {
        stopRunning();
        std::lock_guard lock(mutex_);
        input_.reset();
    }

    // The node streamed from went away (loop thread).
    void nodeRemoved(std::uint32_t node) {
        if (stream_ != nullptr && target_ == node)
            fail();
    }
    // The daemon went away (loop thread): the stream goes before its connection does.
    void daemonLost() {
        if (stream_ == nullptr)
            return;
        releaseStream();
        fail();
    }

private:
    bool createStream(std::uint32_t node);
    // Waits (loop lock held) until the stream runs or fails, up to the start limit.
    void awaitStart();
    void releaseStream();
    // Ends the running session with a runtime error (loop thread).
    void fail() {
        {
            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            running_ = false;
        }
        shared_->postSessionNotice(CameraNotification::sessionRuntimeError, this);
    }

    void onStateChanged(pw_stream_state state, const char* error);
    void onParamChanged(std::uint32_t id, const spa_pod* param);
    void onProcess();
    void deliver(std::vector<std::uint8_t> bytes, int stride,
                 const std::vector<std::shared_ptr<MailboxOutput>>& outputs);

    static const pw_stream_events kEvents;

    const std::shared_ptr<PipeWireCamera::Shared> shared_;
    // Loop lock: the stream and what its callbacks learn.
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::uint32_t target_ = 0;
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    bool denied_ = false;
    StreamFormat format_;
};

const pw_stream_events PwSession::kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                              const char* error) {
        static_cast<PwSession*>(data)->onStateChanged(state, error);
    };
    events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<PwSession*>(data)->onParamChanged(id, param);
    };
    events.process = [](void* data) { static_cast<PwSession*>(data)->onProcess(); };
    return events;
}();

void PwSession::startRunning() {
    std::optional<CameraNotification> problem;
    {
        LoopLock loopLock(shared_->loop);
        std::string camera;
        {
            std::lock_guard lock(mutex_);
            if (running_ || !input_)
                return;  // no input: the frame watchdog reports the missing frames
            camera = input_->device().uniqueID;
        }
        releaseStream();  // what a failed stream left
        const std::uint32_t node = shared_->connected ? shared_->nodeOf(camera) : 0;
        if (node == 0 || !createStream(node)) {
            problem = CameraNotification::sessionRuntimeError;  // gone since discovery
        } else {
            awaitStart();
            if (stream_ == nullptr || state_ == PW_STREAM_STATE_ERROR) {
                if (denied_)
                    shared_->deniedAtStart = true;
                releaseStream();  // an error, or the daemon went meanwhile
                problem = CameraNotification::sessionRuntimeError;
            } else {
                std::lock_guard lock(mutex_);
                running_ = true;
            }
        }
    }
    if (problem)
        shared_->postSessionNotice(*problem, this);
}

bool PwSession::createStream(std::uint32_t node) {
    const auto found = shared_->nodes.find(node);
    const std::string serial = lookup(found->second->properties, PW_KEY_OBJECT_SERIAL);
    pw_properties* properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_NODE_DESCRIPTION, "Sentrel presence", nullptr);
    if (!serial.empty())
        pw_properties_set(properties, PW_KEY_TARGET_OBJECT, serial.c_str());
    stream_ = pw_stream_new(shared_->core, "sentrel-camera", properties);
    if (stream_ == nullptr)
        return false;
    pw_stream_add_listener(stream_, &listener_, &kEvents, this);
    target_ = node;
    state_ = PW_STREAM_STATE_UNCONNECTED;
    denied_ = false;
    format_ = {};

    std::uint8_t buffer[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    auto params = acceptedFormats(builder);
    // The node to link to is named by its serial (target.object); the id is for older daemons.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DONT_RECONNECT);
    const int result =
        pw_stream_connect(stream_, PW_DIRECTION_INPUT, serial.empty() ? node : PW_ID_ANY, flags,
                          params.data(), static_cast<std::uint32_t>(params.size()));
    if (result < 0) {
        releaseStream();
        return false;
    }
    return true;
}

void PwSession::awaitStart() {
    timespec deadline{};
    pw_thread_loop_get_time(
        shared_->loop, &deadline,
        static_cast<std::int64_t>(shared_->options.startLimit.count()) * SPA_NSEC_PER_MSEC);
    while (state_ != PW_STREAM_STATE_STREAMING && state_ != PW_STREAM_STATE_ERROR &&
           shared_->connected) {
        if (pw_thread_loop_timed_wait_full(shared_->loop, &deadline) != 0)
            break;  // not linked yet: frames may still come, else the watchdog says so
    }
}

void PwSession::releaseStream() {
    if (stream_ == nullptr)
        return;
    spa_hook_remove(&listener_);
    pw_stream_disconnect(stream_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    target_ = 0;
    state_ = PW_STREAM_STATE_UNCONNECTED;
}

void PwSession::onStateChanged(pw_stream_state state, const char* error) {
    state_ = state;
    if (state == PW_STREAM_STATE_ERROR) {
        denied_ = isDeniedMessage(error);
        if (denied_)
            shared_->deniedAtStart = true;
        fail();
    } else if (state == PW_STREAM_STATE_UNCONNECTED) {
        fail();
    }
    pw_thread_loop_signal(shared_->loop, false);
}

void PwSession::onParamChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || param == nullptr)
        return;
    format_ = {};
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video)
        return;
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
        spa_video_info_mjpg info{};
        if (spa_format_video_mjpg_parse(param, &info) < 0)
            return;
        format_ = {Layout::mjpeg,
                   {},
                   static_cast<int>(info.size.width),
                   static_cast<int>(info.size.height)};
    } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        if (const RawLayout* raw = rawLayout(info.format))
            format_ = {raw->layout, raw->packed, static_cast<int>(info.size.width),
                       static_cast<int>(info.size.height)};
    }
}

void PwSession::onProcess() {
    pw_buffer* taken = pw_stream_dequeue_buffer(stream_);
    if (taken == nullptr)
        return;
    // Only a frame some output wants is copied; the others go straight back to the stream.
    std::vector<std::shared_ptr<MailboxOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            outputs = outputs_;
    }
    outputs = MailboxOutput::wanting(std::move(outputs));
    // Every plane, one after the other (a camera's NV12 or I420 may come in planes).
    std::vector<std::uint8_t> bytes;
    int stride = 0;
    bool whole = !outputs.empty() && format_.layout != Layout::none && taken->buffer->n_datas > 0;
    for (std::uint32_t index = 0; whole && index < taken->buffer->n_datas; ++index) {
        const spa_data& data = taken->buffer->datas[index];
        if (data.data == nullptr || data.chunk == nullptr || data.maxsize == 0 ||
            (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            whole = false;
            break;
        }
        const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
        const auto* start = static_cast<const std::uint8_t*>(data.data) + offset;
        bytes.insert(bytes.end(), start, start + size);
        if (index == 0)
            stride = data.chunk->stride;
    }
    pw_stream_queue_buffer(stream_, taken);  // the copy is all the analysis needs
    if (whole && !bytes.empty())
        deliver(std::move(bytes), stride, outputs);
}

void PwSession::deliver(std::vector<std::uint8_t> bytes, int stride,
                        const std::vector<std::shared_ptr<MailboxOutput>>& outputs) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    SampleBuffer sample =
        SampleBuffer::encoded([shared, format = format_, stride]() -> std::optional<Frame> {
            return decodeFrame(*shared, format, stride);
        });
    for (const auto& output : outputs)
        output->deliver(sample);
}

}  // namespace

namespace {

using Bound = PipeWireCamera::Shared::Bound;

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = [](void* data, std::uint32_t id, int seq) {
        static_cast<PipeWireCamera::Shared*>(data)->onDone(id, seq);
    };
    events.error = [](void* data, std::uint32_t id, int, int res, const char*) {
        static_cast<PipeWireCamera::Shared*>(data)->onError(id, res);
    };
    return events;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                       const spa_dict* props) {
        static_cast<PipeWireCamera::Shared*>(data)->onGlobal(id, type, props);
    };
    events.global_remove = [](void* data, std::uint32_t id) {
        static_cast<PipeWireCamera::Shared*>(data)->onGlobalRemove(id);
    };
    return events;
}();

// The full properties, over what the registry listed.
void takeProperties(Bound& bound, const spa_dict* props) {
    for (auto& [key, value] : copyProperties(props))
        bound.properties[key] = std::move(value);
}

const pw_node_events kNodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = [](void* data, const pw_node_info* info) {
        if (info != nullptr && (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) != 0)
            takeProperties(*static_cast<Bound*>(data), info->props);
    };
    return events;
}();

const pw_device_events kDeviceEvents = [] {
    pw_device_events events{};
    events.version = PW_VERSION_DEVICE_EVENTS;
    events.info = [](void* data, const pw_device_info* info) {
        if (info != nullptr && (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) != 0)
            takeProperties(*static_cast<Bound*>(data), info->props);
    };
    return events;
}();

const pw_port_events kPortEvents = [] {
    pw_port_events events{};
    events.version = PW_VERSION_PORT_EVENTS;
    events.param = [](void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                      const spa_pod* param) {
        if (id == SPA_PARAM_EnumFormat && decodable(param))
            static_cast<Bound*>(data)->usable = true;
    };
    return events;
}();

}  // namespace

PipeWireCamera::Shared::~Shared() {
    if (loop == nullptr)
        return;
    pw_thread_loop_stop(loop);
    if (retryTimer != nullptr)
        destroySource(loop, retryTimer);
    dropConnection();
    if (context != nullptr)
        pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
}

bool PipeWireCamera::Shared::start() {
    loop = pw_thread_loop_new("sentrel-camera", nullptr);
    if (loop == nullptr)
        return false;
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (context == nullptr || pw_thread_loop_start(loop) < 0)
        return false;
    LoopLock lock(loop);
    if (!connectCore())
        return false;  // no daemon listens
    // The globals, then what the globals were asked (properties, the ports' formats).
    if (!roundTrip() || !roundTrip())
        return false;
    scanned = true;
    return true;
}

bool PipeWireCamera::Shared::connectCore() {
    pw_properties* properties = nullptr;
    if (!options.remote.empty())
        properties = pw_properties_new(PW_KEY_REMOTE_NAME, options.remote.c_str(), nullptr);
    core = pw_context_connect(context, properties, 0);
    if (core == nullptr)
        return false;
    connected = true;
    coreAddListener(core, &coreListener, &kCoreEvents, this);
    registry = coreGetRegistry(core);
    registryAddListener(registry, &registryListener, &kRegistryEvents, this);
    return true;
}

void PipeWireCamera::Shared::dropConnection() {
    ports.clear();
    nodes.clear();
    devices.clear();
    if (registry != nullptr) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (core != nullptr) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        core = nullptr;
    }
}

void PipeWireCamera::Shared::retry() {
    if (connected)
        return;
    dropConnection();
    if (!connectCore())
        return;  // the timer comes again
    setTimer(loop, retryTimer, nullptr, nullptr);
    // Two rounds, as at the start: the globals, then what they were asked.
    scanned = false;
    rescanStep = 1;
    rescan = coreSync(core);
}

bool PipeWireCamera::Shared::roundTrip() {
    awaited = coreSync(core);
    awaitedDone = false;
    timespec deadline{};
    pw_thread_loop_get_time(
        loop, &deadline,
        static_cast<std::int64_t>(options.answerLimit.count()) * SPA_NSEC_PER_MSEC);
    while (connected && !awaitedDone) {
        if (pw_thread_loop_timed_wait_full(loop, &deadline) != 0)
            return false;
    }
    return connected;
}

PipeWireCamera::Shared::Bound& PipeWireCamera::Shared::follow(Globals& globals, std::uint32_t id,
                                                              const Properties& properties) {
    auto bound = std::make_unique<Bound>();
    bound->shared = this;
    bound->id = id;
    bound->properties = properties;
    return *(globals[id] = std::move(bound));
}

void PipeWireCamera::Shared::onGlobal(std::uint32_t id, const char* type, const spa_dict* props) {
    const Properties properties = copyProperties(props);
    const std::string mediaClass = lookup(properties, PW_KEY_MEDIA_CLASS);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
        if (mediaClass != "Video/Device")
            return;
        Bound& device = follow(devices, id, properties);
        device.proxy = bindGlobal(registry, id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE);
        if (device.proxy != nullptr)
            addDeviceListener(device.proxy, &device.listener, &kDeviceEvents, &device);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        if (mediaClass != "Video/Source")
            return;
        Bound& node = follow(nodes, id, properties);
        node.proxy = bindGlobal(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE);
        if (node.proxy != nullptr)
            addNodeListener(node.proxy, &node.listener, &kNodeEvents, &node);
        node.seq = coreSync(core);
        // Ports announced before their node.
        for (auto& [portId, port] : ports) {
            if (port->node == id && port->proxy == nullptr)
                bindPort(*port);
        }
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        if (lookup(properties, PW_KEY_PORT_DIRECTION) != "out")
            return;
        Bound& port = follow(ports, id, properties);
        port.node =
            static_cast<std::uint32_t>(std::atoi(lookup(properties, PW_KEY_NODE_ID).c_str()));
        if (nodes.contains(port.node))
            bindPort(port);
    }
}

void PipeWireCamera::Shared::bindPort(Bound& port) {
    port.proxy = bindGlobal(registry, port.id, PW_TYPE_INTERFACE_Port, PW_VERSION_PORT);
    if (port.proxy == nullptr)
        return;
    askPortFormats(port.proxy, &port.listener, &kPortEvents, &port);
    port.seq = coreSync(core);
}

void PipeWireCamera::Shared::onDone(std::uint32_t id, int seq) {
    if (id != PW_ID_CORE)
        return;
    if (seq == awaited)
        awaitedDone = true;
    if (seq == rescan && rescanStep == 1) {
        rescanStep = 2;
        rescan = coreSync(core);
    } else if (seq == rescan && rescanStep == 2) {
        rescanStep = 0;
        rescan = -1;
        scanned = true;
        for (const auto& [nodeId, node] : nodes) {
            if (node->announced)
                postDeviceNotice(CameraNotification::deviceWasConnected, describe(*node));
        }
    }
    std::vector<std::uint32_t> answered;
    for (auto* globals : {&nodes, &ports}) {
        for (auto& [globalId, bound] : *globals) {
            if (bound->seq == seq) {
                bound->seq = -1;
                answered.push_back(globals == &nodes ? globalId : bound->node);
            }
        }
    }
    for (const auto node : answered)
        settle(node);
    pw_thread_loop_signal(loop, false);
}

// What a source node and its ports were asked has been answered: it becomes a camera when one of
// its ports offers a decodable format.
void PipeWireCamera::Shared::settle(std::uint32_t nodeId) {
    const auto found = nodes.find(nodeId);
    if (found == nodes.end() || found->second->announced || found->second->seq != -1)
        return;
    const bool usable = std::any_of(ports.begin(), ports.end(), [&](const auto& entry) {
        return entry.second->node == nodeId && entry.second->seq == -1 && entry.second->usable;
    });
    if (!usable)
        return;  // an infrared or otherwise undecodable source, or its ports are still coming
    found->second->usable = true;
    found->second->announced = true;
    if (scanned)
        postDeviceNotice(CameraNotification::deviceWasConnected, describe(*found->second));
}

void PipeWireCamera::Shared::onGlobalRemove(std::uint32_t id) {
    devices.erase(id);
    ports.erase(id);
    const auto node = nodes.find(id);
    if (node == nodes.end())
        return;
    const bool announced = node->second->announced;
    const CameraDevice camera = describe(*node->second);
    nodes.erase(node);
    for (const auto& session : liveSessions())
        session->nodeRemoved(id);
    if (announced)
        postDeviceNotice(CameraNotification::deviceWasDisconnected, camera);
}

void PipeWireCamera::Shared::onError(std::uint32_t id, int res) {
    if (id == PW_ID_CORE && res == -EPIPE)
        daemonLost();
}

void PipeWireCamera::Shared::daemonLost() {
    if (!connected)
        return;
    connected = false;
    std::vector<CameraDevice> gone;
    for (const auto& [id, node] : nodes) {
        if (node->announced)
            gone.push_back(describe(*node));
    }
    nodes.clear();
    for (const auto& session : liveSessions())
        session->daemonLost();
    for (const auto& camera : gone)
        postDeviceNotice(CameraNotification::deviceWasDisconnected, camera);
    pw_thread_loop_signal(loop, false);
    // A restarted daemon (an update, a crash) is connected to again.
    if (retryTimer == nullptr)
        retryTimer = addTimer(
            loop, [](void* data, std::uint64_t) { static_cast<Shared*>(data)->retry(); }, this);
    timespec first{kRetrySeconds, 0};
    timespec interval{kRetrySeconds, 0};
    setTimer(loop, retryTimer, &first, &interval);
}

std::vector<std::shared_ptr<PwSession>> PipeWireCamera::Shared::liveSessions() {
    std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<PwSession>> live;
    for (const auto& weak : sessions) {
        if (auto session = weak.lock())
            live.push_back(std::move(session));
    }
    return live;
}

std::shared_ptr<PipeWireCamera> PipeWireCamera::connect(const Options& options) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    auto shared = std::make_shared<Shared>(options);
    if (!shared->start())
        return nullptr;
    return std::make_shared<PipeWireCamera>(std::move(shared));
}

PipeWireCamera::PipeWireCamera(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

PipeWireCamera::~PipeWireCamera() = default;

CameraAuthorizationStatus PipeWireCamera::authorizationStatus() {
    LoopLock lock(shared_->loop);
    // PipeWire lists only the cameras this program may use; a refusal shows when a stream
    // starts. No camera at all is not a refusal: the core reports that no camera is ready.
    if (std::exchange(shared_->deniedAtStart, false))
        return CameraAuthorizationStatus::denied;
    return CameraAuthorizationStatus::authorized;
}

void PipeWireCamera::requestAccess(std::function<void(bool granted)> completion) {
    // Nobody is asked: PipeWire's own permissions decide.
    completion(authorizationStatus() == CameraAuthorizationStatus::authorized);
}

std::vector<CameraDevice> PipeWireCamera::discoverDevices(
    const std::vector<CameraDeviceType>& types) {
    LoopLock lock(shared_->loop);
    std::vector<CameraDevice> devices;
    for (const auto& [id, node] : shared_->nodes) {
        if (!node->usable)
            continue;
        auto camera = shared_->describe(*node);
        if (std::find(types.begin(), types.end(), camera.deviceType) != types.end())
            devices.push_back(std::move(camera));
    }
    return devices;
}

std::optional<CameraDevice> PipeWireCamera::defaultVideoDevice() {
    // The session names no default camera; the one PipeWire has known longest stands in.
    LoopLock lock(shared_->loop);
    for (const auto& [id, node] : shared_->nodes) {
        if (node->usable)
            return shared_->describe(*node);
    }
    return std::nullopt;
}

std::shared_ptr<CaptureSession> PipeWireCamera::makeSession() {
    auto session = std::make_shared<PwSession>(shared_);
    LoopLock lock(shared_->loop);
    shared_->sessions.push_back(session);
    return session;
}

std::shared_ptr<CaptureDeviceInput> PipeWireCamera::makeDeviceInput(const CameraDevice& device) {
    LoopLock lock(shared_->loop);
    if (shared_->nodeOf(device.uniqueID) == 0)
        return nullptr;
    return std::make_shared<PwInput>(device);
}

std::shared_ptr<VideoDataOutput> PipeWireCamera::makeVideoDataOutput(
    VideoOutputSettings, std::weak_ptr<SampleBufferDelegate> delegate,
    std::shared_ptr<Executor> queue) {
    CaptureOutputId id = 0;
    {
        LoopLock lock(shared_->loop);
        id = shared_->nextOutputId++;
    }
    return std::make_shared<MailboxOutput>(id, std::move(delegate), std::move(queue));
}

Subscription PipeWireCamera::addObserver(CameraNotification name, const CaptureSession* session,
                                         std::function<void(const CameraNotice&)> handler) {
    return shared_->observers.add(name, session, std::move(handler));
}

}  // namespace sentrel::linux_platform
