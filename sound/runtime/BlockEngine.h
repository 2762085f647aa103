// The decoding engine under lade, the reader and a stream's load: a file's frames decoded
// through their codec's decoders into a buffer's two arrays, block by block, a large sound in
// several threads. The results are the same bits for any number of threads; a codec whose
// blocks depend on each other runs in order, with one decoder. (FrameWriter is the engine of
// the other way.)
#pragma once

#include "base/Format.h"
#include "codec/Codec.h"
#include "codec/Downmix.h"
#include "container/Layout.h"

#include <cstdint>
#include <memory>

namespace wav {

class ByteSource;
namespace parallel {
class Helper;
}

// Where the decoding of frames from `first` on starts: at the first frame of the unit (a
// block codec's block) that holds it; for a codec whose blocks depend on each other, at 0.
std::uint64_t decodingStart(const Format& format, std::uint64_t first);

// Decodes runs of a layout's frames on the calling thread with one decoder of its own, which
// a codec whose blocks depend on each other carries from run to run (its runs follow each
// other in file order). The source, layout and routing must outlive it; a stream's layout
// may change between runs (as its data arrives).
class FrameDecoder {
public:
    FrameDecoder(const ByteSource& source, const Layout& layout, const Routing& routing);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Decodes frames [from, to) (from the first of a unit, to too or the end) into
    // links[0 ...] and rechts[0 ...].
    void decode(std::uint64_t from, std::uint64_t to, double* links, double* rechts);
    // Decodes frames [from, to) (each the first of a unit) and drops them, a run at a time,
    // so that the memory it takes does not grow with them.
    void drop(std::uint64_t from, std::uint64_t to);

private:
    const ByteSource& source_;
    const Layout& layout_;
    const std::unique_ptr<Decoder> decoder_;
};

// A shorter range costs about as much to hand half of to a helper as to decode.
constexpr std::uint64_t kHalvedFrames = 8192;

// Decodes frames [first, last) of the layout (last <= layout.frames) into links[0 ...] and
// rechts[0 ...], routed as routing says, a large sound in several threads, each with a
// decoder of its own (one, in order, for a codec whose blocks depend on each other),
// dropping the frames decoded before first: the unit the range starts inside is decoded
// into room of its own (as are the runs before it, in order), the rest of the range
// straight into the arrays.
// A range too short for several threads is decoded on the caller's alone, or, where a
// helper is given, in halves: the second on the helper's thread, where it comes to it in
// time. A caller gives one only where threads are on and the range holds kHalvedFrames
// frames or more.
void readFrames(const ByteSource& source, const Layout& layout, const Routing& routing,
                std::uint64_t first, std::uint64_t last, double* links, double* rechts,
                parallel::Helper* helper = nullptr);

} // namespace wav
