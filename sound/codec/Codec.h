// What a codec is to the rest of the library: a descriptor that names it, reads, checks and
// writes its own fields of a container's format block, knows its block geometry, and makes
// the decoders and encoders that turn its bytes into sample values and back. The
// containers find a codec by its tag or type and know none of its rules.
#pragma once

#include "base/ByteOrder.h"
#include "base/Format.h"
#include "codec/Downmix.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wav {

// Decodes the runs of frames of one load, in file order: whatever the codec carries from
// one run to the next (where QuickTime's IMA packets continue) lives in the decoder.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Decodes `frames` frames, no more than they hold, from `byteCount` bytes (whole units;
    // a block codec's last block may be cut short) into the buffer's two channels, routed
    // as the decoder was made to route them.
    virtual void decode(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                        double* links, double* rechts) = 0;
};

// Encodes frames of the format's one or two channels (a mono format takes the left array),
// in its byte order, each call continuing where the one before ended.
class Encoder {
public:
    virtual ~Encoder() = default;
    // Writes to out every unit (a frame, or a block codec's block) the frames complete, and
    // keeps the frames of one it does not complete for the next call. Returns the bytes
    // written.
    virtual std::size_t encode(const double* links, const double* rechts, std::size_t frames,
                               unsigned char* out) = 0;
    // Writes the frames kept, padded with silence to a whole unit; returns the bytes
    // written (0 where none are kept). The encoder's last call.
    virtual std::size_t finish(unsigned char*) { return 0; }
};

// A WAV format block as a codec reads it: the common fields, and the extension after the
// 16 bytes (its size field first) as far as the chunk holds it, in the file's byte order.
struct WavFormatBlock {
    std::uint16_t tag;
    unsigned channels;
    std::uint32_t frameRate;
    unsigned blockAlign;
    unsigned bits;
    const unsigned char* extension;
    std::size_t extensionBytes;
    ByteOrder order;
};

// What a save's format block states for its codec, beyond its tag (the codec's first), the
// channels, the rates and the block align: the sample size and, where the block has an
// extension, the bytes after the extension's size field (little-endian).
struct WavFields {
    unsigned bits = 0;
    bool extended = false;
    std::vector<unsigned char> extension;
};

// What a save's AIFF or AIFF-C COMM chunk states for its codec: the sample size, and in
// AIFF-C the compression type and its name.
struct AiffFields {
    unsigned bits;
    const char* type;
    const char* name;
};

// A codec's descriptor. The container sets a format's channels, frame rate and byte order
// (AIFF: big-endian, signed bytes) and its encoding to the codec's; the codec's readers set
// the rest. Hooks a codec does not have are null.
struct Codec {
    Encoding encoding{};
    // In messages: "integer PCM", "A-law", "IMA ADPCM"; where widthName is set, a format is
    // named by its width too ("24-bit integer").
    const char* name = "";
    const char* widthName = nullptr;

    // WAV: the format tags read (a save writes the first); whether the block's sample size
    // is one the codec reads; the block's other fields checked and taken into the format
    // (throws Error naming what does not fit); and what a save's block states.
    std::vector<std::uint16_t> wavTags;
    bool (*readsWavBits)(unsigned bits) = nullptr;
    // What a refusal of a sample size the codec does not read adds ("only 4-bit ADPCM is
    // read"); null for nothing.
    const char* wavBitsNote = nullptr;
    void (*readWav)(const WavFormatBlock& block, Format& format) = nullptr;
    WavFields (*wavFields)(const Format& format) = nullptr;

    // AIFF-C: the compression types read ("NONE" stands for plain AIFF), and the layout one
    // of them gives with COMM's sample size, taken into the format (throws Error where it
    // does not fit).
    std::vector<std::string> aiffTypes;
    void (*readAiff)(const std::string& type, unsigned bits, Format& format) = nullptr;
    // What a save's COMM states (null: AIFF-C holds none of the codec's frames).
    AiffFields (*aiffFields)(const Format& format) = nullptr;

    // Block codecs: the frames the first `bytes` bytes of a block that is cut short hold
    // (null: such a block holds none); the block layout a stereo save at the format's rate
    // takes.
    std::size_t (*framesInPart)(const Format& format, std::size_t bytes) = nullptr;
    void (*prepareForSaving)(Format& format) = nullptr;
    // Each block decodes from where the one before ended: loads and saves run in file
    // order, on one thread.
    bool dependentBlocks = false;

    std::unique_ptr<Decoder> (*decoder)(const Format& format, const Routing& routing) = nullptr;
    // Null for a codec whose frames are read but not written.
    std::unique_ptr<Encoder> (*encoder)(const Format& format) = nullptr;
};

// A codec's factories, for its decoder and encoder classes.
template <class D>
std::unique_ptr<Decoder> decoderOf(const Format& format, const Routing& routing) {
    return std::make_unique<D>(format, routing);
}
template <class E> std::unique_ptr<Encoder> encoderOf(const Format& format) {
    return std::make_unique<E>(format);
}

// The descriptors, each exported by its codec's own file.
const Codec& integerCodec();
const Codec& floatCodec();
const Codec& aLawCodec();
const Codec& muLawCodec();
const Codec& imaAdpcmCodec();
const Codec& quickTimeImaCodec();
const Codec& msAdpcmCodec();

// The bytes a sample of a one-sample-a-container codec (PCM, G.711) takes: the block
// align's share of each channel, at least the sample size and at most 4 bytes (exactly the
// sample size where `exact`). Throws Error where the block align does not fit.
unsigned sampleBytesOf(const WavFormatBlock& block, bool exact);

} // namespace wav
