// Where the frames of a file are and what they are, whichever container holds them: the
// answer every container gives, and the one function that asks the right container.
#pragma once

#include "base/Format.h"

#include <sound/Ton.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace wav {

class ByteSource;

struct Layout {
    Format format;
    const char* container = "WAV"; // "WAV", "RF64", "BW64", "Wave64", "RIFX", "AIFF", "AIFF-C"
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0; // of the samples, as far as the source holds them
    std::uint64_t frames = 0;    // the whole frames those bytes hold
    // In file order, every chunk but those that describe the samples themselves (LIST,
    // bext, cue, smpl, ...), as they stand.
    std::vector<Ton::Chunk> chunks;
    // A stream's data is read after the walk, as it arrives (the walk stops at the data):
    // dataBytes is then the most the header allows and frames what those hold; sizeStated
    // says whether the header gives the size (rather than "to the end"). completeStream,
    // called once the stream has given `bytes` bytes of data (all it had, up to dataBytes),
    // sets dataBytes and frames from them and keeps the chunks that follow.
    bool sizeStated = true;
    std::function<void(ByteSource& source, Layout& layout, std::uint64_t bytes)> completeStream;
};

// Walks the chunks of a file and checks its format. Throws Error naming the reason when
// the file cannot be loaded.
Layout readLayout(ByteSource& source);

} // namespace wav
