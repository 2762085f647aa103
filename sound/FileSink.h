// Writing a file so that a failed save never destroys the file it was to replace.
#pragma once

#include "ByteIo.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace wav {

// A regular file (or a missing one) is written to a new temporary file beside it, which
// replaces it by a rename only once every byte is written and closed: the target is
// always either the complete old file or the complete new one. A symbolic link stays a
// link and the file it points to is replaced, keeping its permission bits; a file that may
// not be written is refused, as a truncating save would refuse it. A device or a
// pipe is written in place, as a stream. Every step is checked; the first failure throws
// Error and the destructor removes the temporary file.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::string& name);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(const unsigned char* bytes, std::size_t n) override;
    // Flushes and closes the file and puts it in place.
    void commit();

private:
    void openTemporaryBeside(const std::filesystem::path& target);

    std::FILE* file_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_; // empty when writing in place
};

} // namespace wav
