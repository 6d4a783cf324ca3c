#include "platform/linux/dbus/DbusUserNotifier.hpp"

#include <vector>

namespace sentrel::linux_platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The server may have to be started first.
constexpr std::chrono::seconds kNotifyTimeout{10};

}  // namespace

DbusUserNotifier::DbusUserNotifier(const BusAddresses& addresses)
    : session_(BusConnection::open(addresses.session)) {
    if (session_)
        server_ = sdbus::createProxy(session_->get(), kInterface, kPath);
}

DbusUserNotifier::~DbusUserNotifier() {
    // Work that has not started is dropped; a call under way ends within its time-out.
    worker_.stop();
}

void DbusUserNotifier::requestAuthorization(NotificationOptions /*options*/) {}

void DbusUserNotifier::deliverNow(const std::string& identifier, const std::string& title,
                                  const std::string& body) {
    if (!server_)
        return;
    worker_.post([this, identifier, title, body] { notify(identifier, title, body); });
}

void DbusUserNotifier::notify(const std::string& identifier, const std::string& title,
                              const std::string& body) {
    const auto shown = shownIds_.find(identifier);
    const std::uint32_t replacesId = shown == shownIds_.end() ? 0 : shown->second;
    try {
        std::uint32_t id = 0;
        server_->callMethod("Notify")
            .onInterface(kInterface)
            .withTimeout(kNotifyTimeout)
            .withArguments(std::string(kApplicationName), replacesId, std::string(kApplicationId),
                           title, body, std::vector<std::string>{},
                           std::map<std::string, sdbus::Variant>{
                               {"desktop-entry", sdbus::Variant(std::string(kApplicationId))}},
                           std::int32_t{-1})
            .storeResultsTo(id);
        shownIds_[identifier] = id;
    } catch (const sdbus::Error&) {
        // Not shown; the next one for this identifier replaces whatever may still be there.
    }
}

}  // namespace sentrel::linux_platform
