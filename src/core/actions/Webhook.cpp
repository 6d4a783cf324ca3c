#include "core/actions/Webhook.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "core/runtime/Iso8601.hpp"

namespace sentrel::webhook {

namespace {

constexpr Seconds kTimeout{10.0};
constexpr const char* kWebhookFailedLine = "[ActionEngine] Webhook failed: ";

// ---- URL check

// Character classes of URLs, ASCII only whatever the C library's locale says.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isDelimiter(char c) {
    constexpr std::string_view delimiters = ":/?#[]@!$&'()*+,;=";
    return delimiters.find(c) != std::string_view::npos;
}

// Every character is one a URL may hold as it is, and every '%' starts an escape.
bool hasOnlyUrlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isDelimiter(c))
            return false;
    }
    return true;
}

struct ParsedUrl {
    std::string scheme;
    std::string host;
};

// An absolute URL with an authority: scheme "://" [userinfo "@"] host [":" port] then a path,
// query or fragment.
std::optional<ParsedUrl> parseUrl(std::string_view text) {
    if (text.empty() || !hasOnlyUrlCharacters(text))
        return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    if (!isAlpha(scheme[0]))
        return std::nullopt;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//")
        return ParsedUrl{std::string(scheme), {}};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    std::string_view afterHost;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        afterHost = authority.substr(close + 1);
    } else {
        const auto portColon = authority.find(':');
        host = authority.substr(0, portColon);
        afterHost =
            portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon);
    }
    if (host.find_first_of("[]") != std::string_view::npos && host.front() != '[')
        return std::nullopt;
    if (!afterHost.empty()) {
        if (afterHost.front() != ':')
            return std::nullopt;
        for (char c : afterHost.substr(1)) {
            if (!isDigit(c))
                return std::nullopt;
        }
    }
    return ParsedUrl{std::string(scheme), std::string(host)};
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::optional<std::string> refusal(std::string_view text) {
    const std::string_view address = trimmed(text);
    if (address.empty() || isValidURL(address))
        return std::nullopt;
    if (!hasOnlyUrlCharacters(address))
        return "The address holds a space, a non-ASCII letter or another character that a web "
               "address cannot hold as it is.";
    const auto url = parseUrl(address);
    if (!url)
        return "This is not a web address. Enter the whole address, starting with https://.";
    const std::string scheme = lowercased(url->scheme);
    if (scheme == "http")
        return "Sentrel posts only to https:// addresses, so that what it sends travels "
               "encrypted. Use the https:// address of the service.";
    if (scheme != "https")
        return "Sentrel posts only to https:// addresses.";
    return "The address has no server name after https://.";
}

bool isValidURL(std::string_view text) {
    const auto url = parseUrl(text);
    return url && lowercased(url->scheme) == "https" && !url->host.empty();
}

HttpRequest makeRequest(const std::string& url, const std::string& mode, TimePoint sentAt) {
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = kTimeout;
    try {
        nlohmann::json body = {
            {"event", "sentrel.departed"},
            {"timestamp", formatIso8601(sentAt)},
            {"mode", mode},
        };
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that JSON cannot carry: the request goes out without a body.
    }
    return request;
}

bool send(HttpClient& http, LogSink& log, const std::string& url, const std::string& mode,
          TimePoint sentAt, Completion done) {
    const std::string address(trimmed(url));
    if (!isValidURL(address))
        return false;
    // The response is not looked at and nothing is retried. The address may carry a secret,
    // so only the transport's own description is written.
    http.send(makeRequest(address, mode, sentAt),
              [&log, done = std::move(done)](std::optional<std::string> transportError) {
                  if (transportError)
                      log.standardOutput(kWebhookFailedLine + *transportError);
                  if (done)
                      done(std::move(transportError));
              });
    return true;
}

}  // namespace sentrel::webhook
