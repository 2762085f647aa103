// Preloaded into a load, this makes the disk fail: reads past the first 64 KiB of a file
// whose name ends in "-eio.wav" fail with EIO (a bad sector, a dropped network mount), and
// those of a "-shrink.wav" file find its end there (it shrank after it was opened). A FIFO
// of such a name is read forward: its reads fail once 64 KiB have come through.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool endsWith(const char* text, const char* tail) {
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// The name the descriptor was opened under.
bool nameOf(int fd, char* name, std::size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, size - 1);
    if (n < 0)
        return false;
    name[n] = '\0';
    return true;
}

// The bytes to pass on of a read of n at offset, or -1 for a read that fails.
long long allowed(int fd, size_t n, long long offset) {
    char name[4096];
    if (offset + static_cast<long long>(n) > 65536 && nameOf(fd, name, sizeof name)) {
        if (endsWith(name, "-eio.wav")) {
            errno = EIO;
            return -1;
        }
        if (endsWith(name, "-shrink.wav"))
            return offset >= 65536 ? 0 : 65536 - offset;
    }
    return static_cast<long long>(n);
}

template <class Pread, class Offset>
ssize_t faultyRead(const char* real, int fd, void* buffer, size_t n, Offset offset) {
    const long long pass = allowed(fd, n, offset);
    if (pass < 0)
        return -1;
    static const auto next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, real));
    return pass == 0 ? 0 : next(fd, buffer, static_cast<size_t>(pass), offset);
}

// The bytes the FIFOs have passed on so far.
std::atomic<long long> streamed{0};

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t n) {
    static const auto next =
        reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    char name[4096];
    if (!nameOf(fd, name, sizeof name) || !endsWith(name, "-eio.wav"))
        return next(fd, buffer, n);
    if (streamed + static_cast<long long>(n) > 65536) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = next(fd, buffer, n);
    if (got > 0)
        streamed += got;
    return got;
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t n, off64_t offset) {
    return faultyRead<ssize_t (*)(int, void*, size_t, off64_t)>("pread64", fd, buffer, n, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
    return faultyRead<ssize_t (*)(int, void*, size_t, off_t)>("pread", fd, buffer, n, offset);
}
