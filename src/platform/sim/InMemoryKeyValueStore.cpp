#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::sim {

void InMemoryKeyValueStore::seed(std::string_view key, StoredValue value) {
    std::lock_guard lock(mutex_);
    saved_.insert_or_assign(std::string(key), value);
    values_.insert_or_assign(std::string(key), std::move(value));
}

std::optional<StoredValue> InMemoryKeyValueStore::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void InMemoryKeyValueStore::set(std::string_view key, StoredValue value) {
    std::lock_guard lock(mutex_);
    writes_.push_back(Write{std::string(key), value});
    values_.insert_or_assign(std::string(key), std::move(value));
    saveLocked();
}

void InMemoryKeyValueStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    writes_.push_back(Write{std::string(key), std::nullopt});
    if (const auto it = values_.find(key); it != values_.end())
        values_.erase(it);
    saveLocked();
}

void InMemoryKeyValueStore::saveLocked() {
    unsaved_ = failure_.has_value();
    if (!unsaved_)
        saved_ = values_;
}

std::optional<std::string> InMemoryKeyValueStore::unsavedReason() const {
    std::lock_guard lock(mutex_);
    if (!unsaved_)
        return std::nullopt;
    return failure_;
}

std::optional<std::string> InMemoryKeyValueStore::saveAgain() {
    std::lock_guard lock(mutex_);
    saveLocked();
    if (!unsaved_)
        return std::nullopt;
    return failure_;
}

void InMemoryKeyValueStore::failWrites(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(reason);
}

std::map<std::string, StoredValue, std::less<>> InMemoryKeyValueStore::savedContents() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

std::vector<InMemoryKeyValueStore::Write> InMemoryKeyValueStore::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void InMemoryKeyValueStore::clearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

std::map<std::string, StoredValue, std::less<>> InMemoryKeyValueStore::contents() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace sentrel::sim
