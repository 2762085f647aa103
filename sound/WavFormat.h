// The RIFF/WAVE container: finding the format and the frames in a file, and the 44-byte
// header that speicher writes.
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
// The most frames whose RIFF size (4 bytes a frame plus 36) fits in 32 bits.
constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 4;

// Writes the canonical header of 16-bit stereo PCM at the given frame rate; throws Error
// for a rate its fields cannot describe. A count beyond kMaxFrames saturates the size
// fields at 0xFFFFFFFF.
void writeCanonicalHeader(char* header, std::uint32_t frameRate, std::uint64_t frames);

} // namespace wav
