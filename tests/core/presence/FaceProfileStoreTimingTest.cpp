// The face profile against a secret store that is slow or silent, in virtual time. Each store
// call runs on a queue of the test's: a queue that runs its work only after a delay is a store
// that answers late (a keyring unlocked after the user logs in), and a queue that holds its work
// until the test lets it go is a Secret Service that owns its name but does not answer.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/InMemorySecretStore.hpp"

namespace sentrel {
namespace {

using Manager = FaceEnrollmentManager;

std::vector<float> sampleProfile(float base = 0.25f) {
    std::vector<float> values;
    for (int i = 0; i < 15; ++i)
        values.push_back(base + 0.05f * static_cast<float>(i));
    return values;
}

// Runs what is posted to it on an executor of the timeline, `delay` later; or, when held, keeps
// it until release() (then it runs at once, in order).
class StoreQueue final : public Executor {
public:
    StoreQueue(std::shared_ptr<Executor> inner, Seconds delay)
        : inner_(std::move(inner)), delay_(delay) {}

    bool held = false;
    void release() {
        held = false;
        for (auto& work : kept_)
            inner_->post(std::move(work));
        kept_.clear();
    }
    std::size_t keptCount() const { return kept_.size(); }

    CancelHandle post(Work work) override {
        if (held) {
            kept_.push_back(std::move(work));
            return CancelHandle::make();
        }
        return inner_->postAfter(delay_, std::move(work));
    }
    CancelHandle postAfter(Seconds delay, Work work) override {
        return inner_->postAfter(delay + delay_, std::move(work));
    }
    bool isCurrent() const override { return inner_->isCurrent(); }
    const std::string& label() const override { return inner_->label(); }

private:
    std::shared_ptr<Executor> inner_;
    Seconds delay_;
    std::vector<Work> kept_;
};

struct SlowStoreWorld {
    explicit SlowStoreWorld(Seconds readDelay, Seconds writeDelay = Seconds{0}) {
        store->seed(std::string(Manager::keychainService), std::string(Manager::keychainAccount),
                    Manager::signatureBytes(sampleProfile()));
        read = std::make_shared<StoreQueue>(time.makeExecutor("read"), readDelay);
        write = std::make_shared<StoreQueue>(time.makeExecutor("write"), writeDelay);
    }
    Manager& make() {
        manager = std::make_unique<Manager>(store, Manager::Queues{time.mainShared(), read, write});
        return *manager;
    }

    VirtualScheduler time;
    std::shared_ptr<sim::InMemorySecretStore> store = std::make_shared<sim::InMemorySecretStore>();
    std::shared_ptr<StoreQueue> read;
    std::shared_ptr<StoreQueue> write;
    std::unique_ptr<Manager> manager;
};

const std::string notReadYet(Manager::notReadYetText);

TEST(FaceProfileStoreTimingTest, AProfileThatComesLateIsAdoptedAndTheWaitIsShown) {
    SlowStoreWorld world(Seconds{15});
    auto& manager = world.make();
    world.time.runUntilIdle();
    EXPECT_FALSE(manager.isEnrolled.get());
    EXPECT_EQ(manager.profileStatus.get(), std::nullopt);

    world.time.advanceBy(Seconds{9.9});
    EXPECT_EQ(manager.profileStatus.get(), std::nullopt);
    world.time.advanceBy(Seconds{0.1});
    EXPECT_EQ(manager.profileStatus.get(), notReadYet);
    EXPECT_FALSE(manager.isEnrolled.get());

    // The keyring answers at 15 s: the profile is the one in use from then on.
    world.time.advanceBy(Seconds{5});
    EXPECT_TRUE(manager.isEnrolled.get());
    EXPECT_EQ(manager.enrolledVectorCopy(), sampleProfile());
    EXPECT_EQ(manager.profileStatus.get(), std::nullopt);
}

TEST(FaceProfileStoreTimingTest, AFailedReadIsAskedAgainUntilTheStoreGivesTheProfile) {
    SlowStoreWorld world(Seconds{0});
    world.store->forcedCopyStatus = secretStoreUnavailable;  // a keyring that refused
    auto& manager = world.make();
    world.time.runUntilIdle();
    EXPECT_EQ(manager.profileStatus.get(), notReadYet);
    EXPECT_EQ(world.store->calls().size(), 1u);

    // Asked again after 15 s, then 30 s later.
    world.time.advanceBy(Seconds{Manager::readRetrySeconds});
    EXPECT_EQ(world.store->calls().size(), 2u);
    world.store->forcedCopyStatus.reset();  // unlocked
    world.time.advanceBy(Seconds{2 * Manager::readRetrySeconds - 0.1});
    EXPECT_FALSE(manager.isEnrolled.get());
    world.time.advanceBy(Seconds{0.1});
    EXPECT_TRUE(manager.isEnrolled.get());
    EXPECT_EQ(manager.profileStatus.get(), std::nullopt);
}

TEST(FaceProfileStoreTimingTest, ASaveOrClearMadeWhileTheReadWaitsIsNewerThanWhatComes) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "clear");
        SlowStoreWorld world(Seconds{30});
        auto& manager = world.make();
        world.time.advanceBy(Seconds{12});
        ASSERT_EQ(manager.profileStatus.get(), notReadYet);
        std::optional<bool> done;
        if (save)
            manager.saveSignature(sampleProfile(0.5f), [&](bool ok) { done = ok; });
        else
            manager.clearProfile([&](bool ok) { done = ok; });
        world.time.runUntilIdle();
        EXPECT_EQ(done, true);
        EXPECT_EQ(manager.profileStatus.get(), std::nullopt);
        // The old profile read at 30 s does not replace it.
        world.time.advanceBy(Seconds{30});
        EXPECT_EQ(manager.isEnrolled.get(), save);
        EXPECT_EQ(manager.enrolledVectorCopy(),
                  save ? std::optional(sampleProfile(0.5f)) : std::nullopt);
    }
}

TEST(FaceProfileStoreTimingTest,
     ASaveOrClearTheStoreDoesNotAnswerShowsActivityThenFailureThenLateTruth) {
    struct Case {
        const char* name;
        bool save;
        std::string activity;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"save", true, std::string(Manager::savingText), std::string(Manager::saveFailedText)},
        {"clear", false, std::string(Manager::clearingText),
         std::string(Manager::deleteFailedText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlowStoreWorld world(Seconds{0});
        auto& manager = world.make();
        world.time.runUntilIdle();
        ASSERT_TRUE(manager.isEnrolled.get());
        world.write->held = true;  // owns its name, does not answer

        std::optional<bool> done;
        const auto record = [&](bool ok) { done = ok; };
        if (c.save)
            EXPECT_TRUE(manager.saveSignature(sampleProfile(0.5f), record));
        else
            EXPECT_TRUE(manager.clearProfile(record));
        // The call returned at once; the store was asked on its queue.
        EXPECT_EQ(world.write->keptCount(), 1u);
        EXPECT_EQ(manager.profileStatus.get(), c.activity);
        EXPECT_EQ(manager.enrolledVectorCopy(), sampleProfile());

        world.time.advanceBy(Seconds{Manager::writeDeadlineSeconds});
        EXPECT_EQ(manager.profileError.get(), c.failure);
        EXPECT_EQ(manager.profileStatus.get(), std::nullopt);
        EXPECT_EQ(done, std::nullopt);
        EXPECT_TRUE(manager.isEnrolled.get());

        // The answer comes after all: it is what the store now holds, so it counts.
        world.write->release();
        world.time.runUntilIdle();
        EXPECT_EQ(done, true);
        EXPECT_EQ(manager.profileError.get(), std::nullopt);
        EXPECT_EQ(manager.isEnrolled.get(), c.save);
        EXPECT_EQ(manager.enrolledVectorCopy(),
                  c.save ? std::optional(sampleProfile(0.5f)) : std::nullopt);
    }
}

TEST(FaceProfileStoreTimingTest, AFailedWriteKeepsTheProfileAndSaysSo) {
    SlowStoreWorld world(Seconds{0}, Seconds{2});
    world.store->forcedUpdateStatus = -25299;
    auto& manager = world.make();
    world.time.runUntilIdle();
    std::optional<bool> done;
    manager.saveSignature(sampleProfile(0.5f), [&](bool ok) { done = ok; });
    world.time.advanceBy(Seconds{2});
    EXPECT_EQ(done, false);
    EXPECT_EQ(manager.profileError.get(), std::string(Manager::saveFailedText));
    EXPECT_EQ(manager.enrolledVectorCopy(), sampleProfile());
    EXPECT_EQ(manager.profileStatus.get(), std::nullopt);
}

}  // namespace
}  // namespace sentrel
