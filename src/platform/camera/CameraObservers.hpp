#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/ports/CameraPort.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel::platform {

// The observers of a camera layer's notices, shared by its adapters. A handler runs on the
// thread that posts, outside the list's lock, so it may subscribe or unsubscribe; one whose
// subscription ends while a post is under way may still run once, as the port promises.
class CameraObservers {
public:
    // Session notices reach the handler only for `session` (null: any session).
    [[nodiscard]] Subscription add(CameraNotification name, const CaptureSession* session,
                                   std::function<void(const CameraNotice&)> handler) {
        auto entry = std::make_shared<const Entry>(Entry{name, session, std::move(handler)});
        {
            std::lock_guard lock(list_->mutex);
            list_->entries.push_back(entry);
        }
        return Subscription([weak = std::weak_ptr<List>(list_), entry] {
            if (auto list = weak.lock()) {
                std::lock_guard lock(list->mutex);
                std::erase(list->entries, entry);
            }
        });
    }

    // Hands `notice` to every observer of its name and session.
    void post(const CameraNotice& notice) const {
        std::vector<std::shared_ptr<const Entry>> matching;
        {
            std::lock_guard lock(list_->mutex);
            for (const auto& entry : list_->entries) {
                if (entry->name == notice.name &&
                    (entry->session == nullptr || entry->session == notice.session))
                    matching.push_back(entry);
            }
        }
        for (const auto& entry : matching)
            entry->handler(notice);
    }

    std::size_t count() const {
        std::lock_guard lock(list_->mutex);
        return list_->entries.size();
    }

private:
    struct Entry {
        CameraNotification name;
        const CaptureSession* session;
        std::function<void(const CameraNotice&)> handler;
    };
    // Held apart from the owner, so that a subscription outliving the camera ends quietly.
    struct List {
        std::mutex mutex;
        std::vector<std::shared_ptr<const Entry>> entries;
    };
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

}  // namespace sentrel::platform
