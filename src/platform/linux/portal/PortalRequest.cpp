#include "platform/linux/portal/PortalRequest.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/linux/dbus/Variants.hpp"

namespace sentrel::linux_platform {
namespace {

std::string nextToken() {
    static std::atomic<unsigned> counter{0};
    return "sentrel" + std::to_string(++counter);
}

// The portal names a request after the caller's unique name: ":1.42" becomes "1_42".
std::string senderPart(const std::string& uniqueName) {
    std::string part = uniqueName.substr(uniqueName.rfind(':') == 0 ? 1 : 0);
    for (char& c : part) {
        if (c == '.')
            c = '_';
    }
    return part;
}

}  // namespace

std::variant<PortalResponse, PortalFailure> callPortalRequest(
    BusConnection& bus, const std::string& interface, const std::string& method,
    const std::vector<VariantRef>& arguments,
    const std::vector<std::pair<std::string, VariantRef>>& options, std::chrono::milliseconds limit,
    const std::function<bool()>& abandoned) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<PortalResponse> response;
    };
    auto waiter = std::make_shared<Waiter>();
    const std::string token = nextToken();
    const std::string requestPath =
        std::string(kPortalPath) + "/request/" + senderPart(bus.uniqueName()) + "/" + token;
    const BusHandle response = bus.subscribe(
        SignalMatch{kPortalService, "org.freedesktop.portal.Request", "Response", requestPath, {}},
        [waiter](const BusSignal& signal) {
            if (!g_variant_is_of_type(signal.parameters, G_VARIANT_TYPE("(ua{sv})")))
                return;
            const auto code = variants::uint32Of(variants::child(signal.parameters, 0).get());
            const std::lock_guard lock(waiter->mutex);
            waiter->response =
                PortalResponse{code.value_or(2), variants::child(signal.parameters, 1)};
            waiter->changed.notify_all();
        });

    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE_TUPLE);
    for (const auto& argument : arguments)
        g_variant_builder_add_value(&values, argument.get());
    GVariantBuilder dictionary;
    g_variant_builder_init(&dictionary, G_VARIANT_TYPE_VARDICT);
    for (const auto& [key, value] : options)
        g_variant_builder_add(&dictionary, "{sv}", key.c_str(), value.get());
    g_variant_builder_add(&dictionary, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add_value(&values, g_variant_builder_end(&dictionary));
    try {
        const auto started = std::chrono::steady_clock::now();
        bus.call(BusCall{kPortalService, kPortalPath, interface, method,
                         g_variant_builder_end(&values), "(o)", limit});
        const auto deadline = started + limit;
        std::unique_lock lock(waiter->mutex);
        while (!waiter->response) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return PortalFailure{"The desktop portal did not answer in time."};
            if (abandoned && abandoned())
                return PortalFailure{"The request was given up."};
            const auto slice = abandoned ? std::min<std::chrono::steady_clock::duration>(
                                               deadline - now, std::chrono::milliseconds(100))
                                         : deadline - now;
            waiter->changed.wait_for(lock, slice);
        }
        return *waiter->response;
    } catch (const BusError& error) {
        return PortalFailure{std::string(error.what()).empty() ? error.name() : error.what()};
    }
}

}  // namespace sentrel::linux_platform
