// Where lade gets its bytes and where speicher puts them: a file or memory. The WAV code
// works on these interfaces only, so the same parser serves files, tests and the fuzzer.
#pragma once

#include "NativeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace wav {

// A failure with the reason as its message; lade and speicher turn it into getFehler().
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's reason for the last failed call, from errno.
std::string systemReason();

// A buffer of at least n bytes that the calling thread keeps for its next load or save, so
// that short files do not ask the system for fresh memory (and its page faults) each time.
// Each slot is reused by the next call that asks for it; a thread keeps at most about
// 1 MiB a slot, larger requests are given back when the next call asks for less.
enum class Scratch { Window, Block };
unsigned char* scratch(Scratch slot, std::size_t n);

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

// Reads a file through one window: small reads near each other (the chunk walk) cost one
// system call per window, and a short file is read whole by the first. The frames past
// the window are read with positioned reads, which threads may issue at once.
class FileSource final : public ByteSource {
public:
    // Throws Error when the file cannot be opened or is not a regular file.
    explicit FileSource(const std::string& name);
    std::uint64_t size() const override { return size_; }
    // A read error, or a file that shrank since it was opened, throws Error.
    const unsigned char* read(std::uint64_t offset, std::size_t n, std::size_t& got) override;
    const unsigned char* view(std::uint64_t offset, std::size_t n) const override;
    void readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const override;

private:
    void fill(std::uint64_t offset, std::size_t n, unsigned char* into) const;

    native::File file_;
    std::uint64_t size_ = 0;
    mutable std::mutex turns_;        // where the system has no positioned reads
    unsigned char* window_ = nullptr; // the thread's scratch window
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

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
