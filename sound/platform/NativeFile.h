// Every call into the operating system, behind one small interface: POSIX descriptors and
// directory-relative calls, or the wide-character calls of Windows, where every UTF-8 name
// is converted to one wide path. Everything above this file is standard C++. Each call
// returns false (or -1, or a closed File) and leaves the reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wav::native {

// A descriptor that closes itself.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File() { close(); }
    File(File&& other) noexcept : fd_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release();
    // Closes the descriptor; false where the system reports a failure (of a delayed
    // write, say).
    bool close();

private:
    int fd_ = -1;
};

File openForReading(const std::string& name);
// Whether the name stands for one of the process's own descriptors (POSIX: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N; Windows: the first three). If so, file is a
// duplicate of that descriptor, so that what it is (a socket, a file the shell opened for
// appending) is used as it is instead of being opened again by name; closed, with the
// reason in errno, where the descriptor is not open.
bool openOwnDescriptor(const std::string& name, File& file);
// The size of a regular file; false for anything else (errno EISDIR for a directory,
// EINVAL for a pipe or a device) or on failure.
bool regularFileSize(const File& file, std::uint64_t& size);
// Reads up to n bytes at offset; the count (0 at the end), or -1 on a read error. Any
// number of threads may read one file at once (Windows: they take turns).
long long readAt(const File& file, std::uint64_t offset, void* buffer, std::size_t n);
// Reads up to n bytes from the file's position on: those that have arrived, at least one,
// waiting for them (also where the descriptor itself does not wait); 0 at the end of the
// stream, -1 on a read error.
long long readNext(const File& file, void* buffer, std::size_t n);
// Asks for a pipe buffer of `bytes` where the file is a pipe whose buffer is smaller and the
// system allows it (Linux: up to /proc/sys/fs/pipe-max-size); elsewhere, or where it is
// refused, the buffer stays as it is.
void enlargePipeBuffer(const File& file, std::size_t bytes);
// Writes all n bytes at the file's position.
bool writeAll(const File& file, const void* bytes, std::size_t n);
// Whether writeAllAt may be called from several threads at once on one file (POSIX).
extern const bool positionedWrites;
// Writes all n bytes at offset, leaving the file's position alone.
bool writeAllAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t n);
// Reserves the bytes up to size, where the file system allows it, so that writing them
// cannot run out of space. False only when the space is not there, or the file may not
// grow that large (errno EFBIG).
bool reserve(const File& file, std::uint64_t size);
bool truncateTo(const File& file, std::uint64_t size);

// What a name stands for.
struct Entry {
    enum class Kind { Missing, Regular, Directory, Stream }; // Stream: a device, pipe or socket
    Kind kind = Kind::Missing;
    std::uint32_t mode = 0; // permission bits
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    // Which file it is, to tell whether what was opened is what was looked at (0 where the
    // system does not say).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// What an open file is.
bool describe(const File& file, Entry& entry);

// The directory a save writes into, opened once, so that every later step names files
// relative to it.
class Directory {
public:
    // Follows every link on the way of `name` (in its directories too) to the file it ends
    // at, which may not exist yet, and opens the directory that holds it: leaf is the
    // file's name there and entry what it is. A link that the system's rule for sticky,
    // world-writable directories forbids following (one owned neither by the caller nor by
    // the directory's owner) fails with EACCES, as does a FIFO or regular file there that
    // the rule forbids opening (of the same owners); more than 40 links fail with ELOOP. A
    // last link of the system's that stands for an open file and whose target is no path
    // (/proc/PID/fd/N of a pipe or of a deleted file) is the leaf itself, with throughLink
    // set to true (else it is left as it is) and entry what it leads to; any other link to
    // no path ends at its target, a new file.
    bool openHolding(const std::string& name, std::string& leaf, Entry& entry, bool& throughLink);
    // Whether the caller may write the existing file, asked without opening it.
    bool mayWrite(const std::string& leaf) const;
    // Whether the directory forbids the caller to rename over the file (a sticky
    // directory and another user's file).
    bool forbidsReplacing(const Entry& target) const;
    // A new file, created exclusively (errno EEXIST where the name is taken) with at most
    // the given permission bits.
    File create(const std::string& leaf, std::uint32_t mode) const;
    // The existing file opened for writing, without truncating it or following a link.
    File openExisting(const std::string& leaf) const;
    // A device, pipe or socket opened for writing, without following a link unless the
    // leaf is one that only the system can follow; what was opened is told by describe.
    File openStream(const std::string& leaf, bool throughLink) const;
    // Gives the newly created file the owner, group and permission bits of old, as far as
    // the caller may: the owner and group where it may give them (root), else the group
    // where it belongs to it; the permission bits always (false where they cannot be set).
    bool keepOwnerAndMode(const File& file, const std::string& leaf, const Entry& old) const;
    bool rename(const std::string& from, const std::string& to) const;
    void remove(const std::string& leaf) const;

private:
    File handle_;              // POSIX: the directory itself
    std::string path_;         // Windows: its name, UTF-8
    std::uint64_t caller_ = 0; // POSIX: the caller's effective user, asked once a save
};

// The processors this process may run on.
unsigned processorsAvailable();
// Has the system call reset in the child of every later fork (POSIX), whose only thread is
// the one that forked; elsewhere nothing.
void afterForkInChild(void (*reset)());

// Memory for one array of many megabytes, zeroed: on Linux mapped at a 2 MiB boundary and
// offered to the kernel's 2 MiB pages, so that first touching it costs a few hundred
// faults instead of tens of thousands, and giving it back a fraction of the time; where
// the system has no such pages or refuses them, plain pages (and elsewhere a plain
// allocation). nullptr when the memory is not there.
void* allocateLarge(std::size_t bytes);
// Gives back memory from allocateLarge of the same size (nullptr is ignored).
void releaseLarge(void* p, std::size_t bytes) noexcept;
// Gives back the memory of an array from allocateLarge past its first newBytes (at most
// bytes), keeping it where it is; false where the system cannot (elsewhere than Linux).
bool shrinkLarge(void* p, std::size_t bytes, std::size_t newBytes) noexcept;

} // namespace wav::native
