#include "platform/linux/portal/PortalRequest.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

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
    sdbus::IConnection& connection, const std::string& interface, const std::string& method,
    const std::function<void(sdbus::MethodCall&)>& arguments,
    std::map<std::string, sdbus::Variant> options, std::chrono::milliseconds limit) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<PortalResponse> response;
    };
    auto waiter = std::make_shared<Waiter>();
    const std::string token = nextToken();
    try {
        const std::string requestPath = std::string(kPortalPath) + "/request/" +
                                        senderPart(connection.getUniqueName()) + "/" + token;
        auto request = sdbus::createProxy(connection, kPortalService, requestPath);
        request->uponSignal("Response")
            .onInterface("org.freedesktop.portal.Request")
            .call([waiter](std::uint32_t code, std::map<std::string, sdbus::Variant> results) {
                const std::lock_guard lock(waiter->mutex);
                waiter->response = PortalResponse{code, std::move(results)};
                waiter->changed.notify_all();
            });
        request->finishRegistration();

        auto portal = sdbus::createProxy(connection, kPortalService, kPortalPath);
        auto call = portal->createMethodCall(interface, method);
        if (arguments)
            arguments(call);
        options["handle_token"] = sdbus::Variant(token);
        call << options;
        const auto started = std::chrono::steady_clock::now();
        auto reply = portal->callMethod(
            call, std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
        sdbus::ObjectPath handle;
        reply >> handle;

        std::unique_lock lock(waiter->mutex);
        const auto left = limit - (std::chrono::steady_clock::now() - started);
        if (!waiter->changed.wait_for(lock, left, [&] { return waiter->response.has_value(); }))
            return PortalFailure{"The desktop portal did not answer in time."};
        return *waiter->response;
    } catch (const sdbus::Error& error) {
        return PortalFailure{error.getMessage().empty() ? error.getName() : error.getMessage()};
    }
}

}  // namespace sentrel::linux_platform
