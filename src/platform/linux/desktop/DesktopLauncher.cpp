#include "platform/linux/desktop/DesktopLauncher.hpp"

#include <gio/gdesktopappinfo.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace sentrel::linux_platform {
namespace {

// Runs in the new process just before its program: a session of its own, so the application
// outlives us and our terminal; signal mask and dispositions as a fresh program expects them,
// whatever our threads changed. Only async-signal-safe calls.
void freshProcess(gpointer /*unused*/) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
}

std::optional<std::string> launch(const DesktopEntry& entry) {
    if (entry.value("Exec").empty())
        return std::string("The application's desktop entry has no usable Exec line.");
    GError* error = nullptr;
    // No launch context: nothing about a display or startup notification is added to what the
    // application inherits. G_SPAWN_SEARCH_PATH as GIO's own launches; without
    // G_SPAWN_DO_NOT_REAP_CHILD, GLib reaps the process it starts the application through.
    const gboolean started = g_desktop_app_info_launch_uris_as_manager(
        entry.info(), nullptr, nullptr, G_SPAWN_SEARCH_PATH, freshProcess, nullptr, nullptr,
        nullptr, &error);
    if (started)
        return std::nullopt;
    std::string reason =
        error != nullptr ? error->message : "The application could not be started.";
    g_clear_error(&error);
    return reason;
}

}  // namespace

bool isLaunchable(const DesktopEntry& entry) {
    return !entry.flag("Terminal");
}

void launchDesktopEntry(const DesktopEntry& entry,
                        std::function<void(std::optional<std::string>)> completion) {
    std::thread([entry, completion = std::move(completion)] {
        completion(launch(entry));
    }).detach();
}

}  // namespace sentrel::linux_platform
