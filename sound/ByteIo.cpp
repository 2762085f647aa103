#include "ByteIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace wav {

std::string systemReason() {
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

namespace {
constexpr std::size_t kWindowBytes = 64 * 1024;
}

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

const unsigned char* FileSource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    const bool inWindow = offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
                          windowLength_ - (offset - windowStart_) >= n;
    if (!inWindow) {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(n, kWindowBytes), size_ - std::min(offset, size_)));
        if (window_.size() < wanted)
            window_.resize(wanted);
        errno = 0;
        const long long read = native::readAt(file_, offset, window_.data(), wanted);
        if (read < 0)
            throw Error("read failed: " + systemReason());
        if (static_cast<std::size_t>(read) < wanted)
            throw Error("read failed: the file is shorter than when it was opened (it shrank "
                        "during the load)");
        windowStart_ = offset;
        windowLength_ = wanted;
    }
    const std::size_t skip = static_cast<std::size_t>(offset - windowStart_);
    got = std::min(n, windowLength_ - skip);
    return window_.data() + skip;
}

} // namespace wav
