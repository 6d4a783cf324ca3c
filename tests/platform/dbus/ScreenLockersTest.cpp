// The screen lockers of the desktops, as the lock (LinuxScriptHost) and the lock-state reader
// (DbusSessionLock) see them through the one table, on private buses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeLockers.hpp"
#include "core/actions/ScriptExecution.hpp"
#include "core/actions/ScriptText.hpp"
#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/fixtures/XvfbServer.hpp"
#include "platform/linux/dbus/DbusSessionLock.hpp"
#include "platform/linux/script/LinuxScriptHost.hpp"
#include "platform/linux/x11/XScreenSaverState.hpp"

namespace sentrel::linux_platform {
namespace {

using namespace std::chrono_literals;
using platform_testing::eventually;
using platform_testing::PrivateBus;
using testing::FakeLogind;
using testing::FakeScreenLocker;

constexpr const char* kFreedesktop = "org.freedesktop.ScreenSaver";
constexpr const char* kMate = "org.mate.ScreenSaver";

const ScreenLocker& lockerNamed(std::string_view name) {
    for (const auto& locker : kScreenLockers) {
        if (locker.name == name)
            return locker;
    }
    throw std::logic_error("no such locker");
}

class ScreenLockersTest : public ::testing::Test {
protected:
    PrivateBus session;
    PrivateBus system;
    BusAddresses buses() const { return BusAddresses{session.address(), system.address()}; }

    static std::optional<bool> locked(const std::optional<SessionDictionary>& dictionary) {
        if (!dictionary)
            return std::nullopt;
        const auto entry = dictionary->find(kSessionScreenIsLockedKey);
        if (entry == dictionary->end())
            return std::nullopt;
        return std::get<bool>(entry->second);
    }

    // The lock Shortcut as the lock lane sends it, with the lane's active procedure.
    static ScriptOutcome lock(
        LinuxScriptHost& host, int timeout = 5,
        ScriptHost::ActiveProc activeProc = [] { return 0; }) {
        const auto script = renderScript(ShortcutRunIntent{"Sentrel Lock", std::nullopt});
        return host.execute(
            ScriptRun{wrapScript(script.text, timeout), script.text, timeout, script.intent, {}},
            std::move(activeProc));
    }
};

// Collects the screen-locked notices of a session lock.
struct Notices {
    std::mutex mutex;
    std::vector<ScreenLockedNotice> list;
    Subscription subscription;

    explicit Notices(SessionLock& lock)
        : subscription(lock.observeScreenLocked([this](const ScreenLockedNotice& notice) {
              std::lock_guard guard(mutex);
              list.push_back(notice);
          })) {}
    bool cameFrom(const std::string& sender) {
        std::lock_guard guard(mutex);
        return std::any_of(list.begin(), list.end(), [&](const auto& notice) {
            return notice.sender == sender && notice.fromScreenLocker;
        });
    }
};

// Every locker of the table, and logind alone, with nothing else on the buses: the lock
// Shortcut exists, one Lock reaches the locker, the reading follows its state and its own
// notice arrives. MATE's, Cinnamon's and logind's were not seen at all before.
TEST_F(ScreenLockersTest, EachLockerOfTheTableLocksAndTellsItsState) {
    for (const auto& row : kScreenLockers) {
        SCOPED_TRACE(std::string(row.name));
        FakeScreenLocker locker(session.address(), row, {.locksAfter = 200ms});
        LinuxScriptHost host(buses());
        DbusSessionLock sessionLock(buses());
        Notices notices(sessionLock);
        ASSERT_TRUE(
            eventually([&] { return locked(sessionLock.currentSessionDictionary()) == false; }));
        EXPECT_EQ(host.permission("com.apple.shortcuts.events", false), 0);

        const auto outcome = lock(host);
        EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text);
        EXPECT_EQ(locker.locks(), 1);
        if (row.lockTakesMessage) {
            EXPECT_EQ(locker.messages(), std::vector<std::string>{""});
        }
        EXPECT_TRUE(
            eventually([&] { return locked(sessionLock.currentSessionDictionary()) == true; }));
        EXPECT_TRUE(eventually([&] { return notices.cameFrom(locker.uniqueName()); }));
        // An unlock is read too.
        locker.setActive(false);
        EXPECT_TRUE(
            eventually([&] { return locked(sessionLock.currentSessionDictionary()) == false; }));
    }

    SCOPED_TRACE("logind alone");
    FakeLogind logind(system.address(), false, 200ms);
    LinuxScriptHost host(buses());
    DbusSessionLock sessionLock(buses());
    Notices notices(sessionLock);
    ASSERT_TRUE(
        eventually([&] { return locked(sessionLock.currentSessionDictionary()) == false; }));
    EXPECT_EQ(host.permission("com.apple.shortcuts.events", false), 0);
    const auto outcome = lock(host);
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text);
    EXPECT_EQ(logind.locks(), 1);
    EXPECT_TRUE(eventually([&] { return locked(sessionLock.currentSessionDictionary()) == true; }));
    // logind's PropertiesChanged comes from the session's real path and counts as its notice.
    EXPECT_TRUE(eventually([&] { return notices.cameFrom(logind.uniqueName()); }));
}

// A locker that refuses Lock (xscreensaver's helper holds the freedesktop name for Inhibit
// only) gives way to the next one of the table; a locker that takes its time is waited for as
// long as the script may take, and nobody else is asked meanwhile.
TEST_F(ScreenLockersTest, ALockerIsWaitedForWithinTheScriptsTime) {
    FakeScreenLocker refusing(session.address(), lockerNamed(kFreedesktop), {.refuses = true});
    FakeLogind logind(system.address(), false);
    struct Case {
        const char* name;
        FakeScreenLocker::Behaviour behaviour;
        int timeout;
        std::optional<std::int32_t> error;  // none: taken
    };
    const Case cases[] = {
        {"answers at once", {}, 5, std::nullopt},
        {"answers after 3 s", {.locksAfter = 10'000ms, .repliesAfter = 3000ms}, 5, std::nullopt},
        {"never answers, locks after 2.5 s (mate-screensaver)",
         {.locksAfter = 2500ms, .replies = false},
         5,
         std::nullopt},
        {"neither answers nor locks within the script's time",
         {.locksAfter = 10'000ms, .repliesAfter = 10'000ms},
         2,
         -1712},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScreenLocker mate(session.address(), lockerNamed(kMate), c.behaviour);
        LinuxScriptHost host(buses());
        const auto outcome = lock(host, c.timeout);
        if (c.error) {
            EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
            EXPECT_EQ(outcome.number, c.error);
        } else {
            EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text);
        }
        EXPECT_EQ(mate.locks(), 1);
        EXPECT_EQ(logind.locks(), 0) << "the session's locker is the one that locks";
    }
    EXPECT_EQ(refusing.locks(), 4);

    // The lane gives up (a return, a cancel) while the locker holds its reply: the wait ends with
    // the lane's code, not with the time-out.
    FakeScreenLocker slow(session.address(), lockerNamed(kMate), {.repliesAfter = 10'000ms});
    LinuxScriptHost host(buses());
    const auto outcome = lock(host, 5, [&] { return slow.locks() > 0 ? -128 : 0; });
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.number, -128);
    EXPECT_EQ(slow.locks(), 1);
}

// Debian's xscreensaver (6.06) on a private X server: found on X, locked through its command
// (which exits at once, the lock following within a second), read from the root window, and
// its status ignored once it is gone.
TEST_F(ScreenLockersTest, TheRealXScreenSaverLocksAndIsReadOnX) {
    if (!platform_testing::ChildProcess::findProgram("xscreensaver"))
        GTEST_SKIP() << "xscreensaver is not installed (package xscreensaver)";
    platform_testing::XvfbServer x;
    platform_testing::TemporaryFolder home("xscreensaver-home-");
    std::vector<std::string> arguments = {"xscreensaver", "-no-splash", "-display",
                                          x.displayName()};
    // xscreensaver never locks for root: a test run as root runs it as nobody.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
        arguments.insert(arguments.begin(),
                         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const char* path = std::getenv("PATH");
    platform_testing::ChildProcessOptions options;
    options.environment = std::vector<std::string>{
        "HOME=" + home.path().string(), "PATH=" + std::string(path != nullptr ? path : "/usr/bin")};
    auto daemon = std::make_unique<platform_testing::ChildProcess>(
        arguments, home.path() / "xscreensaver.log", "xscreensaver", options);

    auto xscreensaver = std::make_shared<XScreenSaverState>(x.displayName());
    ASSERT_TRUE(eventually([&] { return xscreensaver->running(); }, 10s)) << daemon->logTail();
    LinuxScriptHost host(buses());
    EXPECT_EQ(host.permission("com.apple.shortcuts.events", false), -600);
    host.setXScreenSaver(xscreensaver);
    EXPECT_EQ(host.permission("com.apple.shortcuts.events", false), 0);
    DbusSessionLock sessionLock(buses(), xscreensaver);
    ASSERT_TRUE(
        eventually([&] { return locked(sessionLock.currentSessionDictionary()) == false; }));

    const auto outcome = lock(host);
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text) << daemon->logTail();
    EXPECT_TRUE(eventually([&] { return locked(sessionLock.currentSessionDictionary()) == true; }))
        << daemon->logTail();

    // Gone, it may leave its status behind on the root window (killed, it leaves LOCK); whatever
    // it left no longer counts.
    daemon.reset();
    EXPECT_TRUE(eventually(
        [&] { return locked(sessionLock.currentSessionDictionary()) == std::nullopt; }, 10s));
}

// Debian's mate-screensaver (1.26) on a private X server and session bus. It never replies to
// Lock, yet locks within about two seconds and says so through GetActive and ActiveChanged: the
// lock counts as taken once it shows, and its notice comes from the owner of its name.
TEST_F(ScreenLockersTest, TheRealMateScreenSaverLocksWithoutReplying) {
    if (!platform_testing::ChildProcess::findProgram("mate-screensaver"))
        GTEST_SKIP() << "mate-screensaver is not installed (package mate-screensaver)";
    platform_testing::XvfbServer x;
    platform_testing::TemporaryFolder home("mate-screensaver-home-");
    const char* path = std::getenv("PATH");
    platform_testing::ChildProcessOptions options;
    options.environment = std::vector<std::string>{
        "HOME=" + home.path().string(), "PATH=" + std::string(path != nullptr ? path : "/usr/bin"),
        "DISPLAY=" + x.displayName(), "DBUS_SESSION_BUS_ADDRESS=" + session.address(),
        "GSETTINGS_BACKEND=memory"};
    platform_testing::ChildProcess mate({"mate-screensaver", "--no-daemon"},
                                        home.path() / "mate-screensaver.log", "mate-screensaver",
                                        options);

    LinuxScriptHost host(buses());
    ASSERT_TRUE(
        eventually([&] { return host.permission("com.apple.shortcuts.events", false) == 0; }, 10s))
        << mate.logTail();
    DbusSessionLock sessionLock(buses());
    Notices notices(sessionLock);
    ASSERT_TRUE(
        eventually([&] { return locked(sessionLock.currentSessionDictionary()) == false; }));
    const auto bus = BusConnection::open(session.address());
    ASSERT_TRUE(bus);
    const auto owner = bus->ownerOf(std::string(kMate));
    ASSERT_TRUE(owner);

    const auto outcome = lock(host);
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text) << mate.logTail();
    EXPECT_TRUE(eventually([&] { return locked(sessionLock.currentSessionDictionary()) == true; }))
        << mate.logTail();
    EXPECT_TRUE(eventually([&] { return notices.cameFrom(*owner); }));
}

}  // namespace
}  // namespace sentrel::linux_platform
