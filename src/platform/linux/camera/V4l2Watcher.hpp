#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace sentrel::linux_platform {

// Watches the video device nodes on a thread of its own:
//  - hot-plug: udev's video4linux events when udev runs, otherwise inotify on the dev folder
//    (nodes created, deleted or given new permissions);
//  - use by other applications: inotify IN_OPEN / IN_CLOSE on each node Sentrel has opened. A
//    device streams to one process at a time, so another application opening the camera Sentrel
//    streams from may want it (a video call). Sentrel's own opens are announced with
//    noteOwnOpen() before they happen and are not reported as another application's.
// The callbacks run on the watcher's thread, never while it holds its lock.
class V4l2Watcher {
public:
    struct Callbacks {
        std::function<void(const std::string& name)> nodeAdded;  // or its access changed
        std::function<void(const std::string& name)> nodeRemoved;
        // Another application opened the node (every time, also while others hold it).
        std::function<void(const std::string& name)> foreignOpen;
        // The node was closed, by Sentrel or another application (every time): which of the
        // two cannot be told reliably (another application's close may still wait to be read
        // when Sentrel announces its own), so both are reported.
        std::function<void(const std::string& name)> closed;
    };

    // `useUdev`: listen to udev instead of watching the dev folder (only for the real root, and
    // only where udev runs).
    V4l2Watcher(std::filesystem::path root, bool useUdev, Callbacks callbacks);
    ~V4l2Watcher();
    V4l2Watcher(const V4l2Watcher&) = delete;
    V4l2Watcher& operator=(const V4l2Watcher&) = delete;

    // Starts the thread; callbacks may run from then on.
    void start();
    // Stops the thread: no callback runs after this returns. Not from a callback.
    void stop();

    // Whether udev is running on this system (its control socket exists).
    static bool udevRunning();

    // Sentrel is about to open the node at `path`. The node is watched from this moment on, so
    // the open itself is already seen and recognised as Sentrel's own. Off the watcher's
    // thread, first waits (briefly) until the event of Sentrel's last open of the node was
    // read: inotify merges two identical unread events, and the next opener's open would then
    // pass for Sentrel's. Returns the watch the
    // open belongs to (-1 when the node cannot be watched); give it back to noteOwnClose().
    int noteOwnOpen(const std::filesystem::path& path);
    // Sentrel is about to close what it opened under `watch` (also after an open that failed).
    void noteOwnClose(const std::string& name, int watch, bool opened);

private:
    struct Use {
        int watch = -1;
        // When Sentrel announced each of its opens whose event has not been read yet.
        std::deque<std::chrono::steady_clock::time_point> ownOpens;
    };

    void run();
    void readInotify();
    void readUdev();
    void handleNodeEvent(const std::string& name, int watch, std::uint32_t mask);

    const std::filesystem::path root_;
    const Callbacks callbacks_;
    int inotify_ = -1;
    int stop_ = -1;
    ::udev* udev_ = nullptr;
    ::udev_monitor* monitor_ = nullptr;
    int devWatch_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable ownOpenRead_;
    std::map<std::string, Use> uses_;     // by node name
    std::map<int, std::string> watches_;  // inotify watch -> node name
    std::thread thread_;
    std::atomic<bool> started_{false};
};

}  // namespace sentrel::linux_platform
