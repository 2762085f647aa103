// Finding the format and the frames of a RIFF/WAVE file (and of RF64, BW64, Sony Wave64
// and big-endian RIFX, which differ only in their sizes, ids and byte order), and writing
// the headers of a save.
#include "container/Riff.h"

#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Codecs.h"
#include "codec/SampleCodec.h"
#include "container/RiffChunks.h"
#include "io/ByteIo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace wav {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagMsAdpcm = 2;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagALaw = 6;
constexpr std::uint16_t kTagMuLaw = 7;
constexpr std::uint16_t kTagImaAdpcm = 0x11;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kPlainFormatBytes = 16;
constexpr std::uint32_t kExtensibleFormatBytes = 40;
// The most of a format block that is read: Microsoft ADPCM's extension with 256 pairs.
constexpr std::uint32_t kLongestFormatBytes = 22 + 4 * 256;
// A KSDATAFORMAT_SUBTYPE GUID as RIFF stores it; its first two bytes hold the tag.
constexpr unsigned char kSubFormatBytes[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool hasId(const void* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// How a container lays out its chunks: RIFF (and RF64, BW64) with four-character ids and
// 32-bit sizes on 2-byte boundaries, RIFX the same with every field big-endian, or Sony
// Wave64 with GUID ids and 64-bit sizes that count the chunk's own header, on 8-byte
// boundaries.
struct Container {
    std::size_t headerBytes;
    bool wave64;
    std::uint64_t align;
    bool bigEndian;

    std::uint16_t u16(const unsigned char* p) const { return bigEndian ? be16(p) : le16(p); }
    std::uint32_t u32(const unsigned char* p) const { return bigEndian ? be32(p) : le32(p); }
};

constexpr Container kRiff{8, false, 2, false};
constexpr Container kRifx{8, false, 2, true};
constexpr Container kWave64{24, true, 8, false};

// Bytes 4 to 15 of the Wave64 GUIDs of chunks (bytes 0 to 3 hold the RIFF id in lower
// case), and the GUIDs of the file itself.
constexpr unsigned char kWave64ChunkTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr unsigned char kWave64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr unsigned char kWave64Wave[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

struct Chunk {
    char id[4]; // the RIFF id; for Wave64, that of the GUID, or "????" for another GUID
    std::uint64_t size;
    std::uint64_t bodyOffset;
};

// False when no whole chunk header is left at offset.
bool readChunk(ByteSource& source, const Container& container, std::uint64_t offset, Chunk& chunk) {
    std::size_t got = 0;
    const unsigned char* p = source.read(offset, container.headerBytes, got);
    if (got < container.headerBytes)
        return false;
    chunk.bodyOffset = offset + container.headerBytes;
    if (!container.wave64) {
        std::memcpy(chunk.id, p, 4);
        chunk.size = container.u32(p + 4);
        return true;
    }
    // The GUIDs of "fmt " and "data" begin with those ids, in lower case as in RIFF.
    const bool known = std::memcmp(p + 4, kWave64ChunkTail, sizeof kWave64ChunkTail) == 0;
    std::memcpy(chunk.id, known ? reinterpret_cast<const char*>(p) : "????", 4);
    const std::uint64_t size = le64(p + 16);
    if (size < container.headerBytes)
        throw Error("damaged chunk size in a Wave64 file");
    chunk.size = size - container.headerBytes;
    return true;
}

// A chunk id is four printable ASCII characters.
bool startsChunk(ByteSource& source, std::uint64_t offset) {
    std::size_t got = 0;
    const unsigned char* p = source.read(offset, 4, got);
    return got == 4 &&
           std::all_of(p, p + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// Where a chunk of size bytes from offset ends, without wrapping past 2^64.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t size) {
    return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

// Some writers leave out the pad byte after an odd-sized chunk. A pad byte is 0, and a
// chunk id never starts with one: where the byte after the chunk is not 0 and a chunk id
// starts there, the walk goes on from it. Only the id's own bytes are looked at, never the
// size field that follows, so the rule holds whatever the next chunk's size is.
std::uint64_t nextChunkOffset(ByteSource& source, const Container& container, const Chunk& chunk) {
    const std::uint64_t end = endOf(chunk.bodyOffset, chunk.size);
    const std::uint64_t misaligned = end % container.align;
    if (misaligned == 0)
        return end;
    if (container.wave64)
        return endOf(end, container.align - misaligned);
    std::size_t got = 0;
    const unsigned char* pad = source.read(end, 1, got);
    if (got == 1 && *pad != 0 && startsChunk(source, end))
        return end;
    return endOf(end, 1);
}

std::string tagText(std::uint16_t tag) {
    switch (tag) {
    case kTagPcm:
        return "integer PCM";
    case kTagFloat:
        return "IEEE float";
    case 2:
        return "Microsoft ADPCM";
    case 6:
        return "A-law";
    case 7:
        return "mu-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x20:
        return "Yamaha ADPCM";
    case 0x31:
        return "GSM 6.10";
    case 0x40:
        return "G.721 ADPCM";
    case 0x45:
    case 0x64:
        return "G.726 ADPCM";
    case 0x50:
        return "MPEG";
    case 0x55:
        return "MP3";
    default:
        char text[32];
        std::snprintf(text, sizeof text, "format tag 0x%04X", static_cast<unsigned>(tag));
        return text;
    }
}

// The container size in bytes, checked against the sample width and the block align.
unsigned containerBytes(std::uint16_t tag, unsigned channels, unsigned bits, unsigned blockAlign) {
    const unsigned bytes = channels == 0 ? 0 : blockAlign / channels;
    const bool fits = bytes * channels == blockAlign && bytes * 8 >= bits &&
                      (tag == kTagFloat ? bytes * 8 == bits : bytes <= 4);
    if (!fits)
        throw Error("block align " + std::to_string(blockAlign) + " does not fit " +
                    channelText(channels) + ", " + std::to_string(bits) + " bits");
    return bytes;
}

// The fields of a format block, in the file's byte order.
struct FormatBlock {
    std::uint16_t tag;
    unsigned channels;
    std::uint32_t frameRate;
    unsigned blockAlign;
    unsigned bits;
    // The extension after the 16 bytes (its size field first), as far as the chunk holds it.
    const unsigned char* extension;
    std::size_t extensionBytes;
};

// Codecs not read here often leave the bits field 0; then it is not named. For one that is
// read, a width or block align of 0 is the fault, so they are named.
[[noreturn]] void refuse(const FormatBlock& f, bool tagRead) {
    std::string text = "unsupported format: " + channelText(f.channels) + ", ";
    if (f.bits != 0 || tagRead)
        text += std::to_string(f.bits) + " bits, ";
    if (tagRead && f.blockAlign == 0)
        text += "block align 0, ";
    text += tagText(f.tag);
    if ((f.tag == kTagImaAdpcm || f.tag == kTagMsAdpcm) && f.bits != 4)
        text += " (only 4-bit ADPCM is read)";
    throw Error(text);
}

// A block codec's frames a block: the extension's count where it states one that the
// block holds, else all the block holds.
unsigned blockFramesOf(const FormatBlock& f, const Container& c, unsigned capacity) {
    if (f.extensionBytes < 4 || c.u16(f.extension) < 2)
        return capacity;
    const unsigned stated = c.u16(f.extension + 2);
    if (stated < 1 || stated > capacity)
        throw Error(std::to_string(stated) + " frames a block do not fit a block of " +
                    std::to_string(f.blockAlign) + " bytes");
    return stated;
}

Format adpcmFormat(const FormatBlock& f, const Container& c, Format format) {
    if (c.bigEndian)
        throw Error("unsupported format: ADPCM in a big-endian RIFX file");
    const unsigned header = (f.tag == kTagImaAdpcm ? 4 : 7) * f.channels;
    const bool fits = f.tag == kTagImaAdpcm
                          ? f.blockAlign >= header && (f.blockAlign - header) % header == 0
                          : f.blockAlign >= header;
    if (!fits)
        throw Error("block align " + std::to_string(f.blockAlign) + " does not fit " +
                    channelText(f.channels) + " " + tagText(f.tag) + " blocks");
    format.blockBytes = f.blockAlign;
    if (f.tag == kTagImaAdpcm) {
        format.encoding = Encoding::ImaAdpcm;
        format.blockFrames = blockFramesOf(f, c, codecs::imaBlockFrames(f.blockAlign, f.channels));
        return format;
    }
    format.encoding = Encoding::MsAdpcm;
    format.blockFrames = blockFramesOf(f, c, codecs::msBlockFrames(f.blockAlign, f.channels));
    // The coefficient table of the extension, whole; the standard seven where the format
    // block has no extension or the table no pairs. A block header indexes 256 pairs at most.
    const std::size_t pairs =
        f.extensionBytes >= 6 ? std::min<std::size_t>(c.u16(f.extension + 4), 256) : 0;
    if (f.extensionBytes != 0 && f.extensionBytes < 6 + 4 * pairs)
        throw Error("Microsoft ADPCM fmt chunk too short for its coefficient table (" +
                    std::to_string(16 + f.extensionBytes) + " bytes)");
    if (pairs >= 1) {
        for (std::size_t k = 0; k < 2 * pairs; ++k)
            format.coefficients.push_back(
                static_cast<std::int16_t>(c.u16(f.extension + 6 + 2 * k)));
    } else {
        format.coefficients.assign(std::begin(codecs::kMsCoefficients),
                                   std::end(codecs::kMsCoefficients));
    }
    return format;
}

// Integer PCM of 1 to 32 significant bits in a container of 1 to 4 bytes, float of 32 or
// 64 bits, 8-bit G.711, 4-bit IMA and Microsoft ADPCM; any number of channels.
Format checkedFormat(const FormatBlock& f, const Container& c) {
    const unsigned bits = f.bits;
    bool known = false;
    bool tagRead = true;
    switch (f.tag) {
    case kTagPcm:
        known = bits >= 1 && bits <= 32;
        break;
    case kTagFloat:
        known = bits == 32 || bits == 64;
        break;
    case kTagALaw:
    case kTagMuLaw:
        known = bits == 8;
        break;
    case kTagImaAdpcm:
    case kTagMsAdpcm:
        known = bits == 4;
        break;
    default:
        tagRead = false;
    }
    if (!known || f.channels < 1)
        refuse(f, tagRead);
    requireValidFrameRate(f.frameRate);
    Format format;
    format.channels = f.channels;
    format.frameRate = f.frameRate;
    format.bigEndian = c.bigEndian;
    if (f.tag == kTagImaAdpcm || f.tag == kTagMsAdpcm)
        return adpcmFormat(f, c, format);
    format.encoding = f.tag == kTagFloat   ? Encoding::Float
                      : f.tag == kTagALaw  ? Encoding::ALaw
                      : f.tag == kTagMuLaw ? Encoding::MuLaw
                                           : Encoding::Integer;
    format.containerBytes = containerBytes(f.tag, f.channels, bits, f.blockAlign);
    return format;
}

Format readFormat(ByteSource& source, const Container& c, const Chunk& chunk) {
    if (chunk.size < kPlainFormatBytes)
        throw Error("fmt chunk too short (" + std::to_string(chunk.size) + " bytes)");
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, kLongestFormatBytes));
    std::size_t got = 0;
    const unsigned char* p = source.read(chunk.bodyOffset, wanted, got);
    if (got < wanted)
        throw Error("fmt chunk cut off by the end of the file");
    FormatBlock f{c.u16(p),      c.u16(p + 2), c.u32(p + 4), c.u16(p + 12),
                  c.u16(p + 14), p + 16,       wanted - 16};
    std::optional<std::uint32_t> mask;
    if (f.tag == kTagExtensible) {
        if (chunk.size < kExtensibleFormatBytes)
            throw Error("extensible fmt chunk too short (" + std::to_string(chunk.size) +
                        " bytes)");
        // The sub-format GUID: its tag in the file's byte order and the rest as in RIFF (as
        // sox writes RIFX), or every field of it in the file's byte order.
        std::uint32_t tag = c.u16(p + 24);
        if (std::memcmp(p + 26, kSubFormatBytes + 2, 14) != 0) {
            tag = c.u32(p + 24);
            if (tag > 0xFFFF || c.u16(p + 28) != 0 || c.u16(p + 30) != 0x0010 ||
                std::memcmp(p + 32, kSubFormatBytes + 8, 8) != 0)
                throw Error("unsupported format: extensible with an unknown sub-format GUID");
        }
        f.tag = static_cast<std::uint16_t>(tag);
        mask = c.u32(p + 20);
    }
    Format format = checkedFormat(f, c);
    format.channelMask = mask;
    return format;
}

// The data's size as the header states it; UINT64_MAX, all there is, for a recorder that
// never finished its header: it leaves the data size 0 and a RIFF size that does not reach
// past the data chunk's header.
std::uint64_t statedDataBytes(const Chunk& chunk, std::uint64_t riffEnd) {
    return chunk.size == 0 && riffEnd <= chunk.bodyOffset ? UINT64_MAX : chunk.size;
}

std::uint64_t dataBytes(ByteSource& source, const Chunk& chunk, std::uint64_t riffEnd) {
    const std::uint64_t end =
        source.sizeUpTo(endOf(chunk.bodyOffset, statedDataBytes(chunk, riffEnd)));
    return end - std::min(chunk.bodyOffset, end);
}

// Where the chunks start and what the sizes say, from the first bytes of the file.
struct FileStart {
    Container container = kRiff;
    const char* kind = "WAV";
    std::uint64_t firstChunk = 12;
    std::uint64_t riffEnd = 0;
    // RF64 and BW64: the data size of the ds64 chunk, for a data chunk whose own field
    // says 0xFFFFFFFF.
    std::optional<std::uint64_t> ds64DataBytes;
};

FileStart readFileStart(ByteSource& source) {
    std::size_t got = 0;
    const unsigned char* p = source.read(0, 40, got);
    FileStart start;
    if (got >= 12 && hasId(p, "RIFF") && hasId(p + 8, "WAVE")) {
        start.riffEnd = 8 + std::uint64_t{le32(p + 4)};
        return start;
    }
    if (got >= 12 && hasId(p, "RIFX") && hasId(p + 8, "WAVE")) {
        start.container = kRifx;
        start.kind = "RIFX";
        start.riffEnd = 8 + std::uint64_t{be32(p + 4)};
        return start;
    }
    if (got >= 40 && std::memcmp(p, kWave64Riff, 16) == 0 &&
        std::memcmp(p + 24, kWave64Wave, 16) == 0) {
        start.container = kWave64;
        start.kind = "Wave64";
        start.firstChunk = 40;
        start.riffEnd = le64(p + 16);
        return start;
    }
    if (got >= 12 && (hasId(p, "RF64") || hasId(p, "BW64")) && hasId(p + 8, "WAVE")) {
        const std::string kind(reinterpret_cast<const char*>(p), 4);
        start.kind = hasId(p, "RF64") ? "RF64" : "BW64";
        Chunk ds64{};
        if (!readChunk(source, kRiff, 12, ds64) || !hasId(ds64.id, "ds64") || ds64.size < 24)
            throw Error(kind + " file without a ds64 chunk");
        const unsigned char* sizes = source.read(ds64.bodyOffset, 16, got);
        if (got < 16)
            throw Error("ds64 chunk cut off by the end of the file");
        start.riffEnd = endOf(8, le64(sizes));
        start.ds64DataBytes = le64(sizes + 8);
        return start;
    }
    throw Error("not a RIFF/WAVE file");
}

// The frames of the data: all its bytes hold, or, for a block codec, the fact chunk's
// count where it falls within the last block. A count that would drop whole blocks is
// wrong (one writer stores half the frames of stereo IMA files) and is not followed.
std::uint64_t framesOf(const Format& format, std::uint64_t bytes,
                       std::optional<std::uint64_t> fact) {
    const std::uint64_t all = framesIn(format, bytes);
    if (!format.blockCoded() || !fact || all == 0)
        return all;
    const std::uint64_t lastBlockStart = (all - 1) / format.blockFrames * format.blockFrames;
    return *fact > lastBlockStart && *fact <= all ? *fact : all;
}

} // namespace

bool isRiff(const unsigned char* first, std::size_t got) {
    return got >= 4 && (hasId(first, "RIFF") || hasId(first, "RIFX") || hasId(first, "RF64") ||
                        hasId(first, "BW64") || hasId(first, "riff"));
}

namespace {

// The chunk's bytes as far as the file holds them, and not past limit.
KeptChunk keptChunk(ByteSource& source, const Chunk& chunk, std::uint64_t limit = UINT64_MAX) {
    const std::uint64_t end = std::min(endOf(chunk.bodyOffset, chunk.size), limit);
    return KeptChunk{std::string(chunk.id, 4),
                     bytesAt(source, chunk.bodyOffset, end - std::min(end, chunk.bodyOffset))};
}

// After whole data, the chunks to keep, as far as they can be walked (what cannot is not
// the samples' concern) and up to limit.
void keepChunksAfter(ByteSource& source, const Container& container, Chunk chunk,
                     std::uint64_t limit, std::vector<KeptChunk>& chunks) {
    try {
        for (std::uint64_t offset = nextChunkOffset(source, container, chunk);
             offset < limit && readChunk(source, container, offset, chunk);
             offset = nextChunkOffset(source, container, chunk))
            if (!describesSamples(std::string(chunk.id, 4)) && !container.wave64)
                chunks.push_back(keptChunk(source, chunk, limit));
    } catch (const Error&) {
    }
}

// A stream's data is read as it arrives, once the walk has ended: the layout holds the most
// the header allows, and completeStream what the stream gave. Nothing past the RIFF size is
// read where it reaches the end of the data.
void awaitStreamData(Layout& layout, const FileStart& start, const Chunk& data,
                     std::optional<std::uint64_t> fact) {
    const std::uint64_t stated = statedDataBytes(data, start.riffEnd);
    layout.dataBytes = stated;
    layout.frames = framesOf(layout.format, stated, fact);
    layout.sizeStated = stated != UINT64_MAX && data.size != 0xFFFFFFFF;
    const std::uint64_t limit =
        start.riffEnd >= endOf(data.bodyOffset, data.size) ? start.riffEnd : UINT64_MAX;
    const Container container = start.container;
    layout.completeStream = [stated, data, fact, limit, container](ByteSource& source, Layout& l,
                                                                   std::uint64_t bytes) {
        l.dataBytes = std::min(stated, bytes);
        l.frames = framesOf(l.format, l.dataBytes, fact);
        if (l.dataBytes == data.size)
            keepChunksAfter(source, container, data, limit, l.chunks);
    };
}

} // namespace

Layout readRiffLayout(ByteSource& source) {
    const FileStart start = readFileStart(source);
    std::optional<Format> format;
    std::optional<std::uint64_t> fact;
    Layout layout;
    Chunk chunk{};
    std::uint64_t offset = start.firstChunk;
    for (;; offset = nextChunkOffset(source, start.container, chunk)) {
        if (!readChunk(source, start.container, offset, chunk))
            throw Error("no data chunk");
        if (!describesSamples(std::string(chunk.id, 4))) {
            if (!start.container.wave64) // Wave64's GUIDs name no RIFF chunk
                layout.chunks.push_back(keptChunk(source, chunk));
        } else if (hasId(chunk.id, "fmt ")) {
            format = readFormat(source, start.container, chunk);
        } else if (hasId(chunk.id, "fact") && chunk.size >= 4) {
            std::size_t got = 0;
            const unsigned char* p = source.read(chunk.bodyOffset, 4, got);
            if (got == 4)
                fact = start.container.u32(p);
        } else if (hasId(chunk.id, "data")) {
            break;
        }
    }
    if (!format)
        throw Error("no fmt chunk before the data chunk");
    if (start.ds64DataBytes && chunk.size == 0xFFFFFFFF)
        chunk.size = *start.ds64DataBytes;
    layout.format = *format;
    layout.container = start.kind;
    layout.dataOffset = chunk.bodyOffset;
    if (source.asStream() != nullptr) {
        awaitStreamData(layout, start, chunk, fact);
        return layout;
    }
    layout.dataBytes = dataBytes(source, chunk, start.riffEnd);
    layout.frames = framesOf(*format, layout.dataBytes, fact);
    // Data that runs to the end of the file (cut off, or of unknown size) has nothing after it.
    if (layout.dataBytes == chunk.size)
        keepChunksAfter(source, start.container, chunk, UINT64_MAX, layout.chunks);
    return layout;
}

std::uint32_t frameRateOf(const char* header) {
    return le32(reinterpret_cast<const unsigned char*>(header) + 24);
}

namespace {

// Writes bytes in order, little-endian.
class HeaderWriter {
public:
    explicit HeaderWriter(unsigned char* out) : out_(out) {}
    void id(const char* four) {
        std::memcpy(out_ + n_, four, 4);
        n_ += 4;
    }
    void u16(std::uint16_t v) { bytes(v, 2); }
    void u32(std::uint32_t v) { bytes(v, 4); }
    void u64(std::uint64_t v) { bytes(v, 8); }
    std::size_t length() const { return n_; }

private:
    void bytes(std::uint64_t v, int count) {
        putLe(out_ + n_, v, count);
        n_ += static_cast<std::size_t>(count);
    }
    unsigned char* out_;
    std::size_t n_ = 0;
};

std::uint32_t saturated(std::uint64_t v) {
    return v > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The format tag of a save.
std::uint16_t tagOf(const Format& format) {
    switch (format.encoding) {
    case Encoding::Integer:
        return kTagPcm;
    case Encoding::Float:
        return kTagFloat;
    case Encoding::ALaw:
        return kTagALaw;
    case Encoding::MuLaw:
        return kTagMuLaw;
    case Encoding::ImaAdpcm:
    case Encoding::QuickTimeIma:
        return kTagImaAdpcm;
    case Encoding::MsAdpcm:
        return kTagMsAdpcm;
    }
    return kTagPcm;
}

// The bytes of the format block after its 16 common ones.
std::uint32_t extensionBytes(const Format& format) {
    switch (format.encoding) {
    case Encoding::Integer:
        return 0;
    case Encoding::ImaAdpcm:
    case Encoding::QuickTimeIma:
        return 2 + 2; // size, frames a block
    case Encoding::MsAdpcm:
        return 2 + 2 + 2 + static_cast<std::uint32_t>(2 * format.coefficients.size());
    default:
        return 2; // an empty extension
    }
}

// The bytes a second of the format takes.
std::uint64_t byteRateOf(const Format& format) {
    return std::uint64_t{format.frameRate} * format.unitBytes() / format.unitFrames();
}

// The "fmt " chunk of a save: the plain 16-byte block for integer PCM (the one every
// reader knows, Python's wave included); the 18-byte one with an empty extension for float
// and G.711; for ADPCM the frames a block, and Microsoft's coefficient table.
void writeFormatChunk(HeaderWriter& w, const Format& format) {
    const std::uint32_t extension = extensionBytes(format);
    w.id("fmt ");
    w.u32(kPlainFormatBytes + extension);
    w.u16(tagOf(format));
    w.u16(static_cast<std::uint16_t>(format.channels));
    w.u32(format.frameRate);
    w.u32(static_cast<std::uint32_t>(byteRateOf(format)));
    w.u16(static_cast<std::uint16_t>(format.unitBytes()));
    w.u16(static_cast<std::uint16_t>(format.blockCoded() ? 4 : 8 * format.containerBytes));
    if (extension == 0)
        return;
    w.u16(static_cast<std::uint16_t>(extension - 2));
    if (!format.blockCoded())
        return;
    w.u16(static_cast<std::uint16_t>(format.blockFrames));
    if (format.encoding != Encoding::MsAdpcm)
        return;
    w.u16(static_cast<std::uint16_t>(format.coefficients.size() / 2));
    for (std::int16_t k : format.coefficients)
        w.u16(static_cast<std::uint16_t>(k));
}

} // namespace

namespace {

constexpr std::uint64_t kDs64Bytes = 8 + 28;

// The RIFF size of a file of that many frames in the layout: what follows the size field.
std::uint64_t riffSizeOf(const Format& format, WavLayout layout, const HeaderSizes& sizes) {
    const bool withFact = format.encoding != Encoding::Integer;
    const std::uint64_t formatBytes = kPlainFormatBytes + extensionBytes(format);
    const std::uint64_t header = 4 + (layout == WavLayout::Plain ? 0 : kDs64Bytes) + 8 +
                                 formatBytes + (withFact ? 12 : 0) + 8;
    return endOf(endOf(header, encodedBytes(format, sizes.frames)), sizes.trailingBytes);
}

bool passes32Bits(const Format& format, WavLayout layout, const HeaderSizes& sizes) {
    return riffSizeOf(format, layout, sizes) > 0xFFFFFFFF ||
           encodedBytes(format, sizes.frames) > 0xFFFFFFFF;
}

} // namespace

WavLayout wavLayoutFor(const Format& format, const HeaderSizes& sizes) {
    return passes32Bits(format, WavLayout::Plain, sizes) ? WavLayout::Rf64 : WavLayout::Plain;
}

std::size_t writeWavHeader(unsigned char* out, const Format& format, WavLayout layout,
                           const std::optional<HeaderSizes>& sizes) {
    requireValidFrameRate(format.frameRate);
    const bool withFact = format.encoding != Encoding::Integer;
    if (byteRateOf(format) > 0xFFFFFFFF)
        throw Error("frame rate " + std::to_string(format.frameRate) + " is too high for " +
                    encodingText(format) + " " + channelText(format.channels) + " (at most " +
                    std::to_string(0xFFFFFFFFull * format.unitFrames() / format.unitBytes()) +
                    " frames per second)");
    const HeaderSizes known = sizes.value_or(HeaderSizes{});
    const std::uint64_t riffSize = riffSizeOf(format, layout, known);
    const std::uint64_t data = encodedBytes(format, known.frames);
    const bool rf64 = layout == WavLayout::Rf64 || (layout == WavLayout::Reserved && sizes &&
                                                    passes32Bits(format, layout, known));
    // Sizes past 32 bits, or not known yet, say 0xFFFFFFFF.
    const auto field = [&](std::uint64_t v) {
        return rf64 || !sizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    };

    HeaderWriter w(out);
    w.id(rf64 ? "RF64" : "RIFF");
    w.u32(field(riffSize));
    w.id("WAVE");
    if (rf64) {
        w.id("ds64");
        w.u32(28);
        w.u64(riffSize);
        w.u64(data);
        w.u64(known.frames);
        w.u32(0); // no table of other chunk sizes
    } else if (layout == WavLayout::Reserved) {
        w.id("JUNK");
        w.u32(28);
        for (int k = 0; k < 7; ++k)
            w.u32(0);
    }
    writeFormatChunk(w, format);
    if (withFact) {
        w.id("fact");
        w.u32(4);
        w.u32(sizes ? saturated(known.frames) : 0xFFFFFFFFu);
    }
    w.id("data");
    w.u32(field(data));
    return w.length();
}

std::size_t writeHeader(unsigned char* out, const Format& format, std::uint64_t frames,
                        std::uint64_t trailingBytes) {
    const HeaderSizes sizes{frames, trailingBytes};
    return writeWavHeader(out, format, wavLayoutFor(format, sizes), sizes);
}

void writeCanonicalHeader(char* header, std::uint32_t frameRate, std::uint64_t frames) {
    requireValidFrameRate(frameRate);
    Format format;
    format.channels = 2;
    format.containerBytes = 2;
    format.frameRate = frameRate;
    const std::uint64_t data = frames > UINT64_MAX / 4 ? UINT64_MAX : 4 * frames;
    HeaderWriter w(reinterpret_cast<unsigned char*>(header));
    w.id("RIFF");
    w.u32(saturated(endOf(36, data)));
    w.id("WAVE");
    writeFormatChunk(w, format);
    w.id("data");
    w.u32(saturated(data));
}

} // namespace wav
