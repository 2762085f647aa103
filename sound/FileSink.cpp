#include "FileSink.h"

#include <cerrno>

namespace wav {

FileSink::FileSink(const std::string& name) {
    errno = 0;
    file_ = std::fopen(name.c_str(), "wb");
    if (file_ == nullptr)
        throw Error("cannot open for writing: " + systemReason());
}

FileSink::~FileSink() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void FileSink::write(const unsigned char* bytes, std::size_t n) {
    errno = 0;
    if (std::fwrite(bytes, 1, n, file_) != n)
        throw Error("write failed: " + systemReason());
}

void FileSink::close() {
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0)
        throw Error("write failed: " + systemReason());
}

} // namespace wav
