// The codecs other than PCM, one file each, as SampleCodec's table calls them. Every one
// decodes whole units (a block codec: blocks; the last may be cut short) into the buffer's
// two channels through a Routing, and encodes frames of one or two channels.
#pragma once

#include "base/Format.h"
#include "codec/Carry.h"
#include "codec/Downmix.h"

#include <cstddef>

namespace wav::codecs {

using Decode = void (*)(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                        const Format& format, const Routing& routing, Carry& carry, double* links,
                        double* rechts);
using Encode = void (*)(const Format& format, const double* links, const double* rechts,
                        std::size_t frames, unsigned char* out);
// The frames that the first `bytes` bytes of a block hold, where the block is cut short.
using FramesInPart = std::size_t (*)(const Format& format, std::size_t bytes);
// Gives a format to be saved its block size and frames a block.
using Prepare = void (*)(Format& format);

// G.711: each byte decodes to the 16-bit word of ITU-T G.711's tables.
void decodeG711(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                const Format& format, const Routing& routing, Carry& carry, double* links,
                double* rechts);
void encodeG711(const Format& format, const double* links, const double* rechts, std::size_t frames,
                unsigned char* out);
// The 16-bit word of one code, for the tests' table.
int aLawWord(unsigned char code);
int muLawWord(unsigned char code);

// IMA ADPCM as WAV stores it (4-byte channel headers, 8 samples per 4 bytes), and as
// QuickTime's AIFF-C "ima4" does (34-byte packets of 64 samples per channel).
void decodeImaAdpcm(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                    const Format& format, const Routing& routing, Carry& carry, double* links,
                    double* rechts);
// A packet whose header holds the state's step index and a prediction within 127 of the
// state's continues from the state, as the encoder that wrote it did (the header keeps
// only the prediction's top 9 bits); any other packet starts from its header.
void decodeQuickTimeIma(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                        const Format& format, const Routing& routing, Carry& carry, double* links,
                        double* rechts);
void encodeImaAdpcm(const Format& format, const double* links, const double* rechts,
                    std::size_t frames, unsigned char* out);
std::size_t imaFramesInPart(const Format& format, std::size_t bytes);
void prepareImaAdpcm(Format& format);
// Frames a WAV IMA block of blockBytes holds.
unsigned imaBlockFrames(unsigned blockBytes, unsigned channels);

// Microsoft ADPCM.
void decodeMsAdpcm(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                   const Format& format, const Routing& routing, Carry& carry, double* links,
                   double* rechts);
void encodeMsAdpcm(const Format& format, const double* links, const double* rechts,
                   std::size_t frames, unsigned char* out);
std::size_t msFramesInPart(const Format& format, std::size_t bytes);
void prepareMsAdpcm(Format& format);
unsigned msBlockFrames(unsigned blockBytes, unsigned channels);
// The seven coefficient pairs every Microsoft ADPCM file carries first.
extern const std::int16_t kMsCoefficients[14];

// The bytes of a block as the common writers choose them for a frame rate: 256 a channel
// up to 11,025 frames a second, and 256 more for each further 11,025.
unsigned adpcmBlockBytes(std::uint32_t frameRate, unsigned channels);

} // namespace wav::codecs
