#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/Clock.hpp"

namespace sentrel {

struct HttpRequest {
    std::string url;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // The whole exchange, connection included, ends after this long.
    Seconds timeout{10.0};
};

// Sends HTTPS requests. Certificates are verified, only https is spoken (redirects included),
// and the address is never written to a log: it may carry a secret.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Starts the request and returns at once. `completion` runs once, on the client's own
    // thread, with no value when a response arrived (whatever its status), else the transport
    // error's description.
    virtual void send(
        HttpRequest request,
        std::function<void(std::optional<std::string> transportError)> completion) = 0;
};

}  // namespace sentrel
