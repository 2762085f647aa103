// IMA ADPCM, by the IMA's recommended practice: each 4-bit code adds to the prediction the
// step fractions its bits select (step/8, plus step/4, step/2 and step for bits 0, 1, 2),
// clamped to 16 bits, and moves the step index. WAV blocks begin with each channel's
// first sample and step index; QuickTime's packets with a 9-bit prediction and the index.
// The encoder chooses each WAV block's first step index by trying all of them on the block's
// start, so that blocks stay independent (and may be encoded by several threads); QuickTime's
// packets carry the state on, and are encoded in order.
#include "base/ByteOrder.h"
#include "codec/Blocks.h"
#include "codec/SixteenBit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace wav {
namespace {

constexpr int kSteps[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexMoves[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kLastIndex = static_cast<int>(std::size(kSteps)) - 1;

// One channel's decoder (and encoder) state, which a block's or packet's header sets.
struct State {
    int predictor;
    int index;

    // Applies one code and returns the new sample.
    int apply(unsigned code) {
        const int step = kSteps[index];
        int difference = step >> 3;
        if ((code & 1) != 0)
            difference += step >> 2;
        if ((code & 2) != 0)
            difference += step >> 1;
        if ((code & 4) != 0)
            difference += step;
        predictor = clampToWord((code & 8) != 0 ? predictor - difference : predictor + difference);
        index = std::clamp(index + kIndexMoves[code & 7], 0, kLastIndex);
        return predictor;
    }

    // The code whose result lies nearest the sample, as the recommended practice's
    // successive comparisons find it; applied.
    unsigned encode(int sample) {
        int difference = sample - predictor;
        unsigned code = 0;
        if (difference < 0) {
            code = 8;
            difference = -difference;
        }
        int step = kSteps[index];
        if (difference >= step) {
            code |= 4;
            difference -= step;
        }
        step >>= 1;
        if (difference >= step) {
            code |= 2;
            difference -= step;
        }
        step >>= 1;
        if (difference >= step)
            code |= 1;
        apply(code);
        return code;
    }
};

// One WAV block (or its first `frames` frames) into interleaved words.
void decodeWavBlock(const unsigned char* block, std::size_t frames, unsigned channels, int* words) {
    std::vector<State> states(channels);
    for (unsigned c = 0; c < channels; ++c) {
        const unsigned char* header = block + 4 * c;
        states[c].predictor = static_cast<std::int16_t>(le16(header));
        states[c].index = std::min<int>(header[2], kLastIndex);
        words[c] = states[c].predictor;
    }
    // Then groups of 4 bytes a channel, 8 codes each, low nibble first.
    const unsigned char* data = block + 4 * channels;
    for (std::size_t done = 1; done < frames; done += 8) {
        const std::size_t group = (done - 1) / 8;
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned char* bytes = data + (group * channels + c) * 4;
            for (std::size_t k = 0; k < 8 && done + k < frames; ++k) {
                const unsigned code = (bytes[k / 2] >> (4 * (k % 2))) & 0xF;
                words[(done + k) * channels + c] = states[c].apply(code);
            }
        }
    }
}

// One QuickTime packet set: a 34-byte packet per channel of 64 samples. A packet whose
// header holds the step index where the packet before ended and a prediction within 127 of
// that one's continues from it, as the encoder that wrote it did (the header keeps only the
// prediction's top 9 bits); any other packet starts from its header.
void decodePackets(const unsigned char* block, unsigned channels,
                   std::vector<std::optional<State>>& ends, int* words) {
    for (unsigned c = 0; c < channels; ++c) {
        const unsigned char* packet = block + 34 * c;
        const unsigned header = be16(packet);
        State state;
        state.predictor = static_cast<std::int16_t>(header & 0xFF80u);
        state.index = std::min<int>(header & 0x7F, kLastIndex);
        const std::optional<State>& end = ends[c];
        if (end && end->index == state.index && std::abs(state.predictor - end->predictor) <= 0x7F)
            state.predictor = end->predictor;
        for (unsigned k = 0; k < 64; ++k) {
            const unsigned code = (packet[2 + k / 2] >> (4 * (k % 2))) & 0xF;
            words[k * channels + c] = state.apply(code);
        }
        ends[c] = state;
    }
}

// Squared error of coding samples [0, n) of a channel from a first step index.
double trialError(const int* samples, std::size_t n, std::size_t stride, int index) {
    State state;
    state.predictor = samples[0];
    state.index = index;
    double error = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const int target = samples[i * stride];
        state.encode(target);
        const double d = state.predictor - target;
        error += d * d;
    }
    return error;
}

constexpr std::size_t kTrialFrames = 64;

int bestFirstIndex(const int* samples, std::size_t n, std::size_t stride) {
    int best = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (int index = 0; index <= kLastIndex; ++index) {
        const double error = trialError(samples, std::min(n, kTrialFrames), stride, index);
        if (error < bestError) {
            bestError = error;
            best = index;
        }
    }
    return best;
}

// Encodes a block of one or two channels from stereo words (a mono block from the left),
// a channel at a time: its header, then its groups of 8 codes.
void encodeWavBlock(const int* samples, unsigned frames, unsigned channels, unsigned char* block) {
    constexpr unsigned kStride = 2;
    unsigned char* data = block + 4 * channels;
    for (unsigned c = 0; c < channels; ++c) {
        State state;
        state.predictor = samples[c];
        state.index = bestFirstIndex(samples + c, frames, kStride);
        putLe16(block + 4 * c, static_cast<std::uint16_t>(state.predictor));
        block[4 * c + 2] = static_cast<unsigned char>(state.index);
        block[4 * c + 3] = 0;
        for (unsigned done = 1; done < frames; done += 8) {
            unsigned char* bytes = data + ((done - 1) / 8 * channels + c) * 4;
            for (unsigned k = 0; k < 8; ++k) {
                const unsigned code = state.encode(samples[(done + k) * kStride + c]);
                bytes[k / 2] =
                    static_cast<unsigned char>(k % 2 == 0 ? code : bytes[k / 2] | code << 4);
            }
        }
    }
}

unsigned blockFramesOf(unsigned blockBytes, unsigned channels) {
    return (blockBytes - 4 * channels) * 8 / (4 * channels) + 1;
}

std::size_t framesInPart(const Format& format, std::size_t bytes) {
    const std::size_t header = 4 * format.channels;
    if (bytes < header)
        return 0;
    return std::min<std::size_t>(1 + (bytes - header) / header * 8, format.blockFrames);
}

class WavDecoder final : public BlockDecoder {
public:
    using BlockDecoder::BlockDecoder;

private:
    void decodeBlock(const unsigned char* block, std::size_t frames, int* words) override {
        decodeWavBlock(block, frames, format_.channels, words);
    }
};

class PacketDecoder final : public BlockDecoder {
public:
    PacketDecoder(const Format& format, const Routing& routing)
        : BlockDecoder(format, routing), ends_(format.channels) {}

private:
    void decodeBlock(const unsigned char* block, std::size_t, int* words) override {
        decodePackets(block, format_.channels, ends_, words);
    }
    // Each channel's state where the packet before ended; none before the first.
    std::vector<std::optional<State>> ends_;
};

class WavEncoder final : public BlockEncoder {
public:
    // A saved block's codes after its first sample fill whole groups of 8.
    explicit WavEncoder(const Format& format) : BlockEncoder(format) {}

private:
    void encodeBlock(const int* words, unsigned char* block) override {
        encodeWavBlock(words, format_.blockFrames, format_.channels, block);
    }
};

// QuickTime's packets, each channel's state going on from packet to packet as the decoder
// that continues (ours, ffmpeg's) follows it: a header holds the state's step index and the
// top 9 bits of its prediction. The first packet starts from its header, so its prediction
// is the first sample's top 9 bits, with the step index that codes the packet best.
class PacketEncoder final : public BlockEncoder {
public:
    explicit PacketEncoder(const Format& format) : BlockEncoder(format) {}

private:
    void encodeBlock(const int* words, unsigned char* block) override {
        constexpr unsigned kStride = 2;
        for (unsigned c = 0; c < format_.channels; ++c) {
            State& state = states_[c];
            if (!started_) {
                state.predictor = static_cast<std::int16_t>(words[c] & 0xFF80);
                state.index = bestFirstIndex(words + c, 64, kStride);
            }
            unsigned char* packet = block + 34 * c;
            const unsigned header = (static_cast<unsigned>(state.predictor) & 0xFF80u) |
                                    static_cast<unsigned>(state.index);
            putBe(packet, header, 2);
            for (unsigned k = 0; k < 64; ++k) {
                const unsigned code = state.encode(words[k * kStride + c]);
                unsigned char& byte = packet[2 + k / 2];
                byte = static_cast<unsigned char>(k % 2 == 0 ? code : byte | code << 4);
            }
        }
        started_ = true;
    }

    State states_[2]{};
    bool started_ = false;
};

} // namespace

// WAV's blocks: 4-byte channel headers, then groups of 4 bytes a channel.
const Codec& imaAdpcmCodec() {
    static const Codec codec = [] {
        Codec c;
        c.encoding = Encoding::ImaAdpcm;
        c.name = "IMA ADPCM";
        c.wavTags = {0x11};
        c.readsWavBits = [](unsigned bits) { return bits == 4; };
        c.wavBitsNote = "only 4-bit ADPCM is read";
        c.readWav = [](const WavFormatBlock& block, Format& format) {
            const unsigned header = 4 * block.channels;
            readWavBlocks(block, format,
                          block.blockAlign >= header && (block.blockAlign - header) % header == 0,
                          blockFramesOf);
        };
        c.wavFields = [](const Format& format) {
            WavFields fields{4, true, std::vector<unsigned char>(2)};
            putLe16(fields.extension.data(), static_cast<std::uint16_t>(format.blockFrames));
            return fields;
        };
        c.framesInPart = framesInPart;
        c.prepareForSaving = [](Format& format) { prepareBlocks(format, blockFramesOf); };
        c.decoder = decoderOf<WavDecoder>;
        c.encoder = encoderOf<WavEncoder>;
        return c;
    }();
    return codec;
}

// QuickTime's AIFF-C packets: 34 bytes a channel, 64 frames, each continuing the one
// before.
const Codec& quickTimeImaCodec() {
    static const Codec codec = [] {
        Codec c;
        c.encoding = Encoding::QuickTimeIma;
        c.name = "QuickTime IMA ADPCM";
        c.aiffTypes = {"ima4"};
        c.aiffFields = [](const Format&) { return AiffFields{16, "ima4", "IMA 4:1"}; };
        c.readAiff = [](const std::string&, unsigned, Format& format) {
            format.blockBytes = 34 * format.channels;
            format.blockFrames = 64;
        };
        c.prepareForSaving = [](Format& format) {
            format.containerBytes = 0;
            format.blockBytes = 34 * format.channels;
            format.blockFrames = 64;
        };
        c.dependentBlocks = true;
        c.decoder = decoderOf<PacketDecoder>;
        c.encoder = encoderOf<PacketEncoder>;
        return c;
    }();
    return codec;
}

} // namespace wav
