// What the fault shims share: the name a descriptor was opened under.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

// Whether the name descriptor fd was opened under contains part.
inline bool descriptorNameHas(int fd, const char* part) {
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n < 0)
        return false;
    name[n] = '\0';
    return std::strstr(name, part) != nullptr;
}
