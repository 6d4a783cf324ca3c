#include "platform/linux/script/ShortcutRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/linux/XdgDirectories.hpp"

extern char** environ;

namespace sentrel::linux_platform {
namespace {

// A reply is a short text; anything beyond this is read and dropped so the Shortcut never
// blocks on a full pipe.
constexpr std::size_t kOutputLimit = std::size_t{64} * 1024;
// How often a run looks at its process, its deadline and its caller.
constexpr int kPollMilliseconds = 10;

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool badName(std::string_view name) {
    return name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

// Writable by anyone but the owner, or owned by someone else: another account could change
// what runs.
bool othersControl(const struct stat& info) {
    return info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

struct Opened {
    ShortcutRunner::Check check = ShortcutRunner::Check::missing;
    // A path-only descriptor of the checked file: what runs is the file that was checked, even
    // if the name is swapped afterwards.
    FileDescriptor file;
};

Opened openShortcut(const std::filesystem::path& folder, std::string_view name) {
    Opened opened;
    if (badName(name)) {
        opened.check = ShortcutRunner::Check::badName;
        return opened;
    }
    if (folder.empty())
        return opened;
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return opened;
    struct stat info {};
    if (::fstat(directory.get(), &info) != 0)
        return opened;
    if (othersControl(info)) {
        opened.check = ShortcutRunner::Check::unsafe;
        return opened;
    }
    const std::string fileName(name);
    FileDescriptor file(
        ::openat(directory.get(), fileName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        if (errno != ENOENT)
            opened.check = ShortcutRunner::Check::unsafe;
        return opened;
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || othersControl(info) ||
        (info.st_mode & S_IXUSR) == 0) {
        opened.check = ShortcutRunner::Check::unsafe;
        return opened;
    }
    opened.check = ShortcutRunner::Check::runnable;
    opened.file = std::move(file);
    return opened;
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void execChild(int file, int input, int output, char** argv) {
    ::setpgid(0, 0);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
        ::_exit(127);
    // A script's interpreter reads the file through /dev/fd, so this copy stays open across exec.
    const int executable = ::dup(file);
    if (executable < 0)
        ::_exit(127);
    // Sentrel's threads may block signals, and ignored signals stay ignored across exec.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaults, nullptr);
    }
    ::fexecve(executable, argv, environ);
    ::_exit(127);
}

void killAndReap(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void readAvailable(int fd, std::string& output, bool& endOfFile) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            const auto room = kOutputLimit - std::min(kOutputLimit, output.size());
            output.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
            continue;
        }
        if (count == 0)
            endOfFile = true;
        else if (errno == EINTR)
            continue;
        return;
    }
}

}  // namespace

ShortcutRunner::ShortcutRunner() : ShortcutRunner(defaultFolder()) {}

ShortcutRunner::ShortcutRunner(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path ShortcutRunner::defaultFolder() {
    const auto config = configHome();
    if (!config)
        return {};
    return *config / "sentrel" / "shortcuts";
}

ShortcutRunner::Check ShortcutRunner::check(std::string_view name) const {
    return openShortcut(folder_, name).check;
}

ShortcutRunner::Result ShortcutRunner::run(std::string_view name, std::chrono::milliseconds timeout,
                                           const ActiveProc& activeProc) const {
    Result result;
    const Opened opened = openShortcut(folder_, name);
    switch (opened.check) {
        case Check::runnable:
            break;
        case Check::missing:
            result.status = Status::missing;
            return result;
        case Check::badName:
        case Check::unsafe:
            result.status = Status::refused;
            return result;
    }

    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0)
        return result;
    FileDescriptor readEnd(pipe[0]);
    FileDescriptor writeEnd(pipe[1]);
    const FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing.valid())
        return result;
    std::string argument0(name);
    std::array<char*, 2> argv{argument0.data(), nullptr};

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const pid_t child = ::fork();
    if (child < 0)
        return result;
    if (child == 0)
        execChild(opened.file.get(), nothing.get(), writeEnd.get(), argv.data());
    // Also here, so that a kill of the group cannot come before the child made it.
    ::setpgid(child, child);
    writeEnd.reset();
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    const std::optional<int> status =
        superviseChild(child, readEnd.get(), deadline, activeProc, result);
    if (status)
        applyExitStatus(*status, result);
    return result;
}

// Reads the child's output until it ends, the caller gives up or the deadline passes. Returns
// its wait status once it ended; nothing when `result` already says how the run ended.
std::optional<int> ShortcutRunner::superviseChild(pid_t child, int readFd,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const ActiveProc& activeProc, Result& result) {
    bool endOfFile = false;
    int status = 0;
    for (;;) {
        readAvailable(readFd, result.output, endOfFile);
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        if (waited < 0 && errno == ECHILD) {
            // Reaped elsewhere (a process that ignores SIGCHLD): ended, with no status to tell.
            result.status = Status::failed;
            return std::nullopt;
        }
        if (waited == child) {
            // What it wrote before exiting; a process it left behind may keep the pipe open,
            // and is not waited for.
            readAvailable(readFd, result.output, endOfFile);
            return status;
        }
        if (const std::int32_t code = activeProc ? activeProc() : 0; code != 0) {
            killAndReap(child);
            result.status = Status::aborted;
            result.abortCode = code;
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            killAndReap(child);
            result.status = Status::timedOut;
            return std::nullopt;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int wait = static_cast<int>(std::min<long long>(kPollMilliseconds, left + 1));
        if (endOfFile) {
            ::poll(nullptr, 0, wait);
        } else {
            pollfd readable{readFd, POLLIN, 0};
            ::poll(&readable, 1, wait);
        }
    }
}

// A child that ended by itself: its exit status or signal, and its output without the last
// line feed.
void ShortcutRunner::applyExitStatus(int status, Result& result) {
    if (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
        result.status = *result.exitStatus == 0 ? Status::completed : Status::failed;
    } else {
        if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        result.status = Status::failed;
    }
}

}  // namespace sentrel::linux_platform
