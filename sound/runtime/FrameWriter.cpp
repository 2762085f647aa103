// The frames of a file on their way out: whole units encoded block by block, in order or by
// several threads at their own offsets, with the header in front and the chunks behind.
#include "runtime/FrameWriter.h"

#include "base/Error.h"
#include "codec/Codecs.h"
#include "io/ByteIo.h"
#include "runtime/Parallel.h"
#include "runtime/SampleStorage.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace wav {
namespace {

// Saves pay for threads from a million frames a thread. Encoding 16-bit frames costs about
// as much as writing them (it reads 16 bytes of arrays for every 4 written), and one file's
// writes take turns in the system: two or three threads hide the encoding behind the
// writes, more gain nothing.
constexpr std::uint64_t kFramesPerEncodingThread = 1u << 20;
constexpr unsigned kSixteenBitThreadsMax = 3;
// The bytes one thread encodes and writes at a time.
constexpr std::size_t kWriteBlockBytes = 1u << 20;
// The frames a mono file's mix is made of at a time, before they are encoded.
constexpr std::size_t kMixFrames = 4096;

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
        for (std::size_t i = 0; i < n; ++i) {
            const double l = links[done + i];
            const double r = rechts[done + i];
            into[i] = l == r ? l : 0.5 * l + 0.5 * r;
        }
        written += encoder.encode(into, into, n, out + written);
        done += n;
    }
    return written;
}

// The threads an append of that many frames is encoded and written by.
unsigned partsOf(const Format& format, std::uint64_t frames) {
    const bool sixteenBit = format.encoding == Encoding::Integer && format.containerBytes == 2;
    return std::min(sixteenBit ? kSixteenBitThreadsMax : parallel::limit(),
                    parallel::partsFor(frames, kFramesPerEncodingThread));
}

} // namespace

// Writes blocks on a thread of its own, in the order given, while the caller encodes the
// next: the encoding and the writes of an append of several blocks overlap (for small ones,
// handing a block over costs more than it saves). Two buffers take turns; a write that
// fails is reported by the next call, and every append waits for its own.
class BackgroundWrites {
public:
    explicit BackgroundWrites(ByteSink& sink)
        : sink_(sink), thread_(&BackgroundWrites::run, this) {}
    ~BackgroundWrites() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;

    // A buffer of at least n bytes to encode into, once one is free.
    unsigned char* take(std::size_t n) {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [&] { return failure_ || queued_ < kBuffers; });
        rethrow();
        return buffers_[(head_ + queued_) % kBuffers].reserve(n);
    }

    // Writes the first n bytes of the buffer last taken at offset (where the sink takes
    // writes at offsets; else after the bytes before).
    void submit(std::uint64_t offset, std::size_t n) {
        {
            const std::lock_guard<std::mutex> held(lock_);
            rethrow();
            jobs_[(head_ + queued_) % kBuffers] = Job{offset, n};
            ++queued_;
        }
        changed_.notify_all();
    }

    // Waits until every block is written.
    void drain() {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [&] { return failure_ || queued_ == 0; });
        rethrow();
    }

private:
    static constexpr std::size_t kBuffers = 2;
    struct Job {
        std::uint64_t offset;
        std::size_t bytes;
    };

    void rethrow() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    void run() {
        std::unique_lock<std::mutex> held(lock_);
        for (;;) {
            changed_.wait(held, [&] { return stop_ || queued_ > 0; });
            if (stop_)
                return;
            const Job job = jobs_[head_];
            const unsigned char* bytes = buffers_[head_].data();
            held.unlock();
            std::exception_ptr failure;
            try {
                if (sink_.writesAt())
                    sink_.writeAt(job.offset, bytes, job.bytes);
                else
                    sink_.write(bytes, job.bytes);
            } catch (...) {
                failure = std::current_exception();
            }
            held.lock();
            head_ = (head_ + 1) % kBuffers;
            --queued_;
            if (failure && !failure_)
                failure_ = failure;
            changed_.notify_all();
        }
    }

    ByteSink& sink_;
    std::mutex lock_;
    std::condition_variable changed_;
    storage::ScratchBytes buffers_[kBuffers];
    Job jobs_[kBuffers]{};
    std::size_t head_ = 0;   // the next to write
    std::size_t queued_ = 0; // written or waiting to be
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest is ready
};

FrameWriter::FrameWriter(ByteSink& sink, const Format& format,
                         std::unique_ptr<ContainerWriter> container,
                         std::optional<std::uint64_t> announced)
    : sink_(sink), format_(format), container_(std::move(container)), announced_(announced),
      patchable_(sink.patchable()), encoder_(makeEncoder(format_)) {}

FrameWriter::~FrameWriter() = default;

void FrameWriter::setChunks(std::vector<Ton::Chunk> chunks) {
    requireIntact();
    if (headerOut_ && !patchable_)
        throw Error("a stream's chunks are set before its first frames");
    chunks_ = std::move(chunks);
    if (!headerOut_) { // a header planned with the chunks before is planned again
        header_.clear();
        chunksOut_ = false;
    }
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
        chunksOut_ = true;
    }
}

void FrameWriter::put(const unsigned char* bytes, std::size_t n) {
    if (background_)
        background_->drain();
    if (sink_.writesAt())
        sink_.writeAt(offset_, bytes, n);
    else
        sink_.write(bytes, n);
    offset_ += n;
    headerOut_ = true;
}

unsigned char* FrameWriter::blockFor(std::size_t n, bool overlap) {
    inBackground_ = overlap && puts_ > 0 && sink_.slowWrites();
    if (inBackground_ && !background_) {
        try {
            background_ = std::make_unique<BackgroundWrites>(sink_);
        } catch (const std::system_error&) { // no thread to be had: the writes stay here
            inBackground_ = false;
        }
    }
    return inBackground_ ? background_->take(n) : block_.reserve(n);
}

void FrameWriter::putBlock(std::size_t n) {
    ++puts_;
    if (!inBackground_) {
        put(block_.data(), n);
        return;
    }
    background_->submit(offset_, n);
    offset_ += n;
    headerOut_ = true;
}

std::vector<unsigned char> FrameWriter::trailerAfter(std::uint64_t dataBytes) const {
    // A stream of unknown length runs to its end: nothing may follow its data.
    if (!announced_ && !patchable_)
        return {};
    return container_->trailer(dataBytes, chunksOut_ ? std::vector<Ton::Chunk>{} : chunks_);
}

void FrameWriter::requireRoom(std::uint64_t more) {
    requireIntact();
    planHeader();
    if (more <= UINT64_MAX - frames_) {
        const std::uint64_t data = encodedBytes(format_, frames_ + more);
        if (data <= container_->dataLimit(trailerAfter(data).size()))
            return;
    }
    throw Error("the file cannot hold " + std::to_string(frames_ + more) +
                " frames: its header's sizes end at 4 GiB");
}

void FrameWriter::requireIntact() const {
    if (failed_)
        throw Error("a write before failed: the file is incomplete");
}

void FrameWriter::append(const double* links, const double* rechts, std::size_t frames) {
    if (frames == 0)
        return;
    requireRoom(frames);
    // A write that fails leaves the file with some of the frames: nothing may follow it.
    failed_ = true;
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
    // The frames of an append are in the file (the system's) when it returns: a crash after
    // it loses none of them.
    if (background_)
        background_->drain();
    frames_ = after;
    failed_ = false;
}

void FrameWriter::encodeUnits(const double* links, const double* rechts, std::size_t frames) {
    if (frames == 0)
        return;
    const unsigned parts =
        sink_.writesAt() && !dependentBlocks(format_) ? partsOf(format_, frames) : 1u;
    if (parts == 1)
        encodeInOrder(links, rechts, frames);
    else
        encodeInParts(links, rechts, frames, parts);
}

// In order: a header still to go out and the first block in one write; an append of more
// than one block writes the others in the background while the next is encoded.
void FrameWriter::encodeInOrder(const double* links, const double* rechts, std::size_t frames) {
    const std::size_t blockFrames =
        std::max<std::size_t>(1, kWriteBlockBytes / format_.unitBytes()) * format_.unitFrames();
    const bool overlap = frames > blockFrames;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(blockFrames, frames - done);
        const std::size_t lead = headerOut_ ? 0 : header_.size();
        const auto bytes = static_cast<std::size_t>(encodedBytes(format_, n));
        unsigned char* block = blockFor(lead + bytes, overlap);
        std::copy_n(header_.data(), lead, block);
        const std::size_t encoded =
            encodeBlock(format_, *encoder_, links + done, rechts + done, n, block + lead);
        if (encoded > 0) // else the encoder keeps them all
            putBlock(lead + encoded);
        done += n;
    }
}

// Block k goes to part k % parts, which writes it at its own offset.
void FrameWriter::encodeInParts(const double* links, const double* rechts, std::size_t frames,
                                unsigned parts) {
    if (background_)
        background_->drain();
    if (!headerOut_)
        put(header_.data(), header_.size());
    const std::size_t blockFrames =
        std::max<std::size_t>(1, kWriteBlockBytes / format_.unitBytes()) * format_.unitFrames();
    const auto blockBytes = static_cast<std::size_t>(encodedBytes(format_, blockFrames));
    const std::uint64_t blocks = (frames + blockFrames - 1) / blockFrames;
    const std::uint64_t start = offset_;
    parallel::run(parts, [&](unsigned part) {
        // The units are independent: each thread's encoder starts one where it likes.
        const std::unique_ptr<Encoder> encoder = makeEncoder(format_);
        storage::ScratchBytes scratch;
        unsigned char* block = scratch.reserve(blockBytes);
        for (std::uint64_t k = part; k < blocks; k += parts) {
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
    requireIntact();
    failed_ = true; // until the file is complete
    planHeader();
    if (frames_ % format_.unitFrames() != 0) { // the unit the encoder keeps, padded
        const std::size_t lead = headerOut_ ? 0 : header_.size();
        unsigned char* block = blockFor(lead + format_.unitBytes(), false);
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
    if (background_)
        background_->drain();
    if (patchable_) {
        const std::vector<unsigned char> final = container_->header(frames_, trailer.size());
        if (final != header_)
            sink_.writeAt(0, final.data(), final.size());
    } else if (announced_ && *announced_ != frames_) {
        throw Error("the stream's header announced " + std::to_string(*announced_) +
                    " frames, and " + std::to_string(frames_) + " were written");
    }
    failed_ = false;
}

std::uint64_t FrameWriter::fileBytes(const Format& format, ContainerWriter& container,
                                     std::uint64_t frames, const std::vector<Ton::Chunk>& chunks) {
    const std::uint64_t data = encodedBytes(format, frames);
    const std::uint64_t trailing = container.trailer(data, chunks).size();
    container.plan(frames, true, trailing);
    return container.header(frames, trailing).size() + data + trailing;
}

} // namespace wav
