/*
 * Passes each V4l2Io call straight to the kernel. open always adds O_CLOEXEC, so device
 * descriptors do not leak into programs started later. Only ioctl is retried on EINTR.
 */
#include "platform/linux/camera/V4l2Io.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace sentrel::linux_platform {
namespace {

class SystemV4l2Io final : public V4l2Io {
public:
    int access(const char* path, int mode) override { return ::access(path, mode); }
    int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        int result = 0;
        do {
            result = ::ioctl(fd, request, argument);
        } while (result == -1 && errno == EINTR);
        return result;
    }
    void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        return ::poll(fds, count, timeoutMs);
    }
};

}  // namespace

std::shared_ptr<V4l2Io> systemV4l2Io() {
    // A function-local static is built once, without races, on the first call, and every caller
    // then shares that same instance.
    static const auto io = std::make_shared<SystemV4l2Io>();
    return io;
}

}  // namespace sentrel::linux_platform
