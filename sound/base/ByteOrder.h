// Unsigned little- and big-endian integers read from and written to bytes, whatever the
// host's byte order: the one place every file format's fields and samples are packed.
#pragma once

#include "base/Inline.h"

#include <cstdint>
#include <vector>

namespace wav {

inline std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t le24(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

inline std::uint32_t le32(const unsigned char* p) {
    return le24(p) | std::uint32_t{p[3]} << 24;
}

inline std::uint64_t le64(const unsigned char* p) {
    return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}

inline std::uint16_t be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t be24(const unsigned char* p) {
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]};
}

inline std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | be24(p + 1);
}

inline std::uint64_t be64(const unsigned char* p) {
    return std::uint64_t{be32(p)} << 32 | std::uint64_t{be32(p + 4)};
}

// Either byte order, chosen where the code is compiled (the samples' loops) ...
template <bool Big> TON_ALWAYS_INLINE std::uint16_t u16(const unsigned char* p) {
    return Big ? be16(p) : le16(p);
}
template <bool Big> TON_ALWAYS_INLINE std::uint32_t u24(const unsigned char* p) {
    return Big ? be24(p) : le24(p);
}
template <bool Big> TON_ALWAYS_INLINE std::uint32_t u32(const unsigned char* p) {
    return Big ? be32(p) : le32(p);
}
template <bool Big> TON_ALWAYS_INLINE std::uint64_t u64(const unsigned char* p) {
    return Big ? be64(p) : le64(p);
}

// ... or where a file says which it holds (the fields of its headers).
struct ByteOrder {
    bool big = false;

    std::uint16_t u16(const unsigned char* p) const { return big ? be16(p) : le16(p); }
    std::uint32_t u32(const unsigned char* p) const { return big ? be32(p) : le32(p); }
    std::uint64_t u64(const unsigned char* p) const { return big ? be64(p) : le64(p); }
};

// Writes the low `bytes` bytes of v, low byte first.
inline void putLe(unsigned char* p, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k) & 0xFF);
}

inline void putLe16(unsigned char* p, std::uint16_t v) {
    putLe(p, v, 2);
}
inline void putLe24(unsigned char* p, std::uint32_t v) {
    putLe(p, v, 3);
}
inline void putLe32(unsigned char* p, std::uint32_t v) {
    putLe(p, v, 4);
}
inline void putLe64(unsigned char* p, std::uint64_t v) {
    putLe(p, v, 8);
}

// Writes the low `bytes` bytes of v, high byte first.
inline void putBe(unsigned char* p, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - k)) & 0xFF);
}

// Appends the low `bytes` bytes of v, high byte first.
inline void appendBe(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<unsigned char>(v >> (8 * (bytes - 1 - k)) & 0xFF));
}

} // namespace wav
