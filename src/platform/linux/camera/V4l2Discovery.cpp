/*
 * Turns video device nodes into camera records. probe does all the work for one node: it opens the
 * node through the injected V4l2Io with the notices told around the open, and reads the
 * capabilities, then the formats and the privacy control. It closes the node before walking sysfs
 * for the parent hardware that sets identity and type. scan runs probe over nodeNames in number
 * order and gathers permission failures into one flag. openNode and closeNode are the only code
 * that opens or closes a node, so each open, failed or not, is followed by one beforeClose notice.
 */
#include "platform/linux/camera/V4l2Discovery.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace sentrel::linux_platform {

namespace fs = std::filesystem;

namespace {

// The number in "video12", or -1 for any other name.
int nodeNumber(const std::string& name) {
    // At least one character must follow "video", and the loop below needs digits only, so "video"
    // and "videoX" both give -1.
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0)
        return -1;
    int number = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        // The cap is checked before each multiply, so the largest accepted value is 100000*10+9 =
        // 1000009 and int cannot overflow.
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000)
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// Only the first line is read, with trailing whitespace such as the newline removed; a missing or
// empty file gives nothing.
std::optional<std::string> readAttribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// Gives the last component of the link's target, for example the driver's name for a device/driver
// link; gives an empty string when the path is not a readable link.
std::string linkName(const fs::path& link) {
    std::error_code error;
    const auto target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// V4L2 fills fixed-size arrays that need not end in NUL, so strnlen stops at the array's end at
// the latest.
std::string cString(const std::uint8_t* text, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(text);
    return std::string(begin, strnlen(begin, size));
}

// What sysfs says about the hardware behind a node.
struct Parent {
    enum class Bus { none, usb, pci } bus = Bus::none;
    std::string vendor, product, serial, removable, portPath, interface, pciSlot, driver;
};

Parent parentOf(const fs::path& root, const std::string& name) {
    Parent parent;
    const fs::path classDir = root / "sys/class/video4linux" / name;
    parent.driver = linkName(classDir / "device/driver");
    std::error_code error;
    // Both ends of the walk are resolved, so the comparison with sys/devices below matches the
    // canonical path even through symlinks.
    const fs::path devices = fs::weakly_canonical(root / "sys/devices", error);
    fs::path dir = fs::canonical(classDir / "device", error);
    if (error)
        return parent;
    // Walks upward from the device until sys/devices, the filesystem root or an empty path. On the
    // way it stops at the first USB device or PCI function.
    for (; !dir.empty() && dir != devices && dir != dir.parent_path(); dir = dir.parent_path()) {
        // The USB interface directory lies below its USB device, so the first bInterfaceNumber met
        // is this node's own interface.
        if (parent.interface.empty()) {
            if (auto number = readAttribute(dir / "bInterfaceNumber"))
                parent.interface = *number;
        }
        // A directory with both idVendor and idProduct is the USB device itself, and its directory
        // name is the port path used when there is no serial.
        if (fs::exists(dir / "idVendor", error) && fs::exists(dir / "idProduct", error)) {
            parent.bus = Parent::Bus::usb;
            parent.vendor = readAttribute(dir / "idVendor").value_or("");
            parent.product = readAttribute(dir / "idProduct").value_or("");
            parent.serial = readAttribute(dir / "serial").value_or("");
            parent.removable = readAttribute(dir / "removable").value_or("unknown");
            parent.portPath = dir.filename().string();
            return parent;
        }
        if (linkName(dir / "subsystem") == "pci") {
            parent.bus = Parent::Bus::pci;
            parent.pciSlot = dir.filename().string();
            return parent;
        }
    }
    return parent;
}

// When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone, while capabilities
// covers the whole device.
bool capturesVideo(const v4l2_capability& capability) {
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                   ? capability.device_caps
                                   : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

bool privacyOn(V4l2Io& io, int fd) {
    v4l2_control control{};
    control.id = V4L2_CID_PRIVACY;
    // A driver without a privacy control fails the ioctl, so its camera counts as not suspended.
    return io.ioctl(fd, VIDIOC_G_CTRL, &control) == 0 && control.value == 1;
}

bool usableFormats(const std::vector<std::uint32_t>& formats) {
    return std::any_of(formats.begin(), formats.end(), [](std::uint32_t format) {
        return format == V4L2_PIX_FMT_MJPEG || format == V4L2_PIX_FMT_YUYV;
    });
}

// Examples: a USB camera with serial S gives "usb:VID:PID:S:00" when no interface number was
// found. Without a serial it gives "usb-port:1-2:00" from its port directory. With no USB or PCI
// parent it gives "bus:" plus bus_info, or the node name, and then ":video0".
std::string uniqueIdFor(const Parent& parent, const std::string& busInfo, const std::string& name) {
    const std::string interface = parent.interface.empty() ? "00" : parent.interface;
    switch (parent.bus) {
        case Parent::Bus::usb:
            if (!parent.serial.empty())
                return "usb:" + parent.vendor + ":" + parent.product + ":" + parent.serial + ":" +
                       interface;
            return "usb-port:" + parent.portPath + ":" + interface;
        case Parent::Bus::pci:
            return "pci:" + parent.pciSlot + ":" + name;
        case Parent::Bus::none:
            break;
    }
    return "bus:" + (busInfo.empty() ? name : busInfo) + ":" + name;
}

}  // namespace

std::vector<std::uint32_t> listCaptureFormats(V4l2Io& io, int fd) {
    std::vector<std::uint32_t> formats;
    // Stops at the first index the driver rejects, and at 64 entries at most.
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(fd, VIDIOC_ENUM_FMT, &description) != 0)
            break;
        formats.push_back(description.pixelformat);
    }
    return formats;
}

V4l2Discovery::V4l2Discovery(fs::path root, std::shared_ptr<V4l2Io> io, OpenNotices notices)
    : root_(std::move(root)), io_(std::move(io)), notices_(std::move(notices)) {}

std::vector<std::string> V4l2Discovery::nodeNames() const {
    std::vector<std::string> names;
    std::error_code error;
    fs::path folder = root_ / "sys/class/video4linux";
    if (!fs::is_directory(folder, error))
        folder = root_ / "dev";  // no sysfs (a container): the nodes themselves
    // The error_code form leaves the list empty for an unreadable folder instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (nodeNumber(name) >= 0)
            names.push_back(std::move(name));
    }
    // The sort is numeric, so video10 comes after video2, not before it as plain string order
    // would put it.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return nodeNumber(a) < nodeNumber(b); });
    return names;
}

fs::path V4l2Discovery::nodePath(const std::string& name) const {
    return root_ / "dev" / name;
}

V4l2Discovery::OpenNode V4l2Discovery::openNode(const std::string& name) const {
    OpenNode node;
    node.name = name;
    const fs::path path = nodePath(name);
    // The token is kept so that the matching beforeClose refers to this open.
    if (notices_.beforeOpen)
        node.token = notices_.beforeOpen(path);
    node.fd = io_->open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (node.fd < 0) {
        // errno is saved and restored because callers read it after the call (probe), and the
        // notice could change it.
        const int saved = errno;
        if (notices_.beforeClose)
            notices_.beforeClose(name, node.token, false);
        errno = saved;
    }
    return node;
}

void V4l2Discovery::closeNode(OpenNode& node) const {
    // A failed open was already reported in openNode, so it is not reported a second time here.
    if (node.fd < 0)
        return;
    if (notices_.beforeClose)
        notices_.beforeClose(node.name, node.token, true);
    io_->close(node.fd);
    node.fd = -1;
}

std::optional<V4l2Node> V4l2Discovery::probe(const std::string& name, int* openError) const {
    V4l2Node node;
    node.name = name;
    node.path = nodePath(name);
    OpenNode open = openNode(name);
    const int fd = open.fd;
    if (fd < 0) {
        if (openError != nullptr)
            *openError = errno;
        return std::nullopt;
    }
    v4l2_capability capability{};
    const bool queried = io_->ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    // Formats and privacy are only asked of capture nodes. A node that fails the query or does not
    // capture keeps an empty format list and is dropped below.
    if (queried && capturesVideo(capability)) {
        node.formats = listCaptureFormats(*io_, fd);
        node.device.isSuspended = privacyOn(*io_, fd);
    }
    // The node is closed before the sysfs walk, so it is held open only for the ioctls.
    closeNode(open);
    if (!queried || !capturesVideo(capability) || !usableFormats(node.formats))
        return std::nullopt;

    const std::string card = cString(capability.card, sizeof capability.card);
    const std::string driver = cString(capability.driver, sizeof capability.driver);
    const std::string busInfo = cString(capability.bus_info, sizeof capability.bus_info);
    const Parent parent = parentOf(root_, name);
    std::error_code error;
    const bool sysfsKnown = fs::exists(root_ / "sys/class/video4linux" / name, error);
    const bool loopback = driver.find("loopback") != std::string::npos ||
                          parent.driver.find("loopback") != std::string::npos;

    node.device.localizedName = card.empty() ? name : card;
    node.device.uniqueID = uniqueIdFor(parent, busInfo, name);
    // Without sysfs (a container) the parent cannot be told, which is no sign of a virtual one.
    node.device.isVirtualTransport = loopback || (sysfsKnown && parent.bus == Parent::Bus::none);
    // Only a USB parent whose removable attribute reads "fixed" makes a built-in camera. PCI
    // parents and "removable" or "unknown" ones are external.
    node.device.deviceType = parent.bus == Parent::Bus::usb && parent.removable == "fixed"
                                 ? CameraDeviceType::builtInWideAngle
                                 : CameraDeviceType::external;
    node.device.hasVideo = true;
    return node;
}

std::vector<V4l2Node> V4l2Discovery::scan(bool* denied) const {
    std::vector<V4l2Node> nodes;
    for (const auto& name : nodeNames()) {
        int openError = 0;
        // A node that cannot be opened for another reason, such as EBUSY, or that is no usable
        // camera is skipped silently. denied is only ever set to true, so the caller must start it
        // at false.
        if (auto node = probe(name, &openError))
            nodes.push_back(std::move(*node));
        else if (denied != nullptr && (openError == EACCES || openError == EPERM))
            *denied = true;
    }
    return nodes;
}

}  // namespace sentrel::linux_platform
