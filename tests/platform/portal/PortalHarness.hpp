#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"

namespace sentrel::platform_testing {

// A desktop with a portal and nothing else: a private bus, a private HOME, a backend of the
// test's own (owning org.freedesktop.impl.portal.Sentrel, serving the interfaces a test
// registers on `backend()`), and Debian's xdg-desktop-portal in front of it, picked through a
// .portal file in a private XDG_DESKTOP_PORTAL_DIR for the desktop "sentrel-test".
//
//     PortalHarness desktop;
//     desktop.backend().deferredMethod("org.freedesktop.impl.portal.Screenshot", "Screenshot",
//                                      "ossa{sv}", "ua{sv}", ...);
//     desktop.start({"org.freedesktop.impl.portal.Screenshot"});   // frontend comes up
//
// Throws std::runtime_error when xdg-desktop-portal is missing or does not come up.
class PortalHarness {
public:
    static constexpr const char* kBackendName = "org.freedesktop.impl.portal.Sentrel";
    static constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

    PortalHarness() {
        std::filesystem::create_directories(folder_ / "home/Pictures");
        std::filesystem::create_directories(folder_ / "portals");
        std::filesystem::create_directories(folder_ / "run");
        std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
    }
    ~PortalHarness() {
        frontend_.reset();
        permissionStore_.reset();
        backendService_.close();
        unanswered_.clear();
        bus_.stop();
    }

    FakeBusService::Object& backend() { return backendService_.object(kObjectPath); }
    // Sends a signal from the backend's object; `arguments` is a tuple.
    void emitFromBackend(const std::string& interface, const std::string& name,
                         GVariant* arguments) {
        backendService_.emit(kObjectPath, interface, name, arguments);
    }
    const std::string& busAddress() const { return bus_.address(); }
    std::filesystem::path home() const { return folder_ / "home"; }

    // Keeps a call that the backend never answers (a portal that does not answer).
    void keepUnanswered(BusCall call) {
        const std::lock_guard lock(mutex_);
        unanswered_.push_back(std::move(call));
    }

    // Serves the backend, writes the .portal file for `interfaces` and starts the portal's
    // permission store and frontend with the private environment.
    void start(const std::vector<std::string>& interfaces) {
        backendService_.serve();
        std::string list;
        for (const auto& interface : interfaces)
            list += interface + ";";
        std::ofstream(folder_ / "portals/sentrel.portal")
            << "[portal]\nDBusName=" << kBackendName << "\nInterfaces=" << list
            << "\nUseIn=sentrel-test\n";

        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        setenv("XDG_DESKTOP_PORTAL_DIR", (folder_ / "portals").c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "sentrel-test", 1);
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        permissionStore_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/xdg-permission-store", "--replace"},
            folder_ / "permission-store.log", "xdg-desktop-portal");
        frontend_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/xdg-desktop-portal", "--replace", "--verbose"},
            folder_ / "portal.log", "xdg-desktop-portal");
        BusClient probe(bus_.address());
        const bool up =
            eventually([&] { return probe.nameHasOwner("org.freedesktop.portal.Desktop"); },
                       std::chrono::seconds(10));
        if (!up)
            throw std::runtime_error("xdg-desktop-portal did not come up: " + frontend_->logTail());
    }

    // Starts a screenshot backend whose Screenshot method the test registered: serves the
    // interface's version and an access dialog that grants (the portal offers screenshots only
    // with a backend that can also ask the user, and asks it before the first non-interactive
    // screenshot).
    void startScreenshots() {
        backend()
            .property("org.freedesktop.impl.portal.Screenshot", "version", "u",
                      [] { return g_variant_new_uint32(2); })
            .method("org.freedesktop.impl.portal.Access", "AccessDialog", "osssssa{sv}", "ua{sv}",
                    [](GVariant*) { return g_variant_new_parsed("(@u 0, @a{sv} {})"); });
        start({"org.freedesktop.impl.portal.Screenshot", "org.freedesktop.impl.portal.Access"});
    }

    std::string portalLog() const { return frontend_ ? frontend_->logTail() : std::string(); }

private:
    TemporaryFolder folder_{"sentrel-portal"};
    PrivateBus bus_;
    FakeBusService backendService_{bus_.address(), std::string(kBackendName)};
    std::unique_ptr<ChildProcess> permissionStore_;
    std::unique_ptr<ChildProcess> frontend_;
    std::mutex mutex_;
    std::vector<BusCall> unanswered_;
};

}  // namespace sentrel::platform_testing
