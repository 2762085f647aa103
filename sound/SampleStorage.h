// Storage for sample arrays. New silence comes from the system's zeroed pages (calloc), so
// a large buffer costs nothing until it is written. Released arrays of up to 8 MiB are kept
// in a small process-wide cache (four arrays at most) and handed to the next load that fits:
// a program that loads thousands of short files, each into a new buffer, then reuses the
// same memory instead of having the system map and fault it in again for every file.
#pragma once

#include <cstddef>

namespace wav::storage {

// The cache holds at most this many arrays, of at most kMaxCachedBytes each.
constexpr std::size_t kCachedArrays = 4;
constexpr std::size_t kMaxCachedBytes = 8u << 20;

// n doubles of 0.0, fresh from the system; nullptr only when n is 0. Throws
// std::bad_alloc.
double* zeroed(std::size_t n);
// n doubles that are about to be overwritten, from the cache where one fits; nullptr only
// when n is 0. Throws std::bad_alloc.
double* uninitialised(std::size_t n);
// Gives back an array of n doubles from zeroed or uninitialised (nullptr is ignored).
void release(double* p, std::size_t n) noexcept;

} // namespace wav::storage
