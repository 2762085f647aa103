// Where lade gets its bytes and where speicher puts them: a file, a stream or memory. The container
// code works on these interfaces only, so the same parser serves files, tests and the
// fuzzer.
#pragma once

#include "platform/NativeFile.h"
#include "runtime/SampleStorage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wav {

// Random-access reads over a source of known size.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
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
    mutable std::mutex turns_; // where the system has no positioned reads
    storage::ScratchBytes window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

// At most n bytes of the source from offset on, as far as it holds them (a chunk that
// claims more than the file holds is cut where the file ends).
std::vector<unsigned char> bytesAt(ByteSource& source, std::uint64_t offset, std::uint64_t n);

// A pipe, FIFO, socket or character device, read forward only: the bytes are kept as they
// arrive, as far as the reads ask (and to the end where the size is asked), in blocks of
// 1 MiB that are never moved, so that a stream that claims more than it sends costs only
// what it sent.
class StreamSource final : public ByteSource {
public:
    explicit StreamSource(native::File file) : file_(std::move(file)) {}
    // Reads the stream to its end.
    std::uint64_t size() const override;
    const unsigned char* read(std::uint64_t offset, std::size_t n, std::size_t& got) override;
    const unsigned char* view(std::uint64_t offset, std::size_t n) const override;
    void readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const override;

    static constexpr std::size_t kBlockBytes = 1u << 20;

private:
    // Reads on until `end` bytes have arrived or the stream ends.
    void arrive(std::uint64_t end) const;

    native::File file_;
    mutable std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    mutable std::uint64_t size_ = 0;
    mutable bool ended_ = false;
    std::vector<unsigned char> joined_; // a read across two blocks
};

// The source for a name: a regular file, or a stream. Throws Error when it cannot be
// opened or is a directory.
std::unique_ptr<ByteSource> openSource(const std::string& name);

// Sequential writes; each throws Error on failure. A sink that writesAt() also takes
// writes at given offsets, from any number of threads at once.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const unsigned char* bytes, std::size_t n) = 0;
    virtual bool writesAt() const { return false; }
    virtual void writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n);
};

class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<unsigned char>& target) : target_(target) {}
    void write(const unsigned char* bytes, std::size_t n) override {
        target_.insert(target_.end(), bytes, bytes + n);
    }

private:
    std::vector<unsigned char>& target_;
};

} // namespace wav
