#include "platform/linux/dbus/DbusUserNotifier.hpp"

#include <gio/gio.h>

namespace sentrel::linux_platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The server may have to be started first.
constexpr std::chrono::seconds kNotifyTimeout{10};

}  // namespace

DbusUserNotifier::DbusUserNotifier(const BusAddresses& addresses)
    : session_(BusConnection::open(addresses.session)) {}

DbusUserNotifier::~DbusUserNotifier() {
    // Work that has not started is dropped; a call under way ends within its time-out.
    worker_.stop();
}

void DbusUserNotifier::requestAuthorization(NotificationOptions /*options*/) {}

void DbusUserNotifier::deliverNow(const std::string& identifier, const std::string& title,
                                  const std::string& body) {
    if (!session_)
        return;
    worker_.post([this, identifier, title, body] { notify(identifier, title, body); });
}

void DbusUserNotifier::notify(const std::string& identifier, const std::string& title,
                              const std::string& body) {
    const auto shown = shownIds_.find(identifier);
    const std::uint32_t replacesId = shown == shownIds_.end() ? 0 : shown->second;
    try {
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                              g_variant_new_string(kApplicationId));
        const auto reply = session_->call(
            BusCall{kInterface, kPath, kInterface, "Notify",
                    g_variant_new("(susssasa{sv}i)", kApplicationName, replacesId, kApplicationId,
                                  title.c_str(), body.c_str(), nullptr, &hints, std::int32_t{-1}),
                    "(u)", kNotifyTimeout});
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        shownIds_[identifier] = id;
    } catch (const BusError&) {
        // Not shown; the next one for this identifier replaces whatever may still be there.
    }
}

}  // namespace sentrel::linux_platform
