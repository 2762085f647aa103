#include "ByteIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored))
        throw Error("cannot open for reading: " +
                    std::make_error_code(std::errc::is_a_directory).message());
    errno = 0;
    file_.open(name, std::ios::in | std::ios::binary);
    if (!file_.is_open())
        throw Error("cannot open for reading: " + systemReason());
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    if (!file_ || end < 0)
        throw Error("cannot find the file's size (not a regular file?)");
    size_ = static_cast<std::uint64_t>(end);
}

const unsigned char* FileSource::read(std::uint64_t offset, std::size_t n, std::size_t& got) {
    const bool inWindow = offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
                          windowLength_ - (offset - windowStart_) >= n;
    if (!inWindow) {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(n, kWindowBytes), size_ - std::min(offset, size_)));
        if (window_.size() < wanted)
            window_.resize(wanted);
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(reinterpret_cast<char*>(window_.data()), static_cast<std::streamsize>(wanted));
        windowStart_ = offset;
        windowLength_ =
            file_ ? wanted : static_cast<std::size_t>(std::max<std::streamsize>(0, file_.gcount()));
    }
    const std::size_t skip = static_cast<std::size_t>(offset - windowStart_);
    got = std::min(n, windowLength_ - skip);
    return window_.data() + skip;
}

} // namespace wav
