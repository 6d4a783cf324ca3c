#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/ports/KeyValueStore.hpp"
#include "core/ports/UserNotifier.hpp"
#include "core/runtime/Executor.hpp"

namespace sentrel {

// The user defaults as every writer sees them: the store itself, plus what happens when a write
// does not reach the disk (a full disk, a folder that became read-only). The change stays in
// effect (the store keeps it in memory), the user is told once, and the whole store is written
// again after kFirstRetry, then at doubling intervals up to kLongestRetry, until it succeeds;
// then the user is told the settings are saved. A later write that succeeds ends it too.
// Called on the main thread, like the store; retries run there.
class SavingKeyValueStore final : public KeyValueStore {
public:
    static constexpr Seconds kFirstRetry{15};
    static constexpr Seconds kLongestRetry{300};
    static constexpr const char* kNotificationId = "com.tallowmere.sentrel.settingsNotSaved";
    static constexpr const char* kNotSavedTitle = "Sentrel could not save its settings";
    static constexpr const char* kSavedTitle = "Sentrel saved its settings";
    static constexpr const char* kSavedBody = "Your changes are saved.";

    SavingKeyValueStore(KeyValueStore& store, std::shared_ptr<Executor> main,
                        UserNotifier& notifier);
    ~SavingKeyValueStore() override;
    SavingKeyValueStore(const SavingKeyValueStore&) = delete;
    SavingKeyValueStore& operator=(const SavingKeyValueStore&) = delete;

    std::optional<StoredValue> object(std::string_view key) const override;
    void set(std::string_view key, StoredValue value) override;
    void remove(std::string_view key) override;
    std::optional<std::string> unsavedReason() const override;
    std::optional<std::string> saveAgain() override;

    // The body of the notice for a write that failed with `reason`.
    static std::string notSavedBody(const std::string& reason);

private:
    void afterWrite(std::optional<std::string> failure);
    void scheduleRetry();

    KeyValueStore& store_;
    std::shared_ptr<Executor> main_;
    UserNotifier& notifier_;
    bool unsaved_ = false;
    Seconds nextDelay_ = kFirstRetry;
    CancelHandle retry_;
};

}  // namespace sentrel
