// The table of codecs, and what the layers above ask of the codec of a format: a
// container finds the codec of a tag or type, a load and a save the decoder and encoder
// of their format.
#pragma once

#include "codec/Codec.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wav {

// The codec of an encoding.
const Codec& codecOf(Encoding encoding);
// The codec that reads a WAV format tag, or an AIFF-C compression type; nullptr for none.
const Codec* codecOfWavTag(std::uint16_t tag);
const Codec* codecOfAiffType(const std::string& type);

// "24-bit integer", "32-bit float", "A-law", "IMA ADPCM", for messages.
std::string encodingText(const Format& format);
// The whole frames that `bytes` bytes of sample data hold (a block codec's last block may
// be cut short).
std::uint64_t framesIn(const Format& format, std::uint64_t bytes);
// The bytes that `frames` frames take when encoded.
std::uint64_t encodedBytes(const Format& format, std::uint64_t frames);
// Whether the format's blocks each decode from where the one before ended.
bool dependentBlocks(const Format& format);

// Gives a stereo format to be saved the block layout its codec chooses for the rate.
// Throws Error naming the codec where its frames cannot be saved.
void prepareForSaving(Format& format);
std::unique_ptr<Decoder> makeDecoder(const Format& format, const Routing& routing);
// Throws Error naming the codec where its frames cannot be saved.
std::unique_ptr<Encoder> makeEncoder(const Format& format);

} // namespace wav
