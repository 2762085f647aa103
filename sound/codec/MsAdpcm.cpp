// Microsoft ADPCM: each sample is predicted from the two before it by a block's pair of
// coefficients, (s1 * c1 + s2 * c2) / 256 rounded toward minus infinity (an arithmetic
// shift right by 8, as libsndfile and sox decode), plus the 4-bit code times an adaptive
// delta. Blocks begin with each channel's predictor choice, delta and two first samples.
// The encoder tries every predictor and a range of first deltas on each block's start and
// keeps the one with the least error there; blocks stay independent.
#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Blocks.h"
#include "codec/SixteenBit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace wav {
namespace {

struct Pair {
    std::int16_t c1;
    std::int16_t c2;
};

using Table = std::vector<Pair>;

// The predictor coefficient pairs a file's blocks choose from: its format block's table,
// or the standard seven every Microsoft ADPCM file carries first (and a save writes).
struct Coefficients final : CodecParameters {
    Table pairs;
};

constexpr Pair kStandardCoefficients[] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                          {240, 0}, {460, -208}, {392, -232}};

const Table& coefficientsOf(const Format& format) {
    static const Table standard(std::begin(kStandardCoefficients), std::end(kStandardCoefficients));
    const auto* own = dynamic_cast<const Coefficients*>(format.parameters.get());
    return own != nullptr ? own->pairs : standard;
}

constexpr int kAdaptation[] = {230, 230, 230, 230, 307, 409, 512, 614,
                               768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kSmallestDelta = 16;
// A damaged block can make the delta grow past any real one; held here, the arithmetic
// stays within int.
constexpr int kLargestDelta = 0x7FFFFFFF / 1024;

// Every field is set before it is used: a block's header gives the delta and the two
// first samples, the table the pair.
struct State {
    int c1;
    int c2;
    int delta;
    int s1; // the latest sample
    int s2; // the one before

    int prediction() const {
        const long long sum = static_cast<long long>(s1) * c1 + static_cast<long long>(s2) * c2;
        return static_cast<int>(floorShift(sum, 8));
    }

    int apply(unsigned code) { return advance(code, prediction()); }

    // The code whose result lies nearest the sample, the lowest of the guess and its
    // neighbours on a tie; applied. Chosen without branches: the nearest code is a toss-up
    // the processor cannot predict.
    unsigned encode(int sample) {
        const int predicted = prediction();
        const int guess = std::clamp(floorDivide(sample - predicted, delta), -8, 7);
        const int below = std::max(-8, guess - 1);
        const int above = std::min(7, guess + 1);
        const auto errorOf = [&](int code) {
            return std::abs(clampToWord(predicted + code * delta) - sample);
        };
        const int belowError = errorOf(below);
        const int guessError = errorOf(guess);
        const int aboveError = errorOf(above);
        const int nearer = guessError < belowError ? guess : below;
        const int best = aboveError < std::min(belowError, guessError) ? above : nearer;
        const auto code = static_cast<unsigned>(best & 0xF);
        advance(code, predicted);
        return code;
    }

    int advance(unsigned code, int predicted) {
        const int signedCode = code >= 8 ? static_cast<int>(code) - 16 : static_cast<int>(code);
        const int sample = clampToWord(predicted + signedCode * delta);
        delta = std::clamp(floorShift(kAdaptation[code] * delta, 8), kSmallestDelta, kLargestDelta);
        s2 = s1;
        s1 = sample;
        return sample;
    }

    static int floorDivide(int a, int b) {
        const int q = a / b;
        return q * b > a ? q - 1 : q;
    }
};

State stateOf(const Table& coefficients, unsigned predictor) {
    const Pair& pair = coefficients[std::min<std::size_t>(predictor, coefficients.size() - 1)];
    State state{};
    state.c1 = pair.c1;
    state.c2 = pair.c2;
    return state;
}

// One block (or its first `frames` frames) into interleaved words. A predictor index past
// the file's table takes its last pair.
void decodeBlock(const unsigned char* block, std::size_t frames, unsigned channels,
                 const Table& coefficients, int* words) {
    std::vector<State> states(channels);
    for (unsigned c = 0; c < channels; ++c) {
        states[c] = stateOf(coefficients, block[c]);
        states[c].delta = static_cast<std::int16_t>(le16(block + channels + 2 * c));
        states[c].s1 = static_cast<std::int16_t>(le16(block + 3 * channels + 2 * c));
        states[c].s2 = static_cast<std::int16_t>(le16(block + 5 * channels + 2 * c));
        words[c] = states[c].s2;
        if (frames > 1)
            words[channels + c] = states[c].s1;
    }
    // Then the codes, high nibble first, the channels in turn.
    const unsigned char* data = block + 7 * channels;
    for (std::size_t k = 0; k + 2 * channels < frames * channels; ++k) {
        const unsigned code = (data[k / 2] >> (k % 2 == 0 ? 4 : 0)) & 0xF;
        const auto c = static_cast<unsigned>(k % channels);
        words[2 * channels + k] = states[c].apply(code);
    }
}

// The squared error of coding a channel's samples [from, to) on from `state`, which is
// advanced. The sum stops once it passes `limit`: a candidate past it has lost, and what
// it returns then is only known to be more than the limit.
std::int64_t trialError(const int* samples, std::size_t from, std::size_t to, State& state,
                        std::int64_t limit) {
    std::int64_t error = 0;
    for (std::size_t i = from; i < to && error <= limit; ++i) {
        const int target = samples[2 * i];
        state.encode(target);
        const std::int64_t d = state.s1 - target;
        error += d * d;
    }
    return error;
}

// The frames of a block's start each first delta, and then each predictor, is tried on:
// enough to tell them apart (trials twice as long gained at most 0.2 dB on the sounds
// tried), few enough that the search costs less than coding the block.
constexpr std::size_t kTrialFrames = 32;
constexpr std::size_t kPredictorTrialFrames = 256;
constexpr int kLargestFirstDelta = 16384;

// The first delta of least error on the block's start, among kSmallestDelta times the
// powers of two up to kLargestFirstDelta (the smaller on a tie); tried first, `likely`
// makes the others stop early. Returns false where none codes the start within `limit`;
// otherwise `start` takes the delta and `after` the state and `error` the error after the
// trial frames.
bool bestFirstDelta(const int* samples, std::size_t n, std::int64_t limit, int likely, State& start,
                    State& after, std::int64_t& error) {
    const std::size_t end = std::min(n, kTrialFrames);
    bool found = false;
    int chosen = 0;
    const auto tryDelta = [&](int delta) {
        // Within the limit, and below the chosen one's error (or equal, for a smaller delta).
        const std::int64_t most =
            found ? std::min(limit, delta < chosen ? error : error - 1) : limit;
        State trial = start;
        trial.delta = delta;
        const std::int64_t e = trialError(samples, 2, end, trial, most);
        if (e <= most) {
            found = true;
            chosen = delta;
            error = e;
            after = trial;
        }
    };
    tryDelta(likely);
    for (int delta = kSmallestDelta; delta <= kLargestFirstDelta; delta *= 2)
        if (delta != likely)
            tryDelta(delta);
    start.delta = chosen;
    return found;
}

// The predictor and first delta of least error for a channel of the block: each predictor
// with its best first delta on the block's first kTrialFrames frames, judged on the first
// kPredictorTrialFrames (the lower index on a tie). A trial stops once it cannot win; the
// choice is the one trying every predictor and delta to the end would make.
State bestState(const int* samples, std::size_t n, const Table& coefficients,
                unsigned& predictorIndex) {
    State best{};
    std::int64_t bestError = std::numeric_limits<std::int64_t>::max();
    int likely = kSmallestDelta;
    for (unsigned p = 0; p < coefficients.size(); ++p) {
        // A later predictor wins with less error only.
        const std::int64_t limit = bestError - 1;
        State start = stateOf(coefficients, p);
        start.s1 = samples[2];
        start.s2 = samples[0];
        State after{};
        std::int64_t startError = 0;
        if (!bestFirstDelta(samples, n, limit, likely, start, after, startError))
            continue;
        likely = start.delta;
        const std::int64_t error =
            startError + trialError(samples, std::min(n, kTrialFrames),
                                    std::min(n, kPredictorTrialFrames), after, limit - startError);
        if (error <= limit) {
            bestError = error;
            best = start;
            predictorIndex = p;
        }
    }
    return best;
}

// Encodes a block of one or two channels from stereo words (a mono block from the left).
void encodeWavBlock(const int* samples, unsigned frames, unsigned channels,
                    const Table& coefficients, unsigned char* block) {
    constexpr unsigned kStride = 2;
    State states[kStride]{};
    for (unsigned c = 0; c < channels; ++c) {
        unsigned predictor = 0;
        states[c] = bestState(samples + c, frames, coefficients, predictor);
        block[c] = static_cast<unsigned char>(predictor);
        putLe16(block + channels + 2 * c, static_cast<std::uint16_t>(states[c].delta));
        putLe16(block + 3 * channels + 2 * c, static_cast<std::uint16_t>(states[c].s1));
        putLe16(block + 5 * channels + 2 * c, static_cast<std::uint16_t>(states[c].s2));
    }
    unsigned char* data = block + 7 * channels;
    for (std::size_t k = 0; k < (frames - 2) * channels; ++k) {
        const std::size_t frame = 2 + k / channels;
        const unsigned code = states[k % channels].encode(samples[kStride * frame + k % channels]);
        data[k / 2] =
            static_cast<unsigned char>(k % 2 == 0 ? code << 4 : (data[k / 2] & 0xF0) | code);
    }
}

unsigned blockFramesOf(unsigned blockBytes, unsigned channels) {
    return (blockBytes - 7 * channels) * 2 / channels + 2;
}

std::size_t framesInPart(const Format& format, std::size_t bytes) {
    const std::size_t header = 7 * format.channels;
    if (bytes < header)
        return 0;
    return std::min<std::size_t>(2 + (bytes - header) * 2 / format.channels, format.blockFrames);
}

class MsDecoder final : public BlockDecoder {
public:
    MsDecoder(const Format& format, const Routing& routing)
        : BlockDecoder(format, routing), coefficients_(coefficientsOf(format_)) {}

private:
    void decodeBlock(const unsigned char* block, std::size_t frames, int* words) override {
        wav::decodeBlock(block, frames, format_.channels, coefficients_, words);
    }
    const Table& coefficients_;
};

class MsEncoder final : public BlockEncoder {
public:
    explicit MsEncoder(const Format& format)
        : BlockEncoder(format), coefficients_(coefficientsOf(format_)) {}

private:
    void encodeBlock(const int* words, unsigned char* block) override {
        encodeWavBlock(words, format_.blockFrames, format_.channels, coefficients_, block);
    }
    const Table& coefficients_;
};

// The coefficient table of the format block's extension, after the frames a block, whole;
// the standard table where the block has no extension or the table no pairs. A block header
// indexes 256 pairs at most.
void readCoefficients(const WavFormatBlock& block, Format& format) {
    const std::size_t pairs = block.extensionBytes >= 6
                                  ? std::min<std::size_t>(block.order.u16(block.extension + 4), 256)
                                  : 0;
    if (block.extensionBytes != 0 && block.extensionBytes < 6 + 4 * pairs)
        throw Error("Microsoft ADPCM fmt chunk too short for its coefficient table (" +
                    std::to_string(16 + block.extensionBytes) + " bytes)");
    if (pairs < 1)
        return;
    auto own = std::make_shared<Coefficients>();
    for (std::size_t k = 0; k < pairs; ++k) {
        const unsigned char* pair = block.extension + 6 + 4 * k;
        own->pairs.push_back({static_cast<std::int16_t>(block.order.u16(pair)),
                              static_cast<std::int16_t>(block.order.u16(pair + 2))});
    }
    format.parameters = std::move(own);
}

// The extension a save writes: the frames a block and the standard table.
WavFields wavFields(const Format& format) {
    const Table& coefficients = coefficientsOf(format);
    WavFields fields{4, true, std::vector<unsigned char>(4 + 4 * coefficients.size())};
    unsigned char* p = fields.extension.data();
    putLe16(p, static_cast<std::uint16_t>(format.blockFrames));
    putLe16(p + 2, static_cast<std::uint16_t>(coefficients.size()));
    unsigned char* next = p + 4;
    for (const Pair& pair : coefficients) {
        putLe16(next, static_cast<std::uint16_t>(pair.c1));
        putLe16(next + 2, static_cast<std::uint16_t>(pair.c2));
        next += 4;
    }
    return fields;
}

} // namespace

const Codec& msAdpcmCodec() {
    static const Codec codec = [] {
        Codec c;
        c.encoding = Encoding::MsAdpcm;
        c.name = "Microsoft ADPCM";
        c.wavTags = {2};
        c.readsWavBits = [](unsigned bits) { return bits == 4; };
        c.wavBitsNote = "only 4-bit ADPCM is read";
        c.readWav = [](const WavFormatBlock& block, Format& format) {
            readWavBlocks(block, format, block.blockAlign >= 7 * block.channels, blockFramesOf);
            readCoefficients(block, format);
        };
        c.wavFields = wavFields;
        c.framesInPart = framesInPart;
        c.prepareForSaving = [](Format& format) { prepareBlocks(format, blockFramesOf); };
        c.decoder = decoderOf<MsDecoder>;
        c.encoder = encoderOf<MsEncoder>;
        return c;
    }();
    return codec;
}

} // namespace wav
