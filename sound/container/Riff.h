// The RIFF/WAVE container and its kin (RF64, BW64, Sony Wave64, big-endian RIFX): where the
// frames of a file are and what they are, and the headers that speicher writes.
#pragma once

#include "base/Format.h"
#include "container/Layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wav {

// Whether a file's first bytes open one of these containers.
bool isRiff(const unsigned char* first, std::size_t got);
// Walks the chunks of such a file and checks its format block. Throws Error naming the
// reason when the file cannot be loaded.
Layout readRiffLayout(ByteSource& source, Walk walk);

constexpr std::size_t kHeaderBytes = 44;

// The frame rate field of a 44-byte header.
std::uint32_t frameRateOf(const char* header);

// The longest header writeHeader writes: RF64 with ds64, Microsoft ADPCM's 50-byte fmt
// and fact.
constexpr std::size_t kMaxHeaderBytes = 12 + 36 + 58 + 12 + 8;

// How a WAV header is laid out: with 32-bit sizes alone; with room for a ds64 chunk (a JUNK
// chunk in its place) for a file whose length is learnt at the end, which becomes RF64
// there where its sizes pass 32 bits; or as RF64 from the start.
enum class WavLayout { Plain, Reserved, Rf64 };

// What a header states: the frames of the data, and the bytes after it (its pad byte and
// the chunks that follow).
struct HeaderSizes {
    std::uint64_t frames = 0;
    std::uint64_t trailingBytes = 0;
};

// The layout writeHeader takes: Plain where the 32-bit sizes can describe the file, else
// Rf64.
WavLayout wavLayoutFor(const Format& format, const HeaderSizes& sizes);

// Writes a WAV header in the layout: for the sizes given, or, where they are not known, with
// the sizes streaming writers use (0xFFFFFFFF: to the end of the file). Integer PCM of any
// width has the plain 16-byte format block (the one every reader knows, Python's wave
// included); everything else has its extension and a fact chunk with the exact frame
// count, as the format asks. Returns the header's length; its last 8 bytes open the data
// chunk. Throws Error for a rate whose byte rate the format block cannot hold (a 24-bit
// stereo file above 715,827,882 frames a second, say).
std::size_t writeWavHeader(unsigned char* out, const Format& format, WavLayout layout,
                           const std::optional<HeaderSizes>& sizes);

// The header of a save of that many frames in format, in the layout wavLayoutFor gives.
// trailingBytes: what follows the data (the chunks a buffer carries), for the sizes.
std::size_t writeHeader(unsigned char* out, const Format& format, std::uint64_t frames,
                        std::uint64_t trailingBytes = 0);

// Writes the canonical 44-byte header of 16-bit stereo PCM at the given frame rate, the
// one kopf holds; throws Error for a rate its fields cannot describe. Sizes past 32 bits
// (an RF64 file's) saturate at 0xFFFFFFFF.
void writeCanonicalHeader(char* header, std::uint32_t frameRate, std::uint64_t frames);

} // namespace wav
