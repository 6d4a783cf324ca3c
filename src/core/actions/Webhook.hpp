#pragma once

#include <string>
#include <string_view>

#include "core/ports/HttpClient.hpp"
#include "core/ports/LogSink.hpp"
#include "core/runtime/Clock.hpp"

namespace sentrel::webhook {

// True only for text that parses as an absolute URL with scheme https (compared lower-cased)
// and a non-empty host. Text holding spaces, control characters, non-ASCII bytes or a broken
// percent escape is refused: nothing raw may reach a request line.
bool isValidURL(std::string_view text);

// POST to `url` with "Content-Type: application/json", a 10-second limit, and the JSON body
// {"event": "sentrel.departed", "timestamp": <ISO 8601 of sentAt>, "mode": mode}.
HttpRequest makeRequest(const std::string& url, const std::string& mode, TimePoint sentAt);

// Sends that request when `url` passes the check, and returns at once. A transport failure is
// written to standard output as "[ActionEngine] Webhook failed: " and the client's description;
// `log` must outlive the request.
void send(HttpClient& http, LogSink& log, const std::string& url, const std::string& mode,
          TimePoint sentAt);

}  // namespace sentrel::webhook
