// Preloaded into saves, this makes the steps after the target is found fail where nothing
// else can: every temporary name of a "-collide.wav" is taken, renaming to a
// "-norename.wav" fails (EXDEV, as across file systems), setting the permission bits
// of a "-nochmod.wav" replacement is refused (EPERM), and a "-nowrite.wav" replacement
// (".a-nowrite.wav.<hex>.tmp") takes no bytes: each write moves none and gives no reason.
// A "-swapped.fifo" is replaced by its ".other" FIFO just before it is opened for writing, as
// another user may swap a name between its look and its open.
#include "DescriptorName.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool has(const char* text, const char* part) {
    return text != nullptr && std::strstr(text, part) != nullptr;
}

template <class Fn> Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int takenOr(const char* real, int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_EXCL) != 0 && has(path, "-collide.wav") && has(path, ".tmp")) {
        errno = EEXIST;
        return -1;
    }
    if ((flags & O_CREAT) == 0 && (flags & O_ACCMODE) == O_WRONLY && has(path, "-swapped.fifo")) {
        char other[4096];
        std::snprintf(other, sizeof other, "%s.other", path);
        (void)renameat(dir, other, dir, path);
    }
    const auto open = next<int (*)(int, const char*, int, ...)>(real);
    return open(dir, path, flags, mode);
}

} // namespace

extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    va_end(rest);
    return takenOr("openat", dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    va_end(rest);
    return takenOr("openat64", dir, path, flags, mode);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (has(to, "-norename.wav")) {
        errno = EXDEV;
        return -1;
    }
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t n) {
    if (descriptorNameHas(fd, "-nowrite.wav."))
        return 0;
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, n);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
    if (descriptorNameHas(fd, "-nowrite.wav."))
        return 0;
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, n, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t n, off64_t offset) {
    if (descriptorNameHas(fd, "-nowrite.wav."))
        return 0;
    return next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, buffer, n, offset);
}

extern "C" int fchmod(int fd, mode_t mode) {
    if (descriptorNameHas(fd, "-nochmod.wav")) {
        errno = EPERM;
        return -1;
    }
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}
