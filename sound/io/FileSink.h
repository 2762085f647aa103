// The safe save: writing a file so that a failed save never destroys the file it was to
// replace. Standard C++ over the system calls of NativeFile.
#pragma once

#include "io/ByteIo.h"
#include "platform/NativeFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wav {

// A regular file (or a missing one) is written to a new temporary file beside it, which
// replaces it by a rename only once every byte is written and closed: the target is
// always either the complete old file or the complete new one. The replacement keeps the
// old file's permission bits, and its owner and group where the caller may set them.
//
// A symbolic link stays a link and the file it points to is replaced; a link, a FIFO or a
// file that the system's rule for sticky, world-writable directories forbids following or
// opening is refused, as are link loops. A file that may not be written is refused, as a
// truncating save would refuse it. A device, a pipe or a socket is written in place, as a
// stream, and so is whatever a name of the process's own descriptors (/dev/stdout) stands
// for, at its position. Where the directory does not let the caller create or rename files
// but the file may be written, the file is rewritten in place, once the space for it is
// secured.
//
// Every step is checked; the first failure throws Error and the destructor removes the
// temporary file.
class FileSink final : public ByteSink {
public:
    // totalBytes: what the save will write, to secure its space on the in-place route; a
    // save that does not know it refuses that route.
    FileSink(const std::string& name, std::optional<std::uint64_t> totalBytes);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(const unsigned char* bytes, std::size_t n) override;
    // Regular files take writes at offsets, from several threads where the system has
    // positioned writes; streams do not.
    bool writesAt() const override;
    void writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) override;
    bool patchable() const override { return route_ != Route::Stream; }
    bool slowWrites() const override { return true; }
    // Closes the file and puts it in place.
    void commit();

private:
    enum class Route { Replace, Rewrite, Stream };

    void openTarget(const std::string& name);
    void openStream(bool throughLink);
    void writeToDescriptor();
    void createTemporary();
    void rewriteInPlace();
    // On the way out (a constructor that fails, the destructor): the temporary file goes.
    void discardTemporary() noexcept;

    Route route_ = Route::Replace;
    std::optional<std::uint64_t> totalBytes_;
    native::File file_;
    native::Directory directory_; // where the target and the temporary file are
    std::string targetName_;      // within the directory
    std::string temporaryName_;
    bool replacing_ = false;
    native::Entry old_; // the file replaced
};

} // namespace wav
