#include "platform/linux/screenshots/PosixScreenshotFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/linux/XdgDirectories.hpp"

namespace sentrel::linux_platform {

namespace {

std::string describeErrno(int error) {
    return std::system_category().message(error);
}

// $XDG_DATA_HOME, else ~/.local/share; the root's when the process has no home at all.
std::string defaultSupportDirectory() {
    const auto data = dataHome();
    return data ? data->string() : std::string("/.local/share");
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The screenshots folder itself says when the user left: one made earlier, by an older version
// or by hand, that others may enter or list is made the user's alone. A folder of another account,
// or a link in its place, is left as it is.
void tightenFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::fchmod(fd, (info.st_mode & 07700) | S_IRWXU);
    ::close(fd);
}

// Moves `from` to `to` unless something already has that name.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace flag: the name holds a fresh UUID anyway.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

PosixScreenshotFiles::PosixScreenshotFiles()
    : PosixScreenshotFiles(
          defaultSupportDirectory(),
          [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }) {
    moveOldScreenshots();
}

PosixScreenshotFiles::PosixScreenshotFiles(std::string supportDirectory, WriteFunction write)
    : supportDirectory_(std::move(supportDirectory)), write_(std::move(write)) {}

std::string PosixScreenshotFiles::applicationSupportDirectory() const {
    return supportDirectory_;
}

std::string PosixScreenshotFiles::screenshotsFolder() const {
    return supportDirectory_ + "/sentrel/Screenshots";
}

void PosixScreenshotFiles::moveOldScreenshots() const {
    const std::string oldParent = supportDirectory_ + "/Sentrel";
    const std::string old = oldParent + "/Screenshots";
    const std::string folder = screenshotsFolder();
    if (!isDirectory(old))
        return;
    const std::string parent = folder.substr(0, folder.rfind('/'));
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    if (renameWithoutReplacing(old, folder) != 0 && isDirectory(folder)) {
        // Both folders hold screenshots: each file moves unless its name is taken.
        if (DIR* entries = ::opendir(old.c_str())) {
            while (const dirent* entry = ::readdir(entries)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string to = folder + "/" + name;
                if (::access(to.c_str(), F_OK) != 0)
                    renameWithoutReplacing(old + "/" + name, to);
            }
            ::closedir(entries);
        }
        ::rmdir(old.c_str());  // only when emptied
    }
    ::rmdir(oldParent.c_str());  // only when nothing else is in it
}

bool PosixScreenshotFiles::createPrivateDirectories(const std::string& path) {
    if (path.empty())
        return false;
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 &&
            errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    tightenFolder(path);
    return isDirectory(path);
}

std::optional<std::string> PosixScreenshotFiles::writePrivateFile(const std::string& path,
                                                                  const Bytes& data) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";

    // mkostemp creates the file exclusively with mode 0600.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return describeErrno(errno);
    auto fail = [&](int error) -> std::optional<std::string> {
        ::close(fd);
        ::unlink(temporary.c_str());
        return describeErrno(error);
    };
    if (::fchmod(fd, 0600) != 0)
        return fail(errno);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = write_(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(EIO);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return describeErrno(error);
    }
    if (const int error = renameWithoutReplacing(temporary, path); error != 0) {
        ::unlink(temporary.c_str());
        return describeErrno(error);
    }
    return std::nullopt;
}

}  // namespace sentrel::linux_platform
