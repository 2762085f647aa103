#include "FileSink.h"

#include <cerrno>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace wav {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameTries = 100;

// The path a chain of symbolic links ends at, so that the link itself is kept.
fs::path followLinks(fs::path path) {
    std::error_code ec;
    for (int hops = 0; hops < kMaxLinkHops && fs::is_symlink(path, ec); ++hops) {
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// A file its owner made read-only stays protected, as it would be from a save that
// truncates it: opening it for update (without truncating) tells whether it may be written.
void requireWritable(const fs::path& target) {
    errno = 0;
    std::FILE* probe = std::fopen(target.string().c_str(), "r+b");
    if (probe == nullptr)
        throw Error("cannot open for writing: " + systemReason());
    std::fclose(probe);
}

std::string randomSuffix() {
    // One engine a thread: saves in many threads at once share nothing.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

} // namespace

FileSink::FileSink(const std::string& name) : target_(followLinks(name)) {
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    if (fs::is_directory(status))
        throw Error("cannot open for writing: " +
                    std::make_error_code(std::errc::is_a_directory).message());
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        errno = 0;
        file_ = std::fopen(target_.string().c_str(), "wb");
        if (file_ == nullptr)
            throw Error("cannot open for writing: " + systemReason());
        return;
    }
    const bool replacing = fs::is_regular_file(status);
    if (replacing)
        requireWritable(target_);
    openTemporaryBeside(target_);
    if (replacing) {
        fs::permissions(temporary_, status.permissions(), fs::perm_options::replace, ec);
        if (ec)
            throw Error("cannot keep the file's permissions: " + ec.message());
    }
}

// Created exclusively, so nothing already at that name is followed or overwritten.
void FileSink::openTemporaryBeside(const fs::path& target) {
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = "." + target.filename().string() + ".";
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const fs::path candidate = directory / (stem + randomSuffix() + ".tmp");
        errno = 0;
        file_ = std::fopen(candidate.string().c_str(), "wbx");
        if (file_ != nullptr) {
            temporary_ = candidate;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw Error("cannot create a file in its directory: " + systemReason());
}

FileSink::~FileSink() {
    if (file_ != nullptr)
        std::fclose(file_);
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void FileSink::write(const unsigned char* bytes, std::size_t n) {
    errno = 0;
    if (std::fwrite(bytes, 1, n, file_) != n)
        throw Error("write failed: " + systemReason());
}

void FileSink::commit() {
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    std::FILE* file = file_;
    file_ = nullptr;
    if (!flushed) {
        const std::string why = systemReason();
        std::fclose(file);
        throw Error("write failed: " + why);
    }
    if (std::fclose(file) != 0)
        throw Error("write failed: " + systemReason());
    if (temporary_.empty())
        return;
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec)
        throw Error("cannot replace the file: " + ec.message());
    temporary_.clear();
}

} // namespace wav
