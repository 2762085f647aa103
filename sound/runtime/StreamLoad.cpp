// The decoding of a stream as it arrives, a megabyte at a time by the caller's thread and
// helpers, and the arrays it fills.
#include "runtime/StreamLoad.h"

#include "base/Saturating.h"
#include "codec/Codecs.h"
#include "io/ByteIo.h"
#include "runtime/BlockEngine.h"
#include "runtime/Parallel.h"
#include "runtime/SampleStorage.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace wav {
namespace {

// A stream of fewer frames a worker is decoded by fewer workers (as a file's load is).
constexpr std::uint64_t kFramesPerWorker = 1u << 18;

// n frames as a size, where it is one.
std::size_t sizeOf(std::uint64_t n) {
    if (n > SIZE_MAX)
        throw std::bad_alloc();
    return static_cast<std::size_t>(n);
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

std::shared_lock<std::shared_mutex> StreamFrames::lease(std::uint64_t n) {
    std::shared_lock<std::shared_mutex> held(growing_);
    while (own_ && n > rechtsSize_) {
        held.unlock();
        {
            const std::unique_lock<std::shared_mutex> alone(growing_);
            reserve(n);
        }
        held.lock();
    }
    return held;
}

// Called by lease for arrays of their own; another thread may have grown them meanwhile.
void StreamFrames::reserve(std::uint64_t n) {
    if (n <= rechtsSize_)
        return;
    // The most the range can hold, where the system gives that much address space: only
    // the pages written cost memory. Else arrays that double as the frames arrive.
    if (rechtsSize_ == 0) {
        try {
            resize(sizeOf(most_));
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    resize(sizeOf(std::min(most_, std::max(n, 2 * std::uint64_t{rechtsSize_}))));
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
}

namespace {

// A piece is one read of the source ahead: a megabyte of frames.
constexpr std::uint64_t kPieceBytes = StreamSource::kBlockBytes;

// The pieces that have arrived and wait for a helper, the helpers whose threads have
// started, and the first piece not yet decoded, up to which the source's bytes are released.
struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::uint64_t> waiting;
    unsigned started = 0;
    bool closed = false;
    std::uint64_t lowest = 0;
    std::set<std::uint64_t> finishedAhead;
};

} // namespace

std::uint64_t decodeStream(StreamSource& source, Layout& layout, const Routing& routing,
                           std::uint64_t start, std::uint64_t first, std::uint64_t last,
                           StreamFrames& into) {
    const Format& format = layout.format;
    const auto offsetOf = [&](std::uint64_t frame) {
        return plus(layout.dataOffset, frame / format.unitFrames() * format.unitBytes());
    };
    // Frames [a, b) into the range; those before `first` are decoded and dropped.
    const auto put = [&](std::uint64_t a, std::uint64_t b, FrameDecoder& decoder) {
        if (a >= first) {
            const auto lease = into.lease(b - first);
            decoder.decode(a, b, into.links() + (a - first), into.rechts() + (a - first));
            return;
        }
        std::vector<double> links(static_cast<std::size_t>(b - a));
        std::vector<double> rechts(links.size());
        decoder.decode(a, b, links.data(), rechts.data());
        if (b <= first)
            return;
        const auto lease = into.lease(b - first);
        std::copy(links.begin() + static_cast<std::ptrdiff_t>(first - a), links.end(),
                  into.links());
        std::copy(rechts.begin() + static_cast<std::ptrdiff_t>(first - a), rechts.end(),
                  into.rechts());
    };
    // A range that ends before the data is read up to one byte past it, which tells that
    // the data goes on.
    const bool toTheEnd = last >= layout.frames;
    const std::uint64_t stop = std::min(last, layout.frames);
    // A unit is smaller than a piece: a frame of 65,535 channels of 8 bytes at most, or a
    // block of 65,535 bytes.
    const std::uint64_t pieceFrames = kPieceBytes / format.unitBytes() * format.unitFrames();
    const auto firstOf = [&](std::uint64_t k) { return plus(start, k * pieceFrames); };
    const auto lastOf = [&](std::uint64_t k) {
        const std::uint64_t b = plus(firstOf(k), pieceFrames);
        return toTheEnd ? b : std::min(b, stop);
    };
    source.release(offsetOf(start));
    source.readAheadTo(plus(layout.dataOffset,
                            toTheEnd
                                ? layout.dataBytes
                                : std::min(layout.dataBytes, plus(encodedBytes(format, stop), 1))));
    // The caller's thread waits for the bytes of each piece and hands it to a helper (or
    // decodes it itself where all are busy, or none has started: a helper's part may find no
    // free thread until the caller's ends, and the stream's bytes would pile up behind the
    // pieces waiting for it). No helpers where the codec carries its state from unit to unit.
    const unsigned parts =
        dependentBlocks(format) ? 1u : parallel::partsFor(stop - start, kFramesPerWorker);
    // Each thread decodes with a decoder of its own.
    std::vector<std::unique_ptr<FrameDecoder>> decoders;
    for (unsigned k = 0; k < parts; ++k)
        decoders.push_back(std::make_unique<FrameDecoder>(source, layout, routing));
    Queue queue;
    const auto decodePiece = [&](std::uint64_t k, FrameDecoder& decoder) {
        put(firstOf(k), lastOf(k), decoder);
        const std::lock_guard<std::mutex> held(queue.lock);
        queue.finishedAhead.insert(k);
        while (!queue.finishedAhead.empty() && *queue.finishedAhead.begin() == queue.lowest) {
            queue.finishedAhead.erase(queue.finishedAhead.begin());
            ++queue.lowest;
        }
        source.release(offsetOf(firstOf(queue.lowest)));
    };
    const auto close = [&] {
        const std::lock_guard<std::mutex> held(queue.lock);
        queue.closed = true;
        queue.ready.notify_all();
    };
    std::uint64_t tail = UINT64_MAX; // the piece in which the data ends
    std::uint64_t reach = 0;         // and where
    parallel::run(parts, [&](unsigned part) {
        try {
            if (part > 0) {
                {
                    const std::lock_guard<std::mutex> held(queue.lock);
                    ++queue.started;
                }
                for (;;) {
                    std::unique_lock<std::mutex> held(queue.lock);
                    queue.ready.wait(held, [&] { return queue.closed || !queue.waiting.empty(); });
                    if (queue.waiting.empty())
                        return;
                    const std::uint64_t k = queue.waiting.front();
                    queue.waiting.pop_front();
                    held.unlock();
                    decodePiece(k, *decoders[part]);
                }
            }
            for (std::uint64_t k = 0; toTheEnd || firstOf(k) < stop; ++k) {
                const std::uint64_t to =
                    plus(offsetOf(firstOf(k)), encodedBytes(format, lastOf(k) - firstOf(k)));
                const std::uint64_t arrived = source.awaitUpTo(plus(to, 1));
                if (arrived <= to) {
                    tail = k;
                    reach = arrived;
                    break;
                }
                bool handed = false;
                {
                    const std::lock_guard<std::mutex> held(queue.lock);
                    if (queue.closed)
                        break;
                    if (queue.waiting.size() < queue.started) {
                        queue.waiting.push_back(k);
                        handed = true;
                    }
                }
                if (handed)
                    queue.ready.notify_one();
                else
                    decodePiece(k, *decoders[0]);
            }
            close();
        } catch (...) {
            close();
            throw;
        }
    });
    // The reading ahead has ended: the last piece waited for the bytes up to its end, or for
    // the end of the stream (a range of no frames leaves it to the source, which ends it).
    if (tail == UINT64_MAX)
        return std::max(stop, first) - first;
    // The data ends within the tail: what it holds is known now.
    layout.completeStream(source, layout, reach - std::min(reach, layout.dataOffset));
    const std::uint64_t end = std::min(last, layout.frames);
    if (end > firstOf(tail))
        put(firstOf(tail), end, *decoders.front());
    return std::max(end, first) - first;
}

} // namespace wav
