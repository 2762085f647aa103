// The containers, told apart by their first bytes: a new one is a file of its own under
// container/ and a row here.
#include "container/Layout.h"

#include "base/Error.h"
#include "container/Aiff.h"
#include "container/Riff.h"
#include "io/ByteIo.h"

namespace wav {
namespace {

// Rows are tried from the top and the first whose test accepts the bytes reads the file, so order
// matters if two tests can accept the same file.
constexpr struct {
    bool (*recognises)(const unsigned char* first, std::size_t got);
    Layout (*read)(ByteSource& source, Walk walk);
} kContainers[] = {
    {isRiff, readRiffLayout},
    {isAiff, readAiffLayout},
};

} // namespace

Layout readLayout(ByteSource& source, Walk walk) {
    std::size_t got; // set by the read
    // A shorter file gives fewer than 12 bytes, so each test must check got before it looks at
    // them.
    const unsigned char* first = source.read(0, 12, got);
    for (const auto& container : kContainers)
        if (container.recognises(first, got))
            return container.read(source, walk);
    throw Error("not a WAV or AIFF file");
}

namespace {

// 24989 as "24,989".
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an insertion shifts only digits already grouped: 1234567 gets a
    // comma at 4, then at 1. Stopping at 3 keeps 100000 from starting with one.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

void Repairs::missingPad(const char* id) {
    // The length is given because a Chunk's id has no terminating null.
    if (missingPads_++ == 0)
        firstMissing_.assign(id, 4);
}

void Repairs::cutOff(const char* chunk, std::uint64_t present, std::uint64_t stated) {
    texts_.push_back(std::string(chunk) + " chunk cut off: " + grouped(present) + " of " +
                     grouped(stated) + " frames present");
}

void Repairs::unknownSize(const char* chunk, const char* field, std::uint64_t present) {
    texts_.push_back(std::string(chunk) + " size unknown (" + field + "): " + grouped(present) +
                     " frames to the end of the file");
}

// Empty when nothing was repaired; missing pads come first, whenever they were found.
std::string Repairs::line() const {
    std::string line;
    if (missingPads_ == 1)
        line = "pad byte missing after the '" + firstMissing_ + "' chunk";
    else if (missingPads_ != 0) // more than one
        line = "pad bytes missing after " + grouped(missingPads_) + " chunks, the first '" +
               firstMissing_ + "'";
    for (const std::string& text : texts_)
        line += (line.empty() ? "" : "; ") + text;
    return line;
}

} // namespace wav
