// Where the frames of a file are and what they are, whichever container holds them: the
// answer every container gives, and the one function that asks the right container.
#pragma once

#include "base/Format.h"

#include <sound/Ton.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wav {

class ByteSource;

// What a load repaired, said in one line (Ton::getReparatur): the texts in the order they
// were found, and the chunks whose pad byte was missing, counted.
class Repairs {
public:
    void missingPad(const char* id);
    // A data chunk that holds fewer frames than stated ("data", "SSND").
    void cutOff(const char* chunk, std::uint64_t present, std::uint64_t stated);
    // A data size left unknown (0, 0xFFFFFFFF) and taken as "to the end".
    void unknownSize(const char* chunk, const char* field, std::uint64_t present);
    std::string line() const;

private:
    std::vector<std::string> texts_;
    unsigned missingPads_ = 0;
    std::string firstMissing_;
};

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
    Repairs repairs;
};

// What a walk reads: the chunks a buffer keeps too, or the header alone (a description),
// which reads no chunk's bytes but the format's.
enum class Walk { WithChunks, HeaderOnly };

// Walks the chunks of a file and checks its format. Throws Error naming the reason when
// the file cannot be loaded.
Layout readLayout(ByteSource& source, Walk walk = Walk::WithChunks);

} // namespace wav
