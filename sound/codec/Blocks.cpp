// The block loops and WAV block rules of the ADPCM codecs.
#include "codec/Blocks.h"

#include "base/Error.h"
#include "codec/Codecs.h"
#include "codec/SixteenBit.h"

#include <algorithm>

namespace wav {

// Splits runs of frames into ADPCM blocks and back, leaving the coding of one block to the virtual
// decodeBlock and encodeBlock. The decoder unpacks each block into words_ as interleaved words,
// one per channel, and routes them to the two output arrays. The encoder fills its words_ with
// stereo pairs across calls, and finish flushes what is left. Both rely on blockBytes and
// blockFrames being set beforehand, by readWavBlocks for a loaded file or prepareBlocks for a
// save.
BlockDecoder::BlockDecoder(const Format& format, const Routing& routing)
    : format_(format), routing_(routing),
      words_(std::size_t{format.blockFrames} * format.channels) {}

// The frames asked for are those the bytes hold: a block cut short is asked for no more
// than its part holds.
void BlockDecoder::decode(const unsigned char* bytes, std::size_t, std::size_t frames,
                          double* links, double* rechts) {
    // With 505 frames a block, 1200 frames decode as 505, 505 and 190.
    for (std::size_t first = 0, offset = 0; first < frames;
         first += format_.blockFrames, offset += format_.blockBytes) {
        const std::size_t n = std::min<std::size_t>(format_.blockFrames, frames - first);
        decodeBlock(bytes + offset, n, words_.data());
        routeWords(words_.data(), n, format_.channels, routing_, links + first, rechts + first);
    }
}

BlockEncoder::BlockEncoder(const Format& format)
    : format_(format), words_(2 * std::size_t{format.blockFrames}) {}

std::size_t BlockEncoder::encode(const double* links, const double* rechts, std::size_t frames,
                                 unsigned char* out) {
    std::size_t written = 0;
    for (std::size_t done = 0; done < frames;) {
        // Takes no more than the open block still lacks, so words_ never overflows and a block may
        // span several calls.
        const std::size_t n = std::min(format_.blockFrames - gathered_, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            words_[2 * (gathered_ + i)] = sixteenBitWord(links[done + i]);
            words_[2 * (gathered_ + i) + 1] = sixteenBitWord(rechts[done + i]);
        }
        gathered_ += n;
        done += n;
        // A full block is written at once; a partial one stays in words_ for the next call or
        // finish.
        if (gathered_ == format_.blockFrames) {
            encodeBlock(words_.data(), out + written);
            written += format_.blockBytes;
            gathered_ = 0;
        }
    }
    return written;
}

std::size_t BlockEncoder::finish(unsigned char* out) {
    if (gathered_ == 0)
        return 0;
    // Overwrites the words left from the block before, which would otherwise sound after the end.
    std::fill(words_.begin() + static_cast<std::ptrdiff_t>(2 * gathered_),
              words_.begin() + static_cast<std::ptrdiff_t>(2 * format_.blockFrames),
              sixteenBitWord(0.0));
    encodeBlock(words_.data(), out);
    return format_.blockBytes;
}

namespace {

// A block codec's frames a block: the extension's count where it states one that the
// block holds, else all the block holds.
unsigned blockFramesOf(const WavFormatBlock& b, unsigned capacity) {
    // The count follows the extension's 2-byte size field, so it needs 4 bytes present and a
    // stated size of at least 2.
    if (b.extensionBytes < 4 || b.order.u16(b.extension) < 2)
        return capacity;
    const unsigned stated = b.order.u16(b.extension + 2);
    // A larger count would have the decoder read past the block's bytes.
    if (stated < 1 || stated > capacity)
        throw Error(std::to_string(stated) + " frames a block do not fit a block of " +
                    std::to_string(b.blockAlign) + " bytes");
    return stated;
}

} // namespace

void readWavBlocks(const WavFormatBlock& block, Format& format, bool fit,
                   unsigned (*blockFrames)(unsigned blockBytes, unsigned channels)) {
    if (block.order.big)
        throw Error("unsupported format: ADPCM in a big-endian RIFX file");
    if (!fit)
        throw Error("block align " + std::to_string(block.blockAlign) + " does not fit " +
                    channelText(block.channels) + " " + codecOf(format.encoding).name + " blocks");
    format.blockBytes = block.blockAlign;
    format.blockFrames = blockFramesOf(block, blockFrames(block.blockAlign, block.channels));
}

void prepareBlocks(Format& format,
                   unsigned (*blockFrames)(unsigned blockBytes, unsigned channels)) {
    // The division rounds down: 44,100 gives 4, so a stereo block takes 2048 bytes. Rates below
    // 11,025 give 0, which max lifts to 1.
    format.blockBytes =
        256 * format.channels * std::max<std::uint32_t>(1, format.frameRate / 11025);
    format.blockFrames = blockFrames(format.blockBytes, format.channels);
}

} // namespace wav
