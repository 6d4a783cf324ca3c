#include "platform/linux/camera/V4l2Watcher.hpp"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace sentrel::linux_platform {

namespace fs = std::filesystem;

namespace {

bool isVideoNode(const std::string& name) {
    return name.size() > 5 && name.compare(0, 5, "video") == 0;
}

constexpr std::uint32_t kUseMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
// How long an open of Sentrel's may wait for the event of its last one to be read.
constexpr auto kOwnOpenWait = std::chrono::milliseconds(250);
// The event of an open arrives at once; one announced longer ago than this was merged away.
constexpr auto kOwnOpenEventAge = std::chrono::seconds(2);

// The watcher whose thread this is, if any: that thread reads the events it would wait for.
thread_local const V4l2Watcher* watcherOfThisThread = nullptr;

}  // namespace

bool V4l2Watcher::udevRunning() {
    std::error_code error;
    return fs::exists("/run/udev/control", error);
}

V4l2Watcher::V4l2Watcher(fs::path root, bool useUdev, Callbacks callbacks)
    : root_(std::move(root)), callbacks_(std::move(callbacks)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (useUdev) {
        udev_ = udev_new();
        if (udev_ != nullptr)
            monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ != nullptr && (udev_monitor_filter_add_match_subsystem_devtype(
                                        monitor_, "video4linux", nullptr) < 0 ||
                                    udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    if (monitor_ == nullptr && inotify_ >= 0) {
        devWatch_ = ::inotify_add_watch(
            inotify_, (root_ / "dev").c_str(),
            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
    }
}

void V4l2Watcher::start() {
    if (stop_ >= 0 && !thread_.joinable()) {
        started_.store(true);
        thread_ = std::thread([this] {
            watcherOfThisThread = this;
            run();
        });
    }
}

void V4l2Watcher::stop() {
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
    thread_.join();
}

V4l2Watcher::~V4l2Watcher() {
    stop();
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
    if (inotify_ >= 0)
        ::close(inotify_);
    if (stop_ >= 0)
        ::close(stop_);
}

int V4l2Watcher::noteOwnOpen(const fs::path& path) {
    const std::string name = path.filename().string();
    std::unique_lock lock(mutex_);
    if (inotify_ < 0)
        return -1;
    const int watch = ::inotify_add_watch(inotify_, path.c_str(), kUseMask);
    if (watch < 0)
        return -1;
    if (uses_[name].watch != watch) {
        // A new node under this name (a re-plug): its bookkeeping starts afresh.
        uses_[name] = Use{};
        uses_[name].watch = watch;
        watches_[watch] = name;
    }
    if (started_.load() && watcherOfThisThread != this) {
        ownOpenRead_.wait_for(lock, kOwnOpenWait, [&] {
            const auto found = uses_.find(name);
            return found == uses_.end() || found->second.ownOpens.empty();
        });
    }
    const auto found = uses_.find(name);
    if (found == uses_.end() || found->second.watch != watch)
        return -1;  // the node went meanwhile
    found->second.ownOpens.push_back(std::chrono::steady_clock::now());
    return watch;
}

void V4l2Watcher::noteOwnClose(const std::string& name, int watch, bool opened) {
    std::lock_guard lock(mutex_);
    const auto found = uses_.find(name);
    if (watch < 0 || found == uses_.end() || found->second.watch != watch)
        return;  // that node is gone; its events no longer count
    if (!opened && !found->second.ownOpens.empty()) {
        found->second.ownOpens.pop_back();  // the open failed: no event will come
        ownOpenRead_.notify_all();
    }
}

void V4l2Watcher::run() {
    for (;;) {
        std::array<pollfd, 3> fds{};
        fds[0] = {stop_, POLLIN, 0};
        fds[1] = {inotify_, POLLIN, 0};
        fds[2] = {monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents != 0)
            readInotify();
        if (fds[2].revents != 0)
            readUdev();
    }
}

void V4l2Watcher::readInotify() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer.data(), buffer.size());
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd == devWatch_) {
                const std::string name = event->len > 0 ? event->name : "";
                if (!isVideoNode(name))
                    continue;
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                    if (callbacks_.nodeRemoved)
                        callbacks_.nodeRemoved(name);
                } else if (callbacks_.nodeAdded) {
                    callbacks_.nodeAdded(name);
                }
                continue;
            }
            std::string name;
            {
                std::lock_guard lock(mutex_);
                const auto found = watches_.find(event->wd);
                if (found == watches_.end())
                    continue;
                name = found->second;
            }
            handleNodeEvent(name, event->wd, event->mask);
        }
    }
}

void V4l2Watcher::handleNodeEvent(const std::string& name, int watch, std::uint32_t mask) {
    bool foreignOpen = false;
    bool closed = false;
    {
        std::lock_guard lock(mutex_);
        watches_.erase((mask & IN_IGNORED) != 0 ? watch : -1);
        const auto found = uses_.find(name);
        if (found == uses_.end() || found->second.watch != watch)
            return;  // a node of that name made since has a watch of its own
        Use& use = found->second;
        if ((mask & IN_IGNORED) != 0) {
            // The node went away: its watch is gone, and so are all its holders.
            uses_.erase(found);
            ownOpenRead_.notify_all();
            return;
        }
        // Openers are not counted: whether the camera is free is the kernel's to say (a holder
        // that does not stream leaves it free), and a holder from before the watch began is
        // not seen at all.
        if ((mask & IN_OPEN) != 0) {
            // Sentrel's own when one was announced lately. An announcement older than that lost
            // its event to a merge with another (see noteOwnOpen) and no longer counts.
            const auto now = std::chrono::steady_clock::now();
            while (!use.ownOpens.empty() && now - use.ownOpens.front() > kOwnOpenEventAge)
                use.ownOpens.pop_front();
            if (!use.ownOpens.empty())
                use.ownOpens.pop_front();
            else
                foreignOpen = true;
            ownOpenRead_.notify_all();
        }
        if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0)
            closed = true;
    }
    if (foreignOpen && callbacks_.foreignOpen)
        callbacks_.foreignOpen(name);
    if (closed && callbacks_.closed)
        callbacks_.closed(name);
}

void V4l2Watcher::readUdev() {
    for (;;) {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (device == nullptr)
            return;
        const char* action = udev_device_get_action(device);
        const char* sysname = udev_device_get_sysname(device);
        const std::string name = sysname != nullptr ? sysname : "";
        const std::string what = action != nullptr ? action : "";
        udev_device_unref(device);
        if (!isVideoNode(name))
            continue;
        if (what == "remove") {
            if (callbacks_.nodeRemoved)
                callbacks_.nodeRemoved(name);
        } else if (what == "add" || what == "change") {
            if (callbacks_.nodeAdded)
                callbacks_.nodeAdded(name);
        }
    }
}

}  // namespace sentrel::linux_platform
