#include "platform/linux/JsonFileKeyValueStore.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/TemporaryFolder.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"

namespace sentrel::linux_platform {
namespace {

using nlohmann::json;
using testing::modeOf;
using testing::readText;
using testing::TemporaryFolder;
using testing::writeText;

Bytes allByteValues() {
    Bytes bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    return bytes;
}

bool sameStoredValue(const StoredValue& a, const StoredValue& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const double* x = std::get_if<double>(&a)) {
        double y = std::get<double>(b);
        return (std::isnan(*x) && std::isnan(y)) ||
               (*x == y && std::signbit(*x) == std::signbit(y));
    }
    return a == b;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the first half of the contents, then fails as a full disk would.
int failHalfWay(int fd, std::string_view contents) {
    writeAll(fd, contents.substr(0, contents.size() / 2));
    return ENOSPC;
}

class JsonFileKeyValueStoreTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return home_.path() / "sentrel"; }
    std::filesystem::path file() const { return folder() / "defaults.json"; }

    TemporaryFolder home_;
    sim::RecordingLogSink log_;
};

TEST_F(JsonFileKeyValueStoreTest, EveryKindComesBackAsTheSameKindAfterReload) {
    const std::vector<std::pair<std::string, StoredValue>> cases = {
        {"bool true", true},
        {"bool false", false},
        {"integer zero", std::int64_t{0}},
        {"integer negative", std::int64_t{-5}},
        {"integer max", std::numeric_limits<std::int64_t>::max()},
        {"integer min", std::numeric_limits<std::int64_t>::min()},
        {"real whole", 2.0},
        {"real fraction", 0.1},
        {"real tiny", 5e-324},
        {"real huge", 1.7976931348623157e308},
        {"real negative zero", -0.0},
        {"real nan", std::numeric_limits<double>::quiet_NaN()},
        {"real inf", std::numeric_limits<double>::infinity()},
        {"real minus inf", -std::numeric_limits<double>::infinity()},
        {"string empty", std::string{}},
        {"string digits", std::string{"9"}},
        {"string true", std::string{"true"}},
        {"string unicode", std::string{"Gr\xC3\xBC\xC3\x9F"
                                       "e \xE2\x98\x95 \"q\" \\ \n"}},
        {"string like data", std::string{R"({"$data":"AAEC"})"}},
        {"string like real", std::string{R"({"$real":"nan"})"}},
        {"data empty", Bytes{}},
        {"data one byte", Bytes{0xFF}},
        {"data two bytes", Bytes{0x00, 0x10}},
        {"data all bytes", allByteValues()},
        {"data of JSON text", Bytes{'{', '}'}},
        {"NSWindow Frame SentrelPreferences", std::string{"120 300 640 480 0 0 1920 1080 "}},
    };
    {
        JsonFileKeyValueStore store(log_, folder());
        for (const auto& [key, value] : cases) {
            store.set(key, value);
            auto readBack = store.object(key);
            ASSERT_TRUE(readBack.has_value()) << key;
            EXPECT_TRUE(sameStoredValue(*readBack, value)) << key;
        }
    }
    JsonFileKeyValueStore reloaded(log_, folder());
    for (const auto& [key, value] : cases) {
        auto readBack = reloaded.object(key);
        ASSERT_TRUE(readBack.has_value()) << key;
        EXPECT_TRUE(sameStoredValue(*readBack, value)) << key;
    }
    EXPECT_FALSE(reloaded.object("never stored").has_value());
    EXPECT_TRUE(log_.systemLines().empty());

    // In the file, a string that looks like a wrapper is a plain JSON string.
    json document = json::parse(readText(file()));
    EXPECT_TRUE(document["string like data"].is_string());
    EXPECT_TRUE(document["data one byte"].is_object());
    EXPECT_EQ(document["data one byte"], json::parse(R"({"$data":"/w=="})"));
}

TEST_F(JsonFileKeyValueStoreTest, ReplacingAndRemovingChangeTheFileAndKeepOtherKeys) {
    {
        JsonFileKeyValueStore store(log_, folder());
        store.set("watchModeEnabled", true);
        store.set("NSWindow Frame SentrelOnboarding", std::string{"1 2 3 4 0 0 800 600 "});
        store.set("toggleDetection", Bytes{1, 2, 3});
        store.set("watchModeEnabled", std::string{"now a string"});
        store.set("appRules", Bytes{'{', '}'});
        store.remove("appRules");
        store.remove("never stored");
    }
    JsonFileKeyValueStore reloaded(log_, folder());
    EXPECT_EQ(reloaded.object("watchModeEnabled"), StoredValue{std::string{"now a string"}});
    EXPECT_EQ(reloaded.object("NSWindow Frame SentrelOnboarding"),
              StoredValue{std::string{"1 2 3 4 0 0 800 600 "}});
    EXPECT_EQ(reloaded.object("toggleDetection"), (StoredValue{Bytes{1, 2, 3}}));
    EXPECT_FALSE(reloaded.object("appRules").has_value());
    EXPECT_EQ(json::parse(readText(file())).size(), 3u);
    EXPECT_TRUE(log_.systemLines().empty());
}

TEST_F(JsonFileKeyValueStoreTest, FileIsOwnerOnlyUnderTheUsualUmask) {
    testing::ScopedUmask mask(022);
    auto nested = home_.path() / "config" / "sentrel";  // both folders missing
    {
        JsonFileKeyValueStore store(log_, nested);
        store.set("detectionEnabled", false);
    }
    EXPECT_EQ(modeOf(nested / "defaults.json"), 0600u);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(home_.path() / "config"), 0700u);

    // A file left readable by others by some earlier hand is replaced by an owner-only one.
    ::chmod((nested / "defaults.json").c_str(), 0644);
    JsonFileKeyValueStore store(log_, nested);
    store.set("detectionEnabled", true);
    EXPECT_EQ(modeOf(nested / "defaults.json"), 0600u);
}

// A process that dies after writing the new contents but before renaming them into place must
// leave the old file as it was; the next launch loads it and clears the leftover.
TEST_F(JsonFileKeyValueStoreTest, CrashBeforeTheRenameKeepsTheOldValues) {
    const std::vector<std::pair<std::string, FileWriter>> crashes = {
        {"after the whole write",
         [](int fd, std::string_view contents) {
             writeAll(fd, contents);
             ::_exit(0);
             return 0;
         }},
        {"half-way through the write",
         [](int fd, std::string_view contents) {
             writeAll(fd, contents.substr(0, contents.size() / 2));
             ::_exit(0);
             return 0;
         }},
    };
    for (const auto& [name, crashingWriter] : crashes) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(folder());
        {
            JsonFileKeyValueStore store(log_, folder());
            store.set("watchModeEnabled", true);
            store.set("webhookURL", std::string{"https://example.com/old"});
        }
        const std::string before = readText(file());

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            JsonFileKeyValueStore store(log_, folder(), crashingWriter);
            store.set("webhookURL", std::string{"https://example.com/new"});
            ::_exit(1);  // not reached when the writer crashes
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);

        EXPECT_EQ(readText(file()), before);
        auto files = filesIn(folder());
        ASSERT_EQ(files.size(), 2u);  // the file and the leftover temporary
        EXPECT_TRUE(files[1].string().starts_with("defaults.json.tmp.")) << files[1];

        JsonFileKeyValueStore reloaded(log_, folder());
        EXPECT_EQ(reloaded.object("watchModeEnabled"), StoredValue{true});
        EXPECT_EQ(reloaded.object("webhookURL"),
                  StoredValue{std::string{"https://example.com/old"}});
        EXPECT_EQ(filesIn(folder()), std::vector<std::filesystem::path>{"defaults.json"});
        EXPECT_TRUE(log_.systemLines().empty());
    }
}

TEST_F(JsonFileKeyValueStoreTest, FailedWriteKeepsThePreviousFileAndLogsOneLine) {
    std::atomic<bool> failing{false};
    FileWriter writer = [&](int fd, std::string_view contents) {
        return failing ? failHalfWay(fd, contents) : writeAll(fd, contents);
    };
    JsonFileKeyValueStore store(log_, folder(), writer);
    store.set("gracePeriodDuration", std::int64_t{10});
    store.set("dndShortcutName", std::string{"Focus"});
    const std::string before = readText(file());

    failing = true;
    store.set("gracePeriodDuration", std::int64_t{30});

    EXPECT_EQ(readText(file()), before);
    EXPECT_EQ(filesIn(folder()), std::vector<std::filesystem::path>{"defaults.json"});
    EXPECT_EQ(store.object("gracePeriodDuration"), StoredValue{std::int64_t{30}});
    auto lines = log_.systemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file().string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
    {
        JsonFileKeyValueStore reloaded(log_, folder());
        EXPECT_EQ(reloaded.object("gracePeriodDuration"), StoredValue{std::int64_t{10}});
        EXPECT_EQ(reloaded.object("dndShortcutName"), StoredValue{std::string{"Focus"}});
    }

    // The next write that succeeds carries the value that could not be saved before.
    failing = false;
    store.set("webhookEnabled", true);
    JsonFileKeyValueStore reloaded(log_, folder());
    EXPECT_EQ(reloaded.object("gracePeriodDuration"), StoredValue{std::int64_t{30}});
    EXPECT_EQ(reloaded.object("webhookEnabled"), StoredValue{true});
    EXPECT_EQ(log_.systemLines().size(), 1u);
}

TEST_F(JsonFileKeyValueStoreTest, AFailedWriteSaysWhyUntilSavingAgainSucceeds) {
    std::atomic<bool> failing{false};
    FileWriter writer = [&](int fd, std::string_view contents) {
        return failing ? failHalfWay(fd, contents) : writeAll(fd, contents);
    };
    JsonFileKeyValueStore store(log_, folder(), writer);
    store.set("gracePeriodDuration", std::int64_t{10});
    EXPECT_FALSE(store.unsavedReason());

    failing = true;
    store.set("gracePeriodDuration", std::int64_t{30});
    EXPECT_EQ(store.unsavedReason(), "No space left on device");
    EXPECT_EQ(store.saveAgain(), "No space left on device");

    // Room again: saving again writes what only memory held, with no other change needed.
    failing = false;
    EXPECT_FALSE(store.saveAgain());
    EXPECT_FALSE(store.unsavedReason());
    JsonFileKeyValueStore reloaded(log_, folder());
    EXPECT_EQ(reloaded.object("gracePeriodDuration"), StoredValue{std::int64_t{30}});
}

TEST_F(JsonFileKeyValueStoreTest, FolderThatCannotBeCreatedLogsAndKeepsTheValueInMemory) {
    writeText(home_.path() / "blocker", "a file where the folder should be");
    JsonFileKeyValueStore store(log_, home_.path() / "blocker" / "sentrel");
    store.set("watchModeEnabled", true);
    EXPECT_EQ(store.object("watchModeEnabled"), StoredValue{true});
    auto lines = log_.systemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Not a directory"), std::string::npos) << lines[0];
}

TEST_F(JsonFileKeyValueStoreTest, UnparsableFileLoadsEmptyAndIsKeptAside) {
    const std::vector<std::pair<std::string, std::string>> garbage = {
        {"truncated", R"({"watchModeEnabled": tr)"},
        {"empty", ""},
        {"not an object", "[true, 1]"},
        {"invalid UTF-8", "{\"webhookURL\": \"\xFF\xFE\"}"},
        {"binary", std::string("\0\x01\x02", 3)},
    };
    for (const auto& [name, text] : garbage) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        writeText(file(), text);
        sim::RecordingLogSink log;

        JsonFileKeyValueStore store(log, folder());

        EXPECT_FALSE(store.object("watchModeEnabled").has_value());
        EXPECT_FALSE(store.object("webhookURL").has_value());
        EXPECT_EQ(readText(folder() / "defaults.json.corrupt"), text);
        EXPECT_FALSE(std::filesystem::exists(file()));
        auto lines = log.systemLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("defaults.json.corrupt"), std::string::npos) << lines[0];

        store.set("watchModeEnabled", true);
        EXPECT_TRUE(json::parse(readText(file())).is_object());
        EXPECT_EQ(log.systemLines().size(), 1u);
    }
}

TEST_F(JsonFileKeyValueStoreTest, OlderCorruptCopiesAreNeverOverwritten) {
    std::filesystem::create_directories(folder());
    writeText(folder() / "defaults.json.corrupt", "first");
    writeText(folder() / "defaults.json.corrupt.1", "second");
    writeText(file(), "third");

    JsonFileKeyValueStore store(log_, folder());

    EXPECT_EQ(readText(folder() / "defaults.json.corrupt"), "first");
    EXPECT_EQ(readText(folder() / "defaults.json.corrupt.1"), "second");
    EXPECT_EQ(readText(folder() / "defaults.json.corrupt.2"), "third");
    auto lines = log_.systemLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("defaults.json.corrupt.2"), std::string::npos) << lines[0];
}

// Entries this version cannot read (edited by hand, or written by a later version) read as
// absent but survive later writes unchanged, so nothing in the file is lost.
TEST_F(JsonFileKeyValueStoreTest, EntriesOfUnknownShapeReadAsAbsentAndAreKeptInTheFile) {
    std::filesystem::create_directories(folder());
    const json unknown = json::parse(R"({
        "null": null,
        "array": [1, 2],
        "bad base64": {"$data": "!!!!"},
        "bad padding": {"$data": "AQ="},
        "extra member": {"$data": "AQ==", "x": 1},
        "other tag": {"$date": "2024-01-01"},
        "too large": 18446744073709551615
    })");
    json document = unknown;
    document["activeHoursStart"] = 9;
    document["appRules"] = json::parse(R"({"$data": "e30="})");
    writeText(file(), document.dump());

    JsonFileKeyValueStore store(log_, folder());
    for (const auto& [key, value] : unknown.items()) {
        EXPECT_FALSE(store.object(key).has_value()) << key;
    }
    EXPECT_EQ(store.object("activeHoursStart"), StoredValue{std::int64_t{9}});
    EXPECT_EQ(store.object("appRules"), (StoredValue{Bytes{'{', '}'}}));
    EXPECT_TRUE(log_.systemLines().empty());

    store.set("watchModeEnabled", true);
    json written = json::parse(readText(file()));
    for (const auto& [key, value] : unknown.items()) {
        EXPECT_EQ(written[key], value) << key;
    }
}

TEST_F(JsonFileKeyValueStoreTest, ConcurrentWritersLeaveOneValidFileWithEveryKey) {
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 40;
    {
        JsonFileKeyValueStore store(log_, folder());
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&store, t] {
                for (int k = 0; k < kKeysPerThread; ++k) {
                    std::string key = "thread " + std::to_string(t) + " key " + std::to_string(k);
                    store.set(key, std::int64_t{t * 1000 + k});
                    store.set("shared", std::int64_t{t});
                    EXPECT_TRUE(store.object(key).has_value());
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }
    json document = json::parse(readText(file()));
    EXPECT_EQ(document.size(), std::size_t{kThreads * kKeysPerThread + 1});
    JsonFileKeyValueStore reloaded(log_, folder());
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            std::string key = "thread " + std::to_string(t) + " key " + std::to_string(k);
            EXPECT_EQ(reloaded.object(key), StoredValue{std::int64_t{t * 1000 + k}}) << key;
        }
    }
    EXPECT_TRUE(log_.systemLines().empty());
    EXPECT_EQ(filesIn(folder()), std::vector<std::filesystem::path>{"defaults.json"});
}

TEST_F(JsonFileKeyValueStoreTest, DefaultLocationIsTheSentrelFolderOfTheConfigHome) {
    testing::ScopedEnvironment config("XDG_CONFIG_HOME", (home_.path() / "xdg").string());
    JsonFileKeyValueStore store(log_);
    EXPECT_EQ(store.filePath(), home_.path() / "xdg" / "sentrel" / "defaults.json");
    store.set("hasCompletedOnboarding", true);
    EXPECT_TRUE(std::filesystem::exists(home_.path() / "xdg" / "sentrel" / "defaults.json"));
}

// What stands in the file's place is read without waiting and only when it is a regular file of
// a sane size and nesting; anything else is kept aside like a corrupt file, the defaults are
// used, and the next change writes a good file.
TEST_F(JsonFileKeyValueStoreTest, FilesThatCannotBeUsedAreKeptAsideWithoutWaiting) {
    const auto nested = [](std::size_t depth) {
        return R"({"watchModeEnabled": true, "deep": )" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
        {"a folder", [&] { std::filesystem::create_directory(file()); }},
        {"larger than 1 MiB",
         [&] {
             writeText(file(), R"({"watchModeEnabled": true, "big": ")" +
                                   std::string(1024 * 1024, 'x') + "\"}");
         }},
        {"nested 150000 deep", [&] { writeText(file(), nested(150000)); }},
        {"nested 64 deep in an entry", [&] { writeText(file(), nested(64)); }},
    };
    for (const auto& [name, place] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        place();
        sim::RecordingLogSink log;

        JsonFileKeyValueStore store(log, folder());

        EXPECT_FALSE(store.object("watchModeEnabled").has_value());
        EXPECT_TRUE(std::filesystem::exists(
            std::filesystem::symlink_status(folder() / "defaults.json.corrupt")));
        EXPECT_EQ(store.keptAside(), folder() / "defaults.json.corrupt");
        ASSERT_EQ(log.systemLines().size(), 1u);

        store.set("shieldModeEnabled", true);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
        EXPECT_EQ(json::parse(readText(file())), json({{"shieldModeEnabled", true}}));
    }

    // Nesting up to the limit is an entry of unknown shape: kept, not a reason to reset.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    writeText(file(), nested(63));
    JsonFileKeyValueStore store(log_, folder());
    EXPECT_EQ(store.object("watchModeEnabled"), StoredValue{true});
    EXPECT_FALSE(store.keptAside().has_value());
    store.set("shieldModeEnabled", true);
    EXPECT_EQ(json::parse(readText(file()))["deep"], json::parse(nested(63))["deep"]);
}

// A settings file kept with the user's dotfiles: the link stays a link and the file it leads to
// is replaced, owner-only.
TEST_F(JsonFileKeyValueStoreTest, ALinkInPlaceOfTheFileStaysAndItsTargetIsWritten) {
    const auto dotfiles = home_.path() / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(folder());
    writeText(dotfiles / "sentrel.json", R"({"watchModeEnabled": true})");
    std::filesystem::create_symlink("../dotfiles/sentrel.json", file());

    JsonFileKeyValueStore store(log_, folder());
    EXPECT_EQ(store.object("watchModeEnabled"), StoredValue{true});
    store.set("shieldModeEnabled", true);

    ASSERT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(json::parse(readText(dotfiles / "sentrel.json")),
              json({{"watchModeEnabled", true}, {"shieldModeEnabled", true}}));
    EXPECT_EQ(modeOf(dotfiles / "sentrel.json"), 0600u);
    EXPECT_EQ(filesIn(dotfiles), std::vector<std::filesystem::path>{"sentrel.json"});
    EXPECT_TRUE(log_.systemLines().empty());
}

// A start sweeps away what crashed writers left, never the temporary of a writer at work.
TEST_F(JsonFileKeyValueStoreTest, AStartRemovesOnlyTemporariesThatNoLiveWriterHolds) {
    std::filesystem::create_directories(folder());
    const auto live = folder() / "defaults.json.tmp.live01";
    const auto dead = folder() / "defaults.json.tmp.dead01";
    writeText(live, "{}");
    writeText(dead, "{}");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    JsonFileKeyValueStore store(log_, folder());

    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_FALSE(std::filesystem::exists(dead));
    ::close(held);
}

// A reset is not silent: the user hears once where the old file was kept.
TEST_F(JsonFileKeyValueStoreTest, ASettingsResetIsToldToTheUserOnce) {
    std::filesystem::create_directories(folder());
    writeText(file(), "{ not json");
    sim::RecordingUserNotifier notifier;

    JsonFileKeyValueStore store(log_, folder());
    store.tellUserIfKeptAside(notifier);
    store.tellUserIfKeptAside(notifier);

    const auto delivered = notifier.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_NE(delivered[0].body.find((folder() / "defaults.json.corrupt").string()),
              std::string::npos)
        << delivered[0].body;

    JsonFileKeyValueStore clean(log_, folder());
    sim::RecordingUserNotifier quiet;
    clean.tellUserIfKeptAside(quiet);
    EXPECT_TRUE(quiet.delivered().empty());
}

}  // namespace
}  // namespace sentrel::linux_platform
