#pragma once

#include "ByteIo.h"

#include <cstdio>
#include <string>

namespace wav {

// Writes a new file under the given name; every write and the close are checked.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::string& name);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(const unsigned char* bytes, std::size_t n) override;
    void close();

private:
    std::FILE* file_;
};

} // namespace wav
