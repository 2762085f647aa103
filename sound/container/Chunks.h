// The one chunk reader and writer of every container: a chunk is an id, a size and a body,
// padded to the container's alignment. RIFF (and RF64, BW64) and RIFX differ only in the
// byte order of the size, AIFF likewise; Sony Wave64 has GUID ids and 64-bit sizes that
// count the chunk's own header, on 8-byte boundaries.
#pragma once

#include "base/ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wav {

class ByteSource;

struct ChunkFormat {
    std::size_t idBytes;   // 4, or a 16-byte GUID
    std::size_t sizeBytes; // 4 or 8
    ByteOrder order;
    std::uint64_t align;   // bodies end on this boundary of the file, padded
    bool sizeCountsHeader; // the size field counts the id and itself too
    // Some writers leave out the pad byte after an odd-sized chunk, others write one that is
    // not 0: where a chunk id starts at the pad byte, the walk goes on from the reading that
    // gives a whole chunk (see nextChunk).
    bool repairsMissingPad;

    std::size_t headerBytes() const { return idBytes + sizeBytes; }
};

constexpr ChunkFormat kRiffChunks{4, 4, {false}, 2, false, true};
constexpr ChunkFormat kRifxChunks{4, 4, {true}, 2, false, true};
constexpr ChunkFormat kWave64Chunks{16, 8, {false}, 8, true, false};
constexpr ChunkFormat kAiffChunks{4, 4, {true}, 2, false, false};
// The sub-chunks inside a LIST chunk's bytes.
constexpr ChunkFormat kListChunks{4, 4, {false}, 2, false, false};

struct Chunk {
    // The four-character id; for Wave64, the RIFF id its GUID stands for, or "????" for a
    // GUID of no RIFF chunk.
    char id[4];
    std::uint64_t size; // of the body
    std::uint64_t bodyOffset;

    bool is(const char* four) const;
};

// The header of the chunk at offset, from the `got` bytes p holds from there; false where
// they hold no whole header. Throws Error for a Wave64 size smaller than its header.
bool chunkAt(const unsigned char* p, std::size_t got, const ChunkFormat& format,
             std::uint64_t offset, Chunk& chunk);
// Reads the header of the chunk at offset, as chunkAt.
bool readChunk(ByteSource& source, const ChunkFormat& format, std::uint64_t offset, Chunk& chunk);
// Where the chunk's body and pad end.
std::uint64_t paddedEnd(const ChunkFormat& format, const Chunk& chunk);
// Where the chunk after it starts: past its body and pad (see repairsMissingPad).
std::uint64_t nextChunk(ByteSource& source, const ChunkFormat& format, const Chunk& chunk);
// Where a chunk of size bytes from offset ends, without wrapping past 2^64.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t size);

// Calls visit(chunk, body, size) for each chunk of the n bytes from `first` on (a body cut
// where the bytes end).
template <class Visit>
void eachChunk(const unsigned char* bytes, std::size_t n, std::size_t first,
               const ChunkFormat& format, Visit visit) {
    Chunk chunk{};
    for (std::uint64_t at = first; at < n && chunkAt(bytes + at, n - at, format, at, chunk);
         at = paddedEnd(format, chunk)) {
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size, n - std::min<std::uint64_t>(chunk.bodyOffset, n)));
        visit(chunk, bytes + std::min<std::uint64_t>(chunk.bodyOffset, n), size);
    }
}

// Appends a chunk: its header, its body and its pad (refused as putChunkHeader refuses).
// Ids are the four characters (for Wave64, those its GUID begins with).
void putChunk(std::vector<unsigned char>& out, const ChunkFormat& format, const std::string& id,
              const unsigned char* body, std::size_t size);
// Writes the header of a chunk with the given body size; returns its length. Throws Error
// for a size its field cannot hold (4 GiB or more in a 32-bit field).
std::size_t putChunkHeader(unsigned char* out, const ChunkFormat& format, const char* id,
                           std::uint64_t size);

// Whether a byte is printable ASCII, and four bytes make a chunk id: printable ASCII.
bool isPrintable(unsigned char c);
bool isPrintableId(const unsigned char* four);
bool isPrintableId(const std::string& id);
// Whether four bytes are the id.
bool hasId(const void* four, const char* id);

} // namespace wav
