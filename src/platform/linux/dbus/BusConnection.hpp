#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sentrel::linux_platform {

// Where the session's buses are. Adapters get these addresses explicitly, so a test can point
// them at buses of its own and nothing ever falls back to the user's real buses.
struct BusAddresses {
    std::optional<std::string> session;
    std::optional<std::string> system;

    // $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when it exists;
    // $DBUS_SYSTEM_BUS_ADDRESS, else /run/dbus/system_bus_socket when it exists.
    static BusAddresses ofThisSession();
};

// How long a call to another service may keep the caller waiting.
inline constexpr std::chrono::milliseconds kBusCallTimeout{500};

// A connection to the bus at `address` whose own thread runs its event loop (signals and
// asynchronous replies arrive there); none when there is no address or no bus answers.
// Destroy the objects and slots made on it before the connection, and stop its loop first
// (BusConnection does both in order).
class BusConnection {
public:
    static std::unique_ptr<BusConnection> open(const std::optional<std::string>& address);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    sdbus::IConnection& get() { return *connection_; }
    // Stops the event loop and waits for its thread; later deliveries do not happen.
    void stopEventLoop();

    // The unique name that owns `wellKnownName` now; none when nobody does. Never starts a
    // service.
    std::optional<std::string> ownerOf(const std::string& wellKnownName);
    // The process id of the connection `uniqueName`; none when the bus does not say.
    std::optional<std::uint32_t> processOf(const std::string& uniqueName);
    // Every name on the bus now (ListNames); none when the bus does not answer.
    std::vector<std::string> names();

private:
    explicit BusConnection(std::unique_ptr<sdbus::IConnection> connection);
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> busDriver_;
    bool looping_ = false;
};

}  // namespace sentrel::linux_platform
