/*
 * Turns little-endian sample bytes into two arrays of doubles, and such arrays back into 16-bit
 * stereo words. decodeFrames picks a sample type by encoding and container size, and decodeAs runs
 * that type's decode over the frames, so the choice is made once per call and not per sample.
 * Integer samples of every width share one 16-bit scale, while floats pass through unscaled. The
 * only shared state is a table of decoded 16-bit words, built on first use.
 */
#include "SampleCodec.h"

#include "Ton.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace wav {
namespace {

// Every integer word is placed on the 16-bit scale (an exact power-of-two product) and
// decoded as a 16-bit word: (scaled + 0.5) / gross.
double decodeScaled(double scaled) {
    // The half step makes the scale symmetric about zero: word 0 gives 0.5 / gross and word -1
    // gives -0.5 / gross.
    return (scaled + 0.5) / Ton::gross;
}

// The 16-bit decoding of every word, indexed by its unsigned bit pattern.
const std::array<double, 65536>& wordTable() {
    // A local static is initialised once even when several threads arrive together. Pattern 65535
    // stands for -1, and 32768 for -32768.
    static const std::array<double, 65536> table = [] {
        std::array<double, 65536> values{};
        for (int bits = 0; bits < 65536; ++bits)
            values[static_cast<std::size_t>(bits)] =
                decodeScaled(bits < 32768 ? bits : bits - 65536);
        return values;
    }();
    return table;
}

struct Pcm8 {
    static constexpr std::size_t bytes = 1;
    // 8-bit samples are unsigned with 128 as the middle: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    static double decode(const unsigned char* p) { return decodeScaled((p[0] - 128) * 256.0); }
};

struct Pcm16 {
    static constexpr std::size_t bytes = 2;
    // Held as a reference so that the static's initialisation check is not repeated for each
    // sample.
    const std::array<double, 65536>& table = wordTable();
    double decode(const unsigned char* p) const {
        return table[static_cast<std::size_t>(p[0] | p[1] << 8)];
    }
};

struct Pcm24 {
    static constexpr std::size_t bytes = 3;
    static double decode(const unsigned char* p) {
        const std::int32_t u = p[0] | p[1] << 8 | p[2] << 16;
        // Flipping the sign bit and subtracting it extends the sign: 0xFFFFFF becomes 0x7FFFFF -
        // 0x800000 = -1, or -1/256 on the 16-bit scale.
        return decodeScaled(((u ^ 0x800000) - 0x800000) * (1.0 / 256));
    }
};

struct Pcm32 {
    static constexpr std::size_t bytes = 4;
    static double decode(const unsigned char* p) {
        const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        // The difference is taken in 64 bits, as the flipped value can reach 0xFFFFFFFF, beyond a
        // signed 32-bit integer.
        const std::int64_t t = static_cast<std::int64_t>(u ^ 0x80000000u) - 0x80000000;
        return decodeScaled(static_cast<double>(t) * (1.0 / 65536));
    }
};

struct Float32 {
    static constexpr std::size_t bytes = 4;
    static double decode(const unsigned char* p) {
        const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        float value;
        // Copies the bit pattern, which a cast would convert as a number; values beyond full scale
        // and NaN pass unchanged.
        std::memcpy(&value, &u, sizeof value);
        return value;
    }
};

struct Float64 {
    static constexpr std::size_t bytes = 8;
    static double decode(const unsigned char* p) {
        std::uint64_t u = 0;
        for (int k = 7; k >= 0; --k)
            u = u << 8 | p[k];
        double value;
        std::memcpy(&value, &u, sizeof value);
        return value;
    }
};

// Samples wider than their width (a 24-bit sample in 4 bytes) are read by the container.
template <class Sample>
void decodeAs(const unsigned char* bytes, std::size_t frames, unsigned channels, double* links,
              double* rechts) {
    const Sample sample{};
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            links[i] = rechts[i] = sample.decode(bytes + i * Sample::bytes);
        return;
    }
    // Any count but 1 is read as two interleaved channels, so callers must pass 1 or 2.
    for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = bytes + i * 2 * Sample::bytes;
        links[i] = sample.decode(frame);
        rechts[i] = sample.decode(frame + Sample::bytes);
    }
}

void putWord(unsigned char* p, int gesamt) {
    p[0] = static_cast<unsigned char>(gesamt & 0xFF);
    // Flipping the top bit turns an offset word into two's complement: 32768 is stored as 00 00,
    // and 0 as 00 80.
    p[1] = static_cast<unsigned char>((gesamt >> 8) ^ 0x80);
}

} // namespace

void decodeFrames(const unsigned char* bytes, std::size_t frames, const Format& format,
                  double* links, double* rechts) {
    const unsigned c = format.channels;
    if (format.encoding == Encoding::Float) {
        if (format.containerBytes == 4)
            decodeAs<Float32>(bytes, frames, c, links, rechts);
        else
            decodeAs<Float64>(bytes, frames, c, links, rechts);
        return;
    }
    switch (format.containerBytes) {
    case 1:
        return decodeAs<Pcm8>(bytes, frames, c, links, rechts);
    case 2:
        return decodeAs<Pcm16>(bytes, frames, c, links, rechts);
    case 3:
        return decodeAs<Pcm24>(bytes, frames, c, links, rechts);
    default:
        return decodeAs<Pcm32>(bytes, frames, c, links, rechts);
    }
}

void encodeFrames(const double* links, const double* rechts, std::size_t frames,
                  unsigned char* out) {
    // Each frame takes 4 bytes, left word first, so out must hold 4 * frames bytes.
    for (std::size_t i = 0; i < frames; ++i) {
        putWord(out + 4 * i, offsetWord(links[i]));
        putWord(out + 4 * i + 2, offsetWord(rechts[i]));
    }
}

} // namespace wav
