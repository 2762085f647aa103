// The POSIX and the Windows implementations of the system calls the rest of Ton uses,
// each in one block of its own.
#include "platform/NativeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <thread>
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
#ifdef __linux__
#include <sched.h>
#endif

namespace wav::native {
namespace {

// Repeats a read or write call until all n bytes have moved, a read finds the end (0), or
// the call fails (-1, the reason in errno); a call a signal interrupted is made again.
// call(done, left) moves bytes from offset done on and returns how many it moved.
template <class Call> long long moveAll(std::size_t n, Call call) {
    std::size_t done = 0;
    while (done < n) {
        const long long moved = call(done, n - done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return -1;
        if (moved == 0)
            break;
        done += static_cast<std::size_t>(moved);
    }
    return static_cast<long long>(done);
}

} // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int File::release() {
    return std::exchange(fd_, -1);
}

#ifdef _WIN32

namespace {

namespace fs = std::filesystem;

// The most bytes one _read or _write call takes.
constexpr std::size_t kMaxCall = 1u << 30;

fs::path pathOf(const std::string& utf8) {
    return fs::u8path(utf8);
}

// errno for a failure the filesystem library reports.
bool failedWith(const std::error_code& ec) {
    const std::error_condition condition = ec.default_error_condition();
    errno = condition.category() == std::generic_category() ? condition.value() : EIO;
    return false;
}

Entry::Kind kindOf(unsigned short mode) {
    switch (mode & _S_IFMT) {
    case _S_IFREG:
        return Entry::Kind::Regular;
    case _S_IFDIR:
        return Entry::Kind::Directory;
    default:
        return Entry::Kind::Stream;
    }
}

} // namespace

bool File::close() {
    return fd_ < 0 || ::_close(release()) == 0;
}

File openForReading(const std::string& name) {
    const fs::path path = pathOf(name);
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) {
        errno = EISDIR;
        return File();
    }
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

bool reserve(const File&, std::uint64_t) {
    return true;
}

bool truncateTo(const File& file, std::uint64_t size) {
    return ::_chsize_s(file.fd(), static_cast<long long>(size)) == 0;
}

// NUL, CON and other devices are told apart only by an open descriptor.
bool inspect(const std::string& name, Entry& entry) {
    const fs::path path = pathOf(name);
    std::error_code ignored;
    entry = Entry{};
    if (fs::is_directory(path, ignored)) {
        entry.kind = Entry::Kind::Directory;
        return true;
    }
    const File file(::_wopen(path.c_str(), _O_RDONLY | _O_BINARY));
    struct _stat64 st;
    if (!file.isOpen() || ::_fstat64(file.fd(), &st) != 0)
        return errno == ENOENT;
    entry.kind = kindOf(st.st_mode);
    entry.mode = st.st_mode & 0777;
    return true;
}

File openStream(const std::string& name) {
    return File(::_wopen(pathOf(name).c_str(), _O_WRONLY | _O_BINARY));
}

bool Directory::openHolding(const std::string& name, std::string& leaf) {
    const fs::path target = pathOf(name);
    path_ = (target.has_parent_path() ? target.parent_path() : fs::path(".")).u8string();
    leaf = target.filename().u8string();
    return true;
}

bool Directory::entry(const std::string& leaf, Entry& entry) const {
    struct _stat64 st;
    entry = Entry{};
    if (::_wstat64((pathOf(path_) / pathOf(leaf)).c_str(), &st) != 0)
        return errno == ENOENT;
    entry.kind = kindOf(st.st_mode);
    entry.mode = st.st_mode & 0777;
    return true;
}

bool Directory::mayWrite(const std::string& leaf) const {
    return ::_waccess((pathOf(path_) / pathOf(leaf)).c_str(), 2) == 0;
}

bool Directory::forbidsReplacing(const Entry&) const {
    return false;
}

File Directory::create(const std::string& leaf, std::uint32_t) const {
    return File(::_wopen((pathOf(path_) / pathOf(leaf)).c_str(),
                         _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
}

File Directory::openExisting(const std::string& leaf) const {
    return File(::_wopen((pathOf(path_) / pathOf(leaf)).c_str(), _O_WRONLY | _O_BINARY));
}

bool Directory::keepOwnerAndMode(const File&, const std::string& leaf, const Entry& old) const {
    std::error_code ec;
    fs::permissions(pathOf(path_) / pathOf(leaf), static_cast<fs::perms>(old.mode),
                    fs::perm_options::replace, ec);
    return !ec || failedWith(ec);
}

bool Directory::rename(const std::string& from, const std::string& to) const {
    std::error_code ec;
    fs::rename(pathOf(path_) / pathOf(from), pathOf(path_) / pathOf(to), ec);
    return !ec || failedWith(ec);
}

void Directory::remove(const std::string& leaf) const {
    std::error_code ignored;
    fs::remove(pathOf(path_) / pathOf(leaf), ignored);
}

unsigned processorsAvailable() {
    return std::thread::hardware_concurrency();
}

#else

namespace {

constexpr int kMaxLinkHops = 40;

Entry entryOf(const struct stat& st) {
    Entry entry;
    entry.kind = S_ISREG(st.st_mode)   ? Entry::Kind::Regular
                 : S_ISDIR(st.st_mode) ? Entry::Kind::Directory
                                       : Entry::Kind::Stream;
    entry.mode = st.st_mode & 07777;
    entry.owner = st.st_uid;
    entry.group = st.st_gid;
    return entry;
}

// The directory part and the name part of a path.
void splitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readLink(const std::string& path, std::string& target) {
    target.assign(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), &target[0], target.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        target.resize(target.size() * 2);
    }
}

// The system's rule for links in a sticky, world-writable directory (/tmp, say): only
// their owner, or the directory's owner, may follow them, so that no other user can
// point a program at a file it did not name.
bool followable(const struct stat& link, const std::string& directory) {
    struct stat dir;
    if (::stat(directory.c_str(), &dir) != 0)
        return false;
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Follows the chain of symbolic links from path to the file it ends at, which may not
// exist yet, so that the links themselves are kept.
bool followLinks(std::string& path) {
    for (int hops = 0;; ++hops) {
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(link.st_mode))
            return true;
        if (hops == kMaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        std::string directory;
        std::string name;
        splitPath(path, directory, name);
        std::string next;
        if (!followable(link, directory) || !readLink(path, next))
            return false;
        path = next.front() == '/' ? next : directory + "/" + next;
    }
}

} // namespace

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
        return ::pread(file.fd(), out + done, std::min<std::size_t>(left, SSIZE_MAX),
                       static_cast<off_t>(offset + done));
    });
}

bool writeAll(const File& file, const void* bytes, std::size_t n) {
    const auto* in = static_cast<const char*>(bytes);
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
    const int error = ::posix_fallocate(file.fd(), 0, static_cast<off_t>(size));
    // File systems without preallocation (EOPNOTSUPP, EINVAL) are written as they come.
    if (error == ENOSPC || error == EFBIG || error == EIO) {
        errno = error;
        return false;
    }
    return true;
#endif
}

bool truncateTo(const File& file, std::uint64_t size) {
    return ::ftruncate(file.fd(), static_cast<off_t>(size)) == 0;
}

bool inspect(const std::string& name, Entry& entry) {
    entry = Entry{};
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0)
        return errno == ENOENT;
    entry = entryOf(st);
    return true;
}

File openStream(const std::string& name) {
    return File(::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
}

bool Directory::openHolding(const std::string& name, std::string& leaf) {
    std::string target = name;
    if (!followLinks(target))
        return false;
    splitPath(target, path_, leaf);
    handle_ = File(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return handle_.isOpen();
}

bool Directory::entry(const std::string& leaf, Entry& entry) const {
    struct stat st;
    entry = Entry{};
    if (::fstatat(handle_.fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    entry = entryOf(st);
    return true;
}

bool Directory::mayWrite(const std::string& leaf) const {
    return ::faccessat(handle_.fd(), leaf.c_str(), W_OK, AT_EACCESS) == 0;
}

// In a sticky directory only the owner of a file (or of the directory) may rename over it.
bool Directory::forbidsReplacing(const Entry& target) const {
    const uid_t me = ::geteuid();
    struct stat dir;
    return target.owner != me && ::fstat(handle_.fd(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
           me != 0 && dir.st_uid != me;
}

File Directory::create(const std::string& leaf, std::uint32_t mode) const {
    return File(::openat(handle_.fd(), leaf.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
}

File Directory::openExisting(const std::string& leaf) const {
    return File(
        ::openat(handle_.fd(), leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

bool Directory::keepOwnerAndMode(const File& file, const std::string&, const Entry& old) const {
    const auto owner = static_cast<uid_t>(old.owner);
    const auto group = static_cast<gid_t>(old.group);
    const bool changed = owner != ::geteuid() || group != ::getegid();
    if (changed && ::fchown(file.fd(), owner, group) != 0)
        (void)::fchown(file.fd(), static_cast<uid_t>(-1), group);
    struct stat created;
    if (!changed && ::fstat(file.fd(), &created) == 0 && (created.st_mode & 07777) == old.mode)
        return true;
    return ::fchmod(file.fd(), static_cast<mode_t>(old.mode)) == 0;
}

bool Directory::rename(const std::string& from, const std::string& to) const {
    return ::renameat(handle_.fd(), from.c_str(), handle_.fd(), to.c_str()) == 0;
}

void Directory::remove(const std::string& leaf) const {
    (void)::unlinkat(handle_.fd(), leaf.c_str(), 0);
}

unsigned processorsAvailable() {
#ifdef __linux__
    // Those of the affinity mask (`taskset`, a container's CPU set).
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::thread::hardware_concurrency();
}

#endif

} // namespace wav::native
