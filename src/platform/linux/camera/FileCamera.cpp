#include "platform/linux/camera/FileCamera.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/runtime/AsciiText.hpp"
#include "platform/camera/OneInputSession.hpp"
#include "platform/linux/camera/ImageDecoding.hpp"
#include "platform/linux/camera/MailboxOutput.hpp"

namespace sentrel::linux_platform {

namespace {

bool isImageName(const std::filesystem::path& path);

std::vector<std::filesystem::path> listFramePaths(const std::filesystem::path& source) {
    std::error_code error;
    if (std::filesystem::is_regular_file(source, error))
        return {source};
    std::vector<std::filesystem::path> paths;
    if (!std::filesystem::is_directory(source, error))
        return paths;
    for (const auto& entry : std::filesystem::directory_iterator(source, error)) {
        std::error_code entryError;
        if (entry.is_regular_file(entryError) && isImageName(entry.path()))
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    return paths;
}

// The frame paths of a source, listed again only when the folder changed (its modification time
// moves whenever a file is added to it, removed or renamed into it), and at least once a second,
// which covers two changes within one tick of the file system's clock. Listing the folder for
// every frame cost more than reading the frames.
class FrameList {
public:
    explicit FrameList(std::filesystem::path source) : source_(std::move(source)) {}

    const std::vector<std::filesystem::path>& paths(std::chrono::steady_clock::time_point now) {
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(source_, error);
        if (error || !listedAt_ || modified != modified_ ||
            now - *listedAt_ >= std::chrono::seconds(1)) {
            paths_ = listFramePaths(source_);
            modified_ = modified;
            listedAt_ = now;
        }
        return paths_;
    }

private:
    const std::filesystem::path source_;
    std::vector<std::filesystem::path> paths_;
    std::filesystem::file_time_type modified_{};
    std::optional<std::chrono::steady_clock::time_point> listedAt_;
};

// What tells one version of a frame file from another.
struct FileStamp {
    std::filesystem::path path;
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = 0;

    static FileStamp of(const std::filesystem::path& path) {
        std::error_code error;
        FileStamp stamp{path, std::filesystem::last_write_time(path, error), 0};
        stamp.size = std::filesystem::file_size(path, error);
        if (error)
            stamp.size = 0;
        return stamp;
    }
    bool operator==(const FileStamp&) const = default;
};

bool isImageName(const std::filesystem::path& path) {
    const std::string extension = asciiLowerCase(path.extension().string());
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

class FileInput final : public CaptureDeviceInput {
public:
    explicit FileInput(CameraDevice device) : device_(std::move(device)) {}
    const CameraDevice& device() const override { return device_; }

private:
    CameraDevice device_;
};

// The session plays the source on its own thread while it runs. Configuration calls come from
// the session queue; the player thread only reads the inputs and outputs under the mutex.
class FileSession final : public platform::OneInputSession<CaptureDeviceInput, MailboxOutput> {
public:
    FileSession(std::filesystem::path source, double framesPerSecond)
        : source_(std::move(source)),
          interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(1.0 / std::max(framesPerSecond, 0.1)))) {}

    ~FileSession() override { stopRunning(); }

    // setPreset: frames keep the size of their image.
    void startRunning() override {
        std::lock_guard lock(mutex_);
        if (running_)
            return;
        running_ = true;
        player_ = std::thread([this] { play(); });
    }
    void stopRunning() override {
        std::thread player;
        {
            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            running_ = false;
            player = std::move(player_);
        }
        wake_.notify_all();
        if (player.joinable())
            player.join();
    }

private:
    // Each image is read as it comes up and handed out still encoded, as a camera hands out its
    // compressed frames: only the frames the analysis reads are decoded.
    void play() {
        std::size_t position = 0;
        FrameList frames(source_);
        FileStamp cachedStamp;
        std::optional<SampleBuffer> cached;
        auto due = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, due, [this] { return !running_; }))
                    return;
            }
            due += interval_;
            const auto now = std::chrono::steady_clock::now();
            if (due < now)
                due = now;  // after a stall, keep the rate instead of catching up

            std::vector<std::shared_ptr<MailboxOutput>> outputs;
            {
                std::lock_guard lock(mutex_);
                if (!input_)
                    continue;
                outputs = outputs_;
            }
            if (outputs.empty())
                continue;

            const auto& paths = frames.paths(now);
            if (paths.empty())
                continue;
            position %= paths.size();
            const auto& path = paths[position++];
            // A frame nobody wants passes by unread, as a camera's frame goes by uncopied.
            outputs = MailboxOutput::wanting(std::move(outputs));
            if (outputs.empty())
                continue;
            // A single image (or a one-file folder) is read once, and its copies share one
            // decode, until the file changes: a picture rewritten in place, or one that was
            // still being written when it was read, is read again.
            const FileStamp stamp = FileStamp::of(path);
            if (stamp != cachedStamp || !cached) {
                cached.reset();
                cachedStamp = stamp;
                if (auto bytes = readFileBytes(path)) {
                    cached = SampleBuffer::encoded(
                        [bytes = std::make_shared<const std::vector<std::uint8_t>>(
                             std::move(*bytes))] { return decodeImage(*bytes); });
                }
            }
            if (!cached)
                continue;  // an unreadable file is skipped
            for (auto& output : outputs)
                output->deliver(*cached);
        }
    }

    const std::filesystem::path source_;
    const std::chrono::steady_clock::duration interval_;
    std::condition_variable wake_;
    std::thread player_;
};

}  // namespace

std::shared_ptr<FileCamera> FileCamera::fromEnvironment(double framesPerSecond) {
    const char* source = std::getenv(kSourceVariable);
    if (source == nullptr || *source == '\0')
        return nullptr;
    if (const char* rate = std::getenv(kRateVariable)) {
        const std::string_view text(rate);
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value >= 1.0 &&
            value <= 120.0)
            framesPerSecond = value;
    }
    return std::make_shared<FileCamera>(source, framesPerSecond);
}

FileCamera::FileCamera(std::filesystem::path source, double framesPerSecond)
    : source_(std::filesystem::absolute(source)), framesPerSecond_(framesPerSecond) {
    device_.uniqueID = "file:" + source_.string();
    const auto name =
        source_.filename().empty() ? source_.parent_path().filename() : source_.filename();
    device_.localizedName = "File Camera (" + name.string() + ")";
    device_.deviceType = CameraDeviceType::external;
}

FileCamera::~FileCamera() = default;

bool FileCamera::sourceExists() const {
    std::error_code error;
    return std::filesystem::exists(source_, error);
}

std::vector<std::filesystem::path> FileCamera::framePaths() const {
    return listFramePaths(source_);
}

CameraAuthorizationStatus FileCamera::authorizationStatus() {
    if (sourceExists() && ::access(source_.c_str(), R_OK) != 0)
        return CameraAuthorizationStatus::denied;
    return CameraAuthorizationStatus::authorized;
}

void FileCamera::requestAccess(std::function<void(bool granted)> completion) {
    completion(authorizationStatus() == CameraAuthorizationStatus::authorized);
}

std::vector<CameraDevice> FileCamera::discoverDevices(const std::vector<CameraDeviceType>& types) {
    if (!sourceExists() || std::find(types.begin(), types.end(), device_.deviceType) == types.end())
        return {};
    return {device_};
}

std::optional<CameraDevice> FileCamera::defaultVideoDevice() {
    if (!sourceExists())
        return std::nullopt;
    return device_;
}

std::shared_ptr<CaptureSession> FileCamera::makeSession() {
    return std::make_shared<FileSession>(source_, framesPerSecond_);
}

std::shared_ptr<CaptureDeviceInput> FileCamera::makeDeviceInput(const CameraDevice& device) {
    if (device.uniqueID != device_.uniqueID || !sourceExists())
        return nullptr;
    return std::make_shared<FileInput>(device_);
}

std::shared_ptr<VideoDataOutput> FileCamera::makeVideoDataOutput(
    VideoOutputSettings, std::weak_ptr<SampleBufferDelegate> delegate,
    std::shared_ptr<Executor> queue) {
    CaptureOutputId id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextOutputId_++;
    }
    return std::make_shared<MailboxOutput>(id, std::move(delegate), std::move(queue));
}

Subscription FileCamera::addObserver(CameraNotification, const CaptureSession*,
                                     std::function<void(const CameraNotice&)>) {
    // Files are neither plugged in nor interrupted: there is never a notice to deliver.
    return Subscription{};
}

}  // namespace sentrel::linux_platform
