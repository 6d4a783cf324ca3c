#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "platform/linux/camera/V4l2Io.hpp"

namespace sentrel::linux_platform {

// A video device node as discovery found it: the camera it stands for, and whether Sentrel can
// use it.
struct V4l2Node {
    std::string name;            // "video0"
    std::filesystem::path path;  // its device node
    CameraDevice device;         // unique id, card name, built-in/external/virtual, suspended
    std::vector<std::uint32_t> formats;  // the capture pixel formats it lists, in its order
};

// The capture pixel formats an open node lists (VIDIOC_ENUM_FMT), in its order.
std::vector<std::uint32_t> listCaptureFormats(V4l2Io& io, int fd);

// Finds the cameras under a root folder ("/" on a real system; a fake tree in the tests):
// the nodes named in sys/class/video4linux (or dev/video* when there is no sysfs), each asked
// through `io` for its capabilities, formats and privacy control.
//
// What is kept: nodes that capture video and stream (metadata twins do not capture) and offer
// MJPEG or YUYV (infrared nodes offer only grey formats). The identity survives a re-plug:
// vendor:product:serial:interface when the USB camera has a serial, else its USB port path and
// interface, so two identical cameras do not collide. A camera is built in when its USB parent
// is not removable ("fixed"), virtual when its driver is a loopback or it has no USB or PCI
// parent, and external otherwise; it is suspended while its privacy control reads 1.
class V4l2Discovery {
public:
    // Told before every open and close made on a node, so that Sentrel's own opens are not taken
    // for another application's (V4l2Watcher).
    struct OpenNotices {
        std::function<int(const std::filesystem::path& node)> beforeOpen;
        std::function<void(const std::string& name, int token, bool opened)> beforeClose;
    };
    // An open node; `token` is what beforeOpen returned.
    struct OpenNode {
        int fd = -1;
        int token = -1;
        std::string name;
    };

    V4l2Discovery(std::filesystem::path root, std::shared_ptr<V4l2Io> io, OpenNotices notices = {});

    const std::filesystem::path& root() const { return root_; }
    V4l2Io& io() const { return *io_; }

    // Node names ("video0", ...) in number order, without opening anything.
    std::vector<std::string> nodeNames() const;
    std::filesystem::path nodePath(const std::string& name) const;
    // The usable cameras, in node order. `denied`, when given, tells whether some node could not
    // be opened for lack of permission (EACCES, EPERM).
    std::vector<V4l2Node> scan(bool* denied = nullptr) const;
    // One node; nothing when it is not a usable camera or cannot be opened (then `openError`,
    // when given, holds why).
    std::optional<V4l2Node> probe(const std::string& name, int* openError = nullptr) const;

    // Opens (read-write, non-blocking) and closes a node through `io`, telling the notices. A
    // failed open gives fd -1 with errno set.
    OpenNode openNode(const std::string& name) const;
    void closeNode(OpenNode& node) const;

private:
    const std::filesystem::path root_;
    const std::shared_ptr<V4l2Io> io_;
    const OpenNotices notices_;
};

}  // namespace sentrel::linux_platform
