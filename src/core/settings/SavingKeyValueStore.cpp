#include "core/settings/SavingKeyValueStore.hpp"

#include <algorithm>
#include <utility>

namespace sentrel {

SavingKeyValueStore::SavingKeyValueStore(KeyValueStore& store, std::shared_ptr<Executor> main,
                                         UserNotifier& notifier)
    : store_(store), main_(std::move(main)), notifier_(notifier) {}

SavingKeyValueStore::~SavingKeyValueStore() {
    retry_.cancel();
}

std::optional<StoredValue> SavingKeyValueStore::object(std::string_view key) const {
    return store_.object(key);
}

void SavingKeyValueStore::set(std::string_view key, StoredValue value) {
    store_.set(key, std::move(value));
    afterWrite(store_.unsavedReason());
}

void SavingKeyValueStore::remove(std::string_view key) {
    store_.remove(key);
    afterWrite(store_.unsavedReason());
}

std::optional<std::string> SavingKeyValueStore::unsavedReason() const {
    return store_.unsavedReason();
}

std::optional<std::string> SavingKeyValueStore::saveAgain() {
    auto failure = store_.saveAgain();
    afterWrite(failure);
    return failure;
}

std::string SavingKeyValueStore::notSavedBody(const std::string& reason) {
    return "Your changes are in effect but not saved yet (" + reason +
           "). Sentrel saves them as soon as it can; until then they would be lost if Sentrel "
           "quit.";
}

void SavingKeyValueStore::afterWrite(std::optional<std::string> failure) {
    if (!failure) {
        if (std::exchange(unsaved_, false)) {
            retry_.cancel();
            nextDelay_ = kFirstRetry;
            notifier_.deliverNow(kNotificationId, kSavedTitle, kSavedBody);
        }
        return;
    }
    if (!std::exchange(unsaved_, true)) {
        notifier_.deliverNow(kNotificationId, kNotSavedTitle, notSavedBody(*failure));
        scheduleRetry();
    }
}

void SavingKeyValueStore::scheduleRetry() {
    const Seconds delay = nextDelay_;
    nextDelay_ = std::min(nextDelay_ * 2, kLongestRetry);
    retry_ = main_->postAfter(delay, [this] {
        if (saveAgain())
            scheduleRetry();
    });
}

}  // namespace sentrel
