/*
 * Stores each secret as one file named after its service and account, and offers a store that
 * tries the Secret Service first and falls back to those files. Each public call of
 * FileSecretStore takes mutex_, so calls on one store never interleave; `write` relies on its
 * caller holding it. Every call answers secretStoreUnavailable when the folder is empty.
 * SecretServiceOrFileStore forwards each call to the service store, and repeats it on the file
 * store only when the service answered unavailable and serviceIsThere_ says no service exists.
 */
#include "platform/linux/secret/FileSecretStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/XdgDirectories.hpp"

namespace sentrel::linux_platform {
namespace {

// Letters, digits, '.', '-' and '_' stay; every other byte becomes %XX, so that no service or
// account name can reach outside the folder.
std::string fileNamePart(std::string_view text) {
    // '+' and '%' are escaped too, so the one '+' that itemPath puts between the parts is
    // unambiguous and two different pairs never share a file. Service "a+b" with account "c" gives
    // "a%2Bb+c.secret", while "a" with "b+c" gives "a+b%2Bc.secret".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_') {
            out += c;
        } else {
            out += '%';
            // High nibble, then low: a space, byte 0x20, becomes "%20".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

std::filesystem::path FileSecretStore::defaultFolder() {
    const auto home = dataHome();
    return home ? *home / "sentrel" / "secrets" : std::filesystem::path{};
}

FileSecretStore::FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileSecretStore::itemPath(const std::string& service,
                                                const std::string& account) const {
    return folder_ / (fileNamePart(service) + "+" + fileNamePart(account) + ".secret");
}

std::int32_t FileSecretStore::write(const std::string& service, const std::string& account,
                                    const Bytes& data) {
    if (folder_.empty())
        return secretStoreUnavailable;
    // A non-zero result counts as failure.
    if (createFolders(folder_, 0700))
        return secretStoreUnavailable;
    // Made by someone else, a folder may have been left open to others: close it.
    ::chmod(folder_.c_str(), 0700);
    const std::string_view contents(reinterpret_cast<const char*>(data.data()), data.size());
    return replaceFile(itemPath(service, account), contents, 0600) ? secretStoreUnavailable
                                                                   : secretStoreSuccess;
}

// Checked and written under one lock, so no remove on this store can fall between the check and
// the write. A failed check reports unavailable rather than not found.
std::int32_t FileSecretStore::update(const std::string& service, const std::string& account,
                                     const Bytes& data) {
    std::lock_guard lock(mutex_);
    if (folder_.empty())
        return secretStoreUnavailable;
    std::error_code error;
    if (!std::filesystem::exists(itemPath(service, account), error))
        return error ? secretStoreUnavailable : secretStoreItemNotFound;
    return write(service, account, data);
}

// Overwrites an item that already exists; the accessibility is not recorded.
std::int32_t FileSecretStore::add(const std::string& service, const std::string& account,
                                  const Bytes& data, ItemAccessibility) {
    std::lock_guard lock(mutex_);
    return write(service, account, data);
}

SecretStore::CopyResult FileSecretStore::copyData(const std::string& service,
                                                  const std::string& account) {
    std::lock_guard lock(mutex_);
    if (folder_.empty())
        return CopyResult{secretStoreUnavailable, std::nullopt};
    const auto path = itemPath(service, account);
    // O_NOFOLLOW fails on a symbolic link, which then reports unavailable rather than not found.
    // O_NONBLOCK keeps the open from waiting on a pipe put in the file's place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return CopyResult{errno == ENOENT ? secretStoreItemNotFound : secretStoreUnavailable,
                          std::nullopt};
    }
    Bytes data;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return CopyResult{secretStoreUnavailable, std::nullopt};
        }
        if (n == 0)
            break;
        data.insert(data.end(), buffer, buffer + n);
        // A file of exactly 65536 bytes is still read. A larger one fails on the read that passes
        // the limit, for example the 17th full read, at 69632 bytes.
        if (data.size() > 65536) {  // no secret of ours is this large
            ::close(fd);
            return CopyResult{secretStoreUnavailable, std::nullopt};
        }
    }
    ::close(fd);
    return CopyResult{secretStoreSuccess, std::move(data)};
}

std::int32_t FileSecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (folder_.empty())
        return secretStoreUnavailable;
    if (::unlink(itemPath(service, account).c_str()) == 0)
        return secretStoreSuccess;
    return errno == ENOENT ? secretStoreItemNotFound : secretStoreUnavailable;
}

SecretServiceOrFileStore::SecretServiceOrFileStore(SecretStore& service, SecretStore& file,
                                                   std::function<bool()> serviceIsThere)
    : service_(service), file_(file), serviceIsThere_(std::move(serviceIsThere)) {}

bool SecretServiceOrFileStore::useFile(std::int32_t serviceStatus) const {
    // Only an unavailable status with no service on the bus falls back; a success or not-found
    // answer from the service is final. serviceIsThere_ is called only after an unavailable
    // status.
    return serviceStatus == secretStoreUnavailable && !serviceIsThere_();
}

std::int32_t SecretServiceOrFileStore::update(const std::string& service,
                                              const std::string& account, const Bytes& data) {
    const auto status = service_.update(service, account, data);
    return useFile(status) ? file_.update(service, account, data) : status;
}

std::int32_t SecretServiceOrFileStore::add(const std::string& service, const std::string& account,
                                           const Bytes& data, ItemAccessibility accessibility) {
    const auto status = service_.add(service, account, data, accessibility);
    return useFile(status) ? file_.add(service, account, data, accessibility) : status;
}

SecretStore::CopyResult SecretServiceOrFileStore::copyData(const std::string& service,
                                                           const std::string& account) {
    auto result = service_.copyData(service, account);
    return useFile(result.status) ? file_.copyData(service, account) : result;
}

std::int32_t SecretServiceOrFileStore::remove(const std::string& service,
                                              const std::string& account) {
    const auto status = service_.remove(service, account);
    return useFile(status) ? file_.remove(service, account) : status;
}

}  // namespace sentrel::linux_platform
