// Files past 2 GiB on 32-bit systems too.
#define _FILE_OFFSET_BITS 64

#include "NativeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wav::native {

// u8path takes the bytes as UTF-8 on every system; a path built straight from the string would be
// read in the active code page on Windows.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}

std::string textOf(const std::filesystem::path& path) {
    return path.u8string();
}

namespace {

// Repeats a read or write call until all n bytes have moved, a read finds the end (0), or
// the call fails (-1, the reason in errno); a call a signal interrupted is made again.
// call(done, left) moves bytes from offset done on and returns how many it moved.
template <class Call> long long moveAll(std::size_t n, Call call) {
    // With n of 0 no call is made and the result is 0. Bytes moved before a failure are not
    // reported: the result is then just -1.
    std::size_t done = 0;
    while (done < n) {
        const long long moved = call(done, n - done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return -1;
        if (moved == 0)
            break;
        // A call may move less than asked: with n of 10 and a first result of 4, the next is
        // call(4, 6).
        done += static_cast<std::size_t>(moved);
    }
    return static_cast<long long>(done);
}

} // namespace

// The descriptor held so far is closed first and its result dropped; without the self test, an
// object assigned to itself would close its own descriptor.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// Leaves -1 behind, so the descriptor keeps a single owner and the destructor of the emptied File
// closes nothing.
int File::release() {
    return std::exchange(fd_, -1);
}

#ifdef _WIN32

namespace {
// The most bytes one _read or _write call takes.
constexpr std::size_t kMaxCall = 1u << 30;
} // namespace

bool File::close() {
    // release empties fd_ before the close, so the destructor does not repeat a failed one; a File
    // without a descriptor counts as closed.
    return fd_ < 0 || ::_close(release()) == 0;
}

File openForReading(const std::string& name) {
    const std::filesystem::path path = pathOf(name);
    std::error_code ignored;
    // _wopen refuses a directory with EACCES, so it is told apart here. If the test itself fails,
    // _wopen is left to give the reason.
    if (std::filesystem::is_directory(path, ignored)) {
        errno = EISDIR;
        return File();
    }
    // Without _O_BINARY the runtime would turn CR LF into LF and take a Ctrl-Z byte as the end.
    return File(::_wopen(path.c_str(), _O_RDONLY | _O_BINARY));
}

bool regularFileSize(const File& file, std::uint64_t& size) {
    struct _stat64 st;
    if (::_fstat64(file.fd(), &st) != 0)
        return false;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        errno = (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// _lseeki64 and _read share the file's position.
const bool positionedReads = false;

long long readAt(const File& file, std::uint64_t offset, void* buffer, std::size_t n) {
    if (::_lseeki64(file.fd(), static_cast<long long>(offset), SEEK_SET) < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    return moveAll(n, [&](std::size_t done, std::size_t left) {
        // _read returns an int, so the cap keeps each count positive; 3 GiB take at least three
        // rounds of moveAll.
        return ::_read(file.fd(), out + done, static_cast<unsigned>(std::min(left, kMaxCall)));
    });
}

bool writeAll(const File& file, const void* bytes, std::size_t n) {
    const auto* in = static_cast<const char*>(bytes);
    return moveAll(n, [&](std::size_t done, std::size_t left) {
               return ::_write(file.fd(), in + done,
                               static_cast<unsigned>(std::min(left, kMaxCall)));
           }) == static_cast<long long>(n);
}

// _lseeki64 and _write share the file's position, so writes at offsets go one at a time.
const bool positionedWrites = false;

bool writeAllAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t n) {
    return ::_lseeki64(file.fd(), static_cast<long long>(offset), SEEK_SET) >= 0 &&
           writeAll(file, bytes, n);
}

// Reserves nothing here, so a lack of space shows only when a write fails.
bool reserve(const File&, std::uint64_t) {
    return true;
}

bool truncateTo(const File& file, std::uint64_t size) {
    return ::_chsize_s(file.fd(), static_cast<long long>(size)) == 0;
}

#else

// Not repeated on EINTR: Linux has freed the number by then, and a second close could hit a file
// another thread has just opened.
bool File::close() {
    return fd_ < 0 || ::close(release()) == 0;
}

File openForReading(const std::string& name) {
    int fd;
    do
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not block
    while (fd < 0 && errno == EINTR);
    return File(fd);
}

bool regularFileSize(const File& file, std::uint64_t& size) {
    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

const bool positionedReads = true;

long long readAt(const File& file, std::uint64_t offset, void* buffer, std::size_t n) {
    auto* out = static_cast<char*>(buffer);
    return moveAll(n, [&](std::size_t done, std::size_t left) {
        // pread is given its offset each time and leaves the file's position alone, so concurrent
        // reads do not disturb each other.
        return ::pread(file.fd(), out + done, std::min<std::size_t>(left, SSIZE_MAX),
                       static_cast<off_t>(offset + done));
    });
}

bool writeAll(const File& file, const void* bytes, std::size_t n) {
    const auto* in = static_cast<const char*>(bytes);
    // Both a failure (-1) and a short count differ from n, so either gives false.
    return moveAll(n, [&](std::size_t done, std::size_t left) {
               return ::write(file.fd(), in + done, std::min<std::size_t>(left, SSIZE_MAX));
           }) == static_cast<long long>(n);
}

const bool positionedWrites = true;

bool writeAllAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t n) {
    const auto* in = static_cast<const char*>(bytes);
    return moveAll(n, [&](std::size_t done, std::size_t left) {
               return ::pwrite(file.fd(), in + done, std::min<std::size_t>(left, SSIZE_MAX),
                               static_cast<off_t>(offset + done));
           }) == static_cast<long long>(n);
}

bool reserve(const File& file, std::uint64_t size) {
#if defined(__APPLE__)
    (void)file;
    (void)size;
    return true;
#else
    // This also grows a shorter file to size, so a caller that ends up writing less has to cut the
    // rest off.
    const int error = ::posix_fallocate(file.fd(), 0, static_cast<off_t>(size));
    // File systems without preallocation (EOPNOTSUPP, EINVAL) are written as they come.
    if (error == ENOSPC || error == EFBIG || error == EIO) {
        // posix_fallocate returns its error instead of setting errno, where callers of this
        // interface look for the reason.
        errno = error;
        return false;
    }
    return true;
#endif
}

bool truncateTo(const File& file, std::uint64_t size) {
    return ::ftruncate(file.fd(), static_cast<off_t>(size)) == 0;
}

#endif

} // namespace wav::native
