/*
 * Tests the runner for user Shortcuts. A Shortcut is an executable in a private folder that is
 * looked up by name, checked, run with a time limit and reported as a result carrying status,
 * output, exit status or signal. The fixture owns a temporary folder and a runner over its
 * "shortcuts" subfolder, which it creates owner-only, and its helpers write shell scripts there. A
 * shared marker file shows whether any refused Shortcut ran anyway. Free helpers read /proc to
 * tell whether a process has ended and which descriptors it holds, so tests can check what the
 * runner's children inherited and that timed-out ones were ended along with what they started.
 */
#include "platform/linux/script/ShortcutRunner.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform {
namespace {

using namespace std::chrono_literals;
using testing::readText;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::writeText;
using Check = ShortcutRunner::Check;
using Status = ShortcutRunner::Status;

class ShortcutRunnerTest : public ::testing::Test {
protected:
    // The runner only names the folder, so the constructor creates it. Mode 0700 is set explicitly
    // because create_directory applies the umask, and a folder others may write to is refused.
    ShortcutRunnerTest() : runner_(temp_.path() / "shortcuts") {
        std::filesystem::create_directory(folder());
        ::chmod(folder().c_str(), 0700);
    }

    const std::filesystem::path& folder() const { return runner_.folder(); }
    std::filesystem::path marker() const { return temp_.path() / "ran"; }

    // A shell script Shortcut; the script is the Shortcut's own content, never a way of running it.
    std::filesystem::path script(const std::string& name, const std::string& body,
                                 mode_t mode = 0700) {
        const auto path = folder() / name;
        // The shebang makes the kernel start /bin/sh on the file. The body is written verbatim, so
        // any quoting is the caller's job.
        writeText(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), mode);
        return path;
    }
    // A Shortcut that leaves a mark when it runs.
    std::filesystem::path marking(const std::string& name, mode_t mode = 0700) {
        // Single quotes keep the marker path a single word for the shell.
        return script(name, "touch '" + marker().string() + "'", mode);
    }
    // The marker is shared by every Shortcut in a test, so any one of them running leaves this
    // true.
    bool ran() const { return std::filesystem::exists(marker()); }

    // Declared before runner_ so it is constructed first, because runner_'s initializer reads
    // temp_.path().
    TemporaryFolder temp_;
    ShortcutRunner runner_;
};

// Whether the process is gone or only a zombie that its new parent has not reaped yet; either
// way it does not run any more.
bool finished(pid_t pid) {
    // An empty read is taken to mean the process is gone, which is how a reaped process shows up.
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return true;
    // The state letter follows the closing parenthesis of the command name and one space; rfind
    // copes with a name that itself contains ')'. For "123 (sleep) Z 1", close is 10 and stat[12]
    // is 'Z'.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool finishesSoon(pid_t pid) {
    // Polls up to 200 times at 10 ms, about two seconds, because a killed descendant may take a
    // moment to exit or be reaped by its new parent.
    for (int i = 0; i < 200 && !finished(pid); ++i)
        std::this_thread::sleep_for(10ms);
    return finished(pid);
}

TEST(ShortcutRunnerFolderTest, LivesInTheUsersConfigurationFolder) {
    // The variable is set for this scope only, so the expected default is XDG_CONFIG_HOME followed
    // by sentrel/shortcuts.
    const ScopedEnvironment config("XDG_CONFIG_HOME", "/home/someone/.config");
    EXPECT_EQ(ShortcutRunner::defaultFolder(),
              std::filesystem::path("/home/someone/.config/sentrel/shortcuts"));
    EXPECT_EQ(ShortcutRunner().folder(), ShortcutRunner::defaultFolder());
}

TEST_F(ShortcutRunnerTest, ItsStandardOutputIsTheReply) {
    script("Away Focus", "echo 'Focus on'");
    EXPECT_EQ(runner_.check("Away Focus"), Check::runnable);
    EXPECT_TRUE(runner_.exists("Away Focus"));

    // "Focus on" comes back without echo's newline, so the final newline of the output is dropped.
    // The $0 test shows that inner newlines are kept.
    const auto result = runner_.run("Away Focus", 3s);
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.output, "Focus on");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(ShortcutRunnerTest, AProgramRunsAsWellAsAScript) {
    // A copied binary shows that Shortcuts are started directly rather than only through a shell.
    // 0755 is accepted because only group and world write bits make a file unsafe.
    std::filesystem::copy_file("/bin/true", folder() / "Quiet");
    ::chmod((folder() / "Quiet").c_str(), 0755);

    const auto result = runner_.run("Quiet", 3s);
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.output, "");
}

TEST_F(ShortcutRunnerTest, ANameWithShellCharactersRunsOnlyItsOwnFileWithNoArgumentsOrInput) {
    // Were the name ever given to a shell, the run would end with status 7 or 8.
    const std::string name = "Away Focus; exit 7 $(exit 8) `exit 8` | & *";
    // $# counts the arguments and cat reads standard input, so "0|" means no arguments and an
    // input that ends at once instead of blocking.
    script(name, "input=$(cat); echo \"$#|$input\"");

    const auto result = runner_.run(name, 3s);
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.output, "0|");
}

TEST_F(ShortcutRunnerTest, ANonZeroExitIsAFailureWithItsStatusAndOutput) {
    script("Broken", "echo partial; exit 3");

    const auto result = runner_.run("Broken", 3s);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.output, "partial");
}

TEST_F(ShortcutRunnerTest, AShortcutKilledByASignalFailed) {
    // $$ is the shell's own pid, so the script ends itself with SIGTERM.
    script("Crash", "kill -TERM $$");

    const auto result = runner_.run("Crash", 3s);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.signal, SIGTERM);
    // The exit status is empty for a signal death, not zero.
    EXPECT_FALSE(result.exitStatus);
}

TEST_F(ShortcutRunnerTest, ATimedOutShortcutIsKilledWithWhatItStartedAndReaped) {
    const auto pids = temp_.path() / "pids";
    // The shell records its own pid and that of its background sleep, then waits, so only the
    // timeout can end it.
    script("Hang", "sleep 30 & echo $$ $! > '" + pids.string() + "'; wait");

    const auto started = std::chrono::steady_clock::now();
    // Long enough for a loaded machine to start the shell and have it write the ids.
    const auto result = runner_.run("Hang", 1500ms);
    EXPECT_EQ(result.status, Status::timedOut);
    // Well under the 30 s sleep, so the runner did not wait for the background child either.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    pid_t shortcut = 0;
    pid_t started_by_it = 0;
    std::istringstream(readText(pids)) >> shortcut >> started_by_it;
    ASSERT_GT(shortcut, 0);
    ASSERT_GT(started_by_it, 0);
    // Reaped by the runner: no zombie of our own child is left.
    EXPECT_TRUE(readText("/proc/" + std::to_string(shortcut) + "/stat").empty());
    EXPECT_TRUE(finishesSoon(started_by_it));
}

TEST_F(ShortcutRunnerTest, AScriptKnowsItsOwnPathAsDollarZero) {
    // Scripts find their companions with dirname "$0".
    const auto path = script("Away Focus", "echo \"$0\"; cd \"$(dirname \"$0\")\" && pwd -P");

    const auto result = runner_.run("Away Focus", 3s);
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.output, path.string() + "\n" + std::filesystem::canonical(folder()).string());
}

// Descriptors left open without close-on-exec, as libraries in Sentrel's process do: a socket
// pair and a pipe's write end at a high number.
class LeakedDescriptors {
public:
    // Makes four descriptors without close-on-exec: both ends of a socket pair, a pipe's read end,
    // and its write end duplicated to 251 with the original closed, so one sits far above the low
    // numbers. A failed call leaves fewer than four.
    LeakedDescriptors() {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0)
            fds_.insert(fds_.end(), {pair[0], pair[1]});
        int pipe[2] = {-1, -1};
        if (::pipe(pipe) == 0) {
            fds_.push_back(pipe[0]);
            fds_.push_back(::dup2(pipe[1], 251));
            ::close(pipe[1]);
        }
    }
    // Closes all of them so later tests in the same process do not inherit them.
    ~LeakedDescriptors() {
        for (const int fd : fds_)
            ::close(fd);
    }
    // Copying is deleted so each descriptor is closed exactly once.
    LeakedDescriptors(const LeakedDescriptors&) = delete;
    LeakedDescriptors& operator=(const LeakedDescriptors&) = delete;
    std::size_t count() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

// The descriptors process `pid` has open, by number.
std::set<std::string> openDescriptors(pid_t pid) {
    // A missing /proc entry sets error instead of throwing, leaving the set empty.
    std::set<std::string> fds;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        fds.insert(entry.path().filename().string());
    return fds;
}

// Waits (bounded) for the Shortcut to write its process id to `file`.
pid_t pidWrittenTo(const std::filesystem::path& file) {
    pid_t pid = 0;
    // Up to 500 tries at 10 ms each; 0 comes back if nothing usable was written. A file still
    // being written can read as 0 and is simply retried.
    for (int i = 0; i < 500 && pid == 0; ++i) {
        std::istringstream(readText(file)) >> pid;
        if (pid == 0)
            std::this_thread::sleep_for(10ms);
    }
    return pid;
}

TEST_F(ShortcutRunnerTest, OnlyStandardInputOutputAndErrorReachTheShortcut) {
    // Opened before the run so they are open in this process when the runner starts its child.
    const LeakedDescriptors leaked;
    // All four must exist, or the test would prove nothing about inheritance.
    ASSERT_EQ(leaked.count(), 4u);
    // The Inspect script writes the pid to a .new file and renames it, so no partial number is
    // read. exec keeps the pid while sleep takes over the process.
    const auto pidFile = temp_.path() / "pid";
    // The shell replaces itself with a program, so only what the program inherited is open.
    script("Inspect", "echo $$ > '" + pidFile.string() + "'.new && mv '" + pidFile.string() +
                          "'.new '" + pidFile.string() + "'; exec sleep 30");

    std::atomic<bool> done{false};
    std::set<std::string> seen;
    // Runs beside runner_.run, which blocks. It finds the Shortcut's pid, waits until sleep is
    // really in place, records its descriptors, then sets done.
    std::thread inspector([&] {
        if (const pid_t pid = pidWrittenTo(pidFile); pid > 0) {
            // The pid file is written by the shell; its exec of sleep may still be on its way.
            // The kernel renames the process before it closes the close-on-exec descriptors,
            // so the name alone is not enough: wait until sleep sits in its timed wait (the
            // first field of /proc/PID/syscall is the number of the call it waits in).
            const std::string proc = "/proc/" + std::to_string(pid);
            for (int i = 0; i < 500; ++i) {
                const std::string call = readText(proc + "/syscall");
                // rfind at position 0 is a prefix test. Either call number counts, since sleep may
                // wait in either one.
                const bool waiting = call.rfind(std::to_string(SYS_nanosleep) + " ", 0) == 0 ||
                                     call.rfind(std::to_string(SYS_clock_nanosleep) + " ", 0) == 0;
                if (readText(proc + "/comm") == "sleep\n" && waiting)
                    break;
                std::this_thread::sleep_for(10ms);
            }
            // Entries of /proc/PID/fd are numbers as strings, hence the expected {"0", "1", "2"}.
            seen = openDescriptors(pid);
        }
        done = true;
    });
    // The callback is consulted during the run; a non-zero return ends it as aborted. Here that
    // happens once the inspector is done, so the test does not wait out the 10 s.
    const auto result = runner_.run("Inspect", 10s, [&done] { return done ? -128 : 0; });
    inspector.join();

    EXPECT_EQ(result.status, Status::aborted);
    EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2"}));
}

TEST_F(ShortcutRunnerTest, AShortcutStartsWithTheCustomaryDescriptorLimit) {
    // Sentrel raises its own soft limit to the hard one at start.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Without a hard limit above 1024, the raised soft limit could not be told apart from the
    // expected one.
    if (saved.rlim_max <= 1024)
        GTEST_SKIP() << "the hard descriptor limit is not above 1024 here";
    rlimit raised = saved;
    raised.rlim_cur = saved.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    script("Limits", "ulimit -n");

    // The saved limit is restored right after the run and before any expectation, so no outcome
    // leaves the process raised.
    const auto result = runner_.run("Limits", 3s);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // ulimit -n prints the soft limit the Shortcut received, which must be 1024 and not the raised
    // value.
    EXPECT_EQ(result.output, "1024");
}

TEST_F(ShortcutRunnerTest, WhatATimedOutShortcutStartedInANewSessionEndsWithIt) {
    const auto pidFile = temp_.path() / "pid";
    // setsid gives the inner shell its own session and process group, yet it must still end when
    // the Shortcut times out.
    script("Detach", "setsid sh -c 'echo $$ > \"" + pidFile.string() + "\"; exec sleep 30' & wait");

    const auto result = runner_.run("Detach", 1500ms);
    EXPECT_EQ(result.status, Status::timedOut);

    const pid_t detached = pidWrittenTo(pidFile);
    ASSERT_GT(detached, 0);
    const bool ended = finishesSoon(detached);
    // Killed here if still running, so a failing run does not leave a 30 s sleep behind.
    if (!ended)
        ::kill(detached, SIGKILL);
    EXPECT_TRUE(ended);
}

TEST_F(ShortcutRunnerTest, ACallerThatGivesUpEndsTheRunWithItsCode) {
    script("Slow", "sleep 30");
    int calls = 0;

    const auto started = std::chrono::steady_clock::now();
    // The callback returns 0 twice and -128 on its third call, which ends the run as aborted with
    // that code long before sleep 30 would.
    const auto result = runner_.run("Slow", 10s, [&calls] { return ++calls >= 3 ? -128 : 0; });
    EXPECT_EQ(result.status, Status::aborted);
    EXPECT_EQ(result.abortCode, -128);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ShortcutRunnerTest, AShortcutThatClosesItsOutputEarlyIsStillWaitedFor) {
    // Standard output closes at once, so the output ending must not be taken as the run ending.
    // Exit status 4, after the sleep, must still be collected.
    script("Late", "exec >&-; sleep 0.2; exit 4");

    const auto result = runner_.run("Late", 3s);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.exitStatus, 4);
}

TEST_F(ShortcutRunnerTest, AFloodOfOutputNeitherBlocksNorGrowsWithoutBound) {
    // About 300000 bytes are written, but the output holds exactly 64 KiB. Status completed shows
    // the rest was read off rather than left to block the writer.
    script("Chatty", "head -c 300000 /dev/zero | tr '\\0' a");

    const auto result = runner_.run("Chatty", 5s);
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.output.size(), 64u * 1024u);
}

TEST_F(ShortcutRunnerTest, AMissingShortcutOrFolderIsMissing) {
    // A missing file and a missing folder both report missing, not badName or unsafe.
    EXPECT_EQ(runner_.check("Nothing"), Check::missing);
    EXPECT_EQ(runner_.run("Nothing", 1s).status, Status::missing);

    const ShortcutRunner nowhere(temp_.path() / "no-such-folder");
    EXPECT_EQ(nowhere.check("Nothing"), Check::missing);
    EXPECT_FALSE(nowhere.exists("Nothing"));
}

TEST_F(ShortcutRunnerTest, NamesThatCouldLeaveTheFolderOrHideAreRefusedUnlooked) {
    // A runnable file one folder up, reachable as "../Escape".
    const auto outside = temp_.path() / "Escape";
    // Placed directly in the temporary folder, so "../Escape" from the Shortcuts folder would
    // reach a runnable file.
    writeText(outside, "#!/bin/sh\ntouch '" + marker().string() + "'\n");
    ::chmod(outside.c_str(), 0700);
    marking(".hidden");

    // The empty name, a leading dot, any slash, "." and "..", and an embedded NUL (the length-10
    // constructor keeps the '\0') must all be badName and refused, never missing, and none may
    // run.
    for (const std::string& name : {std::string(), std::string(".hidden"), std::string("../Escape"),
                                    std::string("sub/Escape"), std::string("."), std::string(".."),
                                    std::string("Away\0Focus", 10)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runner_.check(name), Check::badName);
        EXPECT_EQ(runner_.run(name, 1s).status, Status::refused);
    }
    EXPECT_FALSE(ran());
}

TEST_F(ShortcutRunnerTest, FilesThatAreNotTheUsersAloneAreRefusedAndNeverRun) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Each case makes "Lock It" wrong in its own way. Each must be unsafe, must not exist and must
    // be refused, and the path is removed before the next case.
    const Case cases[] = {
        {"group-writable", [&](const auto& path) { marking(path.filename(), 0770); }},
        {"world-writable", [&](const auto& path) { marking(path.filename(), 0707); }},
        {"not executable", [&](const auto& path) { marking(path.filename(), 0600); }},
        {"symbolic link to a good Shortcut",
         [&](const auto& path) {
             marking("Target");
             // The link's target is itself a good Shortcut, so the refusal comes from the link
             // alone.
             std::filesystem::create_symlink("Target", path);
         }},
        {"folder", [&](const auto& path) { std::filesystem::create_directory(path); }},
        {"pipe", [&](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0700), 0); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const auto path = folder() / "Lock It";
        each.make(path);
        EXPECT_EQ(runner_.check("Lock It"), Check::unsafe);
        EXPECT_FALSE(runner_.exists("Lock It"));
        EXPECT_EQ(runner_.run("Lock It", 1s).status, Status::refused);
        std::filesystem::remove(path);
    }
    EXPECT_FALSE(ran());
}

TEST_F(ShortcutRunnerTest, AFileOfAnotherAccountIsRefused) {
    const auto path = marking("Foreign");
    // Changing to another owner needs root; without it the test is skipped.
    if (::chown(path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    EXPECT_EQ(runner_.check("Foreign"), Check::unsafe);
    EXPECT_EQ(runner_.run("Foreign", 1s).status, Status::refused);
    EXPECT_FALSE(ran());
}

TEST_F(ShortcutRunnerTest, AFolderOthersMayWriteToIsRefused) {
    marking("Away Focus");
    ::chmod(folder().c_str(), 0777);
    EXPECT_EQ(runner_.check("Away Focus"), Check::unsafe);
    EXPECT_EQ(runner_.run("Away Focus", 1s).status, Status::refused);
    EXPECT_FALSE(ran());
}

}  // namespace
}  // namespace sentrel::linux_platform
