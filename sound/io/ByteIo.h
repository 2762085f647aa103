// Where lade gets its bytes and where speicher puts them: a file, a stream or memory. The container
// code works on these interfaces only, so the same parser serves files, tests and the
// fuzzer.
#pragma once

#include "platform/NativeFile.h"
#include "runtime/SampleStorage.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wav {

class StreamSource;

// Random-access reads over a source of known size.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // min(size(), end), for which a stream is read only as far as end.
    virtual std::uint64_t sizeUpTo(std::uint64_t end) { return std::min(size(), end); }
    // Returns the bytes from offset on, at most n of them, and their count in got: fewer
    // only at the end of the source. The pointer is valid until the next read. Throws
    // Error when the bytes cannot be read.
    virtual const unsigned char* read(std::uint64_t offset, std::size_t n, std::size_t& got) = 0;

    // The frames are read through these two, from any number of threads at once, once
    // the chunks have been walked. The bytes [offset, offset + n) where the source holds
    // them in memory already, or nullptr.
    virtual const unsigned char* view(std::uint64_t offset, std::size_t n) const = 0;
    // Copies the bytes [offset, offset + n) into `into`; throws Error unless all of them
    // can be read.
    virtual void readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const = 0;

    // A stream, read forward only and as it arrives, or nullptr.
    virtual StreamSource* asStream() { return nullptr; }
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    const unsigned char* read(std::uint64_t offset, std::size_t n, std::size_t& got) override;
    const unsigned char* view(std::uint64_t offset, std::size_t n) const override;
    void readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const override;

private:
    const unsigned char* data_;
    std::size_t size_;
};

// Reads a file through a window of its own: small reads near each other (the chunk walk)
// cost one system call per window, and a short file is read whole by the first. The
// frames past the window are read with positioned reads, which threads may issue at once.
class FileSource final : public ByteSource {
public:
    FileSource(native::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    // A read error, or a file that shrank since it was opened, throws Error.
    const unsigned char* read(std::uint64_t offset, std::size_t n, std::size_t& got) override;
    const unsigned char* view(std::uint64_t offset, std::size_t n) const override;
    void readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const override;

    // The chunk walk's window; a file up to kWholeFileBytes is read whole at once.
    static constexpr std::size_t kWindowBytes = 64 * 1024;
    static constexpr std::size_t kWholeFileBytes = 256 * 1024;

private:
    void fill(std::uint64_t offset, std::size_t n, unsigned char* into) const;
    bool inWindow(std::uint64_t offset, std::size_t n) const;

    native::File file_;
    std::uint64_t size_ = 0;
    storage::ScratchBytes window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

// At most n bytes of the source from offset on, as far as it holds them (a chunk that
// claims more than the file holds is cut where the file ends).
std::vector<unsigned char> bytesAt(ByteSource& source, std::uint64_t offset, std::uint64_t n);

// A pipe, FIFO, socket or character device, read forward only: the bytes are kept as they
// arrive, as far as the reads ask, in blocks of 1 MiB that are never moved, so that a stream
// that claims more than it sends costs only what it sent. Its data can be read on a thread
// of its own while the caller decodes the bytes before (readAheadTo); bytes released are
// not kept, their blocks take the next ones.
class StreamSource final : public ByteSource {
public:
    explicit StreamSource(native::File file);
    ~StreamSource() override;
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Reads the stream to its end.
    std::uint64_t size() const override;
    std::uint64_t sizeUpTo(std::uint64_t end) override;
    const unsigned char* read(std::uint64_t offset, std::size_t n, std::size_t& got) override;
    const unsigned char* view(std::uint64_t offset, std::size_t n) const override;
    void readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const override;
    StreamSource* asStream() override { return this; }

    // Reads on up to `end` (or the end of the stream) on a thread of its own, at most
    // kAheadBytes past the bytes released; where no thread can be started, awaitUpTo reads.
    // Once a read of the thread's fails, so does every wait and read for bytes not yet there.
    void readAheadTo(std::uint64_t end);
    // Waits until the bytes up to `end` have arrived, or as many as will (the stream or the
    // reading ahead ended first); how far they reach. Throws the reader's failure.
    std::uint64_t awaitUpTo(std::uint64_t end);
    // Ends the reading ahead (a read under way first completes); where it was told to end
    // holds until the next readAheadTo.
    void stopReadingAhead();
    // The bytes before offset are not read again.
    void release(std::uint64_t offset);
    // Reads the rest of the stream from offset on, keeping none of it; the stream's size.
    std::uint64_t sizeKeepingNothing(std::uint64_t offset);

    static constexpr std::size_t kBlockBytes = 1u << 20;
    static constexpr std::uint64_t kAheadBytes = 17 * std::uint64_t{kBlockBytes};

private:
    // Reads on until `end` bytes have arrived or the stream ends, or, while a thread reads
    // ahead, waits for them.
    void arrive(std::uint64_t end) const;
    // One read into the block where the bytes continue, at most up to end; called with the
    // lock held, which it lets go of during the read.
    void readOnce(std::unique_lock<std::mutex>& held, std::uint64_t end) const;
    void readAhead();
    // Gives the blocks that hold only released bytes to the spares; with the lock held.
    void dropReleased() const;
    // The bytes [offset, offset + n) within one block, or nullptr; with the lock held.
    const unsigned char* spanAt(std::uint64_t offset, std::size_t n) const;

    native::File file_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    // Block k holds the bytes from (firstBlock_ + k) * kBlockBytes on.
    mutable std::deque<std::unique_ptr<unsigned char[]>> blocks_;
    mutable std::vector<std::unique_ptr<unsigned char[]>> spare_;
    mutable std::uint64_t firstBlock_ = 0;
    mutable std::uint64_t size_ = 0;
    mutable bool ended_ = false;
    mutable std::uint64_t released_ = 0;
    // The reading ahead: how far, whether its thread is still at it, how far a caller waits
    // for, and the reason it failed.
    std::uint64_t aheadEnd_ = UINT64_MAX;
    bool readerRuns_ = false;
    bool stop_ = false;
    mutable std::uint64_t wanted_ = 0;
    std::exception_ptr failure_;
    std::thread reader_;
    std::vector<unsigned char> joined_; // a read across two blocks
};

// The source for a name: a regular file, or a stream. Throws Error when it cannot be
// opened or is a directory.
std::unique_ptr<ByteSource> openSource(const std::string& name);

// Sequential writes; each throws Error on failure. A sink that writesAt() also takes
// writes at given offsets, from any number of threads at once; one that is patchable()
// takes a last write over bytes already written (a header whose sizes are known at the
// end), after which it takes no more.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const unsigned char* bytes, std::size_t n) = 0;
    virtual bool writesAt() const { return false; }
    virtual void writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) = 0;
    virtual bool patchable() const { return writesAt(); }
    // Whether each write is a system call, worth a thread of its own while the next bytes
    // are encoded.
    virtual bool slowWrites() const { return false; }
};

class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<unsigned char>& target) : target_(target) {}
    void write(const unsigned char* bytes, std::size_t n) override {
        target_.insert(target_.end(), bytes, bytes + n);
    }
    bool patchable() const override { return true; }
    void writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) override {
        std::copy_n(bytes, n, target_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

private:
    std::vector<unsigned char>& target_;
};

} // namespace wav
