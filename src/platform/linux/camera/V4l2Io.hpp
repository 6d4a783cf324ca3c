#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace sentrel::linux_platform {

// The calls the V4L2 camera makes on video device nodes, with the system calls' own contract:
// -1 (or MAP_FAILED) with errno set on failure. The real one passes them to the kernel; the
// tests put a scripted device behind the same calls.
class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    virtual int access(const char* path, int mode) = 0;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    // `fds` may mix device descriptors with ordinary ones (the stop eventfd).
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// The kernel's calls, with EINTR retried for ioctl.
std::shared_ptr<V4l2Io> systemV4l2Io();

}  // namespace sentrel::linux_platform
