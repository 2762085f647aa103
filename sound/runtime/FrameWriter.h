// Writing a file's frames as they come, for a one-shot save and a writer alike: the header
// before the first frame, the frames encoded in whole units (a block codec's blocks; a large
// append by several threads, a smaller one by the caller and helpers, where the units do
// not depend on each other), the frames of a unit not yet complete kept for the next call,
// a regular file's writes ending at 64 KiB boundaries (the bytes past the last one wait for
// the next write), and at the end the last unit padded, the chunks, and the header again
// with its final sizes where the sink can be rewritten. The bytes are the same however the
// appends are cut and however many threads encode them.
#pragma once

#include "base/Format.h"
#include "codec/Codec.h"
#include "container/Layout.h"
#include "container/Writer.h"
#include "runtime/Parallel.h"
#include "runtime/SampleStorage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace wav {

class ByteSink;

class FrameWriter {
public:
    // format: as makeContainerWriter set it up for the container. announced: the frames the
    // caller will write, where it knows them (the header then has their sizes from the
    // start).
    FrameWriter(ByteSink& sink, const Format& format, std::unique_ptr<ContainerWriter> container,
                std::optional<std::uint64_t> announced);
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
    // fails throws too, having written some: the file is incomplete, and the caller drops
    // the writer (Schreiber closes, a save ends). On a regular file the bytes past its last
    // write boundary (less than 64 KiB, of these frames) are written by the next call.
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
    void planHeader();
    void encodeUnits(const double* links, const double* rechts, std::size_t frames);
    // wholeUnits: independent units, which the helper may share.
    void encodeInOrder(const double* links, const double* rechts, std::size_t frames,
                       bool wholeUnits = false);
    bool sharesBlock(std::size_t frames);
    // Encodes and puts whole independent units with the helpers, behind the tail held back
    // (the header is out); out is where the units go.
    void encodeInPieces(const double* links, const double* rechts, std::size_t frames,
                        unsigned char* out);
    // The helpers that encode pieces of each block with the caller, made at the first block
    // that pays for them, as many as the thread limit allows: how many there are.
    std::size_t helpers();
    void encodeInParts(const double* links, const double* rechts, std::size_t frames,
                       unsigned parts);
    // Writes the bytes after those before (the tail held back included, by put).
    void put(const unsigned char* bytes, std::size_t n);
    void writeHere(const unsigned char* bytes, std::size_t n);
    void flushTail();
    // Where the next block's n bytes are encoded (behind the tail held back).
    unsigned char* blockFor(std::size_t n);
    // Puts the n bytes encoded into the block taken, after the tail held back.
    void putBlock(std::size_t n);
    // Writes the block's bytes from `sent` on, of the first `total`, up to the last write
    // boundary among them (the tail held back at least); where `last`, the bytes after it
    // are held back. Returns where the bytes written end.
    std::size_t putBlockPart(std::size_t sent, std::size_t total, bool last);
    // What follows dataBytes bytes of samples: the pad byte and the chunks, where anything
    // may.
    std::vector<unsigned char> trailerAfter(std::uint64_t dataBytes) const;

    ByteSink& sink_;
    const Format format_;
    const std::unique_ptr<ContainerWriter> container_;
    const std::optional<std::uint64_t> announced_;
    const bool patchable_;
    // A regular file with slow writes: the bytes past its last write boundary wait.
    const bool holdsTails_;
    std::vector<Ton::Chunk> chunks_;
    storage::ScratchBytes block_;       // where a block is encoded
    std::vector<unsigned char> tail_;   // the bytes held back, to go out at offset_
    std::vector<unsigned char> header_; // as written, or to go out with the first frames
    bool headerOut_ = false;
    std::uint64_t offset_ = 0;
    std::uint64_t frames_ = 0; // appended, the pending ones included
    std::uint64_t appends_ = 0;
    // The encoder of the frames written in order (a codec's state runs through them, and it
    // keeps the frames of a unit not yet complete).
    const std::unique_ptr<Encoder> encoder_;
    struct Helping {
        std::unique_ptr<Encoder> encoder; // of the units the thread encodes
        std::unique_ptr<parallel::Helper> thread;
    };
    std::vector<Helping> helpers_;
};

} // namespace wav
