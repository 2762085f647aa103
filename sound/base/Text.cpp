// UTF-8 checked strictly (no overlong forms, no surrogates, nothing past U+10FFFF), and
// Windows-1252 turned into it.
#include "base/Text.h"

#include "base/Error.h"

#include <cstddef>
#include <cstdint>

namespace wav {
namespace {

constexpr std::size_t kValid = std::string::npos;

// Where the first byte that breaks UTF-8 is, or kValid.
std::size_t firstInvalidByte(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t at = 0; at < n;) {
        const unsigned char lead = p[at];
        std::size_t length = 1;
        std::uint32_t lowest = 0;
        std::uint32_t code = lead;
        // Leads past 0xF4 start no character: their four low bits put it past U+10FFFF.
        if (lead >= 0xF0) {
            length = 4, lowest = 0x10000, code = lead & 0x0Fu;
        } else if (lead >= 0xE0) {
            length = 3, lowest = 0x800, code = lead & 0x0Fu;
        } else if (lead >= 0xC2) {
            length = 2, lowest = 0x80, code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            return at;
        }
        if (n - at < length)
            return at;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[at + k] & 0xC0) != 0x80)
                return at;
            code = code << 6 | (p[at + k] & 0x3Fu);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return at;
        at += length;
    }
    return kValid;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Windows-1252's characters for 0x80 ... 0x9F; its five unassigned bytes read as the C1
// controls of the same value, as Latin-1 has them.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::string textFromFile(const std::string& bytes) {
    if (firstInvalidByte(bytes) == kValid)
        return bytes;
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(text, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
    }
    return text;
}

void requireUtf8(const std::string& text, const std::string& what) {
    if (text.find('\0') != std::string::npos)
        throw Error(what + " holds a zero byte");
    const std::size_t at = firstInvalidByte(text);
    if (at != kValid)
        throw Error(what + " is not UTF-8 (at byte " + std::to_string(at) + ")");
}

} // namespace wav
