// The container writers, chosen by kind.
#include "container/Writer.h"

#include "base/Error.h"

#include <string>

namespace wav {

// Turns a container kind into its message text or into a new writer that the caller owns; a value
// outside the enum reads as "?" in the first and throws in the second.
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
    // Takes format by non-const reference, so callers encode frames from format as it stands after
    // this call.
    case ContainerKind::Aiff:
        return makeAiffWriter(format, false);
    case ContainerKind::AiffC:
        return makeAiffWriter(format, true);
    }
    // A cast value such as 7 ends here and is reported by number.
    throw Error("unknown container " + std::to_string(static_cast<int>(kind)));
}

} // namespace wav
