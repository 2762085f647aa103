// The memory and file sources, and the sink default for writes at offsets.
#include "io/ByteIo.h"

#include "base/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wav {

const unsigned char* MemorySource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    if (offset >= size_) {
        got = 0;
        return data_;
    }
    got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    return data_ + offset;
}

const unsigned char* MemorySource::view(std::uint64_t offset, std::size_t n) const {
    return offset <= size_ && n <= size_ - offset ? data_ + offset : nullptr;
}

void MemorySource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    const unsigned char* bytes = view(offset, n);
    if (bytes == nullptr)
        fail(Step::Read, "past the end of the data");
    std::memcpy(into, bytes, n);
}

std::vector<unsigned char> bytesAt(ByteSource& source, std::uint64_t offset, std::uint64_t n) {
    std::vector<unsigned char> bytes;
    for (std::uint64_t at = 0; at < n;) {
        std::size_t got = 0;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, 1u << 16));
        const unsigned char* p = source.read(offset + at, wanted, got);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), p, p + got);
        if (got < wanted)
            break;
        at += got;
    }
    return bytes;
}

void ByteSink::writeAt(std::uint64_t, const unsigned char*, std::size_t) {
    fail(Step::Write, "this target takes its bytes in order");
}

std::unique_ptr<ByteSource> openSource(const std::string& name) {
    errno = 0;
    native::File file;
    if (!native::openOwnDescriptor(name, file))
        file = native::openForReading(name);
    if (!file.isOpen())
        failWithErrno(Step::OpenForReading);
    errno = 0;
    std::uint64_t size = 0;
    if (native::regularFileSize(file, size))
        return std::make_unique<FileSource>(std::move(file), size);
    if (errno == EISDIR)
        failWithErrno(Step::OpenForReading);
    if (errno == EINVAL)
        return std::make_unique<StreamSource>(std::move(file));
    failWithErrno(Step::FindSize);
}

void StreamSource::arrive(std::uint64_t end) const {
    while (!ended_ && size_ < end) {
        const auto used = static_cast<std::size_t>(size_ % kBlockBytes);
        if (used == 0)
            blocks_.emplace_back(new unsigned char[kBlockBytes]);
        errno = 0;
        const long long got =
            native::readNext(file_, blocks_.back().get() + used, kBlockBytes - used);
        if (got < 0)
            failWithErrno(Step::Read);
        size_ += static_cast<std::uint64_t>(got);
        ended_ = static_cast<std::size_t>(got) < kBlockBytes - used;
    }
}

std::uint64_t StreamSource::size() const {
    arrive(UINT64_MAX);
    return size_;
}

const unsigned char* StreamSource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    arrive(offset > UINT64_MAX - n ? UINT64_MAX : offset + n);
    got =
        offset >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    if (got == 0)
        return nullptr;
    if (const unsigned char* bytes = view(offset, got))
        return bytes;
    joined_.resize(got);
    readInto(offset, got, joined_.data());
    return joined_.data();
}

const unsigned char* StreamSource::view(std::uint64_t offset, std::size_t n) const {
    const auto within = static_cast<std::size_t>(offset % kBlockBytes);
    if (offset > size_ || n > size_ - offset || n > kBlockBytes - within)
        return nullptr;
    return blocks_[static_cast<std::size_t>(offset / kBlockBytes)].get() + within;
}

void StreamSource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    if (offset > size_ || n > size_ - offset)
        fail(Step::Read, "past the end of the stream");
    while (n > 0) {
        const auto within = static_cast<std::size_t>(offset % kBlockBytes);
        const std::size_t part = std::min(n, kBlockBytes - within);
        std::memcpy(into, blocks_[static_cast<std::size_t>(offset / kBlockBytes)].get() + within,
                    part);
        into += part;
        offset += part;
        n -= part;
    }
}

void FileSource::fill(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    std::unique_lock<std::mutex> turn(turns_, std::defer_lock);
    if (!native::positionedReads)
        turn.lock();
    errno = 0;
    const long long got = native::readAt(file_, offset, into, n);
    if (got < 0)
        failWithErrno(Step::Read);
    if (static_cast<std::size_t>(got) < n)
        fail(Step::Read, "the file is shorter than when it was opened (it shrank during the load)");
}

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

void FileSource::readInto(std::uint64_t offset, std::size_t n, unsigned char* into) const {
    fill(offset, n, into);
}

} // namespace wav
