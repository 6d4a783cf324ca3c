/*
 * Tests the libsecret-backed store against a keyring on a private session bus provided by the
 * KeyringSuite base. Each test starts with the fixed service and account removed. It then checks
 * the statuses of add, update, copy and remove, and that the accessibility attribute given at
 * creation survives an update. It also checks that a face profile saved through
 * FaceEnrollmentManager reloads after a restart, and that its bytes appear in the clear in no file
 * under the bus root.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "platform/linux/secret/LibsecretStore.hpp"
#include "platform/secret/PrivateSessionBus.hpp"

SENTREL_GLIB_THREAD_SANITIZER_SUPPRESSIONS

namespace sentrel {
namespace {

using linux_platform::LibsecretStore;

const std::string service = "com.tallowmere.sentrel";
const std::string account = "faceEmbedding";

class LibsecretStoreTest : public test::KeyringSuite {
protected:
    // Returns early if the base skipped or failed fatally, so no keyring is touched that is not
    // there. The leftover item is removed first, and its status is ignored because absent is fine.
    void SetUp() override {
        KeyringSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        store_.remove(service, account);
    }

    // The accessibility attribute of the stored item, read back through libsecret itself.
    static std::optional<std::string> accessibilityAttribute() {
        // SECRET_SCHEMA_DONT_MATCH_NAME matches items whatever schema name they were stored under,
        // so the read depends only on service and account.
        SecretSchema anySchema{};
        anySchema.name = "any";
        anySchema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        anySchema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        anySchema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // Failing to reach the service gives nullopt, which differs from every expected string.
        SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
        if (!secrets)
            return std::nullopt;
        GHashTable* query = secret_attributes_build(&anySchema, "service", service.c_str(),
                                                    "account", account.c_str(), nullptr);
        // Only the first item found is read. Its attribute table, the list, the query and the
        // service are each released.
        GList* found = secret_service_search_sync(secrets, &anySchema, query, SECRET_SEARCH_ALL,
                                                  nullptr, nullptr);
        std::optional<std::string> value;
        if (found) {
            GHashTable* attributes =
                secret_item_get_attributes(static_cast<SecretItem*>(found->data));
            if (auto* v =
                    static_cast<const char*>(g_hash_table_lookup(attributes, "accessibility")))
                value = v;
            g_hash_table_unref(attributes);
        }
        g_list_free_full(found, g_object_unref);
        g_hash_table_unref(query);
        g_object_unref(secrets);
        return value;
    }

    static Bytes bytesCounting(std::uint8_t from) {
        // 60 bytes, the size of a 15-float profile. Starting from 1 gives 1..60 and from 100 gives
        // 100..159, so the two never compare equal.
        Bytes data(60);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(from + i);
        return data;
    }

    LibsecretStore store_;
};

TEST_F(LibsecretStoreTest, UpdateThenAddShapeAgainstGnomeKeyring) {
    EXPECT_TRUE(linux_platform::LibsecretStore::serviceIsThere());
    EXPECT_EQ(store_.copyData(service, account).status, secretStoreItemNotFound);
    // Before any add, update reports not found instead of creating the item, so a caller has to
    // fall back to add.
    EXPECT_EQ(store_.update(service, account, bytesCounting(1)), secretStoreItemNotFound);
    EXPECT_EQ(store_.remove(service, account), secretStoreItemNotFound);

    ASSERT_EQ(store_.add(service, account, bytesCounting(1),
                         ItemAccessibility::whenUnlockedThisDeviceOnly),
              secretStoreSuccess);
    auto copy = store_.copyData(service, account);
    EXPECT_EQ(copy.status, secretStoreSuccess);
    EXPECT_EQ(copy.data, bytesCounting(1));
    EXPECT_EQ(accessibilityAttribute(), "whenUnlockedThisDeviceOnly");

    // An update changes the data only; the attributes given at creation stay.
    EXPECT_EQ(store_.update(service, account, bytesCounting(100)), secretStoreSuccess);
    EXPECT_EQ(store_.copyData(service, account).data, bytesCounting(100));
    EXPECT_EQ(accessibilityAttribute(), "whenUnlockedThisDeviceOnly");

    // Another account is another item.
    EXPECT_EQ(store_.copyData(service, "other").status, secretStoreItemNotFound);

    EXPECT_EQ(store_.remove(service, account), secretStoreSuccess);
    EXPECT_EQ(store_.remove(service, account), secretStoreItemNotFound);
    EXPECT_EQ(store_.copyData(service, account).status, secretStoreItemNotFound);
}

TEST_F(LibsecretStoreTest, FaceProfileSurvivesARestartAndNeverLandsInAReadableFile) {
    std::vector<float> profile;
    for (int i = 0; i < 15; ++i)
        profile.push_back(0.123f + 0.061f * static_cast<float>(i));
    {
        FaceEnrollmentManager manager(store_);
        EXPECT_FALSE(manager.isEnrolled.get());
        ASSERT_TRUE(manager.saveSignature(profile));
        profile[0] = 0.5f;  // a second save goes through the update path
        ASSERT_TRUE(manager.saveSignature(profile));
    }
    {
        FaceEnrollmentManager restarted(store_);
        EXPECT_TRUE(restarted.isEnrolled.get());
        EXPECT_EQ(restarted.enrolledVectorCopy(), profile);
    }

    // The keyring keeps its files private to the user, and the profile's bytes appear in none
    // of the files under the throw-away home in the clear.
    const Bytes raw = FaceEnrollmentManager::signatureBytes(profile);
    int files = 0;
    // Every regular file under the bus root is searched for the raw profile bytes. Those directly
    // in the keyring folder are also counted and must have no group or other permission bits.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bus_->root())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::search(content.begin(), content.end(), raw.begin(), raw.end()),
                  content.end())
            << entry.path();
        if (entry.path().parent_path() == bus_->keyringFolder()) {
            ++files;
            struct stat info {};
            ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 077, 0u) << entry.path();
        }
    }
    // At least one keyring file must be found, or the permission check would have passed with
    // nothing checked.
    EXPECT_GT(files, 0);

    FaceEnrollmentManager manager(store_);
    EXPECT_TRUE(manager.clearProfile());
    // Both clears succeed, so an already absent item counts as cleared.
    EXPECT_TRUE(manager.clearProfile());
    EXPECT_FALSE(manager.isEnrolled.get());
    // A new manager reads the keyring afresh and finds no profile.
    EXPECT_FALSE(FaceEnrollmentManager(store_).isEnrolled.get());
}

TEST_F(LibsecretStoreTest, ItemOfAnotherLengthLoadsAsNoProfile) {
    ASSERT_EQ(
        store_.add(service, account, Bytes(56, 1), ItemAccessibility::whenUnlockedThisDeviceOnly),
        secretStoreSuccess);
    // The stored item is 56 bytes, not the 60 that a 15-float profile takes, so the manager must
    // treat it as no enrollment.
    EXPECT_EQ(store_.copyData(service, account).data->size(), 56u);
    FaceEnrollmentManager manager(store_);
    EXPECT_FALSE(manager.isEnrolled.get());
}

}  // namespace
}  // namespace sentrel
