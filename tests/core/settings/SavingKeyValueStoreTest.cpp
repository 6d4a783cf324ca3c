#include "core/settings/SavingKeyValueStore.hpp"

#include <gtest/gtest.h>

#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"

namespace sentrel {
namespace {

using Delivered = sim::RecordingUserNotifier::Delivered;

class SavingKeyValueStoreTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    sim::InMemoryKeyValueStore
        disk;  // keeps values in memory when its writes fail, as the file does
    sim::RecordingUserNotifier notifier;
    SavingKeyValueStore store{disk, scheduler.makeExecutor("main"), notifier};

    static Delivered notSaved(const std::string& reason) {
        return {SavingKeyValueStore::kNotificationId, SavingKeyValueStore::kNotSavedTitle,
                SavingKeyValueStore::notSavedBody(reason)};
    }
    static Delivered saved() {
        return {SavingKeyValueStore::kNotificationId, SavingKeyValueStore::kSavedTitle,
                SavingKeyValueStore::kSavedBody};
    }
};

TEST_F(SavingKeyValueStoreTest, AFailedWriteIsKeptToldOnceAndRetriedUntilTheDiskHasRoom) {
    disk.failWrites("No space left on device");
    store.set("shieldModeEnabled", true);
    store.set("webhookURL", std::string("https://example.com/hook"));

    // In effect at once, not on disk, and told once for both changes.
    EXPECT_EQ(store.object("shieldModeEnabled"), StoredValue(true));
    EXPECT_TRUE(disk.savedContents().empty());
    EXPECT_EQ(store.unsavedReason(), "No space left on device");
    EXPECT_EQ(notifier.delivered(), std::vector{notSaved("No space left on device")});

    // Retries while the disk is full add no notice; intervals grow (15, 30, 60 s).
    scheduler.advanceBy(SavingKeyValueStore::kFirstRetry * 7);
    EXPECT_TRUE(disk.savedContents().empty());
    EXPECT_EQ(notifier.delivered().size(), 1u);

    // Room again: the next retry (at most the longest interval away) writes everything.
    disk.failWrites(std::nullopt);
    scheduler.advanceBy(SavingKeyValueStore::kLongestRetry);
    EXPECT_EQ(disk.savedContents(), disk.contents());
    EXPECT_EQ(disk.savedContents().size(), 2u);
    EXPECT_FALSE(store.unsavedReason());
    EXPECT_EQ(notifier.delivered(), (std::vector{notSaved("No space left on device"), saved()}));

    // Nothing more is scheduled.
    const auto writes = disk.writes().size();
    scheduler.advanceBy(SavingKeyValueStore::kLongestRetry * 4);
    EXPECT_EQ(disk.writes().size(), writes);
    EXPECT_EQ(notifier.delivered().size(), 2u);
}

TEST_F(SavingKeyValueStoreTest, AWriteThatSucceedsBeforeTheRetryEndsTheFailure) {
    disk.failWrites("Read-only file system");
    store.remove("dndShortcutName");
    disk.failWrites(std::nullopt);
    store.set("dndShortcutEnabled", false);

    EXPECT_EQ(notifier.delivered(), (std::vector{notSaved("Read-only file system"), saved()}));
    EXPECT_EQ(disk.savedContents(), disk.contents());

    // A new failure later is told again, and retried from the first interval.
    disk.failWrites("No space left on device");
    store.set("dndShortcutEnabled", true);
    disk.failWrites(std::nullopt);
    scheduler.advanceBy(SavingKeyValueStore::kFirstRetry);
    EXPECT_EQ(disk.savedContents(), disk.contents());
    EXPECT_EQ(notifier.delivered().size(), 4u);
}

TEST_F(SavingKeyValueStoreTest, WritesThatReachTheDiskTellNothing) {
    store.set("detectionEnabled", true);
    store.remove("detectionEnabled");
    scheduler.advanceBy(SavingKeyValueStore::kLongestRetry);
    EXPECT_TRUE(notifier.delivered().empty());
    EXPECT_FALSE(store.unsavedReason());
}

}  // namespace
}  // namespace sentrel
