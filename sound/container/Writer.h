// What a container writes around the frames of a file, whichever container it is: the header
// before the first frame (written again with the final sizes where the file can be
// rewritten), and the kept chunks in the container's own forms after the data. A new
// container writer is a file of its own and a case in Writer.cpp.
#pragma once

#include "base/Format.h"
#include "container/Layout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wav {

enum class ContainerKind { Wav, Aiff, AiffC };

// "WAV", "AIFF", "AIFF-C", for messages.
const char* containerText(ContainerKind kind);

class ContainerWriter {
public:
    virtual ~ContainerWriter() = default;

    // Chooses the header's layout, once, before it is first written: for `announced` frames
    // where the caller knows them, else for a file whose length is learnt at the end
    // (`patchable`: its header is rewritten then) or never (a stream). trailingBytes: what
    // is known of the bytes after the data at that moment.
    virtual void plan(std::optional<std::uint64_t> announced, bool patchable,
                      std::uint64_t trailingBytes) = 0;
    // The header in the planned layout, for `frames` frames and `trailingBytes` bytes after
    // the data, or, where sizes is empty, with the sizes of a stream that runs to its end.
    // Its last dataHeaderBytes() bytes open the chunk of the samples.
    virtual std::vector<unsigned char> header(std::optional<std::uint64_t> frames,
                                              std::uint64_t trailingBytes) const = 0;
    virtual std::size_t dataHeaderBytes() const = 0;
    // The most bytes of samples the planned layout describes with trailingBytes after them.
    virtual std::uint64_t dataLimit(std::uint64_t trailingBytes) const = 0;
    // What follows the data: its pad byte where dataBytes is odd, then the chunks in this
    // container's forms (those it cannot carry left out), each framed and padded.
    virtual std::vector<unsigned char> trailer(std::uint64_t dataBytes,
                                               const std::vector<Ton::Chunk>& chunks) const = 0;
    // The chunks alone, framed as trailer frames them, for a stream whose chunks go before
    // its data.
    virtual std::vector<unsigned char> chunkBytes(const std::vector<Ton::Chunk>& chunks) const = 0;
};

// The writer of a container for frames of the format, whose byte order and layout it sets
// as the container stores them (AIFF: big-endian, signed bytes; AIFF-C: IMA ADPCM as
// QuickTime's packets). The format's frame rate is a valid one (its callers check it).
// Throws Error naming the container and the codec where the container cannot hold the
// format, or the rate where its header cannot.
std::unique_ptr<ContainerWriter> makeContainerWriter(ContainerKind kind, Format& format);

// Each container's writer, in its own file.
std::unique_ptr<ContainerWriter> makeWavWriter(const Format& format);
std::unique_ptr<ContainerWriter> makeAiffWriter(Format& format, bool compressed);

} // namespace wav
