#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/ports/UserNotifier.hpp"

namespace sentrel::sim {

class RecordingUserNotifier final : public UserNotifier {
public:
    struct Delivered {
        std::string identifier;
        std::string title;
        std::string body;
    };

    void requestAuthorization() override {
        std::lock_guard lock(mutex_);
        ++authorizationRequests_;
    }
    void deliver(const std::string& identifier, const std::string& title,
                 const std::string& body) override {
        std::lock_guard lock(mutex_);
        delivered_.push_back(Delivered{identifier, title, body});
    }

    int authorizationRequests() const {
        std::lock_guard lock(mutex_);
        return authorizationRequests_;
    }
    std::vector<Delivered> delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

private:
    mutable std::mutex mutex_;
    int authorizationRequests_ = 0;
    std::vector<Delivered> delivered_;
};

}  // namespace sentrel::sim
