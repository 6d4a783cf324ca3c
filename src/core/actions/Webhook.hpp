#pragma once

#include <functional>
#include <optional>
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

// The address as it is used: without the spaces, tabs and line breaks that a paste may bring at
// its ends. The stored text keeps them.
std::string_view trimmed(std::string_view text);

// Why the address `text` (trimmed) is not one Sentrel posts to, in words for the user; none when
// it is, and none for an empty address (nothing to explain yet).
std::optional<std::string> refusal(std::string_view text);

// POST to `url` with "Content-Type: application/json", a 10-second limit, and the JSON body
// {"event": "sentrel.departed", "timestamp": <ISO 8601 of sentAt>, "mode": mode}.
HttpRequest makeRequest(const std::string& url, const std::string& mode, TimePoint sentAt);

// What became of a request: none when a response arrived (of any status), else the transport
// error's description. Called on the HTTP client's thread.
using Completion = std::function<void(std::optional<std::string> transportError)>;

// Sends that request to the trimmed `url` when it passes the check, and returns at once; false
// when nothing was sent. A transport failure is written to standard output as
// "[ActionEngine] Webhook failed: " and the client's description; `log` must outlive the request.
// `done`, when given, is told how the request ended.
bool send(HttpClient& http, LogSink& log, const std::string& url, const std::string& mode,
          TimePoint sentAt, Completion done = {});

}  // namespace sentrel::webhook
