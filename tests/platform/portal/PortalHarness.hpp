#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"

namespace sentrel::platform_testing {

using VariantMap = std::map<std::string, sdbus::Variant>;
using PortalReply = sdbus::Result<std::uint32_t, VariantMap>;

// A desktop with a portal and nothing else: a private bus, a private HOME, a backend of the
// test's own (owning org.freedesktop.impl.portal.Sentrel, serving the interfaces a test
// registers on `backend()`), and Debian's xdg-desktop-portal in front of it, picked through a
// .portal file in a private XDG_DESKTOP_PORTAL_DIR for the desktop "sentrel-test".
//
//     PortalHarness desktop;
//     desktop.backend().registerMethod("Screenshot")...;
//     desktop.start({"org.freedesktop.impl.portal.Screenshot"});   // frontend comes up
//
// Throws std::runtime_error when xdg-desktop-portal is missing or does not come up.
class PortalHarness {
public:
    static constexpr const char* kBackendName = "org.freedesktop.impl.portal.Sentrel";
    static constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

    PortalHarness()
        : backendConnection_(sdbus::createSessionBusConnectionWithAddress(bus_.address())) {
        std::filesystem::create_directories(folder_ / "home/Pictures");
        std::filesystem::create_directories(folder_ / "portals");
        std::filesystem::create_directories(folder_ / "run");
        std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
        backendConnection_->requestName(kBackendName);
        backend_ = sdbus::createObject(*backendConnection_, kObjectPath);
    }
    ~PortalHarness() {
        frontend_.reset();
        permissionStore_.reset();
        backendConnection_->leaveEventLoop();
        // Dropped outside the lock: a reply's release takes the connection's own lock, which
        // the bus thread holds while it calls keepUnanswered().
        std::vector<std::unique_ptr<PortalReply>> unanswered;
        {
            const std::lock_guard lock(mutex_);
            unanswered.swap(pending_);
        }
        unanswered.clear();
        backend_.reset();
        backendConnection_.reset();
        bus_.stop();
    }

    sdbus::IObject& backend() { return *backend_; }
    const std::string& busAddress() const { return bus_.address(); }
    std::filesystem::path home() const { return folder_ / "home"; }

    // Keeps a reply that the backend never sends (a portal that does not answer).
    void keepUnanswered(PortalReply reply) {
        const std::lock_guard lock(mutex_);
        pending_.push_back(std::make_unique<PortalReply>(std::move(reply)));
    }

    // Serves the backend, writes the .portal file for `interfaces` and starts the portal's
    // permission store and frontend with the private environment.
    void start(const std::vector<std::string>& interfaces) {
        backend_->finishRegistration();
        backendConnection_->enterEventLoopAsync();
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
        auto probe = sdbus::createSessionBusConnectionWithAddress(bus_.address());
        auto driver = sdbus::createProxy(*probe, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        const bool up = eventually(
            [&] {
                bool owned = false;
                driver->callMethod("NameHasOwner")
                    .onInterface("org.freedesktop.DBus")
                    .withArguments(std::string("org.freedesktop.portal.Desktop"))
                    .storeResultsTo(owned);
                return owned;
            },
            std::chrono::seconds(10));
        if (!up)
            throw std::runtime_error("xdg-desktop-portal did not come up: " + frontend_->logTail());
    }

    // Starts a screenshot backend whose Screenshot method the test registered: serves the
    // interface's version and an access dialog that grants (the portal offers screenshots only
    // with a backend that can also ask the user, and asks it before the first non-interactive
    // screenshot).
    void startScreenshots() {
        backend_->registerProperty("version")
            .onInterface("org.freedesktop.impl.portal.Screenshot")
            .withGetter([] { return 2u; });
        backend_->registerMethod("AccessDialog")
            .onInterface("org.freedesktop.impl.portal.Access")
            .implementedAs([](sdbus::ObjectPath, std::string, std::string, std::string, std::string,
                              std::string, VariantMap) {
                return std::tuple<std::uint32_t, VariantMap>{0u, VariantMap{}};
            });
        start({"org.freedesktop.impl.portal.Screenshot", "org.freedesktop.impl.portal.Access"});
    }

    std::string portalLog() const { return frontend_ ? frontend_->logTail() : std::string(); }

private:
    TemporaryFolder folder_{"sentrel-portal"};
    PrivateBus bus_;
    std::unique_ptr<sdbus::IConnection> backendConnection_;
    std::unique_ptr<sdbus::IObject> backend_;
    std::unique_ptr<ChildProcess> permissionStore_;
    std::unique_ptr<ChildProcess> frontend_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PortalReply>> pending_;
};

}  // namespace sentrel::platform_testing
