// The container writers, chosen by kind, and the chunk framing they share.
#include "container/Writer.h"

#include "base/Error.h"

#include <string>

namespace wav {

const char* containerText(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::Wav:
        return "WAV";
    case ContainerKind::Aiff:
        return "AIFF";
    case ContainerKind::AiffC:
        return "AIFF-C";
    }
    return "?";
}

std::unique_ptr<ContainerWriter> makeContainerWriter(ContainerKind kind, Format& format) {
    switch (kind) {
    case ContainerKind::Wav:
        return makeWavWriter(format);
    case ContainerKind::Aiff:
        return makeAiffWriter(format, false);
    case ContainerKind::AiffC:
        return makeAiffWriter(format, true);
    }
    throw Error("unknown container " + std::to_string(static_cast<int>(kind)));
}

void appendChunk(std::vector<unsigned char>& out, const std::string& id,
                 const std::vector<unsigned char>& body, bool bigEndian) {
    out.insert(out.end(), id.begin(), id.end());
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(size >> (bigEndian ? 24 - 8 * k : 8 * k)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 == 1)
        out.push_back(0);
}

} // namespace wav
