// What the samples of a sound look like, whatever file holds them: the description a
// container fills in and a codec works from, so that neither needs to know the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wav {

enum class Encoding { Integer, Float };

struct Format {
    Encoding encoding = Encoding::Integer;
    unsigned channels = 0;       // 1 or more
    unsigned containerBytes = 0; // bytes per sample: 1 to 4 for integers, 4 or 8 for floats
    std::uint32_t frameRate = 0;
    // The speaker of each channel, as WAVE_FORMAT_EXTENSIBLE's mask gives them (bit k set:
    // the speaker of position k is present, channels in bit order; 0: no speakers); none
    // where the header states no mask, so that the standard order holds.
    std::optional<std::uint32_t> channelMask;

    std::size_t frameBytes() const { return std::size_t{channels} * containerBytes; }
};

// "mono", "stereo" or "N channels", for messages.
std::string channelText(unsigned channels);
// "24-bit integer", "32-bit float", for messages.
std::string encodingText(const Format& format);

// The frame rates a buffer and a file may have: at most the rate whose 16-bit stereo byte
// rate still fits a WAV header's 32-bit field.
constexpr std::uint32_t kMaxFrameRate = 0xFFFFFFFFu / 4;
bool validFrameRate(long long frameRate);
// Throws Error naming the rate unless it is valid.
void requireValidFrameRate(long long frameRate);

} // namespace wav
