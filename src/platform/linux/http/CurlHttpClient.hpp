#pragma once

#include <memory>
#include <string>

#include "core/ports/HttpClient.hpp"

namespace sentrel::linux_platform {

// HTTPS through libcurl, on one thread of its own that runs every transfer. Only https is
// spoken, for the first request and for every redirect; certificates and host names are
// verified; the request's time-out bounds the whole exchange, connection included. Nothing is
// logged here, and failures are described by libcurl's fixed texts, which never hold the
// address. Transfers still running when the client is destroyed are dropped without their
// completion.
class CurlHttpClient final : public HttpClient {
public:
    struct Options {
        // A file of certificate authorities to trust instead of the system's (tests).
        std::string caFile;
        // Redirects followed, each to https only.
        long maxRedirects = 5;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void send(HttpRequest request,
              std::function<void(std::optional<std::string>)> completion) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sentrel::linux_platform
