#include "platform/linux/JsonFileKeyValueStore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/core.h>

#include "platform/linux/XdgDirectories.hpp"

namespace sentrel::linux_platform {
namespace {

using nlohmann::json;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr const char* kDataTag = "$data";
constexpr const char* kRealTag = "$real";
// The settings, window frames and shortcut take a few kilobytes; nothing a person keeps there
// comes near these.
constexpr std::size_t kMaxFileBytes = std::size_t{1024} * 1024;
constexpr std::size_t kMaxNesting = 64;

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t available = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (available > 1) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        if (available > 2) {
            group |= std::uint32_t{bytes[i + 2]};
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= available ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

// Strict: padded to a multiple of four, nothing outside the alphabet, padding only at the end.
std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t digit = 0;
        if (i < text.size() - padding) {
            auto position = kBase64Alphabet.find(text[i]);
            if (position == std::string_view::npos) {
                return std::nullopt;
            }
            digit = static_cast<std::uint32_t>(position);
        }
        group = (group << 6) | digit;
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    out.resize(out.size() - padding);
    return out;
}

json encode(const StoredValue& value) {
    struct Encoder {
        json operator()(bool b) const { return b; }
        json operator()(std::int64_t i) const { return i; }
        json operator()(double r) const {
            if (std::isfinite(r)) {
                return r;
            }
            // JSON has no literal for these.
            return json{{kRealTag, std::isnan(r) ? "nan" : (r > 0 ? "inf" : "-inf")}};
        }
        json operator()(const std::string& s) const { return s; }
        json operator()(const Bytes& data) const { return json{{kDataTag, base64Encode(data)}}; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<StoredValue> decodeWrapper(const json& entry) {
    if (entry.size() != 1) {
        return std::nullopt;
    }
    auto member = entry.begin();
    const std::string& tag = member.key();
    const json& inner = member.value();
    if (!inner.is_string()) {
        return std::nullopt;
    }
    const auto& text = inner.get_ref<const std::string&>();
    if (tag == kDataTag) {
        if (auto data = base64Decode(text)) {
            return StoredValue{std::move(*data)};
        }
    } else if (tag == kRealTag) {
        if (text == "nan") {
            return StoredValue{std::numeric_limits<double>::quiet_NaN()};
        }
        if (text == "inf") {
            return StoredValue{std::numeric_limits<double>::infinity()};
        }
        if (text == "-inf") {
            return StoredValue{-std::numeric_limits<double>::infinity()};
        }
    }
    return std::nullopt;
}

std::optional<StoredValue> decode(const json& entry) {
    switch (entry.type()) {
        case json::value_t::boolean:
            return StoredValue{entry.get<bool>()};
        case json::value_t::number_integer:
            return StoredValue{entry.get<std::int64_t>()};
        case json::value_t::number_unsigned: {
            // The parser gives every non-negative integer this kind.
            auto value = entry.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return StoredValue{static_cast<std::int64_t>(value)};
        }
        case json::value_t::number_float:
            return StoredValue{entry.get<double>()};
        case json::value_t::string:
            return StoredValue{entry.get<std::string>()};
        case json::value_t::object:
            return decodeWrapper(entry);
        default:
            return std::nullopt;
    }
}

enum class ReadStatus { ok, absent, failed };

// Reads the file without ever blocking: a FIFO or a device in its place would hang start-up, and
// a huge file would slow every launch and every change, so only a regular file of a sane size
// is read. `reason` says why a file that is there could not be used.
ReadStatus readWholeFile(const std::filesystem::path& path, std::string& out, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        // A missing folder (or a file standing where a folder should be) means no file either.
        if (code == ENOENT || code == ENOTDIR) {
            return ReadStatus::absent;
        }
        reason = errnoText(code);
        return ReadStatus::failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return ReadStatus::failed;
    }
    const auto tooLarge = [&] {
        ::close(fd);
        reason = fmt::format("larger than {} bytes", kMaxFileBytes);
        return ReadStatus::failed;
    };
    if (info.st_size > static_cast<off_t>(kMaxFileBytes)) {
        return tooLarge();
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = errnoText(errno);
            ::close(fd);
            return ReadStatus::failed;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxFileBytes) {  // grew while being read
            return tooLarge();
        }
    }
    ::close(fd);
    return ReadStatus::ok;
}

// The deepest nesting of arrays and objects in JSON text, counted without parsing (so without
// recursion), brackets inside strings left out. Stops counting past `limit`.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                break;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Where a write must go: the file itself, or the file a symbolic link in its place leads to (a
// settings folder kept with the user's dotfiles), so that the link survives the write.
std::filesystem::path writeTarget(const std::filesystem::path& file) {
    std::filesystem::path target = file;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
            return target;
        }
        const auto next = std::filesystem::read_symlink(target, error);
        if (error) {
            return target;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return file;  // a loop of links: replace the link rather than follow it forever
}

// Renames `from` to `to` unless `to` exists. Returns 0 or an errno value (EEXIST when taken).
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot refuse to replace by itself; only this process writes here.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::filesystem::path JsonFileKeyValueStore::defaultFolder() {
    auto home = configHome();
    return home ? *home / "sentrel" : std::filesystem::path{};
}

JsonFileKeyValueStore::JsonFileKeyValueStore(LogSink& log)
    : JsonFileKeyValueStore(log, defaultFolder()) {}

JsonFileKeyValueStore::JsonFileKeyValueStore(LogSink& log, std::filesystem::path folder,
                                             FileWriter writer)
    : log_(log),
      folder_(std::move(folder)),
      file_(folder_.empty() ? std::filesystem::path{} : folder_ / kFileName),
      writer_(std::move(writer)) {
    if (!folder_.empty()) {
        removeStaleTemporaries();
        load();
    }
}

std::optional<StoredValue> JsonFileKeyValueStore::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return decode(found->second);
}

void JsonFileKeyValueStore::set(std::string_view key, StoredValue value) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::string(key), encode(value));
    saveLocked();
}

void JsonFileKeyValueStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(key); found != entries_.end()) {
        entries_.erase(found);
    }
    saveLocked();
}

// A write cut short by a crash leaves its temporary behind; the file itself is intact. A writer
// holds a lock on its temporary until the rename (replaceFile), so a temporary that can be
// locked here belongs to no live writer; one that cannot is in use and stays.
void JsonFileKeyValueStore::removeStaleTemporaries() {
    std::string prefix = std::string(kFileName) + std::string(kTemporaryInfix);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (!entry.path().filename().string().starts_with(prefix)) {
            continue;
        }
        const int fd =
            ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(entry.path().c_str());
        }
        ::close(fd);
    }
}

void JsonFileKeyValueStore::load() {
    std::string text;
    std::string reason;
    switch (readWholeFile(file_, text, reason)) {
        case ReadStatus::absent:
            return;
        case ReadStatus::failed:
            keepAside(reason);
            return;
        case ReadStatus::ok:
            break;
    }
    // Nesting that no setting has would make every later copy and write of the entries recurse
    // that deep (a stack overflow at the next change).
    if (nestingDepth(text, kMaxNesting) > kMaxNesting) {
        keepAside(fmt::format("nested deeper than {} levels", kMaxNesting));
        return;
    }
    json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        keepAside("not valid JSON");
        return;
    }
    if (!document.is_object()) {
        keepAside("not a JSON object");
        return;
    }
    entries_.swap(document.get_ref<json::object_t&>());
}

void JsonFileKeyValueStore::keepAside(const std::string& reason) {
    std::filesystem::path aside = file_;
    aside += ".corrupt";
    int code = 0;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        code = renameWithoutReplacing(file_, aside);
        if (code != EEXIST) {
            break;
        }
        aside = file_;
        aside += fmt::format(".corrupt.{}", attempt);
    }
    if (code == 0) {
        keptAside_ = aside;
        log_.systemLog(fmt::format(
            "Sentrel defaults file {} could not be loaded ({}); kept as {}, using empty defaults",
            file_.string(), reason, aside.string()));
    } else {
        log_.systemLog(fmt::format(
            "Sentrel defaults file {} could not be loaded ({}) nor kept aside ({}); using empty "
            "defaults",
            file_.string(), reason, errnoText(code)));
    }
}

void JsonFileKeyValueStore::saveLocked() {
    if (folder_.empty()) {
        log_.systemLog("Sentrel defaults not saved: the user has no home folder");
        unsaved_ = "no home folder";
        return;
    }
    // The entries are lent to the document for the dump, never copied.
    json document = json::object();
    document.get_ref<json::object_t&>().swap(entries_);
    // Strings reach here from the toolkit as UTF-8; should one not be, a replacement character
    // is stored rather than the whole write failing.
    std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
    document.get_ref<json::object_t&>().swap(entries_);
    text += '\n';
    auto error = createFolders(folder_, kFolderMode);
    if (!error) {
        error = replaceFile(writeTarget(file_), text, kFileMode, writer_);
    }
    if (error) {
        log_.systemLog(fmt::format("Sentrel defaults could not be saved to {}: {} failed: {}",
                                   file_.string(), error->operation, errnoText(error->code)));
        unsaved_ = errnoText(error->code);
    } else {
        unsaved_.reset();
    }
}

std::optional<std::string> JsonFileKeyValueStore::unsavedReason() const {
    std::lock_guard lock(mutex_);
    return unsaved_;
}

std::optional<std::string> JsonFileKeyValueStore::saveAgain() {
    std::lock_guard lock(mutex_);
    if (!unsaved_)
        return std::nullopt;  // nothing in memory that the file lacks
    saveLocked();
    return unsaved_;
}

}  // namespace sentrel::linux_platform

namespace sentrel::linux_platform {

void JsonFileKeyValueStore::tellUserIfKeptAside(UserNotifier& notifier) {
    if (!keptAside_ || told_) {
        return;
    }
    told_ = true;
    notifier.deliverNow(
        "com.tallowmere.sentrel.settingsReset", "Sentrel settings were reset",
        fmt::format("Sentrel could not read its settings file and started with the default "
                    "settings, so Shield and Watch may be off. The old file was kept as {}.",
                    keptAside_->string()));
}

}  // namespace sentrel::linux_platform
