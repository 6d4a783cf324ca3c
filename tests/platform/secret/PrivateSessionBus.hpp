#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// A private D-Bus session bus whose configuration activates nothing (so no stray service, and
// no keyring that would want a password prompt, starts by itself), optionally with
// gnome-keyring-daemon serving the Secret Service from a throw-away home, unlocked with a
// password given on its standard input. Everything lives in a temporary folder and ends with
// this object; the calling process is pointed at the bus through DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus {
public:
    // Why the bus cannot be had on this machine, or nothing when it can.
    static std::optional<std::string> missingTool(bool withKeyring) {
        if (!onPath("dbus-daemon"))
            return "dbus-daemon is not installed";
        if (withKeyring && !onPath("gnome-keyring-daemon"))
            return "gnome-keyring-daemon is not installed (scripts/deps/face.txt installs it)";
        return std::nullopt;
    }

    // Empty on success, else what went wrong.
    std::string start(bool withKeyring) {
        char pattern[] = "/tmp/sentrel-bus-XXXXXX";
        if (!mkdtemp(pattern))
            return "cannot make a temporary folder";
        root_ = pattern;
        for (const char* sub : {"empty", "home", "data", "config", "cache", "runtime"})
            std::filesystem::create_directories(root_ / sub);
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        {
            std::ofstream conf(root_ / "bus.conf");
            conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 << "<busconfig><type>session</type><listen>unix:tmpdir=" << root_.string()
                 << "</listen><servicedir>" << (root_ / "empty").string() << "</servicedir>"
                 << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        }
        const std::string addressFile = (root_ / "address").string();
        busPid_ = spawn({"dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(),
                         "--nofork", "--print-address=1"},
                        environment(), std::nullopt, addressFile);
        if (busPid_ <= 0)
            return "cannot start dbus-daemon";
        for (int i = 0; i < 200 && address_.empty(); ++i) {
            std::ifstream in(addressFile);
            std::getline(in, address_);
            if (address_.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (address_.empty())
            return "dbus-daemon printed no address";
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

        if (withKeyring) {
            // Started before any client, so that nothing asks for the collection first.
            keyringPid_ = spawn(
                {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                environment(), std::string("test-password"), (root_ / "keyring.log").string());
            if (keyringPid_ <= 0)
                return "cannot start gnome-keyring-daemon";
            if (!waitForName("org.freedesktop.secrets"))
                return "gnome-keyring-daemon did not take org.freedesktop.secrets";
        }
        return {};
    }

    ~PrivateSessionBus() {
        for (pid_t pid : {keyringPid_, busPid_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                int status = 0;
                waitpid(pid, &status, 0);
            }
        }
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path keyringFolder() const { return root_ / "data" / "keyrings"; }

private:
    static bool onPath(const std::string& tool) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const auto end = dirs.find(':', start);
            const auto dir =
                dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
                return true;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return false;
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        env.push_back("HOME=" + (root_ / "home").string());
        env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
        env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime").string());
        if (!address_.empty())
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
        return env;
    }

    // Starts `argv` with `env`, its standard input fed `input` (or empty), its standard output
    // and error written to `outputFile`.
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::optional<std::string>& input, const std::string& outputFile) {
        int in[2];
        if (pipe(in) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc =
            posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (rc == 0 && input) {
            const auto written = write(in[1], input->data(), input->size());
            (void)written;
        }
        close(in[1]);
        return rc == 0 ? pid : -1;
    }

    bool waitForName(const char* name) const {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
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

    std::filesystem::path root_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
};

}  // namespace sentrel::test
