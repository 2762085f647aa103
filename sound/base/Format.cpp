// The words messages use for a format, and the frame rates every layer accepts.
#include "base/Format.h"

#include "base/Error.h"

namespace wav {

std::string channelText(unsigned channels) {
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return std::to_string(channels) + " channels";
}

std::string encodingText(const Format& format) {
    switch (format.encoding) {
    case Encoding::Integer:
        return std::to_string(8 * format.containerBytes) + "-bit integer";
    case Encoding::Float:
        return std::to_string(8 * format.containerBytes) + "-bit float";
    case Encoding::ALaw:
        return "A-law";
    case Encoding::MuLaw:
        return "mu-law";
    case Encoding::ImaAdpcm:
    case Encoding::QuickTimeIma:
        return "IMA ADPCM";
    case Encoding::MsAdpcm:
        return "Microsoft ADPCM";
    }
    return "unknown";
}

bool validFrameRate(long long frameRate) {
    return frameRate >= 1 && frameRate <= kMaxFrameRate;
}

void requireValidFrameRate(long long frameRate) {
    if (!validFrameRate(frameRate))
        throw Error("frame rate " + std::to_string(frameRate) + " is out of range (1 to " +
                    std::to_string(kMaxFrameRate) + " frames per second)");
}

} // namespace wav
