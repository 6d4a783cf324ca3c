#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ports/UserNotifier.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// Desktop notifications through org.freedesktop.Notifications on the session bus. A
// notification with the identifier of an earlier one replaces it (Notify's replaces_id). The
// calls are asynchronous, so the main thread never waits for the notification server; while
// one identifier's call is unanswered, a newer notification for it waits for that answer
// (keeping only the newest), so that it can replace the one shown. Linux has no permission for
// notifications, so asking for it does nothing. Without a bus or a server nothing is shown.
class DbusUserNotifier final : public UserNotifier {
public:
    static constexpr const char* kApplicationName = "Sentrel";

    explicit DbusUserNotifier(const BusAddresses& addresses);
    ~DbusUserNotifier() override;

    void requestAuthorization(bool alert, bool sound) override;
    void deliverNow(const std::string& identifier, const std::string& title,
                    const std::string& body) override;

private:
    struct Shown {
        std::uint32_t id = 0;  // the server's id of the notification on screen, 0 for none
        bool awaitingReply = false;
        std::optional<std::pair<std::string, std::string>> waiting;  // title and body
    };

    // Sends Notify; the mutex is not held.
    void send(const std::string& identifier, const std::string& title, const std::string& body,
              std::uint32_t replacesId);
    void answered(const std::string& identifier, std::optional<std::uint32_t> id);

    std::unique_ptr<BusConnection> session_;
    std::unique_ptr<sdbus::IProxy> server_;
    std::mutex mutex_;
    std::map<std::string, Shown> shown_;
};

}  // namespace sentrel::linux_platform
