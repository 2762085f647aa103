// AIFF and AIFF-C: a FORM of chunks with big-endian sizes on 2-byte boundaries, whose COMM
// chunk holds the channels, frames, sample size, the frame rate as an 80-bit float and, in
// AIFF-C, the compression type; the samples are in SSND, after its offset.
#include "container/Aiff.h"

#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Codecs.h"
#include "container/AiffChunks.h"
#include "container/Chunks.h"
#include "container/RiffChunks.h"
#include "io/ByteIo.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wav {
namespace {

// The 80-bit IEEE extended frame rate, rounded to the nearest integer (halves up);
// saturated where it passes any rate.
long long rateOf(const unsigned char* p) {
    const unsigned exponent = be16(p) & 0x7FFF;
    const bool negative = (p[0] & 0x80) != 0;
    const std::uint64_t mantissa = be64(p + 2);
    if (negative || mantissa == 0)
        return 0;
    // value = mantissa * 2^(exponent - 16383 - 63)
    const int shift = 16383 + 63 - static_cast<int>(exponent);
    if (shift <= 0)
        return LLONG_MAX;
    if (shift >= 65)
        return 0;
    const std::uint64_t whole = shift == 64 ? 0 : mantissa >> shift;
    const bool half = (mantissa >> (shift - 1) & 1) != 0;
    return static_cast<long long>(whole + (half ? 1 : 0));
}

// The sample format an AIFF-C compression type names, for COMM's sample size: big-endian,
// unless its codec says otherwise (the integer types state their order and signedness).
Format compressedFormat(const std::string& type, unsigned sampleBits, unsigned channels) {
    const Codec* codec = codecOfAiffType(type);
    if (codec == nullptr) {
        std::string shown;
        for (char c : type)
            shown += isPrintable(static_cast<unsigned char>(c)) ? c : '?';
        throw Error("unsupported format: " + channelText(channels) + ", AIFF-C compression '" +
                    shown + "'");
    }
    Format format;
    format.encoding = codec->encoding;
    format.channels = channels;
    format.bigEndian = true;
    codec->readAiff(type, sampleBits, format);
    return format;
}

struct Common {
    Format format;
    std::uint64_t frames; // for ima4: packets, 64 frames each
};

Common readCommon(ByteSource& source, std::uint64_t offset, std::uint64_t size, bool compressed) {
    const std::size_t wanted = compressed ? 22 : 18;
    if (size < wanted)
        throw Error("COMM chunk too short (" + std::to_string(size) + " bytes)");
    std::size_t got; // set by the read
    const unsigned char* p = source.read(offset, wanted, got);
    if (got < wanted)
        throw Error("COMM chunk cut off by the end of the file");
    const unsigned channels = be16(p);
    const std::uint32_t frames = be32(p + 2);
    const unsigned bits = be16(p + 6);
    if (channels < 1)
        throw Error("unsupported format: 0 channels");
    const std::string type =
        compressed ? std::string(reinterpret_cast<const char*>(p + 18), 4) : std::string("NONE");
    Common common{compressedFormat(type, bits, channels), frames};
    const long long rate = rateOf(p + 8);
    requireValidFrameRate(rate);
    common.format.frameRate = static_cast<std::uint32_t>(rate);
    return common;
}

} // namespace

bool isAiff(const unsigned char* first, std::size_t got) {
    return got >= 12 && hasId(first, "FORM") &&
           (hasId(first + 8, "AIFF") || hasId(first + 8, "AIFC"));
}

namespace {

// AIFF's own metadata, as WAV carries it: NAME, AUTH, "(c) " and ANNO as the INFO entries
// INAM, IART, ICOP and ICMT; MARK as cue points with labels; INST's sustain loop as a smpl
// loop between its markers (the end marker is the first frame after the loop).
class Metadata {
public:
    // False for a chunk that is none of these (an INST without a sustain loop included).
    bool take(const std::string& name, const std::vector<unsigned char>& bytes) {
        const auto text = [&] {
            return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        };
        if (name == "NAME")
            texts_.push_back({"INAM", text()});
        else if (name == "AUTH")
            texts_.push_back({"IART", text()});
        else if (name == "(c) ")
            texts_.push_back({"ICOP", text()});
        else if (name == "ANNO")
            texts_.push_back({"ICMT", text()});
        else if (name == "MARK")
            markers(bytes);
        else if (name == "INST" && bytes.size() >= 14 && be16(bytes.data() + 8) != 0)
            loop_ = std::pair<unsigned, unsigned>{be16(bytes.data() + 10), be16(bytes.data() + 12)};
        else
            return false;
        return true;
    }

    std::vector<Ton::Chunk> chunks(std::uint32_t frameRate) const {
        std::vector<Ton::Chunk> made;
        for (const auto& [key, text] : texts_)
            setInfoText(made, key, text);
        for (Ton::Chunk& c : cueChunks(points_))
            made.push_back(std::move(c));
        if (loop_) {
            const Ton::Marke* begin = find(loop_->first);
            const Ton::Marke* end = find(loop_->second);
            if (begin != nullptr && end != nullptr && end->frame > begin->frame)
                made.push_back(
                    sampleChunk({Ton::Schleife{begin->frame, end->frame - 1}}, frameRate));
        }
        return made;
    }

private:
    void markers(const std::vector<unsigned char>& bytes) {
        // The count of markers first, read once a marker fits after it.
        std::size_t at = 2;
        for (unsigned k = 0; at + 7 <= bytes.size() && k < be16(bytes.data()); ++k) {
            const unsigned char* p = bytes.data() + at;
            const std::size_t length = p[6];
            if (at + 7 + length > bytes.size())
                break;
            points_.push_back(Ton::Marke{
                be16(p), be32(p + 2), std::string(reinterpret_cast<const char*>(p + 7), length)});
            at += 7 + length + ((length + 1) % 2); // the name's count byte and text, padded
        }
    }
    const Ton::Marke* find(unsigned id) const {
        for (const Ton::Marke& p : points_)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    std::vector<std::pair<std::string, std::string>> texts_;
    std::vector<Ton::Marke> points_;
    std::optional<std::pair<unsigned, unsigned>> loop_;
};

} // namespace

// COMM may stand after SSND, and the metadata anywhere, so the walk goes to the end; on a
// stream, to the end the FORM size states where it states one. A writer that cannot seek
// leaves the FORM and SSND sizes 0 (and COMM's frame count, often): the samples then run to
// the end of the file.
Layout readAiffLayout(ByteSource& source, Walk walk) {
    std::size_t got; // set by the read
    const unsigned char* p = source.read(0, 12, got);
    const bool compressed = hasId(p + 8, "AIFC");
    const std::uint64_t formEnd = 8 + std::uint64_t{be32(p + 4)};
    const std::uint64_t limit = source.asStream() != nullptr && formEnd > 12 ? formEnd : UINT64_MAX;
    std::optional<Common> common;
    std::optional<std::uint64_t> dataOffset;
    std::uint64_t dataBytes = 0;
    bool unfinished = false;
    Metadata metadata;
    std::vector<Ton::Chunk> others; // the chunks that have no WAV form, as they are
    Chunk chunk{};
    for (std::uint64_t offset = 12; offset < limit && readChunk(source, kAiffChunks, offset, chunk);
         offset = nextChunk(source, kAiffChunks, chunk)) {
        const std::uint64_t body = chunk.bodyOffset;
        if (chunk.is("COMM")) {
            common = readCommon(source, body, chunk.size, compressed);
        } else if (chunk.is("SSND")) {
            unfinished = chunk.size == 0 && formEnd <= body;
            const unsigned char* sound = source.read(body, 8, got);
            if ((chunk.size < 8 && !unfinished) || got < 8)
                throw Error("SSND chunk cut off by the end of the file");
            const std::uint64_t start = endOf(body + 8, be32(sound));
            const std::uint64_t end =
                source.sizeUpTo(unfinished ? UINT64_MAX : std::min(endOf(body, chunk.size), limit));
            dataOffset = start;
            dataBytes = end > start ? end - start : 0;
            if (unfinished)
                break; // the rest is samples
        } else if (walk == Walk::WithChunks) {
            const std::string id(chunk.id, 4);
            if (describesAiffSamples(id) || describesSamples(id))
                continue; // not kept, so not read
            std::vector<unsigned char> bytes =
                bytesAt(source, body, std::min(chunk.size, limit - std::min(limit, body)));
            if (!metadata.take(id, bytes))
                others.push_back(Ton::Chunk{id, std::move(bytes), Ton::Behaelter::Aiff});
        }
    }
    if (!common)
        throw Error("no COMM chunk");
    if (!dataOffset)
        throw Error("no SSND chunk");
    Layout layout;
    layout.format = common->format;
    layout.container = compressed ? "AIFF-C" : "AIFF";
    layout.dataOffset = *dataOffset;
    const Format& f = layout.format;
    const std::uint64_t held = framesIn(f, dataBytes);
    const std::uint64_t stated = unfinished && common->frames == 0 ? held
                                 : f.blockCoded()                  ? common->frames * f.blockFrames
                                                                   : common->frames;
    layout.frames = std::min(stated, held);
    layout.dataBytes = std::min(dataBytes, encodedBytes(f, layout.frames));
    if (unfinished)
        layout.repairs.unknownSize("SSND", "0", layout.frames);
    else if (layout.frames < stated)
        layout.repairs.cutOff("SSND", layout.frames, stated);
    layout.chunks = metadata.chunks(f.frameRate);
    layout.chunks.insert(layout.chunks.end(), std::make_move_iterator(others.begin()),
                         std::make_move_iterator(others.end()));
    return layout;
}

} // namespace wav
