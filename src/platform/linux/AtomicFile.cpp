#include "platform/linux/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sentrel::linux_platform {

int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string errnoText(int code) {
    char buffer[256];
    // The GNU variant: returns either its own static text or `buffer`.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::optional<FileError> createFolders(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (part == "/" || part.empty()) {
            continue;
        }
        if (::mkdir(prefix.c_str(), mode) == 0) {
            // mkdir applies the umask; the folder is meant to have exactly `mode`.
            if (::chmod(prefix.c_str(), mode) != 0) {
                return FileError{"chmod", errno};
            }
        } else if (errno != EEXIST) {
            return FileError{"mkdir", errno};
        }
    }
    return std::nullopt;
}

namespace {

// Flushes a folder's entries (a rename in it) to disk. Some file systems refuse fsync on a
// folder; by then the new file is in place and nothing could be undone, so errors are ignored.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::optional<FileError> replaceFile(const std::filesystem::path& target, std::string_view contents,
                                     mode_t mode, const FileWriter& writer) {
    std::string temporary = target.string();
    temporary += kTemporaryInfix;
    temporary += "XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return FileError{"create", errno};
    }
    // Held until the rename: tells a starting process that sweeps away the temporaries of
    // crashed writes that this one belongs to a live writer.
    ::flock(fd, LOCK_EX | LOCK_NB);
    auto fail = [&](const char* operation, int code, bool stillOpen) {
        if (stillOpen) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        return FileError{operation, code};
    };
    if (::fchmod(fd, mode) != 0) {
        return fail("chmod", errno, true);
    }
    if (int code = writer(fd, contents); code != 0) {
        return fail("write", code, true);
    }
    if (::fsync(fd) != 0) {
        return fail("fsync", errno, true);
    }
    // Renamed while still open, so that the lock covers the temporary for its whole life.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail("rename", errno, true);
    }
    // The contents are on disk already (fsync); a failing close can lose nothing now.
    ::close(fd);
    syncFolder(target.parent_path());
    return std::nullopt;
}

}  // namespace sentrel::linux_platform
