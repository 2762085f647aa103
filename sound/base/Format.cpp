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

bool validFrameRate(long long frameRate) {
    return frameRate >= 1 && frameRate <= kMaxFrameRate;
}

void requireValidFrameRate(long long frameRate) {
    if (!validFrameRate(frameRate))
        throw Error("frame rate " + std::to_string(frameRate) + " is out of range (1 to " +
                    std::to_string(kMaxFrameRate) + " frames per second)");
}

} // namespace wav
