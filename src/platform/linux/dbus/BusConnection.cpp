#include "platform/linux/dbus/BusConnection.hpp"

#include <unistd.h>

#include <cstdlib>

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
    if (!address)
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

}  // namespace sentrel::linux_platform
