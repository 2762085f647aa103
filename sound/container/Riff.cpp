// Finding the format and the frames of a RIFF/WAVE file (and of RF64, BW64, Sony Wave64
// and big-endian RIFX, which differ only in their sizes, ids and byte order), and writing
// the headers of a save.
#include "container/Riff.h"

#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Codecs.h"
#include "container/Chunks.h"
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

constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kPlainFormatBytes = 16;
constexpr std::uint32_t kExtensibleFormatBytes = 40;
// The most of a format block that is read: Microsoft ADPCM's extension with 256 pairs.
constexpr std::uint32_t kLongestFormatBytes = 22 + 4 * 256;
// A KSDATAFORMAT_SUBTYPE GUID as RIFF stores it, after its first two bytes (which hold the
// tag).
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The GUIDs of a Wave64 file itself.
constexpr unsigned char kWave64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr unsigned char kWave64Wave[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// The names of the tags of codecs Ton does not read, for messages.
std::string otherTagText(std::uint16_t tag) {
    switch (tag) {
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

// A format block that cannot be read. Codecs not read here often leave the bits field 0;
// then it is not named. For one that is read, a width or block align of 0 is the fault, so
// they are named, with what the codec reads where the width is not one of its.
[[noreturn]] void refuse(const WavFormatBlock& f, const Codec* codec) {
    std::string text = "unsupported format: " + channelText(f.channels) + ", ";
    if (f.bits != 0 || codec != nullptr)
        text += std::to_string(f.bits) + " bits, ";
    if (codec != nullptr && f.blockAlign == 0)
        text += "block align 0, ";
    text += codec != nullptr ? codec->name : otherTagText(f.tag);
    if (codec != nullptr && codec->wavBitsNote != nullptr && !codec->readsWavBits(f.bits))
        text += std::string(" (") + codec->wavBitsNote + ")";
    throw Error(text);
}

// The codec of the block's tag, which reads the rest of it; any number of channels.
Format checkedFormat(const WavFormatBlock& block) {
    const Codec* codec = codecOfWavTag(block.tag);
    if (codec == nullptr || !codec->readsWavBits(block.bits) || block.channels < 1)
        refuse(block, codec);
    requireValidFrameRate(block.frameRate);
    Format format;
    format.encoding = codec->encoding;
    format.channels = block.channels;
    format.frameRate = block.frameRate;
    format.bigEndian = block.order.big;
    codec->readWav(block, format);
    return format;
}

Format readFormat(ByteSource& source, const ChunkFormat& c, const Chunk& chunk) {
    if (chunk.size < kPlainFormatBytes)
        throw Error("fmt chunk too short (" + std::to_string(chunk.size) + " bytes)");
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, kLongestFormatBytes));
    std::size_t got; // set by the read
    const unsigned char* p = source.read(chunk.bodyOffset, wanted, got);
    if (got < wanted)
        throw Error("fmt chunk cut off by the end of the file");
    const ByteOrder order = c.order;
    WavFormatBlock f{order.u16(p),      order.u16(p + 2), order.u32(p + 4), order.u16(p + 12),
                     order.u16(p + 14), p + 16,           wanted - 16,      order};
    std::optional<std::uint32_t> mask;
    if (f.tag == kTagExtensible) {
        if (chunk.size < kExtensibleFormatBytes)
            throw Error("extensible fmt chunk too short (" + std::to_string(chunk.size) +
                        " bytes)");
        // The sub-format GUID: its tag in the file's byte order and the rest as in RIFF (as
        // sox writes RIFX), or every field of it in the file's byte order.
        std::uint32_t tag = order.u16(p + 24);
        if (std::memcmp(p + 26, kSubFormatTail, 14) != 0) {
            tag = order.u32(p + 24);
            if (tag > 0xFFFF || order.u16(p + 28) != 0 || order.u16(p + 30) != 0x0010 ||
                std::memcmp(p + 32, kSubFormatTail + 6, 8) != 0)
                throw Error("unsupported format: extensible with an unknown sub-format GUID");
        }
        f.tag = static_cast<std::uint16_t>(tag);
        mask = order.u32(p + 20);
    }
    Format format = checkedFormat(f);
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
    ChunkFormat chunks = kRiffChunks;
    const char* kind = "WAV";
    // Wave64's GUIDs name no RIFF chunk that a WAV file could carry: none is kept.
    bool keepsChunks = true;
    std::uint64_t firstChunk = 12;
    std::uint64_t riffEnd = 0;
    // RF64 and BW64: the data size of the ds64 chunk, for a data chunk whose own field
    // says 0xFFFFFFFF.
    std::optional<std::uint64_t> ds64DataBytes;
};

FileStart readFileStart(ByteSource& source) {
    std::size_t got; // set by the read
    const unsigned char* p = source.read(0, 40, got);
    FileStart start;
    if (got >= 12 && hasId(p, "RIFF") && hasId(p + 8, "WAVE")) {
        start.riffEnd = 8 + std::uint64_t{le32(p + 4)};
        return start;
    }
    if (got >= 12 && hasId(p, "RIFX") && hasId(p + 8, "WAVE")) {
        start.chunks = kRifxChunks;
        start.kind = "RIFX";
        start.riffEnd = 8 + std::uint64_t{be32(p + 4)};
        return start;
    }
    if (got >= 40 && std::memcmp(p, kWave64Riff, 16) == 0 &&
        std::memcmp(p + 24, kWave64Wave, 16) == 0) {
        start.chunks = kWave64Chunks;
        start.kind = "Wave64";
        start.keepsChunks = false;
        start.firstChunk = 40;
        start.riffEnd = le64(p + 16);
        return start;
    }
    if (got >= 12 && (hasId(p, "RF64") || hasId(p, "BW64")) && hasId(p + 8, "WAVE")) {
        const std::string kind(reinterpret_cast<const char*>(p), 4);
        start.kind = hasId(p, "RF64") ? "RF64" : "BW64";
        Chunk ds64{};
        if (!readChunk(source, kRiffChunks, 12, ds64) || !ds64.is("ds64") || ds64.size < 24)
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
Ton::Chunk keptChunk(ByteSource& source, const Chunk& chunk, std::uint64_t limit = UINT64_MAX) {
    const std::uint64_t end = std::min(endOf(chunk.bodyOffset, chunk.size), limit);
    return Ton::Chunk{std::string(chunk.id, 4),
                      bytesAt(source, chunk.bodyOffset, end - std::min(end, chunk.bodyOffset))};
}

// After whole data, the chunks to keep, as far as they can be walked (what cannot is not
// the samples' concern) and up to limit.
void keepChunksAfter(ByteSource& source, const FileStart& start, Chunk chunk, std::uint64_t limit,
                     std::vector<Ton::Chunk>& chunks) {
    if (!start.keepsChunks)
        return;
    try {
        for (std::uint64_t offset = nextChunk(source, start.chunks, chunk);
             offset < limit && readChunk(source, start.chunks, offset, chunk);
             offset = nextChunk(source, start.chunks, chunk))
            if (!describesSamples(std::string(chunk.id, 4)))
                chunks.push_back(keptChunk(source, chunk, limit));
    } catch (const Error&) {
    }
}

// What a load of the data's whole frames repaired, against what the header states.
void noteDataRepair(Layout& layout, const Chunk& data, std::uint64_t stated,
                    std::optional<std::uint64_t> fact) {
    if (stated == UINT64_MAX) {
        layout.repairs.unknownSize("data", "0", layout.frames);
    } else if (data.size == 0xFFFFFFFF) {
        if (layout.dataBytes < stated)
            layout.repairs.unknownSize("data", "0xFFFFFFFF", layout.frames);
    } else if (const std::uint64_t all = framesOf(layout.format, stated, fact);
               layout.frames < all) {
        layout.repairs.cutOff("data", layout.frames, all);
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
    layout.completeStream = [stated, data, fact, limit, start](ByteSource& source, Layout& l,
                                                               std::uint64_t bytes) {
        l.dataBytes = std::min(stated, bytes);
        l.frames = framesOf(l.format, l.dataBytes, fact);
        noteDataRepair(l, data, stated, fact);
        if (l.dataBytes == data.size)
            keepChunksAfter(source, start, data, limit, l.chunks);
    };
}

} // namespace

Layout readRiffLayout(ByteSource& source, Walk walk) {
    FileStart start = readFileStart(source);
    start.keepsChunks = start.keepsChunks && walk == Walk::WithChunks;
    std::optional<Format> format;
    std::optional<std::uint64_t> fact;
    Layout layout;
    Chunk chunk{};
    for (std::uint64_t offset = start.firstChunk;;) {
        if (!readChunk(source, start.chunks, offset, chunk))
            throw Error("no data chunk");
        if (!describesSamples(std::string(chunk.id, 4))) {
            if (start.keepsChunks)
                layout.chunks.push_back(keptChunk(source, chunk));
        } else if (chunk.is("fmt ")) {
            format = readFormat(source, start.chunks, chunk);
        } else if (chunk.is("fact") && chunk.size >= 4) {
            std::size_t got; // set by the read
            const unsigned char* p = source.read(chunk.bodyOffset, 4, got);
            if (got == 4)
                fact = start.chunks.order.u32(p);
        } else if (chunk.is("data")) {
            break;
        }
        offset = nextChunk(source, start.chunks, chunk);
        if (offset != paddedEnd(start.chunks, chunk))
            layout.repairs.missingPad(chunk.id);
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
    noteDataRepair(layout, chunk, statedDataBytes(chunk, start.riffEnd), fact);
    // Data that runs to the end of the file (cut off, or of unknown size) has nothing after it.
    if (layout.dataBytes == chunk.size)
        keepChunksAfter(source, start, chunk, UINT64_MAX, layout.chunks);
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
    // A chunk's header; its body follows.
    void chunk(const char* id, std::uint64_t size) {
        n_ += putChunkHeader(out_ + n_, kRiffChunks, id, size);
    }
    void u16(std::uint16_t v) { bytes(v, 2); }
    void u32(std::uint32_t v) { bytes(v, 4); }
    void u64(std::uint64_t v) { bytes(v, 8); }
    void bytes(const std::vector<unsigned char>& b) {
        std::copy(b.begin(), b.end(), out_ + n_);
        n_ += b.size();
    }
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

// The bytes a second of the format takes.
std::uint64_t byteRateOf(const Format& format) {
    return std::uint64_t{format.frameRate} * format.unitBytes() / format.unitFrames();
}

// The bytes of a save's format block: the common 16, and the extension with its size field
// where the codec's block has one.
std::uint32_t formatBlockBytes(const WavFields& fields) {
    return kPlainFormatBytes +
           (fields.extended ? 2 + static_cast<std::uint32_t>(fields.extension.size()) : 0);
}

// The "fmt " chunk of a save: the common fields, and the codec's own.
void writeFormatChunk(HeaderWriter& w, const Format& format, const WavFields& fields) {
    w.chunk("fmt ", formatBlockBytes(fields));
    w.u16(codecOf(format.encoding).wavTags[0]);
    w.u16(static_cast<std::uint16_t>(format.channels));
    w.u32(format.frameRate);
    w.u32(static_cast<std::uint32_t>(byteRateOf(format)));
    w.u16(static_cast<std::uint16_t>(format.unitBytes()));
    w.u16(static_cast<std::uint16_t>(fields.bits));
    if (!fields.extended)
        return;
    w.u16(static_cast<std::uint16_t>(fields.extension.size()));
    w.bytes(fields.extension);
}

// What a save's format block states for its codec.
WavFields wavFieldsOf(const Format& format) {
    return codecOf(format.encoding).wavFields(format);
}

} // namespace

namespace {

constexpr std::uint64_t kDs64Bytes = 8 + 28;

// The RIFF size of a file of that many frames in the layout: what follows the size field.
std::uint64_t riffSizeOf(const Format& format, WavLayout layout, const HeaderSizes& sizes) {
    const WavFields fields = wavFieldsOf(format);
    const std::uint64_t header = 4 + (layout == WavLayout::Plain ? 0 : kDs64Bytes) + 8 +
                                 formatBlockBytes(fields) + (fields.extended ? 12 : 0) + 8;
    return endOf(endOf(header, encodedBytes(format, sizes.frames)), sizes.trailingBytes);
}

// The data lies within the RIFF size: where that fits 32 bits, so does the data's.
bool passes32Bits(const Format& format, WavLayout layout, const HeaderSizes& sizes) {
    return riffSizeOf(format, layout, sizes) > 0xFFFFFFFF;
}

} // namespace

namespace {

[[noreturn]] void refuseRate(const Format& format, std::uint64_t highest) {
    throw Error("frame rate " + std::to_string(format.frameRate) + " is too high for " +
                encodingText(format) + " " + channelText(format.channels) + " (at most " +
                std::to_string(highest) + " frames per second)");
}

// The highest frame rate at which the block align of a save (which a block codec makes
// grow with the rate) fits its 16-bit field.
std::uint32_t highestRateForBlockAlign(Format format) {
    std::uint32_t fits = 1;
    std::uint32_t wraps = format.frameRate;
    while (wraps - fits > 1) {
        format.frameRate = fits + (wraps - fits) / 2;
        prepareForSaving(format);
        (format.unitBytes() <= 0xFFFF ? fits : wraps) = format.frameRate;
    }
    return fits;
}

} // namespace

WavLayout wavLayoutFor(const Format& format, const HeaderSizes& sizes) {
    return passes32Bits(format, WavLayout::Plain, sizes) ? WavLayout::Rf64 : WavLayout::Plain;
}

std::size_t writeWavHeader(unsigned char* out, const Format& format, WavLayout layout,
                           const std::optional<HeaderSizes>& sizes) {
    requireValidFrameRate(format.frameRate);
    const WavFields fields = wavFieldsOf(format);
    // Every codec but integer PCM has an extension, and its file a fact chunk.
    const bool withFact = fields.extended;
    if (byteRateOf(format) > 0xFFFFFFFF)
        refuseRate(format, 0xFFFFFFFFull * format.unitFrames() / format.unitBytes());
    if (format.unitBytes() > 0xFFFF)
        refuseRate(format, highestRateForBlockAlign(format));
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
    w.chunk(rf64 ? "RF64" : "RIFF", field(riffSize));
    w.id("WAVE");
    if (rf64) {
        w.chunk("ds64", 28);
        w.u64(riffSize);
        w.u64(data);
        w.u64(known.frames);
        w.u32(0); // no table of other chunk sizes
    } else if (layout == WavLayout::Reserved) {
        w.chunk("JUNK", 28);
        for (int k = 0; k < 7; ++k)
            w.u32(0);
    }
    writeFormatChunk(w, format, fields);
    if (withFact) {
        w.chunk("fact", 4);
        w.u32(sizes ? saturated(known.frames) : 0xFFFFFFFFu);
    }
    w.chunk("data", field(data));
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
    w.chunk("RIFF", saturated(endOf(36, data)));
    w.id("WAVE");
    writeFormatChunk(w, format, wavFieldsOf(format));
    w.chunk("data", saturated(data));
}

} // namespace wav
