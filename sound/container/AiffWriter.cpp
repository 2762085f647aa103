// Writing AIFF and AIFF-C files: a FORM whose COMM chunk states the channels, frames, sample
// size and the frame rate as an 80-bit float (and in AIFF-C the compression type, after a
// FVER chunk), the samples in SSND, big-endian, and the kept chunks in AIFF's forms.
#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Codecs.h"
#include "container/AiffChunks.h"
#include "container/Chunks.h"
#include "container/Writer.h"

#include <algorithm>
#include <string>

namespace wav {
namespace {

using Bytes = std::vector<unsigned char>;

void putId(Bytes& b, const char* id) {
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<unsigned char>(id[k]));
}

// A whole frame rate as an 80-bit IEEE extended float: the exponent, then the mantissa with
// its leading 1 in the top bit.
void putExtended(Bytes& b, std::uint32_t rate) {
    std::uint64_t mantissa = rate;
    unsigned exponent = 16383 + 63;
    while ((mantissa >> 63) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    appendBe(b, exponent, 2);
    appendBe(b, static_cast<std::uint32_t>(mantissa >> 32), 4);
    appendBe(b, static_cast<std::uint32_t>(mantissa), 4);
}

// What COMM states for the format's codec; null where AIFF-C cannot hold its frames.
auto aiffFieldsOf(const Format& format) {
    return codecOf(format.encoding).aiffFields;
}

constexpr std::uint32_t kFormatVersion = 0xA2805140; // AIFF-C's first version

class AiffWriter final : public ContainerWriter {
public:
    AiffWriter(const Format& format, bool compressed)
        : format_(format), compressed_(compressed), commonBytes_(commonChunk(std::nullopt).size()) {
    }

    void plan(std::optional<std::uint64_t> announced, bool patchable,
              std::uint64_t trailingBytes) override {
        streaming_ = !announced && !patchable;
        if (announced && encodedBytes(format_, *announced) > dataLimit(trailingBytes))
            throw Error(std::to_string(*announced) + " frames of " + encodingText(format_) + " " +
                        channelText(format_.channels) + " do not fit an " + containerText(kind()) +
                        " file (at most 4 GiB)");
    }

    std::vector<unsigned char> header(std::optional<std::uint64_t> frames,
                                      std::uint64_t trailingBytes) const override {
        const std::uint64_t data = frames ? encodedBytes(format_, *frames) : 0;
        const Bytes common = commonChunk(frames);
        Bytes b;
        putId(b, "FORM");
        appendBe(b,
                 frames ? static_cast<std::uint32_t>(fixedBytes() + data + trailingBytes)
                        : 0xFFFFFFFFu,
                 4);
        putId(b, compressed_ ? "AIFC" : "AIFF");
        if (compressed_) {
            putId(b, "FVER");
            appendBe(b, 4, 4);
            appendBe(b, kFormatVersion, 4);
        }
        b.insert(b.end(), common.begin(), common.end());
        putId(b, "SSND");
        appendBe(b, frames ? static_cast<std::uint32_t>(8 + data) : 0xFFFFFFFFu, 4);
        appendBe(b, 0, 4); // offset
        appendBe(b, 0, 4); // block size
        return b;
    }

    std::size_t dataHeaderBytes() const override { return 16; }

    // FORM's 32-bit size bounds every file but a stream of unknown length.
    std::uint64_t dataLimit(std::uint64_t trailingBytes) const override {
        if (streaming_)
            return UINT64_MAX;
        return 0xFFFFFFFF - std::min<std::uint64_t>(fixedBytes() + trailingBytes, 0xFFFFFFFF);
    }

    std::vector<unsigned char> trailer(std::uint64_t dataBytes,
                                       const std::vector<Ton::Chunk>& chunks) const override {
        Bytes bytes;
        if (dataBytes % 2 == 1)
            bytes.push_back(0);
        const Bytes framed = chunkBytes(chunks);
        bytes.insert(bytes.end(), framed.begin(), framed.end());
        return bytes;
    }

    std::vector<unsigned char> chunkBytes(const std::vector<Ton::Chunk>& chunks) const override {
        Bytes bytes;
        for (const Ton::Chunk& c : aiffChunksOf(chunks))
            if (!describesAiffSamples(c.id))
                putChunk(bytes, kAiffChunks, c.id, c.bytes.data(), c.bytes.size());
        return bytes;
    }

private:
    ContainerKind kind() const { return compressed_ ? ContainerKind::AiffC : ContainerKind::Aiff; }

    // The COMM chunk, for that many frames (a block codec's: blocks) or, unknown, the most.
    Bytes commonChunk(std::optional<std::uint64_t> frames) const {
        Bytes body;
        appendBe(body, format_.channels, 2);
        const std::uint64_t units =
            frames ? (*frames + format_.unitFrames() - 1) / format_.unitFrames() : 0xFFFFFFFF;
        appendBe(body, static_cast<std::uint32_t>(units), 4);
        const AiffFields fields = aiffFieldsOf(format_)(format_);
        appendBe(body, fields.bits, 2);
        putExtended(body, format_.frameRate);
        if (compressed_) {
            putId(body, fields.type);
            const std::string name = fields.name;
            body.push_back(static_cast<unsigned char>(name.size()));
            body.insert(body.end(), name.begin(), name.end());
            if (name.size() % 2 == 0)
                body.push_back(0);
        }
        Bytes chunk;
        putChunk(chunk, kAiffChunks, "COMM", body.data(), body.size());
        return chunk;
    }

    // FORM's size without the samples and what follows them: its type, FVER, COMM, SSND's
    // header.
    std::uint64_t fixedBytes() const { return 4 + (compressed_ ? 12 : 0) + commonBytes_ + 16; }

    const Format format_;
    const bool compressed_;
    const std::size_t commonBytes_; // COMM's size, the same for every frame count
    bool streaming_ = false;
};

} // namespace

std::unique_ptr<ContainerWriter> makeAiffWriter(Format& format, bool compressed) {
    const ContainerKind kind = compressed ? ContainerKind::AiffC : ContainerKind::Aiff;
    // AIFF-C holds IMA ADPCM as QuickTime's packets.
    if (format.encoding == Encoding::ImaAdpcm && compressed) {
        format.encoding = Encoding::QuickTimeIma;
        prepareForSaving(format);
    }
    const bool inAiffC = aiffFieldsOf(format) != nullptr || format.encoding == Encoding::ImaAdpcm;
    if (compressed ? !inAiffC : format.encoding != Encoding::Integer)
        throw Error(std::string("an ") + containerText(kind) + " file cannot hold " +
                    encodingText(format) + (!compressed && inAiffC ? " (AIFF-C can)" : ""));
    format.bigEndian = true;
    format.signedBytes = true;
    return std::make_unique<AiffWriter>(format, compressed);
}

} // namespace wav
