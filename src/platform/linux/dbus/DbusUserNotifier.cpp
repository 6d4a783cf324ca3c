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
    // No reply may arrive while the members go away.
    if (session_)
        session_->stopEventLoop();
    server_.reset();
}

void DbusUserNotifier::requestAuthorization(bool /*alert*/, bool /*sound*/) {}

void DbusUserNotifier::deliverNow(const std::string& identifier, const std::string& title,
                                  const std::string& body) {
    if (!server_)
        return;
    std::uint32_t replacesId = 0;
    {
        std::lock_guard lock(mutex_);
        Shown& shown = shown_[identifier];
        if (shown.awaitingReply) {
            shown.waiting = std::make_pair(title, body);
            return;
        }
        shown.awaitingReply = true;
        replacesId = shown.id;
    }
    send(identifier, title, body, replacesId);
}

void DbusUserNotifier::send(const std::string& identifier, const std::string& title,
                            const std::string& body, std::uint32_t replacesId) {
    try {
        server_->callMethodAsync("Notify")
            .onInterface(kInterface)
            .withTimeout(kNotifyTimeout)
            .withArguments(std::string(kApplicationName), replacesId, std::string(), title, body,
                           std::vector<std::string>{}, std::map<std::string, sdbus::Variant>{},
                           std::int32_t{-1})
            .uponReplyInvoke([this, identifier](const sdbus::Error* error, std::uint32_t id) {
                answered(identifier,
                         error == nullptr ? std::optional<std::uint32_t>(id) : std::nullopt);
            });
    } catch (const sdbus::Error&) {
        answered(identifier, std::nullopt);
    }
}

void DbusUserNotifier::answered(const std::string& identifier, std::optional<std::uint32_t> id) {
    std::pair<std::string, std::string> next;
    std::uint32_t replacesId = 0;
    {
        std::lock_guard lock(mutex_);
        Shown& shown = shown_[identifier];
        if (id)
            shown.id = *id;
        if (!shown.waiting) {
            shown.awaitingReply = false;
            return;
        }
        next = std::move(*shown.waiting);
        shown.waiting.reset();
        replacesId = shown.id;
    }
    send(identifier, next.first, next.second, replacesId);
}

}  // namespace sentrel::linux_platform
