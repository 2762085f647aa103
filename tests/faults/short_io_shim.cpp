// Preloaded into a save and a load, this makes every transfer of a "-short.wav" file move
// at most 1000 bytes, and every fifth call on it fail with EINTR first, as a slow network
// file system or a signal may: the class must continue each at the right offset. Of the
// plain reads only those of a FIFO are touched (the probe reads its files with streams that
// do not retry).
#include "DescriptorName.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMostBytes = 1000;
std::atomic<unsigned> calls{0};

// The save's temporary file is ".NAME-short.wav.<hex>.tmp".
bool isShort(int fd) {
    return descriptorNameHas(fd, "-short.wav");
}

// Whether this call is one of those interrupted; how many bytes it may move.
bool interrupted(int fd, size_t& n) {
    if (!isShort(fd))
        return false;
    if (++calls % 5 == 0) {
        errno = EINTR;
        return true;
    }
    n = n < kMostBytes ? n : kMostBytes;
    return false;
}

template <class Fn> Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t n, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return interrupted(fd, n) ? -1 : real(fd, buffer, n, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return interrupted(fd, n) ? -1 : real(fd, buffer, n, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t n, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return interrupted(fd, n) ? -1 : real(fd, buffer, n, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return interrupted(fd, n) ? -1 : real(fd, buffer, n, offset);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t n) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return interrupted(fd, n) ? -1 : real(fd, buffer, n);
}

extern "C" ssize_t read(int fd, void* buffer, size_t n) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    struct stat st;
    const bool fifo = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    return fifo && interrupted(fd, n) ? -1 : real(fd, buffer, n);
}
