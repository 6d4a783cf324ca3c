#include "platform/linux/desktop/DesktopLauncher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace sentrel::linux_platform {
namespace {

struct SpawnResult {
    pid_t pid = -1;
    std::optional<std::string> error;
};

SpawnResult spawn(const std::vector<std::string>& arguments, const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // A session of its own, so the application outlives us and our terminal; signal mask and
    // dispositions as a fresh program expects them, whatever our threads changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnResult result;
    const int status =
        ::posix_spawnp(&result.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        result.pid = -1;
        result.error = "\"" + arguments[0] + "\" could not be started: " + std::strerror(status);
    }
    return result;
}

bool isExecutable(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool isLaunchable(const DesktopEntry& entry) {
    if (entry.value("Type") != "Application" || entry.flag("Terminal"))
        return false;
    const std::string tryExec = entry.value("TryExec");
    return tryExec.empty() || isExecutable(tryExec);
}

void launchDesktopEntry(const DesktopEntry& entry,
                        std::function<void(std::optional<std::string>)> completion) {
    const auto arguments = execArguments(entry);
    const std::string folder = entry.value("Path");
    std::thread([arguments, folder, completion = std::move(completion)] {
        if (!arguments) {
            completion(std::string("The application's desktop entry has no usable Exec line."));
            return;
        }
        const auto started = spawn(*arguments, folder);
        completion(started.error);
        if (started.pid > 0) {
            while (::waitpid(started.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }).detach();
}

}  // namespace sentrel::linux_platform
