// Memory for the samples and for the bytes on their way to and from a file. New silence
// comes from the system's zeroed pages, so a large buffer costs nothing until it is
// written. Arrays of more than 8 MiB come from the system's 2 MiB pages where it offers
// them (native::allocateLarge): the threads that decode into an array fault it in with a
// few hundred faults, and the destructor gives it back in a few milliseconds. Released
// arrays of up to 32 MiB (of 64 MiB in all, four arrays at most) are kept in a small
// process-wide cache and handed to the next load that fits, and a few byte buffers are kept
// for the next load or save: a program that loads thousands of short files, or one file
// after another of a minute or so, reuses the same memory instead of having the system map,
// zero and fault it in again for every file.
#pragma once

#include <cstddef>

namespace wav::storage {

// The cache holds at most this many arrays, of at most kMaxCachedBytes each and
// kMaxCachedTotal together. Arrays of more than kLargeBytes are mapped in large pages, and
// go only to requests of more than kLargeBytes.
constexpr std::size_t kCachedArrays = 4;
constexpr std::size_t kMaxCachedBytes = 32u << 20;
constexpr std::size_t kMaxCachedTotal = 64u << 20;
constexpr std::size_t kLargeBytes = 8u << 20;

// n doubles of 0.0, fresh from the system; nullptr only when n is 0. Throws
// std::bad_alloc, also for an n whose byte size overflows.
double* zeroed(std::size_t n);
// n doubles that are about to be overwritten, from the cache where one fits; nullptr only
// when n is 0. Throws std::bad_alloc.
double* uninitialised(std::size_t n);
// Gives back an array of n doubles from zeroed or uninitialised (nullptr is ignored).
void release(double* p, std::size_t n) noexcept;
// The array of n doubles from uninitialised (or nullptr), as one of m, the first min(n, m)
// values kept: a large array that shrinks stays where it is where the system can, any
// other is copied. Throws std::bad_alloc, and the array is then as it was.
double* resized(double* p, std::size_t n, std::size_t m);

// Bytes borrowed from the process's pool and given back when it ends. Every ScratchBytes
// has its own memory, however many a thread holds at once; the pool keeps up to 16 buffers
// of up to about 1 MiB for the next ones.
class ScratchBytes {
public:
    ScratchBytes() = default;
    ~ScratchBytes();
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;

    // At least n bytes (the earlier contents are not kept when it grows). Throws
    // std::bad_alloc.
    unsigned char* reserve(std::size_t n);
    unsigned char* data() const { return bytes_; }

private:
    unsigned char* bytes_ = nullptr;
    std::size_t capacity_ = 0;
};

} // namespace wav::storage
