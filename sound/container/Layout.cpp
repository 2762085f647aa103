// The containers, told apart by their first bytes: a new one is a file of its own under
// container/ and a row here.
#include "container/Layout.h"

#include "base/Error.h"
#include "container/Aiff.h"
#include "container/Riff.h"
#include "io/ByteIo.h"

namespace wav {
namespace {

constexpr struct {
    bool (*recognises)(const unsigned char* first, std::size_t got);
    Layout (*read)(ByteSource& source);
} kContainers[] = {
    {isRiff, readRiffLayout},
    {isAiff, readAiffLayout},
};

} // namespace

Layout readLayout(ByteSource& source) {
    std::size_t got = 0;
    const unsigned char* first = source.read(0, 12, got);
    for (const auto& container : kContainers)
        if (container.recognises(first, got))
            return container.read(source);
    throw Error("not a WAV or AIFF file");
}

} // namespace wav
