// The table of codecs: a new codec is a file of its own under codec/, the declaration of
// its descriptor in Codec.h and a row here.
#include "codec/Codecs.h"

#include "base/Error.h"

#include <algorithm>
#include <cstdint>

namespace wav {
namespace {

// Finds a codec's descriptor by encoding, WAV tag or AIFF type, and answers questions about a
// format through that descriptor's fields and hooks. The table is built on the first call and
// searched in row order, so the first match wins. Loading goes through codecOf, saving through
// savingCodec, which also demands an encoder.
const std::vector<const Codec*>& allCodecs() {
    static const std::vector<const Codec*> codecs{
        &integerCodec(),  &floatCodec(),        &aLawCodec(),    &muLawCodec(),
        &imaAdpcmCodec(), &quickTimeImaCodec(), &msAdpcmCodec(),
    };
    return codecs;
}

// Checks for the encoder first, so that makeEncoder never calls a null hook.
const Codec& savingCodec(const Format& format) {
    const Codec& codec = codecOf(format.encoding);
    if (codec.encoder == nullptr)
        throw Error(std::string("cannot save as ") + codec.name);
    return codec;
}

} // namespace

const Codec& codecOf(Encoding encoding) {
    for (const Codec* codec : allCodecs())
        if (codec->encoding == encoding)
            return *codec;
    throw Error("unknown encoding " + std::to_string(static_cast<int>(encoding)));
}

// An unknown tag gives null rather than an Error, leaving the refusal to the caller.
const Codec* codecOfWavTag(std::uint16_t tag) {
    for (const Codec* codec : allCodecs())
        if (std::count(codec->wavTags.begin(), codec->wavTags.end(), tag) != 0)
            return codec;
    return nullptr;
}

const Codec* codecOfAiffType(const std::string& type) {
    for (const Codec* codec : allCodecs())
        if (std::count(codec->aiffTypes.begin(), codec->aiffTypes.end(), type) != 0)
            return codec;
    return nullptr;
}

std::string encodingText(const Format& format) {
    const Codec& codec = codecOf(format.encoding);
    if (codec.widthName == nullptr)
        return codec.name;
    return std::to_string(8 * format.containerBytes) + "-bit " + codec.widthName;
}

// Divides before multiplying, so an incomplete unit adds nothing to whole: 10 bytes of 4-byte
// frames give 2. Only a framesInPart hook can count frames in the remainder. unitBytes must not be
// 0.
std::uint64_t framesIn(const Format& format, std::uint64_t bytes) {
    const std::uint64_t whole = bytes / format.unitBytes() * format.unitFrames();
    const auto part = codecOf(format.encoding).framesInPart;
    if (part == nullptr)
        return whole;
    return whole + part(format, static_cast<std::size_t>(bytes % format.unitBytes()));
}

// Rounds up to whole units, as the encoder pads its last block: 1000 frames in blocks of 505 take
// 2 blocks. A product past 64 bits saturates instead of wrapping to a small size.
std::uint64_t encodedBytes(const Format& format, std::uint64_t frames) {
    const std::uint64_t units = (frames + format.unitFrames() - 1) / format.unitFrames();
    return units > UINT64_MAX / format.unitBytes() ? UINT64_MAX : units * format.unitBytes();
}

bool dependentBlocks(const Format& format) {
    return codecOf(format.encoding).dependentBlocks;
}

// The hook is optional, and without one the format stays as it is.
void prepareForSaving(Format& format) {
    if (const auto prepare = savingCodec(format).prepareForSaving)
        prepare(format);
}

std::unique_ptr<Decoder> makeDecoder(const Format& format, const Routing& routing) {
    return codecOf(format.encoding).decoder(format, routing);
}

std::unique_ptr<Encoder> makeEncoder(const Format& format) {
    return savingCodec(format).encoder(format);
}

} // namespace wav
