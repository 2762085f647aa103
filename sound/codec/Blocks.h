// What the ADPCM codecs share: the block loop of their decoders (a run of frames split into
// blocks, each decoded into 16-bit words and routed; the last may be cut short), that of
// their encoders (blocks gathered from the 16-bit words of the frames, across calls; the
// last padded with silence), and the rules of their WAV format blocks.
#pragma once

#include "codec/Codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wav {

class BlockDecoder : public Decoder {
public:
    BlockDecoder(const Format& format, const Routing& routing);
    void decode(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                double* links, double* rechts) final;

protected:
    // Decodes the first `frames` frames of a block into interleaved words.
    virtual void decodeBlock(const unsigned char* block, std::size_t frames, int* words) = 0;
    const Format format_;

private:
    const Routing routing_;
    std::vector<int> words_;
};

class BlockEncoder : public Encoder {
public:
    explicit BlockEncoder(const Format& format);
    std::size_t encode(const double* links, const double* rechts, std::size_t frames,
                       unsigned char* out) final;
    std::size_t finish(unsigned char* out) final;

protected:
    // Encodes a block from the stereo words of its frames (a mono block from the left ones).
    virtual void encodeBlock(const int* words, unsigned char* block) = 0;
    const Format format_;

private:
    std::vector<int> words_; // the block being gathered
    std::size_t gathered_ = 0;
};

// Takes a WAV ADPCM block layout into the format: refuses a big-endian RIFX file and a block
// align the codec's blocks do not `fit`, and takes the frames a block from the extension's
// count where it states one the block holds, else all of them (blockFrames of the block
// align).
void readWavBlocks(const WavFormatBlock& block, Format& format, bool fit,
                   unsigned (*blockFrames)(unsigned blockBytes, unsigned channels));

// Gives a format to be saved the block the common writers choose for its frame rate: 256
// bytes a channel up to 11,025 frames a second, and 256 more for each further 11,025; and
// the frames such a block holds.
void prepareBlocks(Format& format, unsigned (*blockFrames)(unsigned blockBytes, unsigned channels));

} // namespace wav
