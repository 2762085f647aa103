// Sums of offsets and sizes taken from files, which may be as large as they like: a sum past
// the largest offset is the largest offset, where every read ends.
#pragma once

#include <cstdint>

namespace wav {

inline std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace wav
