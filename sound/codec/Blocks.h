// The block loop the ADPCM codecs share: a run of frames split into blocks, each decoded
// into 16-bit words and routed (the last may be cut short), or each encoded from the
// 16-bit words of its frames (the last padded with silence).
#pragma once

#include "base/Format.h"
#include "codec/Codecs.h"
#include "codec/Downmix.h"
#include "codec/SixteenBit.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace wav::codecs {

// decodeBlock(block, frames, words) decodes the first `frames` frames of a block into
// interleaved words.
template <class DecodeBlock>
void decodeBlocks(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                  const Format& format, const Routing& routing, FramesInPart framesInPart,
                  double* links, double* rechts, DecodeBlock decodeBlock) {
    std::vector<int> words(std::size_t{format.blockFrames} * format.channels);
    for (std::size_t first = 0, offset = 0; first < frames && offset < byteCount;
         first += format.blockFrames, offset += format.blockBytes) {
        const std::size_t whole = byteCount - offset >= format.blockBytes
                                      ? std::size_t{format.blockFrames}
                                      : framesInPart(format, byteCount - offset);
        const std::size_t n = std::min({whole, frames - first});
        decodeBlock(bytes + offset, n, words.data());
        routeWords(words.data(), n, format, routing, links + first, rechts + first);
    }
}

// encodeBlock(words, block) encodes a block from stereo words (a mono block from the left
// ones); the words are given for
// `slack` frames past the block too (silence), for encoders that read ahead.
template <class EncodeBlock>
void encodeBlocks(const Format& format, const double* links, const double* rechts,
                  std::size_t frames, unsigned char* out, std::size_t slack,
                  EncodeBlock encodeBlock) {
    const std::size_t perBlock = format.blockFrames;
    std::vector<int> words(2 * (perBlock + slack));
    for (std::size_t first = 0; first < frames; first += perBlock) {
        const std::size_t n = std::min(perBlock, frames - first);
        std::fill(words.begin(), words.end(), sixteenBitWord(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            words[2 * i] = sixteenBitWord(links[first + i]);
            words[2 * i + 1] = sixteenBitWord(rechts[first + i]);
        }
        encodeBlock(words.data(), out + first / perBlock * format.blockBytes);
    }
}

} // namespace wav::codecs
