// The few file-system calls that differ between systems, behind one small interface: POSIX
// descriptors, or the wide-character calls of Windows, where every UTF-8 name is converted
// to one wide path. Each call returns false (or -1) and leaves the reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace wav::native {

// The path a UTF-8 name stands for.
std::filesystem::path pathOf(const std::string& utf8);
// The UTF-8 text of a path, for names and messages.
std::string textOf(const std::filesystem::path& path);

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
// The size of a regular file; false for anything else (errno EISDIR for a directory,
// EINVAL for a pipe or a device) or on failure.
bool regularFileSize(const File& file, std::uint64_t& size);
// Whether readAt may be called from several threads at once on one file (POSIX); where
// not, the caller takes turns.
extern const bool positionedReads;
// Reads up to n bytes at offset; the count (0 at the end), or -1 on a read error.
long long readAt(const File& file, std::uint64_t offset, void* buffer, std::size_t n);
// Writes all n bytes at the file's position.
bool writeAll(const File& file, const void* bytes, std::size_t n);
// Whether writeAllAt may be called from several threads at once on one file (POSIX).
extern const bool positionedWrites;
// Writes all n bytes at offset, leaving the file's position alone.
bool writeAllAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t n);
// Reserves the bytes up to size, where the file system allows it, so that writing them
// cannot run out of space. False only when the space is not there.
bool reserve(const File& file, std::uint64_t size);
bool truncateTo(const File& file, std::uint64_t size);

} // namespace wav::native
