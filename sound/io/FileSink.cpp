// The routes of a save (replace beside, rewrite in place, stream) and the temporary name.
#include "io/FileSink.h"

#include "base/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

namespace wav {
namespace {

constexpr int kMaxNameTries = 100;
// The longest file name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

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

FileSink::FileSink(const std::string& name, std::optional<std::uint64_t> totalBytes)
    : totalBytes_(totalBytes) {
    openTarget(name);
    if (route_ != Route::Replace)
        return;
    createTemporary();
    // A constructor that throws runs no destructor: the temporary file goes here.
    if (replacing_ && route_ == Route::Replace &&
        !directory_.keepOwnerAndMode(file_, temporaryName_, old_)) {
        const int code = errno;
        discardTemporary();
        fail(Step::KeepPermissions, code);
    }
}

FileSink::~FileSink() {
    discardTemporary();
}

void FileSink::discardTemporary() noexcept {
    file_.close();
    if (!temporaryName_.empty())
        directory_.remove(temporaryName_);
}

void FileSink::write(const unsigned char* bytes, std::size_t n) {
    errno = 0;
    if (!native::writeAll(file_, bytes, n))
        failWithErrno(Step::Write);
}

bool FileSink::writesAt() const {
    return route_ != Route::Stream && native::positionedWrites;
}

void FileSink::writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
    errno = 0;
    if (!native::writeAllAt(file_, offset, bytes, n))
        failWithErrno(Step::Write);
}

void FileSink::openTarget(const std::string& name) {
    if (native::openOwnDescriptor(name, file_)) {
        writeToDescriptor();
        return;
    }
    bool throughLink = false;
    if (!directory_.openHolding(name, targetName_, old_, throughLink))
        failWithErrno(Step::OpenForWriting);
    switch (old_.kind) {
    case native::Entry::Kind::Missing:
        return;
    case native::Entry::Kind::Directory:
        fail(Step::OpenForWriting, EISDIR);
    case native::Entry::Kind::Stream:
        openStream(throughLink);
        return;
    case native::Entry::Kind::Regular:
        if (throughLink) { // a deleted file's /proc/self/fd/N: written in place
            openStream(true);
            return;
        }
        break;
    }
    replacing_ = true;
    // A file its owner made read-only stays protected, as from a save that truncates it.
    if (!directory_.mayWrite(targetName_))
        failWithErrno(Step::OpenForWriting);
    if (directory_.forbidsReplacing(old_))
        rewriteInPlace();
}

// Devices, pipes and sockets take the bytes as a stream. What was checked is what is
// opened: a name swapped for a link is refused (no link is followed but an open file's), and
// anything else than the file looked at is not written. Only the deleted file of a
// descriptor link is truncated and written in place.
void FileSink::openStream(bool throughLink) {
    file_ = directory_.openStream(targetName_, throughLink);
    native::Entry opened;
    if (!file_.isOpen() || !native::describe(file_, opened))
        failWithErrno(Step::OpenForWriting);
    if (opened.kind != old_.kind || opened.device != old_.device || opened.inode != old_.inode)
        fail(Step::OpenForWriting, "the file changed while the save opened it");
    if (opened.kind == native::Entry::Kind::Regular && !native::truncateTo(file_, 0))
        failWithErrno(Step::Write);
    route_ = Route::Stream;
}

// One of the process's own descriptors takes the bytes as a stream at its position, whatever
// it is: a socket, or a file the shell opened (for appending, say), which is neither
// truncated nor replaced.
void FileSink::writeToDescriptor() {
    native::Entry opened;
    if (!file_.isOpen() || !native::describe(file_, opened))
        failWithErrno(Step::OpenForWriting);
    if (opened.kind == native::Entry::Kind::Directory)
        fail(Step::OpenForWriting, EISDIR);
    route_ = Route::Stream;
}

void FileSink::createTemporary() {
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::string candidate = temporaryNameFor(targetName_);
        // Created with the old file's permission bits (as the umask allows), so that it
        // is never more open than the file it replaces.
        file_ = directory_.create(candidate, replacing_ ? old_.mode & 0777 : 0666);
        if (file_.isOpen()) {
            temporaryName_ = candidate;
            return;
        }
        if (errno == EEXIST)
            continue;
        if (replacing_ && (errno == EACCES || errno == EPERM)) {
            rewriteInPlace();
            return;
        }
        break;
    }
    failWithErrno(Step::CreateBeside);
}

// The in-place route: the old contents are overwritten only once the space for the new
// ones is secured, so a full disk still fails with the old file intact.
void FileSink::rewriteInPlace() {
    if (!totalBytes_)
        fail(Step::CreateBeside,
             "a file written piece by piece is never rewritten in place, and no file may be "
             "made beside it");
    native::File target = directory_.openExisting(targetName_);
    if (!target.isOpen())
        failWithErrno(Step::OpenForWriting);
    errno = 0;
    if (!native::reserve(target, *totalBytes_))
        failWithErrno(Step::Write);
    file_ = std::move(target);
    route_ = Route::Rewrite;
}

void FileSink::commit() {
    errno = 0;
    if (route_ == Route::Rewrite && !native::truncateTo(file_, *totalBytes_))
        failWithErrno(Step::Write);
    if (!file_.close())
        failWithErrno(Step::Write);
    if (route_ != Route::Replace)
        return;
    if (!directory_.rename(temporaryName_, targetName_))
        failWithErrno(Step::Replace);
    temporaryName_.clear();
}

} // namespace wav
