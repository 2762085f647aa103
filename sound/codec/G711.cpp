// G.711 A-law and mu-law: one byte a sample, decoded through the 16-bit words of ITU-T
// G.711's tables and encoded from the 16-bit word a value saves as, by G.711's rule.
#include "codec/Codecs.h"

#include "codec/SixteenBit.h"

#include <algorithm>
#include <array>
#include <vector>

namespace wav::codecs {
namespace {

// A-law: the sign bit set means positive; even bits are inverted on the line.
int aLawLinear(unsigned char code) {
    const unsigned c = code ^ 0x55u;
    const int exponent = static_cast<int>(c >> 4 & 7);
    const int mantissa = static_cast<int>(c & 0xF);
    const int magnitude =
        exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return (c & 0x80) != 0 ? magnitude : -magnitude;
}

// mu-law: all bits inverted on the line; the bias 0x84 keeps the segments contiguous.
int muLawLinear(unsigned char code) {
    const unsigned c = ~code & 0xFFu;
    const int exponent = static_cast<int>(c >> 4 & 7);
    const int mantissa = static_cast<int>(c & 0xF);
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return (c & 0x80) != 0 ? -magnitude : magnitude;
}

unsigned char aLawCode(int word) {
    // The 13-bit magnitude; negative values count from -1, as G.711's segments do.
    unsigned mask = 0xD5;
    int pcm = word >> 3;
    if (word < 0) {
        pcm = (-word - 1) >> 3;
        mask = 0x55;
    }
    constexpr int kSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int segment = 0;
    while (segment < 8 && pcm > kSegmentEnds[segment])
        ++segment;
    if (segment == 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    const int low = segment < 2 ? pcm >> 1 & 0xF : pcm >> segment & 0xF;
    return static_cast<unsigned char>(static_cast<unsigned>(segment << 4 | low) ^ mask);
}

unsigned char muLawCode(int word) {
    constexpr int kClip = 8159;
    constexpr int kBias = 0x84 >> 2;
    // The 14-bit magnitude; negative values count from -1, as in the ITU's reference
    // (so that -1 is the negative zero).
    unsigned mask = 0xFF;
    int pcm = word >> 2;
    if (word < 0) {
        pcm = (-word - 1) >> 2;
        mask = 0x7F;
    }
    pcm = (pcm > kClip ? kClip : pcm) + kBias;
    constexpr int kSegmentEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int segment = 0;
    while (segment < 8 && pcm > kSegmentEnds[segment])
        ++segment;
    if (segment == 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    const int low = pcm >> (segment + 1) & 0xF;
    return static_cast<unsigned char>(static_cast<unsigned>(segment << 4 | low) ^ mask);
}

using Readings = std::array<double, 256>;

Readings readingsOf(int (*linear)(unsigned char)) {
    Readings r{};
    for (unsigned c = 0; c < 256; ++c)
        r[c] = decodeScaled(linear(static_cast<unsigned char>(c)));
    return r;
}

const Readings& readingsFor(const Format& format) {
    static const Readings aLaw = readingsOf(aLawLinear);
    static const Readings muLaw = readingsOf(muLawLinear);
    return format.encoding == Encoding::ALaw ? aLaw : muLaw;
}

} // namespace

int aLawWord(unsigned char code) {
    return aLawLinear(code);
}

int muLawWord(unsigned char code) {
    return muLawLinear(code);
}

void decodeG711(const unsigned char* bytes, std::size_t, std::size_t frames, const Format& format,
                const Routing& routing, Carry&, double* links, double* rechts) {
    const Readings& reading = readingsFor(format);
    const unsigned channels = format.channels;
    if (routing.direct) {
        const unsigned second = channels == 1 ? 0 : 1;
        for (std::size_t i = 0; i < frames; ++i) {
            links[i] = reading[bytes[i * channels]];
            rechts[i] = reading[bytes[i * channels + second]];
        }
        return;
    }
    constexpr std::size_t kSlice = 1024;
    std::vector<double> samples(std::max<std::size_t>(kSlice, channels));
    const std::size_t sliceFrames = samples.size() / channels;
    for (std::size_t first = 0; first < frames; first += sliceFrames) {
        const std::size_t n = std::min(sliceFrames, frames - first);
        for (std::size_t k = 0; k < n * channels; ++k)
            samples[k] = reading[bytes[first * channels + k]];
        route(samples.data(), n, channels, routing, links + first, rechts + first);
    }
}

void encodeG711(const Format& format, const double* links, const double* rechts, std::size_t frames,
                unsigned char* out) {
    const auto code = format.encoding == Encoding::ALaw ? aLawCode : muLawCode;
    if (format.channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = code(sixteenBitWord(links[i]));
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = code(sixteenBitWord(links[i]));
        out[2 * i + 1] = code(sixteenBitWord(rechts[i]));
    }
}

} // namespace wav::codecs
