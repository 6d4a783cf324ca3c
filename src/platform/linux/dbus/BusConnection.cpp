#include "platform/linux/dbus/BusConnection.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace sentrel::linux_platform {
namespace {

std::optional<std::string> nonEmpty(const char* value) {
    if (value == nullptr || value[0] == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> socketIfPresent(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    return "unix:path=" + path;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A D-Bus address value with its %xx escapes undone.
std::string unescapeAddressValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 &&
            hexDigit(value[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool connects(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return true;  // let the library judge it
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// sdbus-c++ 1.2 leaks its bus object when it cannot connect, and the usual reason is that no
// bus listens at a local socket. Such addresses are recognised here first; for any other kind
// of address the library is asked.
bool nobodyListens(std::string_view addresses) {
    bool sawUnixSocket = false;
    while (!addresses.empty()) {
        const auto semicolon = addresses.find(';');
        std::string_view entry = addresses.substr(0, semicolon);
        addresses = semicolon == std::string_view::npos ? std::string_view{}
                                                        : addresses.substr(semicolon + 1);
        if (entry.empty())
            continue;
        if (entry.substr(0, 5) != "unix:")
            return false;
        entry.remove_prefix(5);
        std::optional<std::pair<std::string, bool>> socket;
        while (!entry.empty()) {
            const auto comma = entry.find(',');
            const std::string_view pair = entry.substr(0, comma);
            entry = comma == std::string_view::npos ? std::string_view{} : entry.substr(comma + 1);
            if (pair.substr(0, 5) == "path=")
                socket.emplace(unescapeAddressValue(pair.substr(5)), false);
            else if (pair.substr(0, 9) == "abstract=")
                socket.emplace(unescapeAddressValue(pair.substr(9)), true);
        }
        if (!socket)
            return false;
        sawUnixSocket = true;
        if (connects(socket->first, socket->second))
            return false;
    }
    return sawUnixSocket;
}

}  // namespace

BusAddresses BusAddresses::ofThisSession() {
    BusAddresses addresses;
    addresses.session = nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!addresses.session) {
        if (const auto runtime = nonEmpty(std::getenv("XDG_RUNTIME_DIR")))
            addresses.session = socketIfPresent(*runtime + "/bus");
    }
    addresses.system = nonEmpty(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
    if (!addresses.system)
        addresses.system = socketIfPresent("/run/dbus/system_bus_socket");
    return addresses;
}

std::unique_ptr<BusConnection> BusConnection::open(const std::optional<std::string>& address) {
    if (!address || nobodyListens(*address))
        return nullptr;
    try {
        // A plain bus client at that address: the same for a session and a system bus.
        auto connection = sdbus::createSessionBusConnectionWithAddress(*address);
        return std::unique_ptr<BusConnection>(new BusConnection(std::move(connection)));
    } catch (const sdbus::Error&) {
        return nullptr;
    }
}

BusConnection::BusConnection(std::unique_ptr<sdbus::IConnection> connection)
    : connection_(std::move(connection)),
      busDriver_(
          sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus")) {
    connection_->enterEventLoopAsync();
    looping_ = true;
}

BusConnection::~BusConnection() {
    stopEventLoop();
    busDriver_.reset();
}

void BusConnection::stopEventLoop() {
    if (looping_) {
        connection_->leaveEventLoop();
        looping_ = false;
    }
}

std::optional<std::string> BusConnection::ownerOf(const std::string& wellKnownName) {
    try {
        std::string owner;
        busDriver_->callMethod("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(kBusCallTimeout)
            .withArguments(wellKnownName)
            .storeResultsTo(owner);
        return owner;
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::optional<std::uint32_t> BusConnection::processOf(const std::string& uniqueName) {
    try {
        std::uint32_t pid = 0;
        busDriver_->callMethod("GetConnectionUnixProcessID")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(kBusCallTimeout)
            .withArguments(uniqueName)
            .storeResultsTo(pid);
        return pid;
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::vector<std::string> BusConnection::names() {
    try {
        std::vector<std::string> names;
        busDriver_->callMethod("ListNames")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(kBusCallTimeout)
            .storeResultsTo(names);
        return names;
    } catch (const sdbus::Error&) {
        return {};
    }
}

}  // namespace sentrel::linux_platform
