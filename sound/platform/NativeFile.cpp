// The POSIX and the Windows implementations of the system calls the rest of Ton uses,
// each in one block of its own.
#include "platform/NativeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TON_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TON_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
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

// 0, 1 or 2 for /dev/stdin, /dev/stdout or /dev/stderr; -1 for any other name.
int standardDescriptorNamed(const std::string& name) {
    const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (name == standard[fd])
            return fd;
    return -1;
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

// errno for a failure of a Windows call that opens a file.
int errnoFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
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
    // Shared for deleting too, so that a save may replace the file by a rename while it is
    // being read (as converting a file into its own name does).
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoFor(::GetLastError());
        return File();
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(handle);
    return File(fd);
}

// A duplicate in binary mode, so that no byte of a sound is taken for a line end.
bool openOwnDescriptor(const std::string& name, File& file) {
    const int fd = standardDescriptorNamed(name);
    if (fd < 0)
        return false;
    file = File(::_dup(fd));
    if (file.isOpen())
        ::_setmode(file.fd(), _O_BINARY);
    return true;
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

// _lseeki64 and _read share the file's position: the reads at offsets take turns.
long long readAt(const File& file, std::uint64_t offset, void* buffer, std::size_t n) {
    static std::mutex turns;
    const std::lock_guard<std::mutex> turn(turns);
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

long long readNext(const File& file, void* buffer, std::size_t n) {
    return ::_read(file.fd(), buffer, static_cast<unsigned>(std::min(n, kMaxCall)));
}

void enlargePipeBuffer(const File&, std::size_t) {}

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

bool describe(const File& file, Entry& entry) {
    struct _stat64 st;
    if (::_fstat64(file.fd(), &st) != 0)
        return false;
    entry = Entry{};
    entry.kind = kindOf(st.st_mode);
    entry.mode = st.st_mode & 0777;
    return true;
}

// NUL, CON and other devices are told apart only by an open descriptor.
bool Directory::openHolding(const std::string& name, std::string& leaf, Entry& entry, bool&) {
    const fs::path target = pathOf(name);
    entry = Entry{};
    path_ = (target.has_parent_path() ? target.parent_path() : fs::path(".")).u8string();
    leaf = target.filename().u8string();
    std::error_code ignored;
    if (fs::is_directory(target, ignored)) {
        entry.kind = Entry::Kind::Directory;
        return true;
    }
    const File file(::_wopen(target.c_str(), _O_RDONLY | _O_BINARY));
    if (!file.isOpen())
        return errno == ENOENT;
    return describe(file, entry);
}

File Directory::openStream(const std::string& leaf, bool) const {
    return File(::_wopen((pathOf(path_) / pathOf(leaf)).c_str(), _O_WRONLY | _O_BINARY));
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

// A file that is open (a save into the name it is being read from) cannot be replaced, but
// it can be renamed, as its readers share it for deleting: it is moved aside, the new file
// takes its name, and the old one goes when its last reader closes it.
bool Directory::rename(const std::string& from, const std::string& to) const {
    const fs::path source = pathOf(path_) / pathOf(from);
    const fs::path target = pathOf(path_) / pathOf(to);
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec || ec != std::errc::permission_denied)
        return !ec || failedWith(ec);
    fs::path aside = source;
    aside += L".old";
    std::error_code ignored;
    if (fs::exists(aside, ignored))
        return failedWith(ec);
    fs::rename(target, aside, ignored);
    if (ignored)
        return failedWith(ec);
    fs::rename(source, target, ec);
    if (ec) {
        fs::rename(aside, target, ignored);
        return failedWith(ec);
    }
    fs::remove(aside, ignored);
    return true;
}

void Directory::remove(const std::string& leaf) const {
    std::error_code ignored;
    fs::remove(pathOf(path_) / pathOf(leaf), ignored);
}

unsigned processorsAvailable() {
    return std::thread::hardware_concurrency();
}

void afterForkInChild(void (*)()) {}

#else

namespace {

constexpr int kMaxLinkHops = 40;

// A call that fails for the reason `code`.
bool failed(int code) {
    errno = code;
    return false;
}

Entry entryOf(const struct stat& st) {
    Entry entry;
    entry.kind = S_ISREG(st.st_mode)   ? Entry::Kind::Regular
                 : S_ISDIR(st.st_mode) ? Entry::Kind::Directory
                                       : Entry::Kind::Stream;
    entry.mode = st.st_mode & 07777;
    entry.owner = st.st_uid;
    entry.group = st.st_gid;
    entry.device = static_cast<std::uint64_t>(st.st_dev);
    entry.inode = static_cast<std::uint64_t>(st.st_ino);
    return entry;
}

// Whether the links in the directory stand for open files (Linux's /proc/PID/fd), whose
// targets may be no path ("pipe:[...]", "/x.wav (deleted)") and which only the system can
// follow. No other link is ever followed by the system on a save's behalf.
bool holdsDescriptorLinks(const File& dir) {
#ifdef __linux__
    struct statfs where;
    return ::fstatfs(dir.fd(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
#else
    (void)dir;
    return false;
#endif
}

#ifdef O_PATH
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC; // needs no read permission
#else
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The names of a path, in order; a path that ends in "/" ends in ".".
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!path.empty() && path.back() == '/')
        names.emplace_back(".");
    return names;
}

// The target of the link `name` in dir (or of an absolute name, with AT_FDCWD).
bool readLinkAt(int dir, const std::string& name, std::string& target) {
    target.assign(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name.c_str(), &target[0], target.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        target.resize(target.size() * 2);
    }
}

// The system's rule for links, FIFOs and regular files in a sticky, world-writable
// directory (/tmp, say): only their owner, or the directory's owner, may follow or open
// them, so that no other user can point a program at a file it did not name, read what it
// writes into a FIFO, or keep a file it writes as theirs. The directory (dir, or "/" where
// dir is AT_FDCWD) is looked at only for what the caller does not own.
bool usable(const struct stat& entry, int dir, uid_t caller) {
    const bool guarded =
        S_ISLNK(entry.st_mode) || S_ISFIFO(entry.st_mode) || S_ISREG(entry.st_mode);
    if (!guarded || entry.st_uid == caller)
        return true;
    struct stat holder;
    if (::fstatat(dir, dir == AT_FDCWD ? "/" : ".", &holder, 0) != 0)
        return false;
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    if (shared && entry.st_uid != holder.st_uid)
        return failed(EACCES);
    return true;
}

} // namespace

bool File::close() {
    return fd_ < 0 || ::close(release()) == 0;
}

File openForReading(const std::string& name) {
    int fd;
    do
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC); // a FIFO waits for its writer
    while (fd < 0 && errno == EINTR);
    return File(fd);
}

// A descriptor shared with another program may be non-blocking (a shell's standard input or
// output, and so a duplicate of it): where it has no bytes or no room yet, call waits until
// it has.
template <class Call> ssize_t waitingOn(const File& file, short ready, Call call) {
    for (;;) {
        const ssize_t moved = call();
#if EWOULDBLOCK != EAGAIN
        if (moved < 0 && errno == EWOULDBLOCK)
            errno = EAGAIN;
#endif
        if (moved >= 0 || errno != EAGAIN)
            return moved;
        pollfd wanted{file.fd(), ready, 0};
        if (::poll(&wanted, 1, -1) < 0 && errno != EINTR)
            return -1;
    }
}

// The descriptor the name stands for, or -1.
int descriptorNamed(const std::string& name) {
    if (const int fd = standardDescriptorNamed(name); fd >= 0)
        return fd;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t digits = name.size() - std::min(name.size(), prefix.size());
        if (name.compare(0, prefix.size(), prefix) != 0 || digits == 0 || digits > 9 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        return std::stoi(name.substr(prefix.size()));
    }
    return -1;
}

bool openOwnDescriptor(const std::string& name, File& file) {
    const int fd = descriptorNamed(name);
    if (fd < 0)
        return false;
    file = File(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return true;
}

bool regularFileSize(const File& file, std::uint64_t& size) {
    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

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
               return waitingOn(file, POLLOUT, [&] {
                   return ::write(file.fd(), in + done, std::min<std::size_t>(left, SSIZE_MAX));
               });
           }) == static_cast<long long>(n);
}

long long readNext(const File& file, void* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = waitingOn(file, POLLIN, [&] {
            return ::read(file.fd(), buffer, std::min<std::size_t>(n, SSIZE_MAX));
        });
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

#ifdef F_SETPIPE_SZ
namespace {

// The largest pipe buffer an unprivileged process may ask for; 0 where it cannot be read.
std::size_t pipeMaxSize() {
    static const std::size_t most = [] {
        std::ifstream limit("/proc/sys/fs/pipe-max-size");
        std::size_t bytes = 0;
        return limit >> bytes ? bytes : std::size_t{0};
    }();
    return most;
}

} // namespace

void enlargePipeBuffer(const File& file, std::size_t bytes) {
    const int saved = errno;
    const std::size_t wanted = std::min({bytes, pipeMaxSize(), std::size_t{INT_MAX}});
    const int now = ::fcntl(file.fd(), F_GETPIPE_SZ);
    if (now >= 0 && static_cast<std::size_t>(now) < wanted)
        (void)::fcntl(file.fd(), F_SETPIPE_SZ, static_cast<int>(wanted));
    errno = saved;
}
#else
void enlargePipeBuffer(const File&, std::size_t) {}
#endif

const bool positionedWrites = true;

bool writeAllAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t n) {
    const auto* in = static_cast<const char*>(bytes);
    return moveAll(n, [&](std::size_t done, std::size_t left) {
               return ::pwrite(file.fd(), in + done, std::min<std::size_t>(left, SSIZE_MAX),
                               static_cast<off_t>(offset + done));
           }) == static_cast<long long>(n);
}

// The space is reserved past the file's end without changing its size (Linux's
// FALLOC_FL_KEEP_SIZE) where the system can, so that a failure leaves the file as it was;
// elsewhere posix_fallocate, and a failure puts the old size back. A reservation that keeps
// the size is not held to the process's file-size limit (ulimit -f), which the writes then
// meet part way: a size past it is refused first.
bool reserve(const File& file, std::uint64_t size) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        size > static_cast<std::uint64_t>(limit.rlim_cur)) // no limit: the largest value
        return failed(EFBIG);
#if defined(__APPLE__)
    (void)file;
    (void)size;
    return true;
#else
    struct stat before;
    if (::fstat(file.fd(), &before) != 0)
        return false;
#if defined(__linux__)
    int error = 0;
    while (::fallocate(file.fd(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        error = errno;
        if (error != EINTR)
            break;
        error = 0;
    }
#else
    const int error = ::posix_fallocate(file.fd(), 0, static_cast<off_t>(size));
#endif
    // Done (0), or a file system without preallocation (EOPNOTSUPP, EINVAL), whose file is
    // written as the bytes come.
    if (error != ENOSPC && error != EFBIG && error != EIO && error != EDQUOT)
        return true;
    (void)::ftruncate(file.fd(), before.st_size); // frees what the attempt took
    return failed(error);
#endif
}

bool truncateTo(const File& file, std::uint64_t size) {
    return ::ftruncate(file.fd(), static_cast<off_t>(size)) == 0;
}

// The walk holds a descriptor of each directory it passes and opens or looks at every name
// in it without following it, so that nothing can be swapped in behind a check: a directory
// on the way is opened as one at once (a link there fails that open and is looked at). Every
// link it meets is checked by the rule above and followed by hand. A last link of
// /proc/PID/fd whose target is no path (a pipe: "pipe:[...]") is reported as that link.
bool Directory::openHolding(const std::string& name, std::string& leaf, Entry& entry,
                            bool& throughLink) {
    caller_ = ::geteuid();
    std::vector<std::string> pending = componentsOf(name);
    std::reverse(pending.begin(), pending.end());
    // In the root directory names are given as absolute paths rather than relative to a
    // descriptor of "/": an emulator that maps "/" to a system root of its own (qemu-user)
    // still finds the real directories below it.
    bool atRoot = !name.empty() && name[0] == '/';
    File dir(atRoot ? -1 : ::open(".", kDirectoryOpen));
    const auto base = [&] { return atRoot ? AT_FDCWD : dir.fd(); };
    const auto within = [&](const std::string& n) { return atRoot ? "/" + n : n; };
    const auto held = [&] { return atRoot ? File(::open("/", kDirectoryOpen)) : std::move(dir); };
    File lastLinkDir; // the directory of the last link of the final name, and the link
    std::string lastLink;
    bool descriptorLink = false; // the last link stands for an open file
    for (int hops = 0; atRoot || dir.isOpen();) {
        if (pending.empty())
            return failed(ENOENT);
        const std::string current = pending.back();
        pending.pop_back();
        const bool last = pending.empty();
        if (!last) {
            File next(::openat(base(), within(current).c_str(), kDirectoryOpen | O_NOFOLLOW));
            if (next.isOpen()) {
                dir = std::move(next);
                atRoot = false;
                continue;
            }
            if (errno == ENOENT)
                break; // an open file's link to no path, or a missing directory: decided below
            if (errno != ENOTDIR && errno != ELOOP)
                return false;
        }
        struct stat st;
        if (::fstatat(base(), within(current).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && descriptorLink)
                break; // an open file's link to no path: decided below
            if (errno != ENOENT || !last)
                return false;
            leaf = current;
            entry = Entry{};
            handle_ = held();
            return handle_.isOpen();
        }
        if ((S_ISLNK(st.st_mode) || last) && !usable(st, base(), static_cast<uid_t>(caller_)))
            return false;
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (++hops > kMaxLinkHops)
                return failed(ELOOP);
            if (!readLinkAt(base(), within(current), target))
                return false;
            if (last) {
                lastLinkDir = atRoot ? File(::open("/", kDirectoryOpen)) : File(::dup(dir.fd()));
                lastLink = current;
                descriptorLink = holdsDescriptorLinks(lastLinkDir);
            }
            std::vector<std::string> more = componentsOf(target);
            pending.insert(pending.end(), more.rbegin(), more.rend());
            if (!target.empty() && target[0] == '/') {
                atRoot = true;
                dir = File();
            }
            continue;
        }
        if (last) {
            leaf = current;
            entry = entryOf(st);
            handle_ = held();
            return handle_.isOpen();
        }
        // Neither a link nor a directory; or swapped for a directory since it was opened,
        // which the next walk finds.
        return failed(ENOTDIR);
    }
    // The final link leads where only the system can follow it.
    struct stat st;
    if (!descriptorLink || ::fstatat(lastLinkDir.fd(), lastLink.c_str(), &st, 0) != 0)
        return false;
    leaf = lastLink;
    entry = entryOf(st);
    handle_ = std::move(lastLinkDir);
    throughLink = true;
    return true;
}

File Directory::openStream(const std::string& leaf, bool throughLink) const {
    const int follow = throughLink ? 0 : O_NOFOLLOW;
    return File(::openat(handle_.fd(), leaf.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | follow));
}

bool describe(const File& file, Entry& entry) {
    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        return false;
    entry = entryOf(st);
    return true;
}

bool Directory::mayWrite(const std::string& leaf) const {
    return ::faccessat(handle_.fd(), leaf.c_str(), W_OK, AT_EACCESS) == 0;
}

// In a sticky directory only the owner of a file (or of the directory) may rename over it.
bool Directory::forbidsReplacing(const Entry& target) const {
    struct stat dir;
    return target.owner != caller_ && caller_ != 0 && ::fstat(handle_.fd(), &dir) == 0 &&
           (dir.st_mode & S_ISVTX) != 0 && dir.st_uid != caller_;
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

// The new file's owner and group are what the system gave it: the caller's, or the group of
// a directory that hands its own down.
bool Directory::keepOwnerAndMode(const File& file, const std::string&, const Entry& old) const {
    const auto owner = static_cast<uid_t>(old.owner);
    const auto group = static_cast<gid_t>(old.group);
    struct stat created;
    const bool known = ::fstat(file.fd(), &created) == 0;
    const bool changed = !known || created.st_uid != owner || created.st_gid != group;
    if (changed && ::fchown(file.fd(), owner, group) != 0)
        (void)::fchown(file.fd(), static_cast<uid_t>(-1), group);
    // The bits a new file has already are not set again (a change of owner keeps them: the
    // new file has no set-user or set-group bit that it clears).
    if (known && (created.st_mode & 07777) == old.mode)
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

void afterForkInChild(void (*reset)()) {
    (void)::pthread_atfork(nullptr, nullptr, reset);
}

#endif

#ifdef __linux__

namespace {

constexpr std::size_t kLargePage = 2u << 20;

std::size_t mappedLength(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

// Maps a 2 MiB more than asked and unmaps the slack before and after the aligned start.
// The tail keeps small pages past the last whole 2 MiB, so no more memory is used than
// the array's own pages.
void* allocateLarge(std::size_t bytes) {
    const std::size_t length = mappedLength(bytes);
    if (length < bytes || length > SIZE_MAX - kLargePage) {
        errno = ENOMEM;
        return nullptr;
    }
    void* mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    const std::size_t head = aligned - start;
    if (head > 0)
        ::munmap(mapped, head);
    ::munmap(reinterpret_cast<void*>(aligned + length), kLargePage - head);
    void* array = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    (void)::madvise(array, length, MADV_HUGEPAGE); // refused: the array keeps small pages
#endif
#ifdef TON_ADDRESS_SANITIZER
    // The mapping may lie where a thread's stack was that the C library unmapped without
    // AddressSanitizer's knowing (a child of fork drops the stacks of its parent's other
    // threads), whose marks of the frames then still lie on it. Only then are the marks
    // cleared: clearing writes them, and would make a large array cost memory up front.
    if (__asan_region_is_poisoned(array, length) != nullptr)
        __asan_unpoison_memory_region(array, length);
#endif
    return array;
}

void releaseLarge(void* p, std::size_t bytes) noexcept {
    if (p != nullptr)
        ::munmap(p, mappedLength(bytes));
}

bool shrinkLarge(void* p, std::size_t bytes, std::size_t newBytes) noexcept {
    const std::size_t kept = mappedLength(newBytes);
    if (kept < mappedLength(bytes))
        ::munmap(static_cast<char*>(p) + kept, mappedLength(bytes) - kept);
    return true;
}

#else

void* allocateLarge(std::size_t bytes) {
    return std::calloc(bytes, 1);
}

void releaseLarge(void* p, std::size_t) noexcept {
    std::free(p);
}

bool shrinkLarge(void*, std::size_t, std::size_t) noexcept {
    return false;
}

#endif

} // namespace wav::native
