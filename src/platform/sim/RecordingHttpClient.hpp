#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/HttpClient.hpp"

namespace sentrel::sim {

// Keeps every request in send order; the test finishes each one when and where it likes.
class RecordingHttpClient final : public HttpClient {
public:
    struct Sent {
        HttpRequest request;
        std::function<void(std::optional<std::string>)> completion;
    };

    std::function<void(const HttpRequest&)> onSend;

    void send(HttpRequest request,
              std::function<void(std::optional<std::string>)> completion) override {
        if (onSend)
            onSend(request);
        std::lock_guard lock(mutex_);
        sent_.push_back(Sent{std::move(request), std::move(completion)});
    }

    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        std::vector<HttpRequest> out;
        for (const auto& s : sent_)
            out.push_back(s.request);
        return out;
    }

    // Finishes request `index`: no value for a response, else a transport error.
    void complete(std::size_t index, std::optional<std::string> transportError) {
        std::function<void(std::optional<std::string>)> completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::exchange(sent_.at(index).completion, {});
        }
        if (completion)
            completion(std::move(transportError));
    }

private:
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

}  // namespace sentrel::sim
