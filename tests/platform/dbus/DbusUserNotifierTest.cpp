/*
 * Checks DbusUserNotifier against a fake notification server on a private session bus. The server
 * records each Notify call with its arguments and identity hints and answers with an id, after an
 * optional delay; tests then compare the recorded calls. They cover how an identifier given to
 * deliverNow becomes the replaces id of a later Notify, that delivery never blocks the caller
 * while the server is slow, and that a missing server or bus loses notifications without failing.
 */
#include "platform/linux/dbus/DbusUserNotifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/FakeBusService.hpp"
#include "platform/fixtures/PrivateBus.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using platform_testing::FakeBusService;
using platform_testing::PrivateBus;

// The Notify arguments a test compares; icon and hints are checked separately through identities.
struct NotifyCall {
    std::string application;
    std::uint32_t replacesId;
    std::string summary;
    std::string body;
    std::int32_t expireTimeout;
    // Defaulted equality lets EXPECT_EQ compare whole call lists.
    bool operator==(const NotifyCall&) const = default;
};

// Lets gtest print a mismatched call readably.
std::ostream& operator<<(std::ostream& out, const NotifyCall& c) {
    return out << "{" << c.application << ", replaces " << c.replacesId << ", " << c.summary << ", "
               << c.body << ", " << c.expireTimeout << "}";
}

// A notification server that records every Notify and answers with a fresh id, or the replaced
// one, after `delay`.
class FakeNotificationServer {
public:
    FakeNotificationServer(const std::string& bus, std::chrono::milliseconds delay)
        : service_(bus, "org.freedesktop.Notifications"), delay_(delay) {
        service_.object("/org/freedesktop/Notifications")
            .method("org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "u",
                    [this](GVariant* arguments) {
                        const char* application = nullptr;
                        guint32 replacesId = 0;
                        const char* icon = nullptr;
                        const char* summary = nullptr;
                        const char* body = nullptr;
                        GVariant* hints = nullptr;
                        gint32 expireTimeout = 0;
                        // Borrows the strings through &s and skips the actions array by passing
                        // nullptr for @as.
                        g_variant_get(arguments, "(&su&s&s&s@as@a{sv}i)", &application, &replacesId,
                                      &icon, &summary, &body, nullptr, &hints, &expireTimeout);
                        const auto ownedHints = platform_testing::variant(hints);
                        // The delay runs before the mutex is taken, so calls and identities stay
                        // readable while an answer is held back.
                        std::this_thread::sleep_for(delay_);
                        std::lock_guard lock(mutex_);
                        const char* entry = nullptr;
                        identities_.emplace_back(
                            icon, g_variant_lookup(hints, "desktop-entry", "&s", &entry)
                                      ? std::string(entry)
                                      : std::string("<none>"));
                        calls_.push_back(
                            NotifyCall{application, replacesId, summary, body, expireTimeout});
                        // A nonzero replacesId is echoed back; otherwise ids count up from
                        // lastId_, so the first fresh notification gets 41 and the next 42.
                        return g_variant_new("(u)", replacesId != 0 ? replacesId : ++lastId_);
                    });
        service_.serve();
    }
    ~FakeNotificationServer() { service_.close(); }
    std::vector<NotifyCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The icon and the "desktop-entry" hint of each call.
    std::vector<std::pair<std::string, std::string>> identities() const {
        std::lock_guard lock(mutex_);
        return identities_;
    }

private:
    FakeBusService service_;
    std::chrono::milliseconds delay_;
    mutable std::mutex mutex_;
    std::vector<NotifyCall> calls_;
    std::vector<std::pair<std::string, std::string>> identities_;
    std::uint32_t lastId_ = 40;
};

TEST(DbusUserNotifierTest, ANotificationReplacesTheOneWithItsIdentifier) {
    PrivateBus bus;
    FakeNotificationServer server(bus.address(), std::chrono::milliseconds(0));
    DbusUserNotifier notifier(BusAddresses{bus.address(), std::nullopt});

    notifier.requestAuthorization({.alert = true, .sound = true});
    notifier.deliverNow("SentrelAutomationStalled-playback", "Sentrel automation stalled", "one");
    // Each wait lets the server's id come back before the next delivery, so "one" gets 41, "two"
    // under another identifier gets 42, and "three" reuses the playback identifier's 41.
    ASSERT_TRUE(eventually([&] { return server.calls().size() == 1; }));
    notifier.deliverNow("SentrelAutomationStalled-lock", "Sentrel automation stalled", "two");
    ASSERT_TRUE(eventually([&] { return server.calls().size() == 2; }));
    notifier.deliverNow("SentrelAutomationStalled-playback", "Sentrel automation stalled", "three");
    ASSERT_TRUE(eventually([&] { return server.calls().size() == 3; }));

    EXPECT_EQ(server.calls(), (std::vector<NotifyCall>{
                                  {"Sentrel", 0, "Sentrel automation stalled", "one", -1},
                                  {"Sentrel", 0, "Sentrel automation stalled", "two", -1},
                                  {"Sentrel", 41, "Sentrel automation stalled", "three", -1},
                              }))
        << "asking for permission sends nothing";
    // Each names Sentrel's desktop entry and its icon, so the desktop groups it under Sentrel.
    const std::pair<std::string, std::string> identity{"com.tallowmere.sentrel",
                                                       "com.tallowmere.sentrel"};
    EXPECT_EQ(server.identities(), (std::vector{identity, identity, identity}));
}

TEST(DbusUserNotifierTest, NotificationsSentBeforeTheServerAnsweredStillReplace) {
    PrivateBus bus;
    // Each answer is held back 150 ms, longer than the 100 ms the three deliveries are allowed to
    // take.
    FakeNotificationServer server(bus.address(), std::chrono::milliseconds(150));
    DbusUserNotifier notifier(BusAddresses{bus.address(), std::nullopt});

    const auto started = std::chrono::steady_clock::now();
    // Three deliveries under one identifier, sent back to back without waiting.
    notifier.deliverNow("stall", "Title", "first");
    notifier.deliverNow("stall", "Title", "second");
    notifier.deliverNow("stall", "Title", "third");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100))
        << "the caller never waits for the server";
    ASSERT_TRUE(eventually([&] { return server.calls().size() == 3; }));
    // The second and third carry 41, which the server hands out only after its delay, so those
    // later Notify calls go out once the first id is known.
    EXPECT_EQ(server.calls(), (std::vector<NotifyCall>{{"Sentrel", 0, "Title", "first", -1},
                                                       {"Sentrel", 41, "Title", "second", -1},
                                                       {"Sentrel", 41, "Title", "third", -1}}));
}

TEST(DbusUserNotifierTest, WithoutAServerOrABusNothingIsShownAndNothingFails) {
    PrivateBus bus;
    {
        // Delivering while no server owns the notification name, then destroying the notifier,
        // must finish without error.
        DbusUserNotifier noServer(BusAddresses{bus.address(), std::nullopt});
        noServer.deliverNow("stall", "Title", "lost");
        noServer.deliverNow("stall", "Title", "lost again");
    }
    // An unreachable bus address is accepted too, and its delivery is dropped.
    DbusUserNotifier noBus(BusAddresses{bus.deadAddress(), std::nullopt});
    noBus.deliverNow("stall", "Title", "lost");

    // A server that comes later is used for later notifications.
    DbusUserNotifier notifier(BusAddresses{bus.address(), std::nullopt});
    notifier.deliverNow("stall", "Title", "lost");
    // Gives the lost delivery time to run its course before the server starts, so it is not what
    // the server records.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FakeNotificationServer server(bus.address(), std::chrono::milliseconds(0));
    notifier.deliverNow("stall", "Title", "shown");
    ASSERT_TRUE(eventually([&] { return server.calls().size() == 1; }));
    // The first recorded call is "shown", so the delivery made without a server is not replayed
    // ahead of it.
    EXPECT_EQ(server.calls().front().body, "shown");
}

}  // namespace
}  // namespace sentrel::linux_platform
