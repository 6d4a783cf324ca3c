/*
 * Tests for the face enrollment manager against an in-memory secret store. A stored profile loads
 * only as exactly 60 bytes holding 15 finite floats. Saving tries an update and then an add, and
 * malformed profiles are refused before the store is touched. A failed write or delete keeps the
 * previous profile and sets error text, while clearing treats a missing item as deleted. Further
 * cases cover overrides that replace the store calls, averaging during enrollment, the order of
 * publishing and copying the profile from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "FaceTestSupport.hpp"

namespace sentrel {
namespace {

using Operation = sim::InMemorySecretStore::Operation;

// The key under which the manager keeps its item; the tests seed and inspect the store under this
// same service and account.
const std::string service = "com.tallowmere.sentrel";
const std::string account = "faceEmbedding";

// Fifteen evenly spaced values from `base`: with the default 0.25 they run 0.25, 0.30, … 0.95, so
// different bases give different profiles.
std::vector<float> sampleProfile(float base = 0.25f) {
    std::vector<float> values;
    for (int i = 0; i < 15; ++i)
        values.push_back(base + 0.05f * static_cast<float>(i));
    return values;
}

// Writes each float's bit pattern low byte first, four bytes per float, so 15 floats give 60 bytes
// whatever the host byte order; 0.25f (bits 0x3E800000) becomes 00 00 80 3E.
Bytes littleEndianBytes(const std::vector<float>& values) {
    Bytes bytes;
    for (float v : values) {
        std::uint32_t bits;
        // memcpy takes the float's raw bits without a numeric conversion.
        std::memcpy(&bits, &v, 4);
        for (int s = 0; s < 32; s += 8)
            bytes.push_back(static_cast<std::uint8_t>(bits >> s));
    }
    return bytes;
}

TEST(FaceEnrollmentManagerTest, LoadsOnlyAnItemOfFifteenFiniteFloats) {
    struct Case {
        std::string name;
        std::optional<Bytes> stored;
        std::optional<std::int32_t> copyStatus;
        bool enrolled;
    };
    // Replaces one value in the middle, so that a single non-finite float sits among otherwise
    // valid ones.
    auto withValue = [](float v) {
        auto values = sampleProfile();
        values[7] = v;
        return littleEndianBytes(values);
    };
    const Bytes valid = littleEndianBytes(sampleProfile());
    const std::vector<Case> cases = {
        {"60 bytes of finite floats", valid, std::nullopt, true},
        {"no item", std::nullopt, std::nullopt, false},
        {"56 bytes", Bytes(valid.begin(), valid.begin() + 56), std::nullopt, false},
        {"64 bytes", littleEndianBytes([] {
             // Sixteen floats, one more than a profile holds, giving 64 bytes.
             auto v = sampleProfile();
             v.push_back(1.0f);
             return v;
         }()),
         std::nullopt, false},
        {"a NaN inside", withValue(std::numeric_limits<float>::quiet_NaN()), std::nullopt, false},
        {"an infinity inside", withValue(std::numeric_limits<float>::infinity()), std::nullopt,
         false},
        {"store unavailable", valid, secretStoreUnavailable, false},
    };
    // Each case gets a fresh store, so seeded items and forced statuses cannot carry over between
    // cases.
    for (const auto& c : cases) {
        sim::InMemorySecretStore store;
        if (c.stored)
            store.seed(service, account, *c.stored);
        // When set, the store's read answers with this status instead of returning the item.
        store.forcedCopyStatus = c.copyStatus;
        FaceEnrollmentManager manager(store);
        EXPECT_EQ(manager.isEnrolled.get(), c.enrolled) << c.name;
        EXPECT_EQ(manager.enrolledVectorCopy().has_value(), c.enrolled) << c.name;
        if (c.enrolled) {
            EXPECT_EQ(*manager.enrolledVectorCopy(), sampleProfile()) << c.name;
        }
        // No case here, not even the unavailable store, sets error text when the profile is loaded
        // at construction.
        EXPECT_FALSE(manager.profileError.get()) << c.name;
    }
}

TEST(FaceEnrollmentManagerTest, SaveWritesSixtyLittleEndianBytesByUpdateThenAdd) {
    sim::InMemorySecretStore store;
    FaceEnrollmentManager manager(store);
    // Drops the read made by the constructor, so calls() afterwards lists only the save's
    // operations.
    store.clearCalls();
    const auto profile = sampleProfile();

    ASSERT_TRUE(manager.saveSignature(profile));
    auto item = store.item(service, account);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->data.size(), 60u);
    std::uint32_t firstBits;
    std::memcpy(&firstBits, &profile[0], 4);
    // Byte 0 is the lowest byte of the first float and byte 3 its highest, which confirms the byte
    // order.
    EXPECT_EQ(item->data[0], firstBits & 0xff);
    EXPECT_EQ(item->data[3], firstBits >> 24);
    EXPECT_EQ(item->data, littleEndianBytes(profile));
    EXPECT_EQ(item->accessibility, ItemAccessibility::whenUnlockedThisDeviceOnly);
    // With no item stored yet, the update finds nothing and the save then adds the item.
    EXPECT_EQ(store.calls(), (std::vector<Operation>{Operation::update, Operation::add}));
    EXPECT_TRUE(manager.isEnrolled.get());
    EXPECT_EQ(manager.enrolledVectorCopy(), profile);

    // A second save updates the existing item and adds nothing.
    store.clearCalls();
    // The item now exists, so the update alone succeeds.
    ASSERT_TRUE(manager.saveSignature(sampleProfile(0.5f)));
    EXPECT_EQ(store.calls(), (std::vector<Operation>{Operation::update}));
    EXPECT_EQ(store.item(service, account)->data, littleEndianBytes(sampleProfile(0.5f)));

    // What was saved loads again as the same profile.
    FaceEnrollmentManager reloaded(store);
    EXPECT_EQ(reloaded.enrolledVectorCopy(), sampleProfile(0.5f));
}

TEST(FaceEnrollmentManagerTest, RejectsMalformedProfilesWithoutTouchingTheStore) {
    sim::InMemorySecretStore store;
    FaceEnrollmentManager manager(store);
    store.clearCalls();
    auto withNaN = sampleProfile();
    withNaN[2] = std::numeric_limits<float>::quiet_NaN();
    // Too few values, too many, none at all, and a NaN: each is refused with no store call and no
    // error text.
    for (const auto& bad : {std::vector<float>(14, 0.5f), std::vector<float>(16, 0.5f),
                            std::vector<float>{}, withNaN}) {
        EXPECT_FALSE(manager.saveSignature(bad));
    }
    EXPECT_TRUE(store.calls().empty());
    EXPECT_FALSE(manager.profileError.get());
    EXPECT_FALSE(manager.isEnrolled.get());
}

TEST(FaceEnrollmentManagerTest, FailedWriteKeepsThePreviousProfileEverywhere) {
    struct Case {
        std::string name;
        bool previous;
        std::optional<std::int32_t> update;
        std::optional<std::int32_t> add;
    };
    // Each case gives whether an item is seeded first, the status the update is forced to return
    // and the status the add is forced to return.
    const std::vector<Case> cases = {
        {"update refused", true, -25299, std::nullopt},
        {"update without entitlement", true, -34018, std::nullopt},
        {"store unavailable", true, secretStoreUnavailable, std::nullopt},
        {"add refused after not found", false, std::nullopt, -25299},
    };
    for (const auto& c : cases) {
        sim::InMemorySecretStore store;
        if (c.previous)
            store.seed(service, account, littleEndianBytes(sampleProfile()));
        FaceEnrollmentManager manager(store);
        // The failures are forced only after construction, so the initial load still succeeds.
        store.forcedUpdateStatus = c.update;
        store.forcedAddStatus = c.add;

        EXPECT_FALSE(manager.saveSignature(sampleProfile(0.9f))) << c.name;
        EXPECT_EQ(manager.profileError.get(),
                  "Could not save the face profile. Your previous profile is unchanged. Try again.")
            << c.name;
        // The enrolled flag, the in-memory vector and the stored bytes all stay as they were
        // before the failed save.
        EXPECT_EQ(manager.isEnrolled.get(), c.previous) << c.name;
        if (c.previous) {
            EXPECT_EQ(manager.enrolledVectorCopy(), sampleProfile()) << c.name;
            EXPECT_EQ(store.item(service, account)->data, littleEndianBytes(sampleProfile()))
                << c.name;
        } else {
            EXPECT_FALSE(manager.enrolledVectorCopy()) << c.name;
        }

        // The next successful save clears the text.
        store.forcedUpdateStatus.reset();
        store.forcedAddStatus.reset();
        EXPECT_TRUE(manager.saveSignature(sampleProfile(0.9f))) << c.name;
        EXPECT_FALSE(manager.profileError.get()) << c.name;
    }
}

TEST(FaceEnrollmentManagerTest, ClearTreatsAMissingItemAsDeletedAndKeepsTheProfileOnFailure) {
    sim::InMemorySecretStore store;
    store.seed(service, account, littleEndianBytes(sampleProfile()));
    FaceEnrollmentManager manager(store);
    ASSERT_TRUE(manager.isEnrolled.get());

    // A forced failure of the delete: clearProfile reports false and the profile stays enrolled.
    store.forcedRemoveStatus = -25244;
    EXPECT_FALSE(manager.clearProfile());
    EXPECT_EQ(manager.profileError.get(), "Could not delete the face profile. Try Clear again.");
    EXPECT_TRUE(manager.isEnrolled.get());
    EXPECT_EQ(manager.enrolledVectorCopy(), sampleProfile());

    store.forcedRemoveStatus.reset();
    EXPECT_TRUE(manager.clearProfile());
    EXPECT_FALSE(manager.profileError.get());
    EXPECT_FALSE(manager.isEnrolled.get());
    EXPECT_FALSE(manager.enrolledVectorCopy());
    EXPECT_FALSE(store.item(service, account));
    // Again, with nothing stored: not found counts as deleted.
    EXPECT_TRUE(manager.clearProfile());
    EXPECT_FALSE(manager.profileError.get());
}

TEST(FaceEnrollmentManagerTest, OverridesReplaceTheStoreCalls) {
    sim::InMemorySecretStore store;
    FaceEnrollmentManager manager(store);
    store.clearCalls();
    std::vector<std::vector<float>> written;
    // Once overrides are set, save and clear never reach the store, so calls() stays empty.
    manager.saveOverride = [&](const std::vector<float>& v) {
        written.push_back(v);
        return true;
    };
    // This status counts as a successful delete, since the clearProfile below returns true.
    manager.deleteOverride = [] { return std::int32_t{-25300}; };

    EXPECT_TRUE(manager.saveSignature(sampleProfile()));
    EXPECT_EQ(written, (std::vector<std::vector<float>>{sampleProfile()}));
    EXPECT_TRUE(manager.isEnrolled.get());
    EXPECT_TRUE(manager.clearProfile());
    EXPECT_FALSE(manager.isEnrolled.get());
    EXPECT_TRUE(store.calls().empty());

    // An override that reports failure sets profileError, just as a failed store write does.
    manager.saveOverride = [](const std::vector<float>&) { return false; };
    EXPECT_FALSE(manager.saveSignature(sampleProfile()));
    EXPECT_TRUE(manager.profileError.get());
}

TEST(FaceEnrollmentManagerTest, EnrollAveragesSevenSignaturesAndIgnoresUnmeasurableFaces) {
    sim::InMemorySecretStore store;
    FaceEnrollmentManager manager(store);

    // The face without landmarks yields no signature and is skipped, leaving six measurable faces,
    // one short of the seven that enrollment needs.
    std::vector<FaceObservation> faces(6, test::faceA());
    faces.push_back(test::withoutLandmarks(test::faceA()));
    EXPECT_FALSE(manager.enroll(faces));  // six measurable faces are not enough
    EXPECT_FALSE(manager.isEnrolled.get());
    EXPECT_FALSE(manager.profileError.get());
    EXPECT_FALSE(store.item(service, account));

    // Seven measurable faces now, so each component of the saved profile is (6·a + nudged) / 7.
    faces.push_back(test::faceANudged());
    ASSERT_TRUE(manager.enroll(faces));
    const auto a = *landmarkSignature(test::faceA());
    const auto nudged = *landmarkSignature(test::faceANudged());
    const auto profile = *manager.enrolledVectorCopy();
    ASSERT_EQ(profile.size(), 15u);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(profile[i], (6 * a[i] + nudged[i]) / 7, 1e-6) << i;
    EXPECT_EQ(store.item(service, account)->data, littleEndianBytes(profile));
}

TEST(FaceEnrollmentManagerTest, NewProfileIsInPlaceWhenTheEnrolledFlagIsPublished) {
    sim::InMemorySecretStore store;
    FaceEnrollmentManager manager(store);
    std::vector<std::optional<std::vector<float>>> seenAtDelivery;
    // dropFirst skips the first delivery, so only the changes made by the save and the clear are
    // recorded. Each delivery copies the vector at that moment, which shows the vector is already
    // updated when the flag is published.
    auto subscription = manager.isEnrolled.publisher().dropFirst().sink(
        [&](bool) { seenAtDelivery.push_back(manager.enrolledVectorCopy()); });
    ASSERT_TRUE(manager.saveSignature(sampleProfile()));
    ASSERT_TRUE(manager.clearProfile());
    EXPECT_EQ(seenAtDelivery,
              (std::vector<std::optional<std::vector<float>>>{sampleProfile(), std::nullopt}));
}

TEST(FaceEnrollmentManagerTest, ProfileCanBeCopiedFromAnotherThreadWhileMainSavesAndClears) {
    sim::InMemorySecretStore store;
    FaceEnrollmentManager manager(store);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Copies the profile in a loop while the main thread saves and clears; any copy that exists
    // but lacks 15 values counts as torn.
    std::thread reader([&] {
        while (!done.load()) {
            auto copy = manager.enrolledVectorCopy();
            if (copy && copy->size() != 15)
                ++torn;
        }
    });
    // 200 save-and-clear cycles, each with a slightly different base, so that the stored contents
    // keep changing.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(manager.saveSignature(sampleProfile(static_cast<float>(i) * 0.001f)));
        ASSERT_TRUE(manager.clearProfile());
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace sentrel
