#include "platform/linux/secret/FileSecretStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/presence/FaceEnrollmentManager.hpp"
#include "platform/linux/TemporaryFolder.hpp"
#include "platform/sim/InMemorySecretStore.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::modeOf;
using testing::TemporaryFolder;

const std::string kService(FaceEnrollmentManager::keychainService);
const std::string kAccount(FaceEnrollmentManager::keychainAccount);

// Where no Secret Service answers, a face profile can still be saved: it lands in an owner-only
// file under an owner-only folder, loads again in the next run and clears like a keychain item.
TEST(FileSecretStoreTest, WithoutASecretServiceTheProfileLivesInAnOwnerOnlyFile) {
    TemporaryFolder home;
    const auto folder = home.path() / "sentrel" / "secrets";
    const mode_t savedMask = ::umask(022);
    sim::InMemorySecretStore absentService;
    absentService.forcedUpdateStatus = secretStoreUnavailable;
    absentService.forcedAddStatus = secretStoreUnavailable;
    absentService.forcedCopyStatus = secretStoreUnavailable;
    absentService.forcedRemoveStatus = secretStoreUnavailable;
    FileSecretStore file(folder);
    SecretServiceOrFileStore store(absentService, file, [] { return false; });
    const std::vector<float> profile(15, 0.25f);
    {
        FaceEnrollmentManager manager(store);
        EXPECT_FALSE(manager.isEnrolled.get());
        ASSERT_TRUE(manager.saveSignature(profile));
    }
    ::umask(savedMask);
    const auto path = file.itemPath(kService, kAccount);
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(std::filesystem::file_size(path), 60u);
    // Only the item: no temporary left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator{}),
              1);

    FaceEnrollmentManager reloaded(store);
    EXPECT_TRUE(reloaded.isEnrolled.get());
    EXPECT_EQ(reloaded.enrolledVectorCopy(), profile);
    EXPECT_TRUE(reloaded.clearProfile());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(reloaded.clearProfile());  // an absent item counts as removed
}

// A Secret Service that is there but refuses (a dismissed unlock prompt) is a failure: the secret
// is never written to a file behind the user's back.
TEST(FileSecretStoreTest, ARefusingSecretServiceNeverSendsTheProfileToTheFile) {
    TemporaryFolder home;
    sim::InMemorySecretStore refusing;
    refusing.forcedUpdateStatus = secretStoreUnavailable;
    refusing.forcedAddStatus = secretStoreUnavailable;
    FileSecretStore file(home.path() / "secrets");
    SecretServiceOrFileStore store(refusing, file, [] { return true; });

    FaceEnrollmentManager manager(store);
    EXPECT_FALSE(manager.saveSignature(std::vector<float>(15, 0.25f)));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "secrets"));

    // A service that works keeps the item itself.
    sim::InMemorySecretStore working;
    SecretServiceOrFileStore good(working, file, [] { return true; });
    FaceEnrollmentManager other(good);
    EXPECT_TRUE(other.saveSignature(std::vector<float>(15, 0.25f)));
    EXPECT_TRUE(working.item(kService, kAccount).has_value());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "secrets"));
}

TEST(FileSecretStoreTest, NamesFromOutsideNeverLeaveTheFolder) {
    TemporaryFolder home;
    FileSecretStore file(home.path() / "secrets");
    const auto path = file.itemPath("../../etc", "a/b");
    EXPECT_EQ(path.parent_path(), home.path() / "secrets");
    EXPECT_EQ(
        file.add("../../etc", "a/b", Bytes{1, 2}, ItemAccessibility::whenUnlockedThisDeviceOnly),
        secretStoreSuccess);
    EXPECT_EQ(file.copyData("../../etc", "a/b").data, (Bytes{1, 2}));
}

}  // namespace
}  // namespace sentrel::linux_platform
