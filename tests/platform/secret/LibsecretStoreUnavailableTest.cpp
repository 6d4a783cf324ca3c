/*
 * Checks that, on a private session bus where nothing owns the Secret Service name, the
 * libsecret-backed store returns secretStoreUnavailable from update, add, copyData and remove. It
 * also checks that a FaceEnrollmentManager built on that store stays unenrolled, returns false
 * from saving and clearing, and sets its matching user-facing error text.
 */
#include <gtest/gtest.h>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"
#include "platform/secret/PrivateSessionBus.hpp"

SENTREL_GLIB_THREAD_SANITIZER_SUPPRESSIONS

namespace sentrel {
namespace {

// A session bus where no Secret Service runs (and none can be started by activation).
TEST(LibsecretStoreUnavailableTest, EveryCallFailsAsOneStatusAndTheProfileManagerCopes) {
    // Passing false requires only dbus-daemon, so the test is skipped rather than failed where
    // that tool is absent.
    if (auto missing = test::PrivateSessionBus::missingTool(false))
        GTEST_SKIP() << *missing;
    test::PrivateSessionBus bus;
    // start(false) points DBUS_SESSION_BUS_ADDRESS at the private bus before the store is made, so
    // libsecret looks for the service there and not on the user's own bus.
    ASSERT_EQ(bus.start(false), "");

    linux_platform::LibsecretStore store;
    // So the face profile may go to the owner-only file instead.
    EXPECT_FALSE(linux_platform::LibsecretStore::serviceIsThere());
    const Bytes data(60, 7);
    EXPECT_EQ(store.update("com.tallowmere.sentrel", "faceEmbedding", data),
              secretStoreUnavailable);
    EXPECT_EQ(store.add("com.tallowmere.sentrel", "faceEmbedding", data,
                        ItemAccessibility::whenUnlockedThisDeviceOnly),
              secretStoreUnavailable);
    EXPECT_EQ(store.copyData("com.tallowmere.sentrel", "faceEmbedding").status,
              secretStoreUnavailable);
    EXPECT_EQ(store.remove("com.tallowmere.sentrel", "faceEmbedding"), secretStoreUnavailable);

    FaceEnrollmentManager manager(store);
    EXPECT_FALSE(manager.isEnrolled.get());
    EXPECT_FALSE(manager.saveSignature(std::vector<float>(15, 0.5f)));
    EXPECT_EQ(manager.profileError.get(),
              "Could not save the face profile. Your previous profile is unchanged. Try again.");
    EXPECT_FALSE(manager.clearProfile());
    EXPECT_EQ(manager.profileError.get(), "Could not delete the face profile. Try Clear again.");
}

}  // namespace
}  // namespace sentrel
