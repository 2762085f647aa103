// The sample arrays with their cache, and the threads' pools of byte buffers.
#include "runtime/SampleStorage.h"

#include "platform/NativeFile.h"

#include <algorithm>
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
std::size_t cachedBytes = 0; // of all arrays in the cache

void checkCount(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(double))
        throw std::bad_alloc();
}

// Arrays of more than kLargeBytes come from the system's large pages.
bool isLarge(std::size_t n) {
    return n * sizeof(double) > kLargeBytes;
}

// A cached array for a request of n doubles (n > 0, which no empty place fits): of at least
// n and at most twice that, so that a small request never pins a large array, and of the
// same kind (a large one is given back to the system as a mapping of its size, which is
// made n here); nullptr when none fits.
double* fromCache(std::size_t n) {
    const std::lock_guard<std::mutex> lock(cacheLock);
    for (Cached& c : cache)
        if (c.n >= n && c.n / 2 <= n && isLarge(c.n) == isLarge(n)) {
            double* p = c.p;
            if (isLarge(n))
                (void)native::shrinkLarge(p, c.n * sizeof(double), n * sizeof(double));
            cachedBytes -= c.n * sizeof(double);
            c = Cached{};
            return p;
        }
    return nullptr;
}

// Keeps a released array for the next request where the cache has room for it.
bool toCache(double* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(double);
    const std::lock_guard<std::mutex> lock(cacheLock);
    if (bytes > kMaxCachedBytes || bytes > kMaxCachedTotal - cachedBytes)
        return false;
    for (Cached& c : cache)
        if (c.p == nullptr) {
            c = Cached{p, n};
            cachedBytes += bytes;
            return true;
        }
    return false;
}

double* large(std::size_t n) {
    void* p = native::allocateLarge(n * sizeof(double));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<double*>(p);
}

// The process keeps at most this many byte buffers, each of at most kKeptScratchBytes: a
// load's window and blocks, a save's blocks, for the threads of a few calls at once.
constexpr std::size_t kKeptBuffers = 16;
constexpr std::size_t kKeptScratchBytes = (1u << 20) + 4096;

struct Buffer {
    unsigned char* bytes = nullptr;
    std::size_t capacity = 0;
};

// One pool for all threads, behind a lock taken once a buffer: a thread-local pool would
// need a destructor at each thread's end, which MinGW's thread-local storage runs on memory
// it has already released.
class Pool {
public:
    Pool() = default;
    ~Pool() {
        for (std::size_t k = 0; k < count_; ++k)
            delete[] kept_[k].bytes;
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A kept buffer of at least n bytes, or a new one.
    Buffer take(std::size_t n) {
        {
            const std::lock_guard<std::mutex> lock(lock_);
            for (std::size_t k = 0; k < count_; ++k)
                if (kept_[k].capacity >= n) {
                    const Buffer b = kept_[k];
                    kept_[k] = kept_[--count_];
                    return b;
                }
        }
        return Buffer{new unsigned char[n], n};
    }
    void give(Buffer b) noexcept {
        if (b.capacity <= kKeptScratchBytes) {
            const std::lock_guard<std::mutex> lock(lock_);
            if (count_ < kKeptBuffers) {
                kept_[count_++] = b;
                return;
            }
        }
        delete[] b.bytes;
    }

private:
    std::mutex lock_;
    Buffer kept_[kKeptBuffers] = {};
    std::size_t count_ = 0;
};

Pool pool;

} // namespace

double* zeroed(std::size_t n) {
    if (n == 0)
        return nullptr;
    checkCount(n);
    if (isLarge(n))
        return large(n);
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
    if (isLarge(n))
        return large(n);
    void* p = std::malloc(n * sizeof(double));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<double*>(p);
}

void release(double* p, std::size_t n) noexcept {
    if (p == nullptr || toCache(p, n))
        return;
    if (isLarge(n))
        native::releaseLarge(p, n * sizeof(double));
    else
        std::free(p);
}

double* resized(double* p, std::size_t n, std::size_t m) {
    if (m == n)
        return p;
    if (m < n && isLarge(m) && native::shrinkLarge(p, n * sizeof(double), m * sizeof(double)))
        return p;
    double* moved = uninitialised(m);
    std::copy_n(p, std::min(n, m), moved);
    release(p, n);
    return moved;
}

ScratchBytes::~ScratchBytes() {
    if (bytes_ != nullptr)
        pool.give(Buffer{bytes_, capacity_});
}

unsigned char* ScratchBytes::reserve(std::size_t n) {
    if (bytes_ != nullptr && capacity_ >= n)
        return bytes_;
    const Buffer grown = pool.take(n);
    if (bytes_ != nullptr)
        pool.give(Buffer{bytes_, capacity_});
    bytes_ = grown.bytes;
    capacity_ = grown.capacity;
    return bytes_;
}

} // namespace wav::storage
