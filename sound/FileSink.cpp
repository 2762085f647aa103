// Files past 2 GiB on 32-bit systems too.
#define _FILE_OFFSET_BITS 64

#include "FileSink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace wav {
namespace {

constexpr int kMaxNameTries = 100;
// The longest file name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

[[noreturn]] void fail(const std::string& what, int code) {
    throw Error(what + ": " + std::generic_category().message(code != 0 ? code : EIO));
}

std::string randomSuffix() {
    // One engine a thread: saves in many threads at once share nothing.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

// ".NAME.<16 hex digits>.tmp", with NAME shortened at a character boundary where the whole
// would not fit in one file name.
std::string temporaryNameFor(const std::string& target) {
    constexpr std::size_t kAdded = 1 + 1 + 16 + 4; // ".", ".", the digits, ".tmp"
    const std::size_t room = kMaxNameBytes - kAdded;
    std::size_t keep = std::min(target.size(), room);
    while (keep > 0 && keep < target.size() &&
           (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + target.substr(0, keep) + "." + randomSuffix() + ".tmp";
}

} // namespace

FileSink::FileSink(const std::string& name, std::uint64_t totalBytes) : totalBytes_(totalBytes) {
    openTarget(name);
    if (route_ == Route::Replace) {
        createTemporary();
        if (replacing_ && route_ == Route::Replace)
            keepOwnerAndMode();
    }
}

FileSink::~FileSink() {
    file_.close();
    if (!temporaryName_.empty())
        removeTemporary();
}

void FileSink::write(const unsigned char* bytes, std::size_t n) {
    errno = 0;
    if (!native::writeAll(file_, bytes, n))
        fail("write failed", errno);
}

bool FileSink::writesAt() const {
    return route_ != Route::Stream && native::positionedWrites;
}

void FileSink::writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
    errno = 0;
    if (!native::writeAllAt(file_, offset, bytes, n))
        fail("write failed", errno);
}

#ifndef _WIN32

namespace {

constexpr int kMaxLinkHops = 40;

// The directory part and the name part of a path.
void splitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), &target[0], target.size());
        if (n < 0)
            fail("cannot open for writing", errno);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The system's rule for links in a sticky, world-writable directory (/tmp, say): only
// their owner, or the directory's owner, may follow them, so that no other user can
// point a program at a file it did not name.
void requireFollowable(const struct stat& link, const std::string& directory) {
    struct stat dir;
    if (::stat(directory.c_str(), &dir) != 0)
        fail("cannot open for writing", errno);
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid)
        fail("cannot open for writing", EACCES);
}

// Follows the chain of symbolic links from path to the file it ends at, which may not
// exist yet, so that the links themselves are kept.
std::string followLinks(std::string path) {
    for (int hops = 0;; ++hops) {
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0) {
            if (errno == ENOENT)
                return path;
            fail("cannot open for writing", errno);
        }
        if (!S_ISLNK(link.st_mode))
            return path;
        if (hops == kMaxLinkHops)
            fail("cannot open for writing", ELOOP);
        std::string directory;
        std::string name;
        splitPath(path, directory, name);
        requireFollowable(link, directory);
        const std::string next = readLink(path);
        path = next.front() == '/' ? next : directory + "/" + next;
    }
}

// In a sticky directory only the owner of a file (or of the directory) may rename over it.
bool renameForbidden(const struct stat& directory, const struct stat& target) {
    const uid_t me = ::geteuid();
    return (directory.st_mode & S_ISVTX) != 0 && me != 0 && target.st_uid != me &&
           directory.st_uid != me;
}

} // namespace

void FileSink::openTarget(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) {
        // Through a link, what it ends at decides (/dev/stdout on a pipe is a stream).
        if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0 && errno != ENOENT)
            fail("cannot open for writing", errno);
        if (S_ISDIR(st.st_mode))
            fail("cannot open for writing", EISDIR);
        // Devices, pipes and sockets take the bytes as a stream, opened through the name
        // as given.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            file_ = native::File(::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (!file_.isOpen())
                fail("cannot open for writing", errno);
            route_ = Route::Stream;
            return;
        }
    } else if (errno != ENOENT) {
        fail("cannot open for writing", errno);
    }

    splitPath(followLinks(name), directoryName_, targetName_);
    directory_ = native::File(::open(directoryName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory_.isOpen())
        fail("cannot open for writing", errno);
    struct stat target;
    if (::fstatat(directory_.fd(), targetName_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            fail("cannot open for writing", errno);
        return;
    }
    if (!S_ISREG(target.st_mode))
        fail("cannot open for writing", S_ISDIR(target.st_mode) ? EISDIR : ELOOP);
    replacing_ = true;
    oldMode_ = target.st_mode & 07777;
    oldOwner_ = target.st_uid;
    oldGroup_ = target.st_gid;

    // A file its owner made read-only stays protected, as from a save that truncates it.
    native::File probe(::openat(directory_.fd(), targetName_.c_str(),
                                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!probe.isOpen())
        fail("cannot open for writing", errno);
    struct stat dir;
    if (target.st_uid != ::geteuid() && ::fstat(directory_.fd(), &dir) == 0 &&
        renameForbidden(dir, target))
        rewriteInPlace(std::move(probe));
}

void FileSink::createTemporary() {
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::string candidate = temporaryNameFor(targetName_);
        // Created with the old file's permission bits (as the umask allows), so that it
        // is never more open than the file it replaces.
        const auto mode = static_cast<mode_t>(replacing_ ? oldMode_ & 0777 : 0666);
        const int fd = ::openat(directory_.fd(), candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            file_ = native::File(fd);
            temporaryName_ = candidate;
            return;
        }
        if (errno == EEXIST)
            continue;
        if (replacing_ && (errno == EACCES || errno == EPERM)) {
            native::File target(::openat(directory_.fd(), targetName_.c_str(),
                                         O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!target.isOpen())
                fail("cannot open for writing", errno);
            rewriteInPlace(std::move(target));
            return;
        }
        break;
    }
    fail("cannot create a file in its directory", errno);
}

// The owner and group where the caller may give them (root), else the group where the
// caller belongs to it; then the permission bits, which a change of owner may clear.
void FileSink::keepOwnerAndMode() {
    const auto owner = static_cast<uid_t>(oldOwner_);
    const auto group = static_cast<gid_t>(oldGroup_);
    const bool changed = owner != ::geteuid() || group != ::getegid();
    if (changed && ::fchown(file_.fd(), owner, group) != 0)
        (void)::fchown(file_.fd(), static_cast<uid_t>(-1), group);
    struct stat created;
    if (!changed && ::fstat(file_.fd(), &created) == 0 && (created.st_mode & 07777) == oldMode_)
        return;
    if (::fchmod(file_.fd(), static_cast<mode_t>(oldMode_)) != 0)
        fail("cannot keep the file's permissions", errno);
}

void FileSink::replaceTarget() {
    if (::renameat(directory_.fd(), temporaryName_.c_str(), directory_.fd(), targetName_.c_str()) !=
        0)
        fail("cannot replace the file", errno);
}

void FileSink::removeTemporary() {
    (void)::unlinkat(directory_.fd(), temporaryName_.c_str(), 0);
}

#else

void FileSink::openTarget(const std::string& name) {
    const fs::path target = native::pathOf(name);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        fail("cannot open for writing", EISDIR);
    errno = 0;
    native::File existing(::_wopen(target.c_str(), _O_WRONLY | _O_BINARY));
    if (existing.isOpen()) {
        // NUL, CON and other devices, and pipes, take the bytes as a stream.
        struct _stat64 st;
        if (::_fstat64(existing.fd(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
            file_ = std::move(existing);
            route_ = Route::Stream;
            return;
        }
        replacing_ = true;
    } else if (errno != ENOENT) {
        // A read-only file stays protected, as from a save that truncates it.
        fail("cannot open for writing", errno);
    }
    directoryName_ = native::textOf(target.has_parent_path() ? target.parent_path() : ".");
    targetName_ = native::textOf(target.filename());
}

void FileSink::createTemporary() {
    const fs::path directory = native::pathOf(directoryName_);
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::string candidate = temporaryNameFor(targetName_);
        const int fd = ::_wopen((directory / native::pathOf(candidate)).c_str(),
                                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            file_ = native::File(fd);
            temporaryName_ = candidate;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    fail("cannot create a file in its directory", errno);
}

void FileSink::keepOwnerAndMode() {
    const fs::path directory = native::pathOf(directoryName_);
    std::error_code ec;
    const fs::perms mode = fs::status(directory / native::pathOf(targetName_), ec).permissions();
    if (!ec)
        fs::permissions(directory / native::pathOf(temporaryName_), mode, fs::perm_options::replace,
                        ec);
    if (ec)
        throw Error("cannot keep the file's permissions: " + ec.message());
}

void FileSink::replaceTarget() {
    const fs::path directory = native::pathOf(directoryName_);
    std::error_code ec;
    fs::rename(directory / native::pathOf(temporaryName_), directory / native::pathOf(targetName_),
               ec);
    if (ec)
        throw Error("cannot replace the file: " + ec.message());
}

void FileSink::removeTemporary() {
    std::error_code ignored;
    fs::remove(native::pathOf(directoryName_) / native::pathOf(temporaryName_), ignored);
}

#endif

// The in-place route: the old contents are overwritten only once the space for the new
// ones is secured, so a full disk still fails with the old file intact.
void FileSink::rewriteInPlace(native::File target) {
    errno = 0;
    if (!native::reserve(target, totalBytes_))
        fail("write failed", errno);
    file_ = std::move(target);
    route_ = Route::Rewrite;
}

void FileSink::commit() {
    errno = 0;
    if (route_ == Route::Rewrite && !native::truncateTo(file_, totalBytes_))
        fail("write failed", errno);
    if (!file_.close())
        fail("write failed", errno);
    if (route_ != Route::Replace)
        return;
    replaceTarget();
    temporaryName_.clear();
}

} // namespace wav
