#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/ports/UserNotifier.hpp"

namespace sentrel::sim {

// Records authorization requests and delivered notifications, in order, from any thread.
class RecordingUserNotifier final : public UserNotifier {
public:
    using Authorization = NotificationOptions;
    struct Delivered {
        std::string identifier;
        std::string title;
        std::string body;
        bool operator==(const Delivered&) const = default;
    };

    void requestAuthorization(NotificationOptions options) override {
        std::lock_guard lock(mutex_);
        authorizations_.push_back(options);
    }
    void deliverNow(const std::string& identifier, const std::string& title,
                    const std::string& body) override {
        std::lock_guard lock(mutex_);
        delivered_.push_back(Delivered{identifier, title, body});
    }

    std::vector<Authorization> authorizations() const {
        std::lock_guard lock(mutex_);
        return authorizations_;
    }
    std::vector<Delivered> delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Authorization> authorizations_;
    std::vector<Delivered> delivered_;
};

}  // namespace sentrel::sim
