// Chunk headers read and written, the walk from one chunk to the next, and chunk ids.
#include "container/Chunks.h"

#include "base/Error.h"
#include "io/ByteIo.h"

#include <algorithm>
#include <cstring>

namespace wav {
namespace {

// Bytes 4 to 15 of the Wave64 GUIDs of chunks; bytes 0 to 3 hold the RIFF id in lower case.
constexpr unsigned char kWave64ChunkTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

} // namespace

bool Chunk::is(const char* four) const {
    return hasId(id, four);
}

bool chunkAt(const unsigned char* p, std::size_t got, const ChunkFormat& format,
             std::uint64_t offset, Chunk& chunk) {
    const std::size_t header = format.headerBytes();
    if (got < header)
        return false;
    chunk.bodyOffset = offset + header;
    // The GUIDs of "fmt " and "data" begin with those ids, in lower case as in RIFF.
    const bool named =
        format.idBytes == 4 || std::memcmp(p + 4, kWave64ChunkTail, sizeof kWave64ChunkTail) == 0;
    std::memcpy(chunk.id, named ? reinterpret_cast<const char*>(p) : "????", 4);
    const unsigned char* sizeField = p + format.idBytes;
    const std::uint64_t size =
        format.sizeBytes == 8 ? format.order.u64(sizeField) : format.order.u32(sizeField);
    if (!format.sizeCountsHeader) {
        chunk.size = size;
        return true;
    }
    if (size < header)
        throw Error("damaged chunk size in a Wave64 file");
    chunk.size = size - header;
    return true;
}

bool readChunk(ByteSource& source, const ChunkFormat& format, std::uint64_t offset, Chunk& chunk) {
    std::size_t got; // set by the read
    const unsigned char* p = source.read(offset, format.headerBytes(), got);
    return chunkAt(p, got, format, offset, chunk);
}

std::uint64_t endOf(std::uint64_t offset, std::uint64_t size) {
    return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

std::uint64_t paddedEnd(const ChunkFormat& format, const Chunk& chunk) {
    const std::uint64_t end = endOf(chunk.bodyOffset, chunk.size);
    const std::uint64_t misaligned = end % format.align;
    return misaligned == 0 ? end : endOf(end, format.align - misaligned);
}

namespace {

// How far past a chunk that may follow a pad byte the walk looks, on a stream, to see
// whether it ends where another begins: a stream's bytes are kept once read.
constexpr std::uint64_t kStreamLookBytes = 1u << 20;

// Whether a whole chunk starts at offset: the data chunk (which may run to the end of the
// file), or one with a printable id that ends at the end of the file or where another
// printable id starts (after its pad byte or without one).
bool startsChunk(ByteSource& source, const ChunkFormat& format, std::uint64_t offset) {
    Chunk chunk{};
    std::size_t got; // set by the read
    const unsigned char* p = source.read(offset, format.headerBytes(), got);
    if (!chunkAt(p, got, format, offset, chunk) || !isPrintableId(p))
        return false;
    if (chunk.is("data"))
        return true;
    const std::uint64_t end = endOf(chunk.bodyOffset, chunk.size);
    if (source.asStream() != nullptr && end - offset > kStreamLookBytes)
        return false;
    if (source.sizeUpTo(end) < end)
        return false;
    const unsigned char* next = source.read(end, 5, got);
    return got == 0 || (got >= 4 && isPrintableId(next)) ||
           (end % format.align != 0 && got == 5 && isPrintableId(next + 1));
}

} // namespace

// Where the pad byte is 0, or no chunk id starts at it, it is the pad byte. Where one does
// (the pad byte left out, or a printable one), the padded reading is taken where a whole
// chunk starts after the pad byte and the unpadded one's id is not "data"; the unpadded
// reading otherwise.
std::uint64_t nextChunk(ByteSource& source, const ChunkFormat& format, const Chunk& chunk) {
    const std::uint64_t end = endOf(chunk.bodyOffset, chunk.size);
    const std::uint64_t padded = paddedEnd(format, chunk);
    if (!format.repairsMissingPad || end == padded)
        return padded;
    std::size_t got; // set by the read
    const unsigned char* p = source.read(end, 4, got);
    if (got < 4 || !isPrintableId(p)) // never 0, as a pad byte is
        return padded;
    if (!hasId(p, "data") && startsChunk(source, format, padded))
        return padded;
    return end;
}

void putChunk(std::vector<unsigned char>& out, const ChunkFormat& format, const std::string& id,
              const unsigned char* body, std::size_t size) {
    const std::size_t at = out.size();
    unsigned char header[24];
    out.insert(out.end(), header, header + putChunkHeader(header, format, id.c_str(), size));
    out.insert(out.end(), body, body + size);
    out.resize((out.size() - at + format.align - 1) / format.align * format.align + at, 0);
}

std::size_t putChunkHeader(unsigned char* out, const ChunkFormat& format, const char* id,
                           std::uint64_t size) {
    if (format.sizeBytes == 4 && size > 0xFFFFFFFF)
        throw Error("the '" + std::string(id, 4) +
                    "' chunk is too large for a chunk's 32-bit size (" + std::to_string(size) +
                    " bytes; at most 4294967295)");
    std::memcpy(out, id, 4);
    if (format.idBytes != 4)
        std::memcpy(out + 4, kWave64ChunkTail, sizeof kWave64ChunkTail);
    const std::uint64_t stated = format.sizeCountsHeader ? size + format.headerBytes() : size;
    unsigned char* field = out + format.idBytes;
    for (std::size_t k = 0; k < format.sizeBytes; ++k) {
        const std::size_t shift = 8 * (format.order.big ? format.sizeBytes - 1 - k : k);
        field[k] = static_cast<unsigned char>(stated >> shift & 0xFF);
    }
    return format.headerBytes();
}

bool isPrintable(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool isPrintableId(const unsigned char* four) {
    return std::all_of(four, four + 4, isPrintable);
}

bool isPrintableId(const std::string& id) {
    return id.size() == 4 && isPrintableId(reinterpret_cast<const unsigned char*>(id.data()));
}

bool hasId(const void* four, const char* id) {
    return std::memcmp(four, id, 4) == 0;
}

} // namespace wav
