#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sentrel::linux_platform {

// Writes all of `contents` to the open file `fd`. Returns 0, or the errno value of the failure.
// Injectable so that a test can fail part-way through a write.
using FileWriter = std::function<int(int fd, std::string_view contents)>;

// The plain writer: loops over short writes and interrupted calls.
int writeAll(int fd, std::string_view contents);

// A failed file operation: which system call failed and its errno value.
struct FileError {
    std::string operation;
    int code = 0;
};

// The text of an errno value, as strerror gives it.
std::string errnoText(int code);

// Creates `folder` and any missing parent with `mode` (exactly, whatever the umask). Folders that
// already exist keep their mode.
std::optional<FileError> createFolders(const std::filesystem::path& folder, mode_t mode);

// Temporary files of replaceFile are named `<target file name>` + this + six random characters.
inline constexpr std::string_view kTemporaryInfix = ".tmp.";

// Replaces `target` with `contents` so that a reader, or the next launch after a crash or power
// loss, sees either the old file or the new one, never a mixture: the contents go to a new
// temporary file in the same folder with `mode`, are flushed to disk, and the temporary is
// renamed over `target`; then the folder is flushed so that the rename itself is durable. On
// failure `target` is untouched and the temporary is removed.
std::optional<FileError> replaceFile(const std::filesystem::path& target, std::string_view contents,
                                     mode_t mode, const FileWriter& writer = writeAll);

}  // namespace sentrel::linux_platform
