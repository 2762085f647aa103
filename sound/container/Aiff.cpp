// AIFF and AIFF-C: a FORM of chunks with big-endian sizes on 2-byte boundaries, whose COMM
// chunk holds the channels, frames, sample size, the frame rate as an 80-bit float and, in
// AIFF-C, the compression type; the samples are in SSND, after its offset.
#include "container/Aiff.h"

#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/SampleCodec.h"
#include "container/AiffChunks.h"
#include "container/RiffChunks.h"
#include "io/ByteIo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wav {
namespace {

bool hasId(const unsigned char* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

std::uint64_t endOf(std::uint64_t offset, std::uint64_t size) {
    return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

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

// The sample format an AIFF-C compression type names, for COMM's sample size.
Format compressedFormat(const unsigned char* type, unsigned sampleBits, unsigned channels) {
    Format format;
    format.channels = channels;
    format.bigEndian = true;
    format.signedBytes = true;
    const auto integer = [&](unsigned bytes, bool big) {
        format.containerBytes = bytes;
        format.bigEndian = big;
    };
    const std::string id(reinterpret_cast<const char*>(type), 4);
    if (id == "NONE" || id == "twos") {
        integer((sampleBits + 7) / 8, true);
    } else if (id == "sowt") {
        integer((sampleBits + 7) / 8, false);
    } else if (id == "raw ") {
        integer(1, true);
        format.signedBytes = false;
    } else if (id == "in24" || id == "42ni") {
        integer(3, id == "in24");
    } else if (id == "in32" || id == "23ni") {
        integer(4, id == "in32");
    } else if (id == "fl32" || id == "FL32" || id == "fl64" || id == "FL64") {
        format.encoding = Encoding::Float;
        format.containerBytes = id[2] == '3' ? 4 : 8;
    } else if (id == "alaw" || id == "ALAW" || id == "ulaw" || id == "ULAW") {
        format.encoding = id[0] == 'a' || id[0] == 'A' ? Encoding::ALaw : Encoding::MuLaw;
        format.containerBytes = 1;
    } else if (id == "ima4") {
        format.encoding = Encoding::QuickTimeIma;
        format.blockBytes = 34 * channels;
        format.blockFrames = 64;
    } else {
        std::string shown;
        for (char c : id)
            shown += c >= 0x20 && c <= 0x7E ? c : '?';
        throw Error("unsupported format: " + channelText(channels) + ", AIFF-C compression '" +
                    shown + "'");
    }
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
    std::size_t got = 0;
    const unsigned char* p = source.read(offset, wanted, got);
    if (got < wanted)
        throw Error("COMM chunk cut off by the end of the file");
    const unsigned channels = be16(p);
    const std::uint32_t frames = be32(p + 2);
    const unsigned bits = be16(p + 6);
    if (channels < 1)
        throw Error("unsupported format: 0 channels");
    Common common{compressed ? compressedFormat(p + 18, bits, channels)
                             : compressedFormat(reinterpret_cast<const unsigned char*>("NONE"),
                                                bits, channels),
                  frames};
    const Format& f = common.format;
    if (f.encoding == Encoding::Integer && (bits < 1 || bits > 32 || f.containerBytes > 4))
        throw Error("unsupported format: " + channelText(channels) + ", " + std::to_string(bits) +
                    " bits, integer PCM");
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
        const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        if (name == "NAME")
            texts_.push_back({"INAM", text});
        else if (name == "AUTH")
            texts_.push_back({"IART", text});
        else if (name == "(c) ")
            texts_.push_back({"ICOP", text});
        else if (name == "ANNO")
            texts_.push_back({"ICMT", text});
        else if (name == "MARK")
            markers(bytes);
        else if (name == "INST" && bytes.size() >= 14 && be16(bytes.data() + 8) != 0)
            loop_ = std::pair<unsigned, unsigned>{be16(bytes.data() + 10), be16(bytes.data() + 12)};
        else
            return false;
        return true;
    }

    std::vector<KeptChunk> chunks(std::uint32_t frameRate) const {
        std::vector<KeptChunk> made;
        for (const auto& [key, text] : texts_)
            setInfoText(made, key, text);
        for (KeptChunk& c : cueChunks(points_))
            made.push_back(std::move(c));
        if (loop_) {
            const CuePoint* begin = find(loop_->first);
            const CuePoint* end = find(loop_->second);
            if (begin != nullptr && end != nullptr && end->frame > begin->frame)
                made.push_back(sampleChunk({Loop{begin->frame, end->frame - 1}}, frameRate));
        }
        return made;
    }

private:
    void markers(const std::vector<unsigned char>& bytes) {
        std::size_t at = 2;
        const unsigned count = bytes.size() >= 2 ? be16(bytes.data()) : 0;
        for (unsigned k = 0; k < count && at + 7 <= bytes.size(); ++k) {
            const unsigned char* p = bytes.data() + at;
            const std::size_t length = p[6];
            if (at + 7 + length > bytes.size())
                break;
            points_.push_back(CuePoint{be16(p), be32(p + 2),
                                       std::string(reinterpret_cast<const char*>(p + 7), length)});
            at += 7 + length + ((length + 1) % 2); // the name's count byte and text, padded
        }
    }
    const CuePoint* find(unsigned id) const {
        for (const CuePoint& p : points_)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    std::vector<std::pair<std::string, std::string>> texts_;
    std::vector<CuePoint> points_;
    std::optional<std::pair<unsigned, unsigned>> loop_;
};

} // namespace

// COMM may stand after SSND, and the metadata anywhere, so the walk goes to the end; on a
// stream, to the end the FORM size states where it states one.
Layout readAiffLayout(ByteSource& source) {
    std::size_t got = 0;
    const unsigned char* p = source.read(0, 12, got);
    const bool compressed = hasId(p + 8, "AIFC");
    const std::uint64_t formEnd = 8 + std::uint64_t{be32(p + 4)};
    const std::uint64_t limit = source.asStream() != nullptr && formEnd > 12 ? formEnd : UINT64_MAX;
    std::optional<Common> common;
    std::optional<std::uint64_t> dataOffset;
    std::uint64_t dataBytes = 0;
    std::uint64_t offset = 12;
    Metadata metadata;
    std::vector<KeptChunk> others; // the chunks that have no WAV form, as they are
    while (offset < limit) {
        const unsigned char* header = source.read(offset, 8, got);
        if (got < 8)
            break;
        const bool isComm = hasId(header, "COMM");
        const bool isSound = hasId(header, "SSND");
        const std::uint64_t size = be32(header + 4);
        const std::uint64_t body = offset + 8;
        if (isComm) {
            common = readCommon(source, body, size, compressed);
        } else if (isSound) {
            const unsigned char* sound = source.read(body, 8, got);
            if (size < 8 || got < 8)
                throw Error("SSND chunk cut off by the end of the file");
            const std::uint64_t start = endOf(body + 8, be32(sound));
            const std::uint64_t end = source.sizeUpTo(std::min(endOf(body, size), limit));
            dataOffset = start;
            dataBytes = end > start ? end - start : 0;
        } else {
            const std::string id(reinterpret_cast<const char*>(header), 4); // before the next read
            std::vector<unsigned char> bytes =
                bytesAt(source, body, std::min(size, limit - std::min(limit, body)));
            if (!metadata.take(id, bytes) && !describesAiffSamples(id))
                others.push_back(KeptChunk{id, std::move(bytes)});
        }
        offset = endOf(endOf(body, size), size & 1);
    }
    if (!common)
        throw Error("no COMM chunk");
    if (!dataOffset)
        throw Error("no SSND chunk");
    Layout layout;
    layout.format = common->format;
    layout.container = compressed ? "AIFF-C" : "AIFF";
    layout.dataOffset = *dataOffset;
    layout.dataBytes = dataBytes;
    const Format& f = layout.format;
    const std::uint64_t stated = f.blockCoded() ? common->frames * f.blockFrames : common->frames;
    layout.frames = std::min(stated, framesIn(f, dataBytes));
    layout.dataBytes = std::min(dataBytes, encodedBytes(f, layout.frames));
    layout.chunks = metadata.chunks(f.frameRate);
    layout.chunks.insert(layout.chunks.end(), others.begin(), others.end());
    return layout;
}

} // namespace wav
