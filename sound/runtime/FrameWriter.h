// Writing a file's frames as they come, for a one-shot save and a writer alike: the header
// before the first frame, the frames encoded in whole units (a block codec's blocks; a large
// append by several threads where the units do not depend on each other), the frames of a
// unit not yet complete kept for the next call, and at the end the last unit padded, the
// chunks, and the header again with its final sizes where the sink can be rewritten. The
// bytes are the same however the appends are cut and however many threads encode them.
#pragma once

#include "base/Format.h"
#include "codec/Codec.h"
#include "container/Layout.h"
#include "container/Writer.h"
#include "runtime/SampleStorage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace wav {

class ByteSink;
class BackgroundWrites;

class FrameWriter {
public:
    // format: as makeContainerWriter set it up for the container. announced: the frames the
    // caller will write, where it knows them (the header then has their sizes from the
    // start).
    FrameWriter(ByteSink& sink, const Format& format, std::unique_ptr<ContainerWriter> container,
                std::optional<std::uint64_t> announced);
    // Stops the writes still under way (the file is being dropped).
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The chunks written after the data (a stream of unknown length has them in front of
    // it). Throws Error on a stream whose header is out (the sizes it states, or the place
    // of the chunks, are fixed by then); a header not yet out is planned again.
    void setChunks(std::vector<Ton::Chunk> chunks);
    // Throws Error where the file cannot describe that many more frames (its header's
    // sizes, with the chunks known now).
    void requireRoom(std::uint64_t more);
    // Appends stereo frames (a mono file takes each frame's (links + rechts) / 2). Throws
    // Error, having written none of them, where the file cannot hold them; a write that
    // fails throws too, having written some, and every call after it throws.
    void append(const double* links, const double* rechts, std::size_t frames);
    // Writes the rest: the last unit, the chunks, the final header. The sink is then
    // complete.
    void finish();

    std::uint64_t frames() const { return frames_; }

    // The bytes a file of `frames` frames with these chunks takes, as a writer that was told
    // them writes it.
    static std::uint64_t fileBytes(const Format& format, ContainerWriter& container,
                                   std::uint64_t frames, const std::vector<Ton::Chunk>& chunks);

private:
    // Throws where a write failed before.
    void requireIntact() const;
    void planHeader();
    void encodeUnits(const double* links, const double* rechts, std::size_t frames);
    void encodeInOrder(const double* links, const double* rechts, std::size_t frames);
    void encodeInParts(const double* links, const double* rechts, std::size_t frames,
                       unsigned parts);
    void put(const unsigned char* bytes, std::size_t n);
    // Where the next block is encoded: for an append of several blocks (overlap), once a
    // file has had a block, a buffer of the writes in the background, which go on while the
    // block after it is encoded; else one of the caller's.
    unsigned char* blockFor(std::size_t n, bool overlap);
    void putBlock(std::size_t n);
    // What follows dataBytes bytes of samples: the pad byte and the chunks not in front.
    std::vector<unsigned char> trailerAfter(std::uint64_t dataBytes) const;

    ByteSink& sink_;
    const Format format_;
    const std::unique_ptr<ContainerWriter> container_;
    const std::optional<std::uint64_t> announced_;
    const bool patchable_;
    std::vector<Ton::Chunk> chunks_;
    std::unique_ptr<BackgroundWrites> background_;
    storage::ScratchBytes block_; // where a block is encoded
    std::size_t puts_ = 0;
    bool inBackground_ = false;         // the block taken goes to the background
    std::vector<unsigned char> header_; // as written, or to go out with the first frames
    bool headerOut_ = false;
    bool failed_ = false;    // a write failed part way: the file is incomplete
    bool chunksOut_ = false; // a stream's, before its data
    std::uint64_t offset_ = 0;
    std::uint64_t frames_ = 0; // appended, the pending ones included
    // The encoder of the frames written in order (a codec's state runs through them, and it
    // keeps the frames of a unit not yet complete).
    const std::unique_ptr<Encoder> encoder_;
};

} // namespace wav
