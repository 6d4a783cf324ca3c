#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ports/KeyValueStore.hpp"
#include "core/ports/LogSink.hpp"
#include "core/ports/UserNotifier.hpp"
#include "platform/linux/AtomicFile.hpp"

namespace sentrel::linux_platform {

// The user defaults as one JSON object in `defaults.json`, every kind kept as it was stored:
// booleans, integers and strings as their JSON kinds, doubles as JSON numbers with a fraction
// or exponent (non-finite ones as {"$real": "nan" | "inf" | "-inf"}), data as {"$data": base64}.
// A wrapper is an object and a stored string is always a JSON string, so the two never mix.
// Entries of any other shape (written by hand or by a later version) are kept in the file
// unchanged but read as absent.
//
// Every setter goes through this one object: the settings, the window frames and the global
// shortcut's combination share the file, and a writer with its own copy would drop the keys of
// the others. One mutex covers the entries and the write. Each set and remove rewrites the
// whole file atomically before it returns (mode 0600, folder 0700). A failed write keeps the
// previous file and logs one system-log line; the value in memory changes all the same, and
// `unsavedReason` says why until a later write (or `saveAgain`) succeeds.
//
// A file that cannot be read or parsed loads as empty defaults; it is moved aside to
// `defaults.json.corrupt` (`.corrupt.1`, `.corrupt.2`... when older copies exist) and one line
// is logged, so no setting disappears without a trace. So is anything that is not a regular file
// (a FIFO is never waited on), a file larger than 1 MiB and nesting deeper than 64 levels.
// A symbolic link in the file's place stays: writes replace the file it leads to.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    // The file `$XDG_CONFIG_HOME/sentrel/defaults.json`.
    explicit JsonFileKeyValueStore(LogSink& log);
    // `$XDG_CONFIG_HOME/sentrel`, or empty when the process has no home folder.
    static std::filesystem::path defaultFolder();
    // The file `defaults.json` in `folder`, written through `writer`.
    JsonFileKeyValueStore(LogSink& log, std::filesystem::path folder, FileWriter writer = writeAll);

    JsonFileKeyValueStore(const JsonFileKeyValueStore&) = delete;
    JsonFileKeyValueStore& operator=(const JsonFileKeyValueStore&) = delete;

    std::optional<StoredValue> object(std::string_view key) const override;
    void set(std::string_view key, StoredValue value) override;
    void remove(std::string_view key) override;
    std::optional<std::string> unsavedReason() const override;
    std::optional<std::string> saveAgain() override;

    const std::filesystem::path& filePath() const { return file_; }
    // Where an unreadable file was kept at load, if one was.
    const std::optional<std::filesystem::path>& keptAside() const { return keptAside_; }
    // Tells the user once, with a desktop notification, that the settings were reset and where
    // the old file was kept; does nothing when the file loaded.
    void tellUserIfKeptAside(UserNotifier& notifier);

    static constexpr std::string_view kFileName = "defaults.json";

private:
    void load();
    void removeStaleTemporaries();
    void keepAside(const std::string& reason);
    void saveLocked();

    LogSink& log_;
    std::filesystem::path folder_;  // empty when the process has no home folder
    std::filesystem::path file_;
    FileWriter writer_;
    mutable std::mutex mutex_;
    nlohmann::json::object_t entries_;    // guarded by mutex_
    std::optional<std::string> unsaved_;  // guarded by mutex_
    std::optional<std::filesystem::path> keptAside_;
    bool told_ = false;
};

}  // namespace sentrel::linux_platform
