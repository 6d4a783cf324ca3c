#pragma once

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/PrivateBus.hpp"

// glib synchronizes its own threads (the D-Bus worker) with futexes that ThreadSanitizer cannot
// see, so its internal hand-overs look like races. Each test file that talks to the bus
// defines ThreadSanitizer's default suppressions with this text, keeping our own code checked.
#define SENTREL_GLIB_THREAD_SANITIZER_SUPPRESSIONS                   \
    extern "C" const char* __tsan_default_suppressions();            \
    extern "C" const char* __tsan_default_suppressions() {           \
        return "called_from_lib:libglib-2.0.so.0\n"                  \
               "called_from_lib:libgobject-2.0.so.0\n"               \
               "called_from_lib:libgio-2.0.so.0\n"                   \
               "called_from_lib:libsecret-1.so.0\n"                  \
               "race:libglib-2.0.so.0\nrace:libgobject-2.0.so.0\n"   \
               "race:libgio-2.0.so.0\nrace:libsecret-1.so.0\n"       \
               "mutex:libglib-2.0.so.0\nmutex:libgobject-2.0.so.0\n" \
               "mutex:libgio-2.0.so.0\ndeadlock:libglib-2.0.so.0\n"; \
    }

namespace sentrel::test {

// The tests' private bus (platform_testing::PrivateBus) made the process's session bus,
// optionally with gnome-keyring-daemon serving the Secret Service from a throw-away home,
// unlocked with a password given on its standard input. Everything lives in the bus's temporary
// folder and ends with this object; the calling process is pointed at the bus through
// DBUS_SESSION_BUS_ADDRESS, as glib and libsecret find the session bus only there.
class PrivateSessionBus {
public:
    // Why the bus cannot be had on this machine, or nothing when it can.
    static std::optional<std::string> missingTool(bool withKeyring) {
        using platform_testing::ChildProcess;
        if (!ChildProcess::findProgram("dbus-daemon"))
            return "dbus-daemon is not installed";
        if (withKeyring && !ChildProcess::findProgram("gnome-keyring-daemon"))
            return "gnome-keyring-daemon is not installed (scripts/deps/face.txt installs it)";
        return std::nullopt;
    }

    // Empty on success, else what went wrong.
    std::string start(bool withKeyring) {
        try {
            bus_ = std::make_unique<platform_testing::PrivateBus>();
            root_ = bus_->folder();
            for (const char* sub : {"home", "data", "config", "cache", "runtime"})
                std::filesystem::create_directories(root_ / sub);
            std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
            setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
            if (!withKeyring)
                return {};
            // Started before any client, so that nothing asks for the collection first.
            keyring_ = std::make_unique<platform_testing::ChildProcess>(
                std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                         "--components=secrets"},
                root_ / "keyring.log", "gnome-keyring",
                platform_testing::ChildProcessOptions{environment(), "test-password"});
        } catch (const std::exception& error) {
            return error.what();
        }
        if (!waitForName("org.freedesktop.secrets"))
            return "gnome-keyring-daemon did not take org.freedesktop.secrets";
        return {};
    }

    const std::filesystem::path& root() const { return root_; }
    // gnome-keyring-daemon's process (-1 without one), for tests that stop and continue it.
    pid_t keyringPid() const { return keyring_ ? keyring_->pid() : -1; }
    std::filesystem::path keyringFolder() const { return root_ / "data" / "keyrings"; }

private:
    // The keyring's own home and folders, and nothing of the user's.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        env.push_back("HOME=" + (root_ / "home").string());
        env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
        env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime").string());
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
        return env;
    }

    bool waitForName(const char* name) const {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus_->address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            if (error)
                g_error_free(error);
            return false;
        }
        bool owned = false;
        for (int i = 0; i < 400 && !owned; ++i) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            if (reply) {
                gboolean has = FALSE;
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
                owned = has;
            }
            if (!owned)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return owned;
    }

    // The keyring ends before the bus it serves on.
    std::unique_ptr<platform_testing::PrivateBus> bus_;
    std::unique_ptr<platform_testing::ChildProcess> keyring_;
    std::filesystem::path root_;
};

// A test suite whose tests share one private session bus with a keyring: started once for the
// suite; a test skips with the reason when a tool is missing and fails when the bus did not start.
class KeyringSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (auto missing = PrivateSessionBus::missingTool(true)) {
            skipReason_ = new std::string(*missing);
            return;
        }
        bus_ = new PrivateSessionBus();
        startError_ = new std::string(bus_->start(true));
    }
    static void TearDownTestSuite() {
        delete bus_;
        delete startError_;
        delete skipReason_;
        bus_ = nullptr;
        startError_ = nullptr;
        skipReason_ = nullptr;
    }
    void SetUp() override {
        if (skipReason_)
            GTEST_SKIP() << *skipReason_;
        ASSERT_TRUE(startError_->empty()) << *startError_;
    }

    static inline PrivateSessionBus* bus_ = nullptr;
    static inline std::string* startError_ = nullptr;
    static inline std::string* skipReason_ = nullptr;
};

}  // namespace sentrel::test
