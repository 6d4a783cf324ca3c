#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ports/SecretStore.hpp"

namespace sentrel::sim {

// The keychain in memory: items by service and account with their accessibility, a status that
// can be forced per operation (any number, e.g. -25299 on update or -25244 on delete), and a
// log of the calls in order.
class InMemorySecretStore final : public SecretStore {
public:
    struct Item {
        Bytes data;
        ItemAccessibility accessibility = ItemAccessibility::whenUnlockedThisDeviceOnly;
    };
    enum class Operation { update, add, copyData, remove };

    // A forced status makes the operation fail with it and change nothing; nothing restores
    // normal behaviour.
    std::optional<std::int32_t> forcedUpdateStatus;
    std::optional<std::int32_t> forcedAddStatus;
    std::optional<std::int32_t> forcedCopyStatus;
    std::optional<std::int32_t> forcedRemoveStatus;

    void seed(const std::string& service, const std::string& account, Bytes data) {
        std::lock_guard lock(mutex_);
        items_[{service, account}] = Item{std::move(data)};
    }
    std::optional<Item> item(const std::string& service, const std::string& account) const {
        std::lock_guard lock(mutex_);
        auto it = items_.find({service, account});
        if (it == items_.end())
            return std::nullopt;
        return it->second;
    }
    std::vector<Operation> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    std::int32_t update(const std::string& service, const std::string& account,
                        const Bytes& data) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(Operation::update);
        if (forcedUpdateStatus)
            return *forcedUpdateStatus;
        auto it = items_.find({service, account});
        if (it == items_.end())
            return secretStoreItemNotFound;
        it->second.data = data;
        return secretStoreSuccess;
    }
    std::int32_t add(const std::string& service, const std::string& account, const Bytes& data,
                     ItemAccessibility accessibility) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(Operation::add);
        if (forcedAddStatus)
            return *forcedAddStatus;
        if (items_.count({service, account}) != 0)
            return duplicateItem;
        items_[{service, account}] = Item{data, accessibility};
        return secretStoreSuccess;
    }
    CopyResult copyData(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(Operation::copyData);
        if (forcedCopyStatus)
            return CopyResult{*forcedCopyStatus, std::nullopt};
        auto it = items_.find({service, account});
        if (it == items_.end())
            return CopyResult{secretStoreItemNotFound, std::nullopt};
        return CopyResult{secretStoreSuccess, it->second.data};
    }
    std::int32_t remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(Operation::remove);
        if (forcedRemoveStatus)
            return *forcedRemoveStatus;
        return items_.erase({service, account}) != 0 ? secretStoreSuccess : secretStoreItemNotFound;
    }

    static constexpr std::int32_t duplicateItem = -25299;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::vector<Operation> calls_;
};

}  // namespace sentrel::sim
