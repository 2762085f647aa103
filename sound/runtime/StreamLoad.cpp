// The decoding of a stream as it arrives, in waves of a few blocks, and the arrays it fills.
#include "runtime/StreamLoad.h"

#include "codec/SampleCodec.h"
#include "io/ByteIo.h"
#include "runtime/SampleStorage.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace wav {
namespace {

// The bytes decoded at once: enough for every thread's share to pay, and well within what
// the source reads ahead, so that the next wave's bytes arrive while this one decodes.
constexpr std::uint64_t kWaveBytes = 8u << 20;
static_assert(kWaveBytes + 1 < StreamSource::kAheadBytes, "a wave must fit the reading ahead");
// Arrays of their own that grow start at this many frames.
constexpr std::uint64_t kFirstFrames = 1u << 22;

std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

StreamFrames::StreamFrames(double* links, double* rechts, std::size_t capacity, std::uint64_t most)
    : links_(links), rechts_(rechts), capacity_(capacity), most_(most), own_(most > capacity) {}

StreamFrames::~StreamFrames() {
    storage::release(ownLinks_, linksSize_);
    storage::release(ownRechts_, rechtsSize_);
}

void StreamFrames::resize(std::size_t n) {
    ownLinks_ = storage::resized(ownLinks_, linksSize_, n);
    linksSize_ = n;
    ownRechts_ = storage::resized(ownRechts_, rechtsSize_, n);
    rechtsSize_ = n;
}

void StreamFrames::reserve(std::uint64_t n) {
    if (!own_ || n <= rechtsSize_)
        return;
    // The most the range can hold, where the system gives that much address space: only
    // the pages written cost memory. Else arrays that double as the frames arrive.
    if (rechtsSize_ == 0 && most_ <= SIZE_MAX) {
        try {
            resize(static_cast<std::size_t>(most_));
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    const std::uint64_t grown =
        std::min(most_, std::max({n, 2 * std::uint64_t{rechtsSize_}, kFirstFrames}));
    if (grown > SIZE_MAX)
        throw std::bad_alloc();
    resize(static_cast<std::size_t>(grown));
}

void StreamFrames::finish(std::size_t n) {
    if (!own_)
        return;
    if (n <= capacity_) {
        std::copy_n(ownLinks_, n, links_);
        std::copy_n(ownRechts_, n, rechts_);
        own_ = false;
        return;
    }
    resize(n);
}

void StreamFrames::take(double*& links, double*& rechts) {
    links = std::exchange(ownLinks_, nullptr);
    rechts = std::exchange(ownRechts_, nullptr);
    linksSize_ = 0;
    rechtsSize_ = 0;
}

std::uint64_t decodeStream(StreamSource& source, Layout& layout, std::uint64_t start,
                           std::uint64_t first, std::uint64_t last, StreamFrames& into,
                           const DecodeFrames& decode) {
    const Format& format = layout.format;
    const std::uint64_t unit = format.unitFrames();
    const std::uint64_t data = layout.dataOffset;
    const auto offsetOf = [&](std::uint64_t frame) {
        return plus(data, frame / unit * format.unitBytes());
    };
    // Frames [a, b) into the range; those before `first` are decoded and dropped.
    const auto put = [&](std::uint64_t a, std::uint64_t b) {
        if (a >= first) {
            into.reserve(b - first);
            decode(a, b, into.links() + (a - first), into.rechts() + (a - first));
            return;
        }
        std::vector<double> links(static_cast<std::size_t>(b - a));
        std::vector<double> rechts(links.size());
        decode(a, b, links.data(), rechts.data());
        if (b <= first)
            return;
        into.reserve(b - first);
        std::copy(links.begin() + static_cast<long>(first - a), links.end(), into.links());
        std::copy(rechts.begin() + static_cast<long>(first - a), rechts.end(), into.rechts());
    };
    // A range that ends before the data is read up to one byte past it, which tells that
    // the data goes on.
    const bool toTheEnd = last >= layout.frames;
    const std::uint64_t stop = std::min(last, layout.frames);
    source.release(offsetOf(start));
    source.readAheadTo(
        plus(data, toTheEnd ? layout.dataBytes
                            : std::min(layout.dataBytes, plus(encodedBytes(format, stop), 1))));
    const std::uint64_t waveFrames =
        std::max<std::uint64_t>(1, kWaveBytes / format.unitBytes()) * unit;
    std::uint64_t done = start;
    while (toTheEnd || done < stop) {
        std::uint64_t n = toTheEnd ? waveFrames : std::min(waveFrames, stop - done);
        if (done < first) // not a wave of frames to drop, only up to the range
            n = std::min(n, (first - done + unit - 1) / unit * unit);
        const std::uint64_t to = plus(offsetOf(done), encodedBytes(format, n));
        const std::uint64_t reach = source.awaitUpTo(plus(to, 1));
        if (reach > to) {
            put(done, done + n);
            done += n;
            source.release(offsetOf(done));
            continue;
        }
        // The data ends at reach: what it holds is known now.
        source.stopReadingAhead();
        layout.completeStream(source, layout, reach - std::min(reach, data));
        const std::uint64_t end = std::min(last, layout.frames);
        if (end > done)
            put(done, end);
        return std::max(end, first) - first;
    }
    source.stopReadingAhead();
    return std::max(done, first) - first;
}

} // namespace wav
