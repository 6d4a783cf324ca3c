// glib registers a type on first use. When the main thread makes the desktop's settings object
// (GSettings on dconf, which registers the D-Bus connection's type) while another thread reads a
// secret (libsecret initialising its D-Bus proxy classes, which ask for that same type), each can
// wait for the other for good: Sentrel then hangs at start-up. The window is a few
// microseconds wide, so each attempt is a fresh process (types are registered once per process)
// that starts the two at a varying offset, and thousands of attempts are made.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/linux/secret/GioTypes.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"
#include "platform/secret/PrivateSessionBus.hpp"

SENTREL_GLIB_THREAD_SANITIZER_SUPPRESSIONS

namespace sentrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDesktopSchema = "org.gnome.desktop.interface";

// One attempt, in a fresh child: what Sentrel's start-up does on its two threads, the main
// thread first setting the types up as Sentrel's main does.
[[noreturn]] void startUpOnce(std::chrono::microseconds offset) {
    linux_platform::prepareGioTypes();
    std::thread reader([] {
        linux_platform::LibsecretStore store;
        static_cast<void>(store.copyData("com.tallowmere.sentrel", "faceEmbedding"));
    });
    std::this_thread::sleep_for(offset);
    // As the desktop's reduce-motion setting is read.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kDesktopSchema, TRUE) : nullptr;
    if (schema) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        static_cast<void>(g_settings_get_boolean(settings, "enable-animations"));
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    reader.join();
    std::_Exit(0);
}

bool dconfBackendInstalled() {
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/gio/modules", "/usr/lib/gio/modules",
                               "/usr/lib/aarch64-linux-gnu/gio/modules"}) {
        if (std::filesystem::exists(std::filesystem::path(folder) / "libdconfsettings.so"))
            return true;
    }
    return false;
}

TEST(GioTypesTest, SettingsOnTheMainThreadAndASecretReadElsewhereNeverWaitForEachOther) {
    if (auto missing = test::PrivateSessionBus::missingTool(false))
        GTEST_SKIP() << *missing;
    if (!dconfBackendInstalled())
        GTEST_SKIP() << "GSettings' dconf backend is not installed (dconf-gsettings-backend)";
    if (!std::filesystem::exists("/usr/share/glib-2.0/schemas/org.gnome.desktop.interface."
                                 "gschema.xml"))
        GTEST_SKIP() << "the desktop's schemas are not installed (gsettings-desktop-schemas)";
    // A session bus of the test's own, without a Secret Service: the classes are initialised
    // all the same, and the reader ends at once.
    test::PrivateSessionBus bus;
    const std::string error = bus.start(false);
    ASSERT_TRUE(error.empty()) << error;

    constexpr int kAttempts = 2000;
    constexpr int kAtOnce = 8;
    // An attempt takes a few milliseconds; one still running after this has hung.
    constexpr auto kDeadline = 5s;
    struct Child {
        pid_t pid;
        std::chrono::steady_clock::time_point started;
    };
    std::vector<Child> children;
    int hung = 0;
    int failed = 0;
    int next = 0;
    while (next < kAttempts || !children.empty()) {
        while (next < kAttempts && static_cast<int>(children.size()) < kAtOnce) {
            const auto offset = std::chrono::microseconds((next * 7) % 400);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
                startUpOnce(offset);
            children.push_back({pid, std::chrono::steady_clock::now()});
            ++next;
        }
        std::this_thread::sleep_for(1ms);
        for (auto it = children.begin(); it != children.end();) {
            int status = 0;
            const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
            if (done == it->pid) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    ++failed;
                it = children.erase(it);
            } else if (std::chrono::steady_clock::now() - it->started > kDeadline) {
                ++hung;
                ::kill(it->pid, SIGKILL);
                ::waitpid(it->pid, &status, 0);
                it = children.erase(it);
            } else {
                ++it;
            }
        }
    }
    EXPECT_EQ(hung, 0) << "of " << kAttempts << " start-ups";
    EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace sentrel
