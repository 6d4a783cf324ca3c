#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/KeyValueStore.hpp"

namespace sentrel::sim {

// User defaults in memory. Tests seed it with any kind of value under any key and read back the
// ordered log of writes (a removal is logged without a value). Safe to use from any thread.
// A "disk" copy stands for the file: `failWrites` makes writes miss it (a full disk), while the
// values in memory change all the same, as the file store does.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    struct Write {
        std::string key;
        std::optional<StoredValue> value;  // none: the key was removed
        bool operator==(const Write&) const = default;
    };

    // Stores a value without logging a write: the state left by an earlier run.
    void seed(std::string_view key, StoredValue value);

    std::optional<StoredValue> object(std::string_view key) const override;
    void set(std::string_view key, StoredValue value) override;
    void remove(std::string_view key) override;
    std::optional<std::string> unsavedReason() const override;
    std::optional<std::string> saveAgain() override;

    // Writes fail with `reason` from now on; none lets them reach the disk again.
    void failWrites(std::optional<std::string> reason);
    // What the last successful write left on the disk.
    std::map<std::string, StoredValue, std::less<>> savedContents() const;

    std::vector<Write> writes() const;
    void clearWrites();
    std::map<std::string, StoredValue, std::less<>> contents() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, StoredValue, std::less<>> values_;
    std::vector<Write> writes_;
    std::map<std::string, StoredValue, std::less<>> saved_;
    std::optional<std::string> failure_;
    bool unsaved_ = false;

    void saveLocked();
};

}  // namespace sentrel::sim
