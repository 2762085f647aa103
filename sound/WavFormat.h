// The RIFF/WAVE container (and RF64, BW64 and Sony Wave64): finding the format and the
// frames in a file, and the headers that speicher writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wav {

class ByteSource;

enum class Encoding { Integer, Float };

// What the frames of a loadable file look like.
struct Format {
    Encoding encoding = Encoding::Integer;
    unsigned channels = 0;       // 1 or 2
    unsigned containerBytes = 0; // bytes per sample: 1 to 4 for integers, 4 or 8 for floats
    std::uint32_t frameRate = 0;

    std::size_t frameBytes() const { return std::size_t{channels} * containerBytes; }
};

// Where the frames of a file are and how many whole frames it holds.
struct Layout {
    Format format;
    std::uint64_t dataOffset = 0;
    std::uint64_t frames = 0;
};

// Walks the chunks of a RIFF/WAVE file and checks its format block. Throws Error naming
// the reason when the file cannot be loaded.
Layout readLayout(ByteSource& source);

constexpr std::size_t kHeaderBytes = 44;
// The most frames per second whose 16-bit stereo byte rate fits the header's 32-bit field.
constexpr std::uint32_t kMaxFrameRate = 0xFFFFFFFFu / 4;

bool validFrameRate(long long frameRate);
// Throws Error naming the rate unless it is valid.
void requireValidFrameRate(long long frameRate);
// The frame rate field of a 44-byte header.
std::uint32_t frameRateOf(const char* header);

// The longest header writeHeader writes: RF64 with ds64, an 18-byte fmt and fact.
constexpr std::size_t kMaxHeaderBytes = 12 + 36 + 26 + 12 + 8;

// Writes the header of a save of that many stereo frames in format: RIFF/WAVE where its
// 32-bit sizes can describe the file, RF64 with a ds64 chunk beyond. Integer PCM of any
// width has the plain 16-byte format block (the one every reader knows, Python's wave
// included); floats have the 18-byte block and a fact chunk, as the format asks of
// everything that is not integer PCM. Returns the header's length. Throws Error for a
// rate whose byte rate the format block cannot hold.
std::size_t writeHeader(unsigned char* out, const Format& format, std::uint64_t frames);

// Writes the canonical 44-byte header of 16-bit stereo PCM at the given frame rate, the
// one kopf holds; throws Error for a rate its fields cannot describe. Sizes past 32 bits
// (an RF64 file's) saturate at 0xFFFFFFFF.
void writeCanonicalHeader(char* header, std::uint32_t frameRate, std::uint64_t frames);

} // namespace wav
