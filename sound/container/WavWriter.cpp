// Writing WAV files: the header in one of its layouts (Riff.cpp writes it), and the kept
// chunks in their WAV forms after the data.
#include "base/Error.h"
#include "codec/Codecs.h"
#include "container/AiffChunks.h"
#include "container/Chunks.h"
#include "container/Riff.h"
#include "container/Writer.h"

#include <algorithm>

namespace wav {
namespace {

// The length of the format's header in the plain layout, whatever its sizes. Throws Error
// for a rate its format block cannot hold.
std::size_t plainHeaderBytes(const Format& format) {
    unsigned char probe[kMaxHeaderBytes];
    return writeWavHeader(probe, format, WavLayout::Plain, std::nullopt);
}

class WavWriter final : public ContainerWriter {
public:
    explicit WavWriter(const Format& format)
        : format_(format), plainHeaderBytes_(plainHeaderBytes(format)) {}

    void plan(std::optional<std::uint64_t> announced, bool patchable,
              std::uint64_t trailingBytes) override {
        streaming_ = !announced && !patchable;
        layout_ = announced   ? wavLayoutFor(format_, HeaderSizes{*announced, trailingBytes})
                  : patchable ? WavLayout::Reserved
                              : WavLayout::Plain;
    }

    std::vector<unsigned char> header(std::optional<std::uint64_t> frames,
                                      std::uint64_t trailingBytes) const override {
        unsigned char bytes[kMaxHeaderBytes];
        std::optional<HeaderSizes> sizes;
        if (frames)
            sizes = HeaderSizes{*frames, trailingBytes};
        const std::size_t n = writeWavHeader(bytes, format_, layout_, sizes);
        return std::vector<unsigned char>(bytes, bytes + n);
    }

    std::size_t dataHeaderBytes() const override { return 8; }

    // Only the plain layout's 32-bit sizes bound the file (a stream's say "to the end").
    std::uint64_t dataLimit(std::uint64_t trailingBytes) const override {
        if (layout_ != WavLayout::Plain || streaming_)
            return UINT64_MAX;
        const std::uint64_t fixed = plainHeaderBytes_ - 8 + trailingBytes;
        return 0xFFFFFFFF - std::min<std::uint64_t>(fixed, 0xFFFFFFFF);
    }

    std::vector<unsigned char> trailer(std::uint64_t dataBytes,
                                       const std::vector<Ton::Chunk>& chunks) const override {
        std::vector<unsigned char> bytes;
        if (dataBytes % 2 == 1)
            bytes.push_back(0);
        const std::vector<unsigned char> framed = chunkBytes(chunks);
        bytes.insert(bytes.end(), framed.begin(), framed.end());
        return bytes;
    }

    std::vector<unsigned char> chunkBytes(const std::vector<Ton::Chunk>& chunks) const override {
        std::vector<unsigned char> bytes;
        for (const Ton::Chunk& c : wavChunksOf(chunks))
            putChunk(bytes, kRiffChunks, c.id, c.bytes.data(), c.bytes.size());
        return bytes;
    }

private:
    const Format format_;
    const std::size_t plainHeaderBytes_;
    WavLayout layout_ = WavLayout::Plain;
    bool streaming_ = false;
};

} // namespace

std::unique_ptr<ContainerWriter> makeWavWriter(const Format& format) {
    return std::make_unique<WavWriter>(format);
}

} // namespace wav
