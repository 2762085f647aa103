// What the samples of a sound look like, whatever file holds them: the description a
// container fills in and a codec works from, so that neither needs to know the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace wav {

// What a codec reads from a format block for itself alone (Microsoft ADPCM's coefficient
// table): each codec that has such fields derives its own.
struct CodecParameters {
    virtual ~CodecParameters() = default;
};

// How samples are coded: integer PCM, IEEE float, G.711 A-law and mu-law (one byte a
// sample), and the ADPCM block codecs: IMA's as in WAV, QuickTime's IMA packets (AIFF-C
// "ima4") and Microsoft's.
enum class Encoding { Integer, Float, ALaw, MuLaw, ImaAdpcm, QuickTimeIma, MsAdpcm };

struct Format {
    Encoding encoding = Encoding::Integer;
    unsigned channels = 0;       // 1 or more
    unsigned containerBytes = 0; // bytes a sample: 1 to 4 for integers, 4 or 8 for floats, 1
                                 // for G.711; 0 for the block codecs
    std::uint32_t frameRate = 0;
    // The speaker of each channel, as WAVE_FORMAT_EXTENSIBLE's mask gives them (bit k set:
    // the speaker of position k is present, channels in bit order; 0: no speakers); none
    // where the header states no mask, so that the standard order holds.
    std::optional<std::uint32_t> channelMask;
    bool bigEndian = false;   // multi-byte samples stored high byte first (RIFX, AIFF)
    bool signedBytes = false; // 1-byte integers signed (AIFF) instead of offset by 128 (WAV)
    // Block codecs: the bytes of one block (all channels) and the frames it holds.
    unsigned blockBytes = 0;
    unsigned blockFrames = 0;
    // The codec's own fields, where it has any.
    std::shared_ptr<const CodecParameters> parameters;

    bool blockCoded() const { return blockBytes != 0; }
    std::size_t frameBytes() const { return std::size_t{channels} * containerBytes; }
    // The unit frames are read and written in: a block, or a single frame.
    std::size_t unitBytes() const { return blockCoded() ? blockBytes : frameBytes(); }
    std::size_t unitFrames() const { return blockCoded() ? blockFrames : 1; }
};

// "mono", "stereo" or "N channels", for messages.
std::string channelText(unsigned channels);

// The frame rates a buffer and a file may have: at most the rate whose 16-bit stereo byte
// rate still fits a WAV header's 32-bit field.
constexpr std::uint32_t kMaxFrameRate = 0xFFFFFFFFu / 4;
bool validFrameRate(long long frameRate);
// Throws Error naming the rate unless it is valid.
void requireValidFrameRate(long long frameRate);

} // namespace wav
