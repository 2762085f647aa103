// Preloaded into saves, this makes the steps after the target is found fail where nothing
// else can: every temporary name of a "-collide.wav" is taken, renaming to a
// "-norename.wav" fails (EXDEV, as across file systems), and setting the permission bits
// of a "-nochmod.wav" replacement is refused (EPERM).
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

extern "C" int fchmod(int fd, mode_t mode) {
    if (descriptorNameHas(fd, "-nochmod.wav")) {
        errno = EPERM;
        return -1;
    }
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}
