// The memory and file sources, and the sink default for writes at offsets.
#include "io/ByteIo.h"

#include "base/Error.h"
#include "base/Saturating.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace wav {

// An offset past the end is clamped to it, so got becomes 0 and the subtraction below can't wrap.
// With 10 bytes, offset 8 and n 5 give got 2; offset 12 gives 0.
const unsigned char* MemorySource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    const std::uint64_t at = std::min<std::uint64_t>(offset, size_);
    got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - at));
    return data_ + at;
}

// All n bytes or null. Comparing n with size_ - offset, after offset is known to be within the
// size, avoids the overflow that offset + n could have.
const unsigned char* MemorySource::view(std::uint64_t offset, std::size_t n) const {
    return offset <= size_ && n <= size_ - offset ? data_ + offset : nullptr;
}

void MemorySource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    const unsigned char* bytes = view(offset, n);
    if (bytes == nullptr)
        fail(Step::Read, "past the end of the data");
    std::memcpy(into, bytes, n);
}

// The vector is made at its size at once: grown as the bytes come, it would hold up to twice
// them, and their copy while it moves.
std::vector<unsigned char> bytesAt(ByteSource& source, std::uint64_t offset, std::uint64_t n) {
    // The source may hold less than was asked for, so the result can be shorter than n, or empty;
    // callers learn this from its size.
    const std::uint64_t end = source.sizeUpTo(plus(offset, n));
    if (end <= offset)
        return {};
    // Tested in 64 bits, before the cast to size_t could cut the length. It also makes an
    // impossible length a bad_alloc, where the vector itself would throw length_error.
    if (end - offset > std::vector<unsigned char>().max_size())
        throw std::bad_alloc();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(end - offset));
    source.readInto(offset, bytes.size(), bytes.data());
    return bytes;
}

std::unique_ptr<ByteSource> openSource(const std::string& name) {
    // A value left by earlier calls must not be reported or tested below as the reason for a
    // failure here.
    errno = 0;
    native::File file;
    if (!native::openOwnDescriptor(name, file))
        file = native::openForReading(name);
    if (!file.isOpen())
        failWithErrno(Step::OpenForReading);
    std::uint64_t size = 0;
    // On false, errno decides: a directory is reported as a failure to open, EINVAL means the
    // input is taken as a stream, and anything else is a failure to find the size.
    if (native::regularFileSize(file, size))
        return std::make_unique<FileSource>(std::move(file), size);
    if (errno == EISDIR)
        failWithErrno(Step::OpenForReading);
    if (errno == EINVAL)
        return std::make_unique<StreamSource>(std::move(file));
    failWithErrno(Step::FindSize);
}

StreamSource::StreamSource(native::File file) : file_(std::move(file)) {
    native::enlargePipeBuffer(file_, kBlockBytes);
}

// The reader thread uses this object's members, and destroying a std::thread that is still
// joinable ends the program.
StreamSource::~StreamSource() {
    stopReadingAhead();
}

// Appends what one native read brings. The caller holds the lock and has checked that end is above
// size_: room is then never 0, so a read of 0 bytes can only mean the end of the stream.
void StreamSource::readOnce(std::unique_lock<std::mutex>& held, std::uint64_t end) const {
    // With firstBlock_ 1 and two blocks held, a size_ of 2.5 blocks gives 2 - 1 = 1, so the last
    // block has room; at exactly 3 blocks it gives 2, and another block is needed.
    const auto used = static_cast<std::size_t>(size_ % kBlockBytes);
    // The bytes continue in a block not yet there (the last one is full, or all were released).
    if (size_ / kBlockBytes - firstBlock_ == blocks_.size()) {
        if (spare_.empty()) {
            blocks_.emplace_back(new unsigned char[kBlockBytes]);
        } else {
            blocks_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        }
    }
    unsigned char* into = blocks_.back().get() + used;
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes - used, end - size_));
    // Others can use the arrived bytes while the read blocks. The target stays put meanwhile:
    // dropReleased takes only blocks that lie wholly below size_, and this one ends above it.
    held.unlock();
    const long long got = native::readNext(file_, into, room);
    // Saved first, since locking may change errno.
    const int error = errno;
    held.lock();
    if (got < 0)
        fail(Step::Read, error);
    size_ += static_cast<std::uint64_t>(got);
    ended_ = got == 0;
    // The released offset may lie ahead of size_, so a block can become droppable just by filling
    // up.
    dropReleased();
    changed_.notify_all();
}

// Waits until end bytes have come or the stream has ended. While the reader thread runs, it does
// the reading and this call sleeps; otherwise this call reads by itself. A reader's failure is
// thrown only to callers who need bytes that have not arrived.
void StreamSource::arrive(std::uint64_t end) const {
    std::unique_lock<std::mutex> held(lock_);
    while (!ended_ && size_ < end) {
        if (failure_)
            std::rethrow_exception(failure_);
        if (readerRuns_) {
            // Lets the reader go beyond its kAheadBytes limit. Without this, it could wait for a
            // release while the caller waits for it.
            wanted_ = std::max(wanted_, end);
            changed_.notify_all();
            changed_.wait(held);
        } else {
            readOnce(held, end);
        }
    }
}

void StreamSource::readAhead() {
    std::unique_lock<std::mutex> held(lock_);
    try {
        while (!stop_ && !ended_ && size_ < aheadEnd_) {
            // The min keeps the distance from wrapping when the released offset is ahead: size_ 10
            // and released_ 4 give 6, released_ 12 gives 0.
            if (size_ - std::min(size_, released_) >= kAheadBytes && size_ >= wanted_)
                changed_.wait(held);
            else
                readOnce(held, aheadEnd_);
        }
    } catch (...) {
        // An exception leaving the thread's function would end the program, so it is kept for
        // arrive to rethrow.
        failure_ = std::current_exception();
    }
    // Sleepers in arrive wake, and read the rest themselves if they want bytes beyond aheadEnd_.
    readerRuns_ = false;
    changed_.notify_all();
}

void StreamSource::readAheadTo(std::uint64_t end) {
    stopReadingAhead();
    const std::lock_guard<std::mutex> held(lock_);
    aheadEnd_ = end;
    stop_ = false;
    if (ended_ || size_ >= end)
        return;
    try {
        // The new thread waits for the lock held here, so it can't clear readerRuns_ before the
        // next line sets it. If no thread can be started, the flag stays false and arrive reads in
        // the caller's thread.
        reader_ = std::thread(&StreamSource::readAhead, this);
        readerRuns_ = true;
    } catch (const std::system_error&) {
    }
}

std::uint64_t StreamSource::awaitUpTo(std::uint64_t end) {
    const std::uint64_t bound = std::min(end, aheadEnd_);
    arrive(bound);
    const std::lock_guard<std::mutex> held(lock_);
    return std::min(size_, bound);
}

void StreamSource::stopReadingAhead() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    // Joined without the lock, which the reader needs in order to finish. A read already under way
    // has to return first.
    if (reader_.joinable())
        reader_.join();
}

void StreamSource::release(std::uint64_t offset) {
    const std::lock_guard<std::mutex> held(lock_);
    released_ = std::max(released_, offset);
    dropReleased();
    changed_.notify_all();
}

void StreamSource::dropReleased() const {
    while (!blocks_.empty() && (firstBlock_ + 1) * kBlockBytes <= std::min(released_, size_)) {
        spare_.push_back(std::move(blocks_.front()));
        blocks_.pop_front();
        ++firstBlock_;
    }
}

// Finds the total size by reading to the end and releasing on the way. For 2.5 blocks from offset
// 0, now goes 0, 1, 2, 2.5, and the next step brings no more. The released blocks can't be read
// again.
std::uint64_t StreamSource::sizeKeepingNothing(std::uint64_t offset) {
    for (std::uint64_t now = sizeUpTo(offset);;) {
        release(now);
        const std::uint64_t next = sizeUpTo(now + kBlockBytes);
        if (next == now)
            return now;
        now = next;
    }
}

std::uint64_t StreamSource::size() const {
    arrive(UINT64_MAX);
    const std::lock_guard<std::mutex> held(lock_);
    return size_;
}

std::uint64_t StreamSource::sizeUpTo(std::uint64_t end) {
    arrive(end);
    const std::lock_guard<std::mutex> held(lock_);
    return std::min(size_, end);
}

// Needs the lock held. Null if the bytes have not all arrived, are already dropped, or cross into
// another block, as blocks are not adjacent in memory.
const unsigned char* StreamSource::spanAt(std::uint64_t offset, std::size_t n) const {
    const auto within = static_cast<std::size_t>(offset % kBlockBytes);
    if (offset > size_ || n > size_ - offset || n > kBlockBytes - within ||
        offset / kBlockBytes < firstBlock_)
        return nullptr;
    return blocks_[static_cast<std::size_t>(offset / kBlockBytes - firstBlock_)].get() + within;
}

const unsigned char* StreamSource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    arrive(plus(offset, n));
    {
        const std::lock_guard<std::mutex> held(lock_);
        got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - std::min(offset, size_)));
        if (got == 0)
            return nullptr;
        if (const unsigned char* bytes = spanAt(offset, got))
            return bytes;
    }
    // The bytes cross blocks, so they are copied together; the next such read overwrites them. The
    // lock is free again here because readInto takes it.
    joined_.resize(got);
    readInto(offset, got, joined_.data());
    return joined_.data();
}

const unsigned char* StreamSource::view(std::uint64_t offset, std::size_t n) const {
    const std::lock_guard<std::mutex> held(lock_);
    return spanAt(offset, n);
}

// Does not wait for bytes: they must have arrived already, as after sizeUpTo in bytesAt.
void StreamSource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    const std::lock_guard<std::mutex> held(lock_);
    if (offset > size_ || n > size_ - offset)
        fail(Step::Read, "past the end of the stream");
    if (offset / kBlockBytes < firstBlock_)
        fail(Step::Read, "before the bytes the stream still holds");
    while (n > 0) {
        const auto within = static_cast<std::size_t>(offset % kBlockBytes);
        // Each part stays within one block, so spanAt finds it. Were blocks 8 bytes, 12 bytes from
        // offset 6 would go as 2, 8 and 2.
        const std::size_t part = std::min(n, kBlockBytes - within);
        std::memcpy(into, spanAt(offset, part), part);
        into += part;
        offset += part;
        n -= part;
    }
}

void FileSource::fill(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    const long long got = native::readAt(file_, offset, into, n);
    if (got < 0)
        failWithErrno(Step::Read);
    if (static_cast<std::size_t>(got) < n)
        fail(Step::Read, "the file is shorter than when it was opened (it shrank during the load)");
}

// For a window of 50 bytes from 100, offset 120 with n 30 fits and n 31 does not. The middle test
// keeps the last subtraction from wrapping.
bool FileSource::inWindow(std::uint64_t offset, std::size_t n) const {
    return offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
           windowLength_ - (offset - windowStart_) >= n;
}

const unsigned char* FileSource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    // Nothing past the end to read: the window stays where the frames are.
    if (offset >= size_) {
        got = 0;
        return window_.data();
    }
    if (!inWindow(offset, n)) {
        const std::uint64_t left = size_ - std::min(offset, size_);
        const std::size_t span = size_ <= kWholeFileBytes ? kWholeFileBytes : kWindowBytes;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, span), left));
        // If the fill throws, the window must not claim bytes that were overwritten. Refilling
        // also ends the use of pointers returned earlier.
        windowLength_ = 0;
        fill(offset, wanted, window_.reserve(wanted));
        windowStart_ = offset;
        windowLength_ = wanted;
    }
    const auto skip = static_cast<std::size_t>(offset - windowStart_);
    got = std::min(n, windowLength_ - skip);
    return window_.data() + skip;
}

const unsigned char* FileSource::view(std::uint64_t offset, std::size_t n) const {
    return inWindow(offset, n) ? window_.data() + (offset - windowStart_) : nullptr;
}

// Goes past the window and leaves it unchanged, so pointers from read and view stay good.
void FileSource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    fill(offset, n, into);
}

} // namespace wav
