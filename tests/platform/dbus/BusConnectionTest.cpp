// BusConnection on a private dbus-daemon, both sides through it: one connection serves or
// sends, another calls or listens, so every message passes the real bus.

#include "platform/linux/dbus/BusConnection.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/PrivateBus.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using platform_testing::PrivateBus;

constexpr const char* kXml =
    "<node><interface name='test.Echo'>"
    "<method name='Echo'><arg type='s' direction='in'/><arg type='s' direction='out'/></method>"
    "<method name='Refuse'/>"
    "<method name='Slow'/>"
    "</interface></node>";

// The error name a call ends with; "" when it got a reply.
std::string errorOf(BusConnection& bus, const BusCall& call) {
    try {
        bus.call(call);
        return "";
    } catch (const BusError& error) {
        return error.name();
    }
}

class BusConnectionTest : public ::testing::Test {
protected:
    BusCall echo(const std::string& text) const {
        return BusCall{server_->uniqueName(),
                       "/test",
                       "test.Echo",
                       "Echo",
                       g_variant_new("(s)", text.c_str()),
                       "(s)"};
    }

    // A served object: Echo answers, Refuse fails with its own error, Slow answers late.
    BusHandle serve() {
        return server_->serve("/test", kXml, [this](BusMethodCall& call) {
            handlerThread_ = std::this_thread::get_id();
            if (call.method() == "Echo") {
                const gchar* text = nullptr;
                g_variant_get(call.parameters(), "(&s)", &text);
                call.reply(g_variant_new("(s)", text));
            } else if (call.method() == "Refuse") {
                call.fail("test.Error.Refused", "no");
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
    }

    PrivateBus bus_;
    std::unique_ptr<BusConnection> server_ = BusConnection::open(bus_.address());
    std::unique_ptr<BusConnection> client_ = BusConnection::open(bus_.address());
    std::atomic<std::thread::id> handlerThread_{};
    const std::thread::id testThread_ = std::this_thread::get_id();
};

TEST_F(BusConnectionTest, NoAddressOrNoBusIsNoConnection) {
    EXPECT_EQ(BusConnection::open(std::nullopt), nullptr);
    EXPECT_EQ(BusConnection::open(bus_.deadAddress()), nullptr);
    ASSERT_NE(client_, nullptr);
    EXPECT_EQ(client_->ownerOf("test.Nobody"), std::nullopt);
    EXPECT_EQ(client_->ownerOf("org.freedesktop.DBus"), "org.freedesktop.DBus");
}

// A served object answers on the serving connection's own thread until its handle ends; the
// errors keep the names they have on the bus, and a local time-out is named as one.
TEST_F(BusConnectionTest, AServedObjectAnswersUntilItsHandleEnds) {
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(client_, nullptr);
    BusHandle served = serve();
    ASSERT_TRUE(served);

    const auto reply = client_->call(echo("hello"));
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    EXPECT_STREQ(text, "hello");
    EXPECT_NE(handlerThread_.load(), std::this_thread::get_id());

    struct Case {
        BusCall call;
        std::string error;
    };
    const std::vector<Case> cases = {
        {BusCall{server_->uniqueName(), "/test", "test.Echo", "Refuse"}, "test.Error.Refused"},
        {BusCall{":1.9999", "/test", "test.Echo", "Refuse"},
         "org.freedesktop.DBus.Error.ServiceUnknown"},
        {BusCall{server_->uniqueName(), "/test", "test.Echo", "Echo", nullptr, "(s)"},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {BusCall{server_->uniqueName(), "/test", "test.Echo", "Slow", nullptr, nullptr,
                 std::chrono::milliseconds(50)},
         "org.freedesktop.DBus.Error.NoReply"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(errorOf(*client_, each.call), each.error) << each.call.method;

    served.reset();
    EXPECT_EQ(errorOf(*client_, echo("again")).rfind("org.freedesktop.DBus.Error.Unknown", 0), 0u);
}

// A subscription is in place when subscribe() returns (a signal sent right after arrives), is
// delivered on the bus's thread, and nothing arrives once its handle has ended; a handle may
// end after its connection.
TEST_F(BusConnectionTest, SignalsArriveFromSubscriptionToTheHandlesEnd) {
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(client_, nullptr);
    std::mutex mutex;
    std::vector<std::string> seen;
    std::atomic<bool> offThread{true};
    const auto record = [&](const BusSignal& signal) {
        offThread = offThread && std::this_thread::get_id() != testThread_;
        const std::lock_guard lock(mutex);
        seen.push_back(signal.member + "@" + signal.sender);
    };
    const auto count = [&] {
        const std::lock_guard lock(mutex);
        return seen.size();
    };
    const auto emit = [&](const char* member) {
        g_dbus_connection_emit_signal(server_->get(), nullptr, "/test", "test.Echo", member,
                                      nullptr, nullptr);
        g_dbus_connection_flush_sync(server_->get(), nullptr, nullptr);
    };

    BusHandle pings = client_->subscribe(
        SignalMatch{server_->uniqueName(), "test.Echo", "Ping", "/test", {}}, record);
    BusHandle marks = client_->subscribe(SignalMatch{{}, "test.Echo", "Mark", {}, {}}, record);
    emit("Ping");
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    EXPECT_TRUE(offThread);

    // From one sender, signals arrive in order: once Mark is there, a Ping would be too.
    pings.reset();
    emit("Ping");
    emit("Mark");
    ASSERT_TRUE(eventually([&] { return count() >= 2; }));
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::string>{"Ping@" + server_->uniqueName(),
                                                  "Mark@" + server_->uniqueName()}));
    }

    client_.reset();
    marks.reset();  // after its connection: nothing left behind (the sanitizer build checks)
}

// An asynchronous call reports once, on the bus's thread: its reply, or its cancellation.
TEST_F(BusConnectionTest, AnAsynchronousCallReportsOnceAlsoWhenCancelled) {
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(client_, nullptr);
    BusHandle served = serve();
    std::mutex mutex;
    std::vector<std::string> outcomes;
    const auto record = [&](const std::string& error) {
        const std::lock_guard lock(mutex);
        outcomes.push_back(error);
    };
    const auto outcomesNow = [&] {
        const std::lock_guard lock(mutex);
        return outcomes;
    };

    const auto slow = client_->callAsync(BusCall{server_->uniqueName(), "/test", "test.Echo",
                                                 "Slow", nullptr, nullptr, std::chrono::seconds(5)},
                                         record);
    slow->cancel();
    ASSERT_TRUE(eventually([&] { return outcomesNow().size() == 1; }));
    EXPECT_EQ(outcomesNow().front(), "org.freedesktop.DBus.Error.Cancelled");

    // The echo is answered after the slow call's reply: by then that reply has come and gone.
    const auto echoed = client_->callAsync(echo("x"), record);
    ASSERT_TRUE(eventually([&] { return outcomesNow().size() == 2; }));
    EXPECT_EQ(outcomesNow(),
              (std::vector<std::string>{"org.freedesktop.DBus.Error.Cancelled", ""}));
}

}  // namespace
}  // namespace sentrel::linux_platform
