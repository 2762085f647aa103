/*
 * Hands out and takes back arrays of doubles, keeping a few released ones for reuse. Requests to
 * uninitialised search a mutex-guarded table before malloc, while zeroed goes straight to calloc,
 * since a kept array still holds old values. The caller carries the length and passes it to
 * release, which fills an empty slot or frees the array.
 */
#include "SampleStorage.h"

#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

namespace wav::storage {
namespace {

struct Cached {
    double* p = nullptr;
    std::size_t n = 0;
};

std::mutex cacheLock;
Cached cache[kCachedArrays];

// A cached array of at least n doubles, and at most twice that, so that a small request
// never pins a large array; nullptr when none fits.
double* fromCache(std::size_t n) {
    if (n * sizeof(double) > kMaxCachedBytes)
        return nullptr;
    const std::lock_guard<std::mutex> lock(cacheLock);
    // With 1,000 doubles cached, a request for 600 takes them (500 <= 600); one for 400 does not.
    for (Cached& c : cache)
        if (c.p != nullptr && c.n >= n && c.n / 2 <= n) {
            double* p = c.p;
            c = Cached{};
            return p;
        }
    return nullptr;
}

void checkCount(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(double))
        throw std::bad_alloc();
}

} // namespace

double* zeroed(std::size_t n) {
    if (n == 0)
        return nullptr;
    checkCount(n);
    void* p = std::calloc(n, sizeof(double));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<double*>(p);
}

double* uninitialised(std::size_t n) {
    if (n == 0)
        return nullptr;
    checkCount(n);
    if (double* p = fromCache(n))
        return p;
    void* p = std::malloc(n * sizeof(double));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<double*>(p);
}

void release(double* p, std::size_t n) noexcept {
    if (p == nullptr)
        return;
    if (n * sizeof(double) <= kMaxCachedBytes) {
        // The lock ends with this block, so free runs outside it.
        const std::lock_guard<std::mutex> lock(cacheLock);
        for (Cached& c : cache)
            if (c.p == nullptr) {
                c = Cached{p, n};
                return;
            }
    }
    std::free(p);
}

} // namespace wav::storage
