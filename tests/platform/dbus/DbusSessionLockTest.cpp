/*
 * Checks DbusSessionLock against fake screen lockers on a private session bus and a fake logind on
 * a private system bus. Each test starts the fakes it needs first, then builds the adapter from
 * bus addresses, so the adapter meets names that are already owned. Readings come two ways:
 * readSessionDictionary asks the buses directly, while currentSessionDictionary returns what the
 * adapter's own thread last saw and is polled with eventually. Subscriptions from
 * observeScreenLocked are checked for the sender each notice names and for going quiet after
 * cancel.
 */
#include "platform/linux/dbus/DbusSessionLock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using platform_testing::FakeBusService;
using platform_testing::PrivateBus;

constexpr const char* kFreedesktop = "org.freedesktop.ScreenSaver";
constexpr const char* kGnome = "org.gnome.ScreenSaver";

std::string pathOf(const std::string& locker) {
    // Only the freedesktop name gets the freedesktop path; every other name, kGnome here, is
    // served under the GNOME path.
    return locker == kFreedesktop ? "/org/freedesktop/ScreenSaver" : "/org/gnome/ScreenSaver";
}

// A screen locker: owns its name, answers GetActive and sends ActiveChanged.
class FakeLocker {
public:
    // GetActive and ActiveChanged are registered before serve, so a client that finds the name can
    // call them at once.
    FakeLocker(const std::string& bus, const std::string& name, bool active)
        : name_(name), service_(bus, name), active_(active) {
        service_.object(pathOf(name))
            .method(name, "GetActive", "", "b",
                    [this](GVariant*) { return g_variant_new("(b)", active_.load()); })
            .signal(name, "ActiveChanged", "b");
        service_.serve();
    }
    // Closes the service while active_ still exists, since the GetActive handler reads it through
    // this.
    ~FakeLocker() { service_.close(); }
    void setActive(bool active) {
        // The stored state changes before the signal goes out, so a client that calls GetActive on
        // hearing ActiveChanged already reads the new value.
        active_ = active;
        service_.emit(pathOf(name_), name_, "ActiveChanged", g_variant_new("(b)", active));
    }
    std::string uniqueName() const { return service_.uniqueName(); }

private:
    std::string name_;
    FakeBusService service_;
    // Atomic because the GetActive handler reads it while the test may be calling setActive.
    std::atomic<bool> active_;
};

// logind with one session object, reached through "session/auto".
class FakeLogind {
public:
    // Serves LockedHint only under session/auto, and nothing here changes it after construction.
    FakeLogind(const std::string& bus, bool lockedHint)
        : service_(bus, "org.freedesktop.login1"), lockedHint_(lockedHint) {
        service_.object("/org/freedesktop/login1/session/auto")
            .property("org.freedesktop.login1.Session", "LockedHint", "b",
                      [this] { return g_variant_new_boolean(lockedHint_.load()); });
        service_.serve();
    }
    ~FakeLogind() { service_.close(); }

private:
    FakeBusService service_;
    std::atomic<bool> lockedHint_;
};

class DbusSessionLockTest : public ::testing::Test {
protected:
    PrivateBus session;
    PrivateBus system;

    // Live addresses of both private buses; tests that need an unreachable bus build BusAddresses
    // themselves.
    BusAddresses buses() const { return BusAddresses{session.address(), system.address()}; }

    // An absent dictionary maps to nullopt, otherwise its screen-is-locked flag is returned; a
    // dictionary without that key fails the test.
    static std::optional<bool> lockedEntry(const std::optional<SessionDictionary>& dictionary) {
        if (!dictionary)
            return std::nullopt;
        const auto entry = dictionary->find(kSessionScreenIsLockedKey);
        EXPECT_NE(entry, dictionary->end());
        return std::get<bool>(entry->second);
    }
};

TEST_F(DbusSessionLockTest, TheSessionIsLockedWhenTheLockerOrLogindSaysSo) {
    struct Case {
        const char* name;
        std::optional<std::pair<const char*, bool>> locker;
        std::optional<bool> logindHint;
        std::optional<bool> expected;  // none: no dictionary
    };
    // Either source saying locked gives true: an idle locker with logind locked is true, and an
    // active locker with logind unlocked is true as well; only with neither service is there no
    // dictionary.
    const std::vector<Case> cases = {
        {"neither service runs", std::nullopt, std::nullopt, std::nullopt},
        {"an idle locker", std::make_pair(kFreedesktop, false), std::nullopt, false},
        {"an active locker", std::make_pair(kFreedesktop, true), std::nullopt, true},
        {"GNOME's active locker", std::make_pair(kGnome, true), std::nullopt, true},
        {"only logind, locked", std::nullopt, true, true},
        {"only logind, unlocked", std::nullopt, false, false},
        {"locker idle but logind locked", std::make_pair(kFreedesktop, false), true, true},
        {"locker active, logind unlocked", std::make_pair(kGnome, true), false, true},
        {"both unlocked", std::make_pair(kFreedesktop, false), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes live in optionals inside the loop body, so each case tears down its services
        // and adapter before the next case starts from empty buses.
        std::optional<FakeLocker> locker;
        if (c.locker)
            locker.emplace(session.address(), c.locker->first, c.locker->second);
        std::optional<FakeLogind> logind;
        if (c.logindHint)
            logind.emplace(system.address(), *c.logindHint);
        // Built after the fakes so their names are already owned, and destroyed before them at the
        // end of each iteration.
        DbusSessionLock lock(buses());
        EXPECT_EQ(lockedEntry(lock.readSessionDictionary()), c.expected);
        // The caller's reading comes from the adapter's own thread, without waiting on the bus.
        EXPECT_TRUE(
            eventually([&] { return lockedEntry(lock.currentSessionDictionary()) == c.expected; }));
    }

    // Without a session bus, logind alone still tells.
    FakeLogind logind(system.address(), true);
    DbusSessionLock lock(BusAddresses{session.deadAddress(), system.address()});
    // Only the cached reading is checked, polled until the adapter's thread has reached logind.
    EXPECT_TRUE(eventually([&] { return lockedEntry(lock.currentSessionDictionary()) == true; }));
}

TEST_F(DbusSessionLockTest, WithoutBusesThereIsNoSessionDictionary) {
    // An active locker runs on the live session bus, yet the adapter below is given no addresses
    // or only dead ones, so it must not reach it.
    FakeLocker locker(session.address(), kFreedesktop, true);
    for (const auto& addresses :
         {BusAddresses{}, BusAddresses{session.deadAddress(), system.deadAddress()}}) {
        DbusSessionLock lock(addresses);
        EXPECT_EQ(lock.readSessionDictionary(), std::nullopt);
        EXPECT_EQ(lock.currentSessionDictionary(), std::nullopt);
        // Even with nothing to listen on, observing hands back an active subscription rather than
        // failing.
        auto subscription = lock.observeScreenLocked([](const ScreenLockedNotice&) {});
        EXPECT_TRUE(subscription.isActive());
    }
}

TEST_F(DbusSessionLockTest, NoticesNameTheirSenderAndWhetherItIsTheLocker) {
    FakeLocker locker(session.address(), kFreedesktop, false);
    FakeLocker gnome(session.address(), kGnome, false);
    // Anyone on the bus can send the same signal from the same object path.
    FakeBusService impostor(session.address(), std::nullopt);
    impostor.object("/org/freedesktop/ScreenSaver").signal(kFreedesktop, "ActiveChanged", "b");
    impostor.serve();

    DbusSessionLock lock(buses());
    // Notices may arrive off the test thread, so the list is guarded and read through count.
    std::mutex mutex;
    std::vector<ScreenLockedNotice> notices;
    auto subscription = lock.observeScreenLocked([&](const ScreenLockedNotice& notice) {
        std::lock_guard guard(mutex);
        notices.push_back(notice);
    });
    const auto count = [&] {
        std::lock_guard guard(mutex);
        return notices.size();
    };

    locker.setActive(true);
    // Waiting for each count before going on fixes the order of the three notices checked below.
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    locker.setActive(false);  // not a lock: no notice
    impostor.emit("/org/freedesktop/ScreenSaver", kFreedesktop, "ActiveChanged",
                  g_variant_new("(b)", TRUE));
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    // GNOME's locker, under its own name, also counts as a screen locker and gives the third
    // notice.
    gnome.setActive(true);
    ASSERT_TRUE(eventually([&] { return count() == 3; }));
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(notices[0].sender, locker.uniqueName());
        EXPECT_TRUE(notices[0].fromScreenLocker);
        EXPECT_EQ(notices[1].sender, impostor.uniqueName());
        EXPECT_FALSE(notices[1].fromScreenLocker);
        EXPECT_EQ(notices[2].sender, gnome.uniqueName());
        EXPECT_TRUE(notices[2].fromScreenLocker);
    }
    EXPECT_EQ(lockedEntry(lock.readSessionDictionary()), false)
        << "the freedesktop locker answers first, and it is idle again";

    // A second observer shows when the first one would have had its notices.
    std::atomic<int> later{0};
    // Registered before the cancel, so it sees both of the following locks while the first
    // observer sees neither.
    auto second = lock.observeScreenLocked([&](const ScreenLockedNotice&) { ++later; });
    subscription.cancel();
    locker.setActive(true);
    // GNOME's locker is already active; emitting true again still yields a notice, which lets
    // later reach 2.
    gnome.setActive(true);
    ASSERT_TRUE(eventually([&] { return later.load() == 2; }));
    // Still 3: the cancelled subscription received neither of the last two notices.
    EXPECT_EQ(count(), 3u);
}

// A notice only prompts a look at the session; the look must already see the lock, or the lock
// could never be confirmed from the locker's own state.
TEST_F(DbusSessionLockTest, ANoticeComesAfterAReadingThatSeesTheLock) {
    FakeLocker locker(session.address(), kFreedesktop, false);
    DbusSessionLock lock(buses());
    // Waits for the cached reading to settle on unlocked, so a locked reading seen later can only
    // come from the new lock.
    ASSERT_TRUE(eventually([&] { return lockedEntry(lock.currentSessionDictionary()) == false; }));
    // -1 marks that the observer has not run yet; it then stores 1 for a locked cached reading and
    // 0 otherwise, a missing dictionary counting as unlocked.
    std::atomic<int> seen{-1};
    auto subscription = lock.observeScreenLocked([&](const ScreenLockedNotice&) {
        seen = lockedEntry(lock.currentSessionDictionary()).value_or(false) ? 1 : 0;
    });
    locker.setActive(true);
    ASSERT_TRUE(eventually([&] { return seen.load() != -1; }));
    EXPECT_EQ(seen.load(), 1);
}

}  // namespace
}  // namespace sentrel::linux_platform
