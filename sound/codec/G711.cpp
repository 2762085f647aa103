// G.711 A-law and mu-law: one byte a sample, decoded through the 16-bit words of ITU-T
// G.711's tables and encoded from the 16-bit word a value saves as, by G.711's rule.
#include "codec/Codec.h"

#include "codec/SixteenBit.h"

#include <algorithm>
#include <array>
#include <memory>

namespace wav {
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

// The segment of a magnitude, at most the top of the last: the first of the eight whose
// top, (lowestTop + 1) * 2^s - 1, it does not pass.
int segmentOf(int magnitude, int lowestTop) {
    int segment = 0;
    while (magnitude > ((lowestTop + 1) << segment) - 1)
        ++segment;
    return segment;
}

unsigned char aLawCode(int word) {
    // The 13-bit magnitude; negative values count from -1, as G.711's segments do.
    unsigned mask = 0xD5;
    int pcm = word >> 3;
    if (word < 0) {
        pcm = (-word - 1) >> 3;
        mask = 0x55;
    }
    const int segment = segmentOf(pcm, 0x1F); // 4095 at most, the top of segment 7
    const int low = segment < 2 ? pcm >> 1 & 0xF : pcm >> segment & 0xF;
    return static_cast<unsigned char>(static_cast<unsigned>(segment << 4 | low) ^ mask);
}

unsigned char muLawCode(int word) {
    constexpr int kBias = 0x84 >> 2;
    // Magnitudes past the top of segment 7 take its top code, as G.711's clip at 8159 does.
    constexpr int kTop = 8191;
    // The 14-bit magnitude; negative values count from -1, as in the ITU's reference
    // (so that -1 is the negative zero).
    unsigned mask = 0xFF;
    int pcm = word >> 2;
    if (word < 0) {
        pcm = (-word - 1) >> 2;
        mask = 0x7F;
    }
    pcm = std::min(pcm + kBias, kTop);
    const int segment = segmentOf(pcm, 0x3F);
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

// What each code reads as, in the format's law.
const Readings& readingsFor(const Format& format) {
    static const Readings aLaw = readingsOf(aLawLinear);
    static const Readings muLaw = readingsOf(muLawLinear);
    return format.encoding == Encoding::ALaw ? aLaw : muLaw;
}

class G711Decoder final : public Decoder {
public:
    G711Decoder(const Format& format, const Routing& routing)
        : readings_(readingsFor(format)), channels_(format.channels), routing_(routing) {}
    void decode(const unsigned char* bytes, std::size_t, std::size_t frames, double* links,
                double* rechts) override {
        const Readings& reading = readings_;
        routeSamples(
            frames, channels_, routing_, [&](std::size_t k) { return reading[bytes[k]]; }, links,
            rechts);
    }

private:
    const Readings& readings_;
    const unsigned channels_;
    const Routing routing_;
};

class G711Encoder final : public Encoder {
public:
    explicit G711Encoder(const Format& format)
        : code_(format.encoding == Encoding::ALaw ? aLawCode : muLawCode),
          channels_(format.channels) {}
    std::size_t encode(const double* links, const double* rechts, std::size_t frames,
                       unsigned char* out) override {
        if (channels_ == 1) {
            for (std::size_t i = 0; i < frames; ++i)
                out[i] = code_(sixteenBitWord(links[i]));
            return frames;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = code_(sixteenBitWord(links[i]));
            out[2 * i + 1] = code_(sixteenBitWord(rechts[i]));
        }
        return 2 * frames;
    }

private:
    unsigned char (*code_)(int word);
    const unsigned channels_;
};

// The descriptor of either law: one byte a sample, in WAV with the 18-byte block's empty
// extension.
Codec g711Codec(Encoding encoding, const char* name, std::uint16_t tag,
                std::vector<std::string> aiffTypes,
                AiffFields (*aiffFields)(const Format& format)) {
    Codec c;
    c.encoding = encoding;
    c.name = name;
    c.wavTags = {tag};
    c.readsWavBits = [](unsigned bits) { return bits == 8; };
    c.readWav = [](const WavFormatBlock& block, Format& format) {
        format.containerBytes = sampleBytesOf(block, false);
    };
    c.wavFields = [](const Format&) { return WavFields{8, true, {}}; };
    c.aiffTypes = std::move(aiffTypes);
    c.readAiff = [](const std::string&, unsigned, Format& format) { format.containerBytes = 1; };
    c.aiffFields = aiffFields;
    c.decoder = decoderOf<G711Decoder>;
    c.encoder = encoderOf<G711Encoder>;
    return c;
}

} // namespace

const Codec& aLawCodec() {
    static const Codec codec =
        g711Codec(Encoding::ALaw, "A-law", 6, {"alaw", "ALAW"}, [](const Format&) {
            return AiffFields{16, "alaw", "ALaw 2:1"};
        });
    return codec;
}

const Codec& muLawCodec() {
    static const Codec codec =
        g711Codec(Encoding::MuLaw, "mu-law", 7, {"ulaw", "ULAW"}, [](const Format&) {
            return AiffFields{16, "ulaw", "uLaw 2:1"};
        });
    return codec;
}

} // namespace wav
