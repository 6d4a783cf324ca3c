#include "platform/linux/script/ShortcutRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// What the forked processes need, prepared before the fork: after it, only async-signal-safe
// calls may run (Sentrel has other threads), so nothing is allocated or formatted there.
struct Launch {
    const char* path = nullptr;  // the Shortcut's own path, its argv[0]
    char** argv = nullptr;
    dev_t device = 0;  // the checked file
    ino_t inode = 0;
    int input = -1;    // /dev/null
    int output = -1;   // the write end of the reply pipe
    int control = -1;  // the read end of the control pipe: its end asks for the tree to end
    int report = -1;   // the write end of the status pipe
    int highestDescriptor = 0;
};

// Fixed descriptors of the supervisor after it arranged its own.
constexpr int kControlDescriptor = 3;
constexpr int kReportDescriptor = 4;
constexpr rlim_t kShortcutDescriptorLimit = 1024;

// Closes every descriptor from `first` on. Sentrel's own (socket pairs of its libraries, pipes,
// the bus, the camera) must not reach a Shortcut, whether or not whoever opened them asked for
// close-on-exec.
void closeFrom(int first, int highest) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    for (int fd = first; fd <= highest; ++fd)
        ::close(fd);
}

void resetSignals() {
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
}

// Moves `fd` to `target`; the copies are made above every target first so that no move
// overwrites a descriptor still to be moved.
int aboveTargets(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// The Shortcut itself, in the supervisor's child: run by its own path, so that a script's $0 and
// its folder are the real ones. The name was checked through a descriptor; the path must still
// name that very file, and since the folder is the user's alone, only the user could swap it
// between this look and the exec.
[[noreturn]] void execShortcut(const Launch& launch) {
    closeFrom(STDERR_FILENO + 1, launch.highestDescriptor);
    resetSignals();
    // Sentrel raises its own descriptor limit; programs that still use select() break above
    // 1024, so a Shortcut starts with the customary soft limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > kShortcutDescriptorLimit) {
        files.rlim_cur = kShortcutDescriptorLimit;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    struct stat info {};
    if (::lstat(launch.path, &info) != 0 || info.st_dev != launch.device ||
        info.st_ino != launch.inode)
        ::_exit(127);
    ::execve(launch.path, launch.argv, environ);
    ::_exit(127);
}

// Appends the decimal digits of `value` at `at`; returns the new end.
char* appendNumber(char* at, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

// Kills every process the Shortcut left, whatever session or group it moved to. The supervisor
// is their subreaper: when a process dies, its children become the supervisor's, so killing the
// supervisor's children until none is left ends the whole tree.
void killTree(pid_t shortcut, bool shortcutReaped) {
    if (!shortcutReaped)
        ::kill(shortcut, SIGKILL);
    char path[64] = "/proc/self/task/";
    char* end = appendNumber(path + 16, static_cast<long>(::getpid()));
    const char tail[] = "/children";
    for (const char c : tail)
        *end++ = c;
    for (;;) {
        const int list = ::open(path, O_RDONLY | O_CLOEXEC);
        if (list >= 0) {
            char buffer[4096];
            long pid = 0;
            bool inNumber = false;
            for (;;) {
                const ssize_t count = ::read(list, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                for (ssize_t i = 0; i < count; ++i) {
                    if (buffer[i] >= '0' && buffer[i] <= '9') {
                        pid = pid * 10 + (buffer[i] - '0');
                        inNumber = true;
                    } else if (inNumber) {
                        ::kill(static_cast<pid_t>(pid), SIGKILL);
                        pid = 0;
                        inNumber = false;
                    }
                }
            }
            if (inNumber)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::close(list);
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD)
            return;
        ::poll(nullptr, 0, 1);
    }
}

// The supervisor: a small process between Sentrel and the Shortcut that adopts whatever the
// Shortcut starts (a child subreaper), reports the Shortcut's wait status through the status
// pipe, and kills the whole tree when Sentrel closes the control pipe (gives up, times out, or
// ends itself). A cgroup would need the user's systemd, which not every session has; adopting
// works in any session, and a process that calls setsid still has the supervisor above it.
[[noreturn]] void superviseShortcut(const Launch& launch) {
    ::setpgid(0, 0);
    const int control = aboveTargets(launch.control);
    const int report = aboveTargets(launch.report);
    if (control < 0 || report < 0 || ::dup2(launch.input, STDIN_FILENO) < 0 ||
        ::dup2(launch.output, STDOUT_FILENO) < 0 || ::dup2(control, kControlDescriptor) < 0 ||
        ::dup2(report, kReportDescriptor) < 0)
        ::_exit(127);
    closeFrom(kReportDescriptor + 1, launch.highestDescriptor);
    resetSignals();
    ::signal(SIGPIPE, SIG_IGN);  // a report to a Sentrel that ended must not end the supervisor
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    const pid_t shortcut = ::fork();
    if (shortcut < 0)
        ::_exit(127);
    if (shortcut == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        execShortcut(launch);
    }
    // The reply pipe's end is the Shortcut's alone: its end of file means they closed it.
    ::dup2(STDIN_FILENO, STDOUT_FILENO);

    for (;;) {
        pollfd ending{kControlDescriptor, POLLIN, 0};
        ::poll(&ending, 1, kPollMilliseconds);
        if (ending.revents != 0) {
            killTree(shortcut, false);
            ::_exit(0);
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (reaped != shortcut)
                continue;  // an adopted process that ended
            // Told before this exits, so Sentrel never sees the supervisor gone without it.
            [[maybe_unused]] const auto written =
                ::write(kReportDescriptor, &status, sizeof status);
            ::_exit(0);
        }
    }
}

// Ends a run that is still going: the supervisor kills the tree when its control pipe closes,
// then exits. A supervisor that does not is killed with its group.
void endTree(pid_t supervisor, FileDescriptor& control) {
    control.reset();
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t waited = ::waitpid(supervisor, &status, WNOHANG);
        if (waited == supervisor || (waited < 0 && errno == ECHILD))
            return;
        ::poll(nullptr, 0, 1);
    }
    ::kill(-supervisor, SIGKILL);
    ::kill(supervisor, SIGKILL);
    while (::waitpid(supervisor, &status, 0) < 0 && errno == EINTR) {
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

    struct stat checked {};
    if (::fstat(opened.file.get(), &checked) != 0)
        return result;
    std::array<int, 2> reply{-1, -1};
    std::array<int, 2> control{-1, -1};
    std::array<int, 2> report{-1, -1};
    if (::pipe2(reply.data(), O_CLOEXEC) != 0)
        return result;
    FileDescriptor readEnd(reply[0]);
    FileDescriptor writeEnd(reply[1]);
    if (::pipe2(control.data(), O_CLOEXEC) != 0)
        return result;
    FileDescriptor controlRead(control[0]);
    FileDescriptor controlWrite(control[1]);
    if (::pipe2(report.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return result;
    FileDescriptor reportRead(report[0]);
    FileDescriptor reportWrite(report[1]);
    const FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing.valid())
        return result;

    std::string path = (folder_ / std::string(name)).string();
    std::array<char*, 2> argv{path.data(), nullptr};
    Launch launch;
    launch.path = path.c_str();
    launch.argv = argv.data();
    launch.device = checked.st_dev;
    launch.inode = checked.st_ino;
    launch.input = nothing.get();
    launch.output = writeEnd.get();
    launch.control = controlRead.get();
    launch.report = reportWrite.get();
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    launch.highestDescriptor = static_cast<int>(std::clamp<long>(openMax, 1024, 1L << 20));

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const pid_t supervisor = ::fork();
    if (supervisor < 0)
        return result;
    if (supervisor == 0)
        superviseShortcut(launch);
    // Also here, so that a kill of the group cannot come before the supervisor made it.
    ::setpgid(supervisor, supervisor);
    writeEnd.reset();
    controlRead.reset();
    reportWrite.reset();
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    if (!superviseChild(supervisor, readEnd.get(), deadline, activeProc, result)) {
        endTree(supervisor, controlWrite);
        return result;
    }
    int status = 0;
    if (::read(reportRead.get(), &status, sizeof status) != static_cast<ssize_t>(sizeof status)) {
        // The supervisor could not start the Shortcut.
        result.status = Status::failed;
        return result;
    }
    applyExitStatus(status, result);
    return result;
}

// Reads the reply until the supervisor ends (it does right after the Shortcut), the caller
// gives up or the deadline passes. True once the supervisor ended; false when `result` says
// why the run has to be ended.
bool ShortcutRunner::superviseChild(pid_t supervisor, int readFd,
                                    std::chrono::steady_clock::time_point deadline,
                                    const ActiveProc& activeProc, Result& result) {
    bool endOfFile = false;
    int status = 0;
    for (;;) {
        readAvailable(readFd, result.output, endOfFile);
        const pid_t waited = ::waitpid(supervisor, &status, WNOHANG);
        if (waited == supervisor || (waited < 0 && errno == ECHILD)) {
            // What it wrote before exiting; a process it left behind may keep the pipe open,
            // and is not waited for. (ECHILD: reaped elsewhere, by a process that ignores
            // SIGCHLD; the status pipe still tells how the Shortcut ended.)
            readAvailable(readFd, result.output, endOfFile);
            return true;
        }
        if (const std::int32_t code = activeProc ? activeProc() : 0; code != 0) {
            result.status = Status::aborted;
            result.abortCode = code;
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result.status = Status::timedOut;
            return false;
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
