#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "core/ports/SecretStore.hpp"

namespace sentrel::linux_platform {

// The secret store where no Secret Service answers: one owner-only file per item (0600, in a
// folder made 0700), written to a temporary name and renamed, so that a crash leaves the old
// item or the new one. The name of the file is made of the service and the account; the file
// holds the bytes as they are. Nothing is ever logged.
class FileSecretStore final : public SecretStore {
public:
    // `$XDG_DATA_HOME/sentrel/secrets`, or empty when the process has no home folder.
    static std::filesystem::path defaultFolder();

    explicit FileSecretStore(std::filesystem::path folder = defaultFolder());

    std::int32_t update(const std::string& service, const std::string& account,
                        const Bytes& data) override;
    std::int32_t add(const std::string& service, const std::string& account, const Bytes& data,
                     ItemAccessibility accessibility) override;
    CopyResult copyData(const std::string& service, const std::string& account) override;
    std::int32_t remove(const std::string& service, const std::string& account) override;

    std::filesystem::path itemPath(const std::string& service, const std::string& account) const;

private:
    std::int32_t write(const std::string& service, const std::string& account, const Bytes& data);

    std::filesystem::path folder_;
    std::mutex mutex_;
};

// The Secret Service first; the owner-only file only while no Secret Service is there to answer
// (none owns its bus name and none can be started). A Secret Service that is there but refuses
// (a dismissed unlock prompt) is a failure, never a reason to write the secret to a file.
class SecretServiceOrFileStore final : public SecretStore {
public:
    SecretServiceOrFileStore(SecretStore& service, SecretStore& file,
                             std::function<bool()> serviceIsThere);

    std::int32_t update(const std::string& service, const std::string& account,
                        const Bytes& data) override;
    std::int32_t add(const std::string& service, const std::string& account, const Bytes& data,
                     ItemAccessibility accessibility) override;
    CopyResult copyData(const std::string& service, const std::string& account) override;
    std::int32_t remove(const std::string& service, const std::string& account) override;

private:
    bool useFile(std::int32_t serviceStatus) const;

    SecretStore& service_;
    SecretStore& file_;
    std::function<bool()> serviceIsThere_;
};

}  // namespace sentrel::linux_platform
