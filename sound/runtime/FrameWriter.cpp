// The frames of a file on their way out: whole units encoded block by block, in order or by
// several threads at their own offsets, with the header in front and the chunks behind.
#include "runtime/FrameWriter.h"

#include "base/Error.h"
#include "codec/Codecs.h"
#include "io/ByteIo.h"
#include "runtime/Parallel.h"
#include "runtime/SampleStorage.h"

#include <algorithm>
#include <optional>
#include <string>

namespace wav {
namespace {

// Saves pay for threads from a million frames a thread. Encoding 16-bit frames costs about
// as much as writing them (it reads 16 bytes of arrays for every 4 written), and one file's
// writes take turns in the system: two or three threads hide the encoding behind the
// writes, more gain nothing.
constexpr std::uint64_t kFramesPerEncodingThread = 1u << 20;
constexpr unsigned kSixteenBitThreadsMax = 3;
// The bytes one thread encodes and writes at a time: whole units, of which a block holds
// many (a header's 16-bit block align keeps a unit below 64 KiB).
constexpr std::size_t kWriteBlockBytes = 1u << 20;
// The boundaries a file's writes end at, where they can: the system keeps the pages of such
// writes in larger pieces, and writes them a tenth faster than writes that end anywhere.
constexpr std::uint64_t kWriteAlign = 1u << 16;
// The frames a mono file's mix is made of at a time, before they are encoded.
constexpr std::size_t kMixFrames = 4096;
// Blocks of fewer frames than twice this are encoded by the caller alone; larger ones in
// pieces: the caller's first of this many frames, then about kPiecesPerHelper for each
// helper, of at least as many.
constexpr std::size_t kSharedFrames = 4096;
constexpr std::size_t kPiecesPerHelper = 2;
// The helper threads that encode a writer's blocks ahead of the caller's writes: one
// encodes 24-bit frames more slowly than the caller writes them, and three keep ahead; two
// do for 16-bit frames, which cost less to encode (with the caller, as many threads as a
// 16-bit save uses).
constexpr unsigned kMostHelpers = 3;
// A block's first write goes out once this many of its bytes are ready (its tail held back
// in it: a tail written alone would be a short write of its own), the later ones once
// twice as many are: the system takes fewer, larger writes in larger pages, which it also
// writes back and drops more cheaply. The last piece's bytes go out whatever their number.
constexpr std::size_t kLeastFirstWrite = kWriteAlign;
constexpr std::size_t kLeastLaterWrite = 2 * kWriteAlign;

// Encodes stereo frames into out and returns the bytes of the units they complete (the
// encoder keeps the frames of a unit not yet complete for the next call); a mono format
// takes each frame's mix: the value itself where both sides hold it (so a sound loaded from
// a mono file saves its own values), else half of each side's.
std::size_t encodeBlock(const Format& format, Encoder& encoder, const double* links,
                        const double* rechts, std::size_t frames, unsigned char* out) {
    if (format.channels != 1)
        return encoder.encode(links, rechts, frames, out);
    const std::size_t unit = format.unitFrames();
    const std::size_t slice = std::max<std::size_t>(1, kMixFrames / unit) * unit;
    std::vector<double> mix(std::min(slice, frames));
    double* into = mix.data();
    std::size_t written = 0;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(slice, frames - done);
        for (std::size_t i = 0; i < n; ++i)
            into[i] = Ton::monoWert(links[done + i], rechts[done + i]);
        written += encoder.encode(into, into, n, out + written);
        done += n;
    }
    return written;
}

// The frames of a write block: as many whole units as fit in kWriteBlockBytes.
std::size_t writeBlockFrames(const Format& format) {
    return kWriteBlockBytes / format.unitBytes() * format.unitFrames();
}

bool isSixteenBit(const Format& format) {
    return format.encoding == Encoding::Integer && format.containerBytes == 2;
}

// The threads an append of that many frames is encoded and written by.
unsigned partsOf(const Format& format, std::uint64_t frames) {
    return std::min(isSixteenBit(format) ? kSixteenBitThreadsMax : parallel::limit(),
                    parallel::partsFor(frames, kFramesPerEncodingThread));
}

// The helpers a writer's blocks are shared with, where the threads allowed leave room.
unsigned helpersOf(const Format& format) {
    return std::min(isSixteenBit(format) ? kSixteenBitThreadsMax - 1 : kMostHelpers,
                    parallel::limit() - 1);
}

} // namespace

FrameWriter::FrameWriter(ByteSink& sink, const Format& format,
                         std::unique_ptr<ContainerWriter> container,
                         std::optional<std::uint64_t> announced)
    : sink_(sink), format_(format), container_(std::move(container)), announced_(announced),
      patchable_(sink.patchable()), holdsTails_(sink.writesAt() && sink.slowWrites()),
      encoder_(makeEncoder(format_)) {}

FrameWriter::~FrameWriter() = default;

void FrameWriter::setChunks(std::vector<Ton::Chunk> chunks) {
    if (headerOut_ && !patchable_)
        throw Error("a stream's chunks are set before its first frames");
    chunks_ = std::move(chunks);
    if (!headerOut_) // a header planned with the chunks before is planned again
        header_.clear();
}

// Plans the header once: the sizes of the frames announced and of the chunks known now;
// else provisional sizes, and on a stream, which cannot be rewritten, the chunks in front
// of the data where a reader of a stream finds them.
void FrameWriter::planHeader() {
    if (!header_.empty())
        return;
    if (announced_) {
        const std::uint64_t data = encodedBytes(format_, *announced_);
        const std::uint64_t trailing = container_->trailer(data, chunks_).size();
        container_->plan(announced_, patchable_, trailing);
        header_ = container_->header(announced_, trailing);
        return;
    }
    container_->plan(std::nullopt, patchable_, 0);
    header_ = container_->header(std::nullopt, 0);
    if (!patchable_ && !chunks_.empty()) {
        const std::vector<unsigned char> chunks = container_->chunkBytes(chunks_);
        header_.insert(header_.end() - static_cast<std::ptrdiff_t>(container_->dataHeaderBytes()),
                       chunks.begin(), chunks.end());
    }
}

void FrameWriter::writeHere(const unsigned char* bytes, std::size_t n) {
    if (sink_.writesAt())
        sink_.writeAt(offset_, bytes, n);
    else
        sink_.write(bytes, n);
    offset_ += n;
    headerOut_ = true;
}

void FrameWriter::put(const unsigned char* bytes, std::size_t n) {
    flushTail();
    writeHere(bytes, n);
}

void FrameWriter::flushTail() {
    if (tail_.empty())
        return;
    writeHere(tail_.data(), tail_.size());
    tail_.clear();
}

unsigned char* FrameWriter::blockFor(std::size_t n) {
    const std::size_t kept = tail_.size();
    unsigned char* block = block_.reserve(kept + n);
    std::copy_n(tail_.data(), kept, block);
    return block + kept;
}

// The block goes out behind the tail held back, up to its last write boundary; the bytes
// after it wait for the next (they are the current append's: the tail before is always
// written).
void FrameWriter::putBlock(std::size_t n) {
    putBlockPart(0, tail_.size() + n, true);
}

std::size_t FrameWriter::putBlockPart(std::size_t sent, std::size_t total, bool last) {
    const std::size_t kept = tail_.size();
    std::size_t out = total;
    if (holdsTails_) {
        const std::uint64_t boundary = (offset_ + (total - sent)) / kWriteAlign * kWriteAlign;
        out = std::max(
            kept, sent + static_cast<std::size_t>(boundary > offset_ ? boundary - offset_ : 0));
    }
    const unsigned char* block = block_.data();
    if (last) {
        tail_.assign(block + out, block + total);
        headerOut_ = true; // written, or in the tail
    }
    if (out > sent)
        writeHere(block + sent, out - sent);
    return out;
}

std::vector<unsigned char> FrameWriter::trailerAfter(std::uint64_t dataBytes) const {
    // A stream of unknown length runs to its end: nothing may follow its data (its chunks
    // are in front of it).
    if (!announced_ && !patchable_)
        return {};
    return container_->trailer(dataBytes, chunks_);
}

void FrameWriter::requireRoom(std::uint64_t more) {
    planHeader();
    if (more <= UINT64_MAX - frames_) {
        const std::uint64_t data = encodedBytes(format_, frames_ + more);
        if (data <= container_->dataLimit(trailerAfter(data).size()))
            return;
    }
    throw Error("the file cannot hold " + std::to_string(frames_ + more) +
                " frames: its header's sizes end at 4 GiB");
}

void FrameWriter::append(const double* links, const double* rechts, std::size_t frames) {
    if (frames == 0)
        return;
    requireRoom(frames);
    const std::uint64_t after = frames_ + frames;
    // The ordered encoder completes the unit it keeps, and keeps the frames after the last
    // whole unit; the whole units between may go to several threads.
    const std::size_t unit = format_.unitFrames();
    const auto kept = static_cast<std::size_t>(frames_ % unit);
    const std::size_t done = kept == 0 ? 0 : std::min(frames, unit - kept);
    encodeInOrder(links, rechts, done);
    const std::size_t whole = (frames - done) / unit * unit;
    encodeUnits(links + done, rechts + done, whole);
    encodeInOrder(links + done + whole, rechts + done + whole, frames - done - whole);
    // The frames of an append are in the file (the system's) when it returns, but for those
    // in the bytes past the file's last write boundary: a crash after it loses none of the
    // appends before.
    frames_ = after;
    ++appends_;
}

void FrameWriter::encodeUnits(const double* links, const double* rechts, std::size_t frames) {
    if (frames == 0)
        return;
    const unsigned parts =
        sink_.writesAt() && !dependentBlocks(format_) ? partsOf(format_, frames) : 1u;
    if (parts == 1)
        encodeInOrder(links, rechts, frames, !dependentBlocks(format_));
    else
        encodeInParts(links, rechts, frames, parts);
}

std::size_t FrameWriter::helpers() {
    while (helpers_.size() < helpersOf(format_))
        helpers_.push_back({makeEncoder(format_), std::make_unique<parallel::Helper>()});
    return helpers_.size();
}

// Whether whole independent units of a block are worth encoding in pieces with the helpers.
// A writer's first append is the caller's alone: a one-shot save would pay for the threads
// and gain nothing.
bool FrameWriter::sharesBlock(std::size_t frames) {
    return appends_ > 0 && frames >= 2 * kSharedFrames && sink_.slowWrites() &&
           parallel::limit() > 1;
}

// Whole independent units in pieces, each written as soon as it is encoded, so that the
// writes of a block overlap the encoding of the rest of it: the caller encodes a short first
// piece while the helpers begin on the others, taking turns, ahead of the caller's writes
// (the caller encodes each piece its helper has not begun, so it never waits for one no one
// has come to). The caller writes the pieces, in order: a file's writes take turns in the
// system anyway, and writes from several threads, each ending where its piece does, cost
// more than they save. out is where the block's units go, after the tail held back (the
// header is out: a shared block follows the first append).
void FrameWriter::encodeInPieces(const double* links, const double* rechts, std::size_t frames,
                                 unsigned char* out) {
    const std::size_t unit = format_.unitFrames();
    const std::size_t helping = helpers();
    const std::size_t lead = tail_.size();
    const std::size_t first = std::max<std::size_t>(1, kSharedFrames / unit) * unit;
    const std::size_t later =
        std::max<std::size_t>(
            1, std::max(kSharedFrames, (frames - first) / (kPiecesPerHelper * helping)) / unit) *
        unit;
    const std::size_t pieces = frames <= first ? 1 : 1 + (frames - first + later - 1) / later;
    const auto startOf = [&](std::size_t k) {
        return k == 0 ? 0 : std::min(frames, first + (k - 1) * later);
    };
    const auto encodePiece = [&](std::size_t k, Encoder& encoder) {
        const std::size_t from = startOf(k);
        encodeBlock(format_, encoder, links + from, rechts + from, startOf(k + 1) - from,
                    out + static_cast<std::size_t>(encodedBytes(format_, from)));
    };
    // Piece k > 0 is piece (k - 1) / helping of helper (k - 1) % helping's job.
    std::optional<parallel::Helper::Job> jobs[kMostHelpers];
    for (std::size_t h = 0; h < helping && h + 1 < pieces; ++h) {
        const std::size_t own = (pieces - 2 - h) / helping + 1;
        jobs[h].emplace(*helpers_[h].thread, own, own, [&, h](std::size_t j, bool onHelper) {
            encodePiece(1 + j * helping + h, onHelper ? *helpers_[h].encoder : *encoder_);
        });
    }
    std::size_t sent = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        if (k == 0)
            encodePiece(0, *encoder_);
        else
            jobs[(k - 1) % helping]->take((k - 1) / helping);
        const std::size_t ready =
            lead + static_cast<std::size_t>(encodedBytes(format_, startOf(k + 1)));
        if (k + 1 == pieces || ready - sent >= (sent == 0 ? kLeastFirstWrite : kLeastLaterWrite))
            sent = putBlockPart(sent, ready, k + 1 == pieces);
    }
}

// In order: a header still to go out and the first block in one write.
void FrameWriter::encodeInOrder(const double* links, const double* rechts, std::size_t frames,
                                bool wholeUnits) {
    const std::size_t blockFrames = writeBlockFrames(format_);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(blockFrames, frames - done);
        const std::size_t lead = headerOut_ ? 0 : header_.size();
        const auto bytes = static_cast<std::size_t>(encodedBytes(format_, n));
        unsigned char* block = blockFor(lead + bytes);
        std::copy_n(header_.data(), lead, block);
        if (wholeUnits && sharesBlock(n)) {
            encodeInPieces(links + done, rechts + done, n, block);
        } else {
            const std::size_t encoded =
                encodeBlock(format_, *encoder_, links + done, rechts + done, n, block + lead);
            if (encoded > 0) // else the encoder keeps them all
                putBlock(lead + encoded);
        }
        done += n;
    }
}

// Block k goes to part k % parts, which writes it at its own offset.
void FrameWriter::encodeInParts(const double* links, const double* rechts, std::size_t frames,
                                unsigned parts) {
    flushTail();
    if (!headerOut_)
        put(header_.data(), header_.size());
    const std::size_t blockFrames = writeBlockFrames(format_);
    const auto blockBytes = static_cast<std::size_t>(encodedBytes(format_, blockFrames));
    const std::uint64_t start = offset_;
    parallel::run(parts, [&](unsigned part) {
        // The units are independent: each thread's encoder starts one where it likes.
        const std::unique_ptr<Encoder> encoder = makeEncoder(format_);
        storage::ScratchBytes scratch;
        unsigned char* block = scratch.reserve(blockBytes);
        for (std::uint64_t k = part; k * blockFrames < frames; k += parts) {
            const std::uint64_t first = k * blockFrames;
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(blockFrames, frames - first));
            sink_.writeAt(start + k * blockBytes, block,
                          encodeBlock(format_, *encoder, links + first, rechts + first, n, block));
        }
    });
    offset_ += encodedBytes(format_, frames);
}

void FrameWriter::finish() {
    planHeader();
    if (frames_ % format_.unitFrames() != 0) { // the unit the encoder keeps, padded
        const std::size_t lead = headerOut_ ? 0 : header_.size();
        unsigned char* block = blockFor(lead + format_.unitBytes());
        std::copy_n(header_.data(), lead, block);
        putBlock(lead + encoder_->finish(block + lead));
    }
    const std::uint64_t data = encodedBytes(format_, frames_);
    const std::vector<unsigned char> trailer = trailerAfter(data);
    if (data > container_->dataLimit(trailer.size()))
        throw Error("the chunks do not fit the file beside its " + std::to_string(frames_) +
                    " frames");
    if (!headerOut_)
        put(header_.data(), header_.size());
    if (!trailer.empty())
        put(trailer.data(), trailer.size());
    flushTail();
    if (patchable_) {
        const std::vector<unsigned char> final = container_->header(frames_, trailer.size());
        if (final != header_)
            sink_.writeAt(0, final.data(), final.size());
    } else if (announced_ && *announced_ != frames_) {
        throw Error("the stream's header announced " + std::to_string(*announced_) +
                    " frames, and " + std::to_string(frames_) + " were written");
    }
}

std::uint64_t FrameWriter::fileBytes(const Format& format, ContainerWriter& container,
                                     std::uint64_t frames, const std::vector<Ton::Chunk>& chunks) {
    const std::uint64_t data = encodedBytes(format, frames);
    const std::uint64_t trailing = container.trailer(data, chunks).size();
    container.plan(frames, true, trailing);
    return container.header(frames, trailing).size() + data + trailing;
}

} // namespace wav
