// The decoding engine: how many threads, which frames each takes, and the buffers the bytes
// pass through on their way to the codec.
#include "runtime/BlockEngine.h"

#include "codec/Codecs.h"
#include "io/ByteIo.h"
#include "runtime/Parallel.h"
#include "runtime/SampleStorage.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace wav {
namespace {

// The bytes one thread reads and decodes at a time, a multiple of every frame size; 8
// threads' blocks stay within 1 MiB.
constexpr std::size_t kReadBlockBytes = 96 * 1024;
// Loads of fewer frames a thread run on the caller's thread alone: below this (about 6
// seconds at 44.1 kHz), starting threads costs more than they save. Measured on a 15-core
// machine: 2^19 frames load in 0.35 instead of 0.52 ms into a buffer with the capacity,
// 3.5 instead of 5.5 ms into a new one; 2^18 frames gain nothing.
constexpr std::uint64_t kFramesPerThread = 1u << 18;
// The units a decoder decodes at a time where it drops them (16,384 frames of QuickTime's
// packets).
constexpr std::uint64_t kDroppedUnitsARun = 256;

// Frames [from, last) of the layout, from the first of a unit: where that part of the
// file's samples is, as a layout of its own (without the chunks, which a stream's load and
// a reader would otherwise copy for every part they decode).
Layout partOf(const Layout& layout, std::uint64_t from, std::uint64_t last) {
    const std::uint64_t unit = layout.format.unitFrames();
    const std::uint64_t skipped = from / unit * layout.format.unitBytes();
    Layout part;
    part.format = layout.format;
    part.dataOffset = layout.dataOffset + skipped;
    part.dataBytes = layout.dataBytes - std::min(skipped, layout.dataBytes);
    part.frames = last - from;
    return part;
}

// Decodes all frames of the layout with the decoder into the arrays, read a block at a
// time.
void decodeAll(const ByteSource& source, const Layout& layout, Decoder& decoder, double* links,
               double* rechts) {
    const std::size_t unitBytes = layout.format.unitBytes();
    const std::size_t unitFrames = layout.format.unitFrames();
    const std::size_t framesARead =
        std::max<std::size_t>(1, kReadBlockBytes / unitBytes) * unitFrames;
    storage::ScratchBytes puffer;
    for (std::uint64_t done = 0; done < layout.frames;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(framesARead, layout.frames - done));
        const std::uint64_t start = done / unitFrames * unitBytes;
        const auto length = static_cast<std::size_t>(
            std::min(encodedBytes(layout.format, n), layout.dataBytes - start));
        const std::uint64_t offset = layout.dataOffset + start;
        const unsigned char* bytes = source.view(offset, length);
        if (bytes == nullptr) {
            source.readInto(offset, length, puffer.reserve(length));
            bytes = puffer.data();
        }
        decoder.decode(bytes, length, n, links + done, rechts + done);
        done += n;
    }
}

} // namespace

std::uint64_t decodingStart(const Format& format, std::uint64_t first) {
    const std::uint64_t unit = format.unitFrames();
    return dependentBlocks(format) ? 0 : first / unit * unit;
}

FrameDecoder::FrameDecoder(const ByteSource& source, const Layout& layout, const Routing& routing)
    : source_(source), layout_(layout), decoder_(makeDecoder(layout.format, routing)) {}

FrameDecoder::~FrameDecoder() = default;

void FrameDecoder::decode(std::uint64_t from, std::uint64_t to, double* links, double* rechts) {
    decodeAll(source_, partOf(layout_, from, to), *decoder_, links, rechts);
}

void FrameDecoder::drop(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t run = kDroppedUnitsARun * layout_.format.unitFrames();
    std::vector<double> links;
    std::vector<double> rechts;
    for (std::uint64_t a = from; a < to; a += run) {
        links.resize(static_cast<std::size_t>(std::min(run, to - a)));
        rechts.resize(links.size());
        decode(a, a + links.size(), links.data(), rechts.data());
    }
}

namespace {

// Frames [first, last) where first lies inside the unit that starts at `from`: that unit
// (up to last) decoded into room of its own, and its frames from first on copied into
// links[0 ...] and rechts[0 ...]. Returns where the unit ends, from which the caller
// decodes the rest straight into the arrays. decode(a, b, links, rechts) decodes frames
// [a, b).
template <class Decode>
std::uint64_t decodeFirstUnit(Decode decode, std::uint64_t from, std::uint64_t first,
                              std::uint64_t last, std::uint64_t unit, double* links,
                              double* rechts) {
    const std::uint64_t end = std::min(last, from + unit);
    std::vector<double> unitLinks(static_cast<std::size_t>(end - from));
    std::vector<double> unitRechts(unitLinks.size());
    decode(from, end, unitLinks.data(), unitRechts.data());
    const auto skipped = static_cast<std::ptrdiff_t>(first - from);
    std::copy(unitLinks.begin() + skipped, unitLinks.end(), links);
    std::copy(unitRechts.begin() + skipped, unitRechts.end(), rechts);
    return end;
}

// Frames [first, last) of a codec whose blocks depend on each other, with one decoder in
// file order: the frames before the unit that holds first are decoded and dropped.
void readInOrder(const ByteSource& source, const Layout& layout, const Routing& routing,
                 std::uint64_t first, std::uint64_t last, double* links, double* rechts) {
    FrameDecoder decoder(source, layout, routing);
    const auto decode = [&](std::uint64_t a, std::uint64_t b, double* l, double* r) {
        decoder.decode(a, b, l, r);
    };
    const std::uint64_t unit = layout.format.unitFrames();
    const std::uint64_t from = first / unit * unit;
    decoder.drop(0, from);
    const std::uint64_t rest =
        from < first ? decodeFirstUnit(decode, from, first, last, unit, links, rechts) : from;
    decode(rest, last, links + (rest - first), rechts + (rest - first));
}

// Frames [a, b) of independent units in two halves: the first on the caller's thread while
// the helper decodes the second, which the caller does too where the helper has not begun
// it. decode(a, b, links, rechts) decodes frames [a, b).
template <class Decode>
void decodeHalves(Decode decode, std::uint64_t a, std::uint64_t b, std::uint64_t unit,
                  parallel::Helper& helper, double* links, double* rechts) {
    const std::uint64_t mid = a + (b - a) / unit / 2 * unit;
    const auto offset = static_cast<std::ptrdiff_t>(mid - a);
    parallel::Helper::Job job(
        helper, 1, 1, [&](std::size_t, bool) { decode(mid, b, links + offset, rechts + offset); });
    decode(a, mid, links, rechts);
    job.take(0);
}

} // namespace

void readFrames(const ByteSource& source, const Layout& layout, const Routing& routing,
                std::uint64_t first, std::uint64_t last, double* links, double* rechts,
                parallel::Helper* helper) {
    if (dependentBlocks(layout.format)) {
        readInOrder(source, layout, routing, first, last, links, rechts);
        return;
    }
    const auto decode = [&](std::uint64_t a, std::uint64_t b, double* l, double* r) {
        FrameDecoder(source, layout, routing).decode(a, b, l, r);
    };
    const std::uint64_t unit = layout.format.unitFrames();
    const std::uint64_t from = decodingStart(layout.format, first);
    std::uint64_t rest = from;
    if (from < first)
        rest = decodeFirstUnit(decode, from, first, last, unit, links, rechts);
    double* l = links + (rest - first);
    double* r = rechts + (rest - first);
    const unsigned parts = parallel::partsFor(last - rest, kFramesPerThread);
    if (parts == 1 && helper != nullptr) {
        decodeHalves(decode, rest, last, unit, *helper, l, r);
        return;
    }
    const std::uint64_t perPart = ((last - rest + parts - 1) / parts + unit - 1) / unit * unit;
    parallel::run(parts, [&](unsigned part) {
        // Parts of whole units may outrun the frames: a part past them decodes none.
        const std::uint64_t a = std::min(last, rest + part * perPart);
        const std::uint64_t b = std::min(last, a + perPart);
        decode(a, b, l + (a - rest), r + (a - rest));
    });
}

} // namespace wav
