#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// The desktop portal's answer to one request: its response code (0 done, 1 cancelled by the
// user, 2 ended otherwise) and its results.
struct PortalResponse {
    std::uint32_t code = 2;
    VariantRef results;  // a dictionary of boxed values ("a{sv}")
};

// Why a request got no response: the description a log may show.
struct PortalFailure {
    std::string description;
};

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Calls a portal method that answers through a Request object, and waits up to `limit` for
// the Response signal. The request's path is known before the call (from a token of this
// process's own), so the signal cannot arrive before the wait listens for it. `arguments` are
// the method's arguments before the options; the options get the token. Blocks the calling
// thread. When `abandoned` is given and says so, the wait ends early (looked at every 100 ms):
// an owner that is closing need not sit out the whole limit.
std::variant<PortalResponse, PortalFailure> callPortalRequest(
    BusConnection& bus, const std::string& interface, const std::string& method,
    const std::vector<VariantRef>& arguments,
    const std::vector<std::pair<std::string, VariantRef>>& options, std::chrono::milliseconds limit,
    const std::function<bool()>& abandoned = {});

}  // namespace sentrel::linux_platform
