// Preloaded into a load, this makes the disk fail: reads past the first 64 KiB of a file
// whose name ends in "-eio.wav" fail with EIO (a bad sector, a dropped network mount), and
// those of a "-shrink.wav" file find its end there (it shrank after it was opened).
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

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

using Pread = ssize_t (*)(int, void*, size_t, off_t);

} // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t n, off_t offset) {
    char name[4096];
    if (offset + static_cast<off_t>(n) > 65536 && nameOf(fd, name, sizeof name)) {
        if (endsWith(name, "-eio.wav")) {
            errno = EIO;
            return -1;
        }
        if (endsWith(name, "-shrink.wav"))
            n = offset >= 65536 ? 0 : static_cast<size_t>(65536 - offset);
    }
    static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
    return real(fd, buffer, n, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
    return pread64(fd, buffer, n, offset);
}
