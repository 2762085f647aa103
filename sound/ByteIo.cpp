/*
 * Serves the reads of a load from memory or from a file. The chunk walk goes through read;
 * afterwards view hands out bytes already held and readInto copies any others. FileSource keeps
 * its window in the calling thread's scratch buffer, and its file reads all end in fill, which
 * turns a failed or short read into Error. Only read changes the window, so it must not run while
 * other threads call view.
 */
#include "ByteIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace wav {

std::string systemReason() {
    // Callers here set errno to 0 before the system call, so 0 means that no reason was given.
    const int code = errno;
    return code != 0 ? std::generic_category().message(code) : "unknown error";
}

const unsigned char* MemorySource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    if (offset >= size_) {
        got = 0;
        return data_;
    }
    got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    return data_ + offset;
}

const unsigned char* MemorySource::view(std::uint64_t offset, std::size_t n) const {
    // Subtracting after the first test cannot wrap, as offset + n could.
    return offset <= size_ && n <= size_ - offset ? data_ + offset : nullptr;
}

void MemorySource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    const unsigned char* bytes = view(offset, n);
    if (bytes == nullptr)
        throw Error("read failed: past the end of the data");
    std::memcpy(into, bytes, n);
}

void ByteSink::writeAt(std::uint64_t, const unsigned char*, std::size_t) {
    throw Error("write failed: this target takes its bytes in order");
}

namespace {

constexpr std::size_t kKeptScratchBytes = (1u << 20) + 4096;

struct ScratchSlot {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;
};

} // namespace

unsigned char* scratch(Scratch slot, std::size_t n) {
    thread_local ScratchSlot slots[2];
    ScratchSlot& s = slots[static_cast<int>(slot)];
    // With 3 MiB held, a request for 2 MiB reuses the buffer, while one for 64 KiB replaces it.
    if (s.capacity < n || (s.capacity > kKeptScratchBytes && n <= kKeptScratchBytes)) {
        // The old buffer goes first, so the two never coexist, and a failed allocation leaves an
        // empty slot with capacity 0.
        s.bytes.reset();
        s.capacity = 0;
        s.bytes.reset(new unsigned char[std::max<std::size_t>(n, 1)]);
        s.capacity = n;
    }
    return s.bytes.get();
}

namespace {
// The chunk walk's window; a file up to kWholeFileBytes is read whole at once.
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kWholeFileBytes = 256 * 1024;
} // namespace

FileSource::FileSource(const std::string& name) {
    errno = 0;
    file_ = native::openForReading(name);
    if (!file_.isOpen())
        throw Error("cannot open for reading: " + systemReason());
    errno = 0;
    if (!native::regularFileSize(file_, size_)) {
        if (errno == EISDIR)
            throw Error("cannot open for reading: " + systemReason());
        if (errno == EINVAL)
            throw Error("cannot open for reading: not a regular file");
        throw Error("cannot find the file's size: " + systemReason());
    }
}

void FileSource::fill(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    // Locked only where reads are not positioned, and then held until fill returns.
    std::unique_lock<std::mutex> turn(turns_, std::defer_lock);
    if (!native::positionedReads)
        turn.lock();
    errno = 0;
    const long long got = native::readAt(file_, offset, into, n);
    if (got < 0)
        throw Error("read failed: " + systemReason());
    // The negative case must be handled first: cast to size_t it would look like a huge count.
    if (static_cast<std::size_t>(got) < n)
        throw Error("read failed: the file is shorter than when it was opened (it shrank "
                    "during the load)");
}

const unsigned char* FileSource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    // With a window of 65536 bytes from 0, 12 bytes at 65530 do not fit (6 are left), so the
    // window is refilled from 65530.
    const bool inWindow = offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
                          windowLength_ - (offset - windowStart_) >= n;
    if (!inWindow) {
        const std::uint64_t left = size_ - std::min(offset, size_);
        const std::size_t span = size_ <= kWholeFileBytes ? kWholeFileBytes : kWindowBytes;
        // A request larger than the span is read in full, and both stop at the file's end. Past
        // the end, wanted is 0.
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, span), left));
        // Emptied first, because scratch may free the old buffer and fill may throw; a stale
        // length would let view return bytes that are gone.
        windowLength_ = 0;
        window_ = scratch(Scratch::Window, wanted);
        fill(offset, wanted, window_);
        windowStart_ = offset;
        windowLength_ = wanted;
    }
    const std::size_t skip = static_cast<std::size_t>(offset - windowStart_);
    got = std::min(n, windowLength_ - skip);
    return window_ + skip;
}

const unsigned char* FileSource::view(std::uint64_t offset, std::size_t n) const {
    const bool inWindow = offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
                          windowLength_ - (offset - windowStart_) >= n;
    return inWindow ? window_ + (offset - windowStart_) : nullptr;
}

void FileSource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    fill(offset, n, into);
}

} // namespace wav
