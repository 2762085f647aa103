// Builders for small WAV files in memory, so each test shows its bytes, and reading and
// writing such bytes as files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}

inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk with its id, its size field (the body's size unless given) and a pad byte
// after an odd-sized body unless told to leave it out.
inline Bytes chunk(const std::string& id, const Bytes& body, bool pad = true) {
    Bytes b(id.begin(), id.end());
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1)
        b.push_back(0);
    return b;
}

// A chunk whose size field claims `size` bytes, followed by the bytes of body.
inline Bytes chunkClaiming(const std::string& id, std::uint32_t size, const Bytes& body) {
    Bytes b(id.begin(), id.end());
    put32(b, size);
    return b + body;
}

// "RIFF", the size field (right for the chunks unless given), "WAVE", the chunks.
inline Bytes riff(const Bytes& chunks, long riffSize = -1) {
    Bytes b{'R', 'I', 'F', 'F'};
    put32(b, static_cast<std::uint32_t>(riffSize >= 0 ? riffSize : long(chunks.size()) + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    return b + chunks;
}

// An RF64 (or BW64) file: the 32-bit sizes say 0xFFFFFFFF and the ds64 chunk holds the
// real ones (the data's own size unless claimed is given).
inline Bytes rf64(const Bytes& fmt, const Bytes& data, const char* kind = "RF64",
                  std::uint64_t claimed = ~0ull) {
    const std::uint64_t dataBytes = claimed == ~0ull ? data.size() : claimed;
    Bytes ds64;
    put64(ds64, 4 + 36 + fmt.size() + 8 + dataBytes);
    put64(ds64, dataBytes);
    put64(ds64, 0);
    put32(ds64, 0);
    Bytes b(kind, kind + 4);
    put32(b, 0xFFFFFFFF);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    return b + chunk("ds64", ds64) + fmt + chunkClaiming("data", 0xFFFFFFFF, data);
}

// A Sony Wave64 chunk: a GUID of the RIFF id's family, a 64-bit size that counts the
// 24-byte header, the body, and padding to 8 bytes.
inline Bytes chunk64(const std::string& id, const Bytes& body) {
    Bytes b(id.begin(), id.end());
    b.insert(b.end(), {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
    put64(b, 24 + body.size());
    b = b + body;
    b.resize((b.size() + 7) / 8 * 8, 0);
    return b;
}

inline Bytes wave64(const Bytes& chunks) {
    Bytes b{'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
            0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    put64(b, 40 + chunks.size());
    b.insert(b.end(), {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F,
                       0x8E, 0xDB, 0x8A});
    return b + chunks;
}

// The 16-byte format block, its fields in the byte order field16 and field32 write.
inline Bytes fmtFields(void (*field16)(Bytes&, unsigned), void (*field32)(Bytes&, std::uint32_t),
                       unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                       unsigned blockAlign) {
    Bytes b;
    field16(b, tag);
    field16(b, channels);
    field32(b, rate);
    field32(b, rate * blockAlign);
    field16(b, blockAlign);
    field16(b, bits);
    return b;
}

// The 16-byte format block.
inline Bytes fmtBody(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                     unsigned blockAlign = 0) {
    return fmtFields(put16, put32, tag, channels, rate, bits,
                     blockAlign != 0 ? blockAlign : channels * ((bits + 7) / 8));
}

inline Bytes fmtChunk(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                      unsigned blockAlign = 0) {
    return chunk("fmt ", fmtBody(tag, channels, rate, bits, blockAlign));
}

// The 18-byte block: the 16 bytes and an empty extension.
inline Bytes fmtChunk18(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
    Bytes b = fmtBody(tag, channels, rate, bits);
    put16(b, 0);
    return chunk("fmt ", b);
}

// WAVE_FORMAT_EXTENSIBLE (40 bytes) whose sub-format GUID carries subTag.
inline Bytes fmtExtensible(unsigned subTag, unsigned channels, std::uint32_t rate,
                           unsigned containerBits, unsigned validBits) {
    Bytes b = fmtBody(0xFFFE, channels, rate, containerBits);
    put16(b, 22);
    put16(b, validBits);
    put32(b, channels == 1 ? 0x4 : 0x3);
    put16(b, subTag);
    b.insert(b.end(),
             {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return chunk("fmt ", b);
}

// Word t of a PCM sample of `bytes` bytes, little-endian; 8-bit samples are unsigned
// (t + 128), as WAV stores them.
inline void putPcm(Bytes& b, std::int64_t t, unsigned bytes) {
    const auto u = static_cast<std::uint64_t>(bytes == 1 ? t + 128 : t);
    for (unsigned k = 0; k < bytes; ++k)
        b.push_back(static_cast<unsigned char>(u >> (8 * k) & 0xFF));
}

inline Bytes pcmWords(unsigned bytes, std::initializer_list<std::int64_t> words) {
    Bytes b;
    for (std::int64_t t : words)
        putPcm(b, t, bytes);
    return b;
}

// IEEE floats and doubles, little-endian, bit for bit.
inline Bytes floatBytes(std::initializer_list<float> values) {
    Bytes b;
    for (float f : values) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        put32(b, u);
    }
    return b;
}

inline Bytes doubleBytes(std::initializer_list<double> values) {
    Bytes b;
    for (double d : values) {
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        put64(b, u);
    }
    return b;
}

// What a 16-bit word reads as: (word + 0.5) / 32767.5.
inline double reads(int word) {
    return (word + 0.5) / 32767.5;
}

// n stereo frames of 16-bit words that differ from frame to frame, so that a frame read
// from the wrong place shows.
inline Bytes distinctFrames16(unsigned n) {
    Bytes b;
    for (unsigned i = 0; i < n; ++i) {
        put16(b, (i * 37) & 0xFFFF);
        put16(b, (i * 101 + 5) & 0xFFFF);
    }
    return b;
}

// Little-endian 16-bit words.
inline Bytes words16(std::initializer_list<int> words) {
    Bytes b;
    for (int w : words)
        put16(b, static_cast<unsigned>(w) & 0xFFFF);
    return b;
}

// The canonical header of 16-bit stereo PCM.
inline Bytes canonicalHeader(std::uint32_t rate, std::uint32_t frames) {
    Bytes b = riff(fmtChunk(1, 2, rate, 16) + chunkClaiming("data", 4 * frames, {}),
                   static_cast<long>(36 + 4 * frames));
    return b;
}

// A canonical 16-bit stereo file holding the given words (left, right, left, ...).
inline Bytes stereo16(std::initializer_list<int> words, std::uint32_t rate = 44100) {
    return riff(fmtChunk(1, 2, rate, 16) + chunk("data", words16(words)));
}

// Big-endian fields, for RIFX and AIFF.
inline void putBe16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
    b.push_back(static_cast<unsigned char>(v & 0xFF));
}

inline void putBe32(Bytes& b, std::uint32_t v) {
    putBe16(b, v >> 16);
    putBe16(b, v & 0xFFFF);
}

// The RIFX form of a 16-byte format block.
inline Bytes fmtBodyBe(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                       unsigned blockAlign) {
    return fmtFields(putBe16, putBe32, tag, channels, rate, bits, blockAlign);
}

// A RIFX file of a format block and the data: every size big-endian.
inline Bytes rifx(const Bytes& fmtBody, const Bytes& data) {
    Bytes chunks{'f', 'm', 't', ' '};
    putBe32(chunks, static_cast<std::uint32_t>(fmtBody.size()));
    chunks = chunks + fmtBody + Bytes{'d', 'a', 't', 'a'};
    putBe32(chunks, static_cast<std::uint32_t>(data.size()));
    chunks = chunks + data;
    Bytes b{'R', 'I', 'F', 'X'};
    putBe32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    return b + chunks;
}

// An AIFF chunk: id, big-endian size, body, a pad byte after an odd-sized body.
inline Bytes chunkBe(const std::string& id, const Bytes& body) {
    Bytes b(id.begin(), id.end());
    putBe32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1)
        b.push_back(0);
    return b;
}

// An AIFF chunk whose size field claims `size` bytes, followed by the bytes of body.
inline Bytes chunkClaimingBe(const std::string& id, std::uint32_t size, const Bytes& body) {
    Bytes b(id.begin(), id.end());
    putBe32(b, size);
    return b + body;
}

// "FORM", its size, "AIFF" or "AIFC", the chunks.
inline Bytes form(const std::string& kind, const Bytes& chunks) {
    Bytes b{'F', 'O', 'R', 'M'};
    putBe32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), kind.begin(), kind.end());
    return b + chunks;
}

// An 80-bit extended rate from its exponent field and 64-bit mantissa, as given.
inline Bytes extended80(unsigned exponent, std::uint64_t mantissa) {
    Bytes b;
    putBe16(b, exponent);
    putBe32(b, static_cast<std::uint32_t>(mantissa >> 32));
    putBe32(b, static_cast<std::uint32_t>(mantissa & 0xFFFFFFFF));
    return b;
}

// 44,100 frames a second: 0xAC44 normalised, exponent 16383 + 15.
inline Bytes rate44100() {
    return extended80(0x400E, 0xAC44000000000000ull);
}

// COMM of AIFF, or of AIFF-C with a compression type and an odd-length name.
inline Bytes comm(unsigned channels, std::uint32_t frames, unsigned bits, const Bytes& rate,
                  const std::string& compression = "") {
    Bytes b;
    putBe16(b, channels);
    putBe32(b, frames);
    putBe16(b, bits);
    b = b + rate;
    if (!compression.empty()) {
        b.insert(b.end(), compression.begin(), compression.end());
        b.insert(b.end(), {4, 'n', 'a', 'm', 'e'});
    }
    return chunkBe("COMM", b);
}

// SSND with its offset: `offset` bytes of filler before the samples.
inline Bytes ssnd(const Bytes& samples, std::uint32_t offset = 0) {
    Bytes b;
    putBe32(b, offset);
    putBe32(b, 0);
    b.insert(b.end(), offset, 0xEE);
    return chunkBe("SSND", b + samples);
}

// A 16-bit stereo AIFF file of the samples (as stored) as a writer that cannot seek leaves
// it: the FORM and SSND sizes and COMM's frame count 0.
inline Bytes unfinishedAiff(const Bytes& samples) {
    Bytes datei = form("AIFF", comm(2, 0, 16, rate44100()) + ssnd(samples));
    std::fill_n(datei.begin() + 4, 4, 0);           // FORM
    std::fill_n(datei.begin() + 12 + 26 + 4, 4, 0); // SSND, after COMM's 26 bytes
    return datei;
}

// Little-endian fields read back from bytes.
inline unsigned le16at(const Bytes& b, std::size_t at) {
    return static_cast<unsigned>(b[at] | b[at + 1] << 8);
}

inline std::uint32_t le32at(const Bytes& b, std::size_t at) {
    return le16at(b, at) | static_cast<std::uint32_t>(le16at(b, at + 2)) << 16;
}

inline Bytes readFile(const std::filesystem::path& pfad) {
    std::ifstream in(pfad, std::ios::binary);
    Bytes bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

inline void writeFile(const std::filesystem::path& pfad, const Bytes& inhalt) {
    std::ofstream(pfad, std::ios::binary)
        .write(reinterpret_cast<const char*>(inhalt.data()),
               static_cast<std::streamsize>(inhalt.size()));
}
