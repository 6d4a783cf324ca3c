#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/ports/UserNotifier.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform {

// Desktop notifications through org.freedesktop.Notifications on the session bus. A
// notification with the identifier of an earlier one replaces it (Notify's replaces_id). The
// calls run in order on a thread of the notifier's own, so the main thread never waits for the
// notification server and each call knows the id the previous one got. Linux has no
// permission for notifications, so asking for it does nothing. Without a bus or a server
// nothing is shown.
class DbusUserNotifier final : public UserNotifier {
public:
    static constexpr const char* kApplicationName = "Sentrel";
    // The desktop entry's id and the icon's theme name: the desktop ties each notification to
    // Sentrel's entry (its settings, its icon) by the "desktop-entry" hint.
    static constexpr const char* kApplicationId = "com.tallowmere.sentrel";

    explicit DbusUserNotifier(const BusAddresses& addresses);
    ~DbusUserNotifier() override;

    void requestAuthorization(NotificationOptions options) override;
    void deliverNow(const std::string& identifier, const std::string& title,
                    const std::string& body) override;

private:
    void notify(const std::string& identifier, const std::string& title, const std::string& body);

    std::unique_ptr<BusConnection> session_;
    // The server's id of the notification on screen for each identifier; worker only.
    std::map<std::string, std::uint32_t> shownIds_;
    // Declared last: stopped first, before what its work uses goes away.
    ThreadExecutor worker_{"notifications"};
};

}  // namespace sentrel::linux_platform
