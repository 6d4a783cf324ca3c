// The face profile against a Secret Service that is slow to answer or does not answer at all:
// gnome-keyring-daemon on a private bus, stopped (SIGSTOP). A stopped daemon still owns
// org.freedesktop.secrets, its socket takes every call, and nothing is answered: what a client
// sees of a keyring that waits to be unlocked after an automatic login, or of a service that
// hangs. Continued (SIGCONT), it answers everything it was asked, late.
//
// The manager runs as in the application: its store calls on queues of their own, its answers
// and deadlines on a main queue that this test's thread runs.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"
#include "platform/secret/PrivateSessionBus.hpp"

SENTREL_GLIB_THREAD_SANITIZER_SUPPRESSIONS

namespace sentrel {
namespace {

using namespace std::chrono_literals;
using Manager = FaceEnrollmentManager;
using Clock = std::chrono::steady_clock;

std::vector<float> sampleProfile(float base = 0.25f) {
    std::vector<float> values;
    for (int i = 0; i < 15; ++i)
        values.push_back(base + 0.05f * static_cast<float>(i));
    return values;
}

class SlowSecretServiceTest : public test::KeyringSuite {
protected:
    void SetUp() override {
        KeyringSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        linux_platform::LibsecretStore store;
        ASSERT_TRUE(Manager::writeSignature(store, sampleProfile()));
    }
    void TearDown() override {
        if (stopped_)
            ::kill(bus_->keyringPid(), SIGCONT);
    }

    void stopKeyring() {
        ASSERT_EQ(::kill(bus_->keyringPid(), SIGSTOP), 0);
        stopped_ = true;
    }
    void continueKeyring() {
        ASSERT_EQ(::kill(bus_->keyringPid(), SIGCONT), 0);
        stopped_ = false;
    }
    std::unique_ptr<Manager> makeManager() {
        return std::make_unique<Manager>(
            std::make_shared<linux_platform::LibsecretStore>(),
            Manager::Queues{main_, std::make_shared<DetachedThreadExecutor>("read"),
                            std::make_shared<DetachedThreadExecutor>("write")});
    }
    // Runs the main queue until `condition` holds or `limit` has passed.
    bool runMainUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() >= end)
                return false;
            main_->runFor(Seconds{0.05});
        }
        return true;
    }

    std::shared_ptr<RunLoopExecutor> main_ = std::make_shared<RunLoopExecutor>("main");
    bool stopped_ = false;
};

TEST_F(SlowSecretServiceTest, AProfileTheKeyringGivesAfterFifteenSecondsIsAdopted) {
    stopKeyring();
    const auto started = Clock::now();
    auto manager = makeManager();
    // Past the patience, still waiting: the user is told why there is no profile.
    EXPECT_TRUE(runMainUntil([&] { return manager->profileStatus.get().has_value(); }, 12s));
    EXPECT_EQ(manager->profileStatus.get(), std::string(Manager::notReadYetText));
    EXPECT_FALSE(manager->isEnrolled.get());
    ASSERT_FALSE(runMainUntil(
        [&] { return manager->isEnrolled.get(); },
        std::chrono::duration_cast<std::chrono::milliseconds>(started + 15s - Clock::now())));
    continueKeyring();
    EXPECT_TRUE(runMainUntil([&] { return manager->isEnrolled.get(); }, 10s));
    EXPECT_EQ(manager->enrolledVectorCopy(), sampleProfile());
    EXPECT_EQ(manager->profileStatus.get(), std::nullopt);
}

TEST_F(SlowSecretServiceTest, ASaveToAServiceThatNeverAnswersLeavesTheMainQueueFree) {
    auto manager = makeManager();
    ASSERT_TRUE(runMainUntil([&] { return manager->isEnrolled.get(); }, 10s));
    stopKeyring();

    // A departure noticed one second after the save starts must be acted on then.
    std::optional<Clock::time_point> departureHandled;
    const auto asked = Clock::now();
    main_->post([&] {
        manager->saveSignature(sampleProfile(0.5f));
        main_->postAfter(Seconds{1}, [&] { departureHandled = Clock::now(); });
    });
    ASSERT_TRUE(runMainUntil([&] { return departureHandled.has_value(); }, 5s))
        << "the main queue was held up by the secret store";
    EXPECT_LT(*departureHandled - asked, 3s);
    EXPECT_EQ(manager->profileStatus.get(), std::string(Manager::savingText));

    // No answer within the deadline: the save is reported failed, the old profile stays.
    EXPECT_TRUE(runMainUntil([&] { return manager->profileError.get().has_value(); }, 15s));
    EXPECT_EQ(manager->profileError.get(), std::string(Manager::saveFailedText));
    EXPECT_EQ(manager->enrolledVectorCopy(), sampleProfile());
    continueKeyring();
}

}  // namespace
}  // namespace sentrel
