// Turning the bytes of frames into sample values and back, for every codec: integer and
// float PCM here (on the one scale every width shares, with a vector path for each
// instruction set that pays), the others through the table of codecs.
#pragma once

#include "base/Format.h"
#include "codec/Carry.h"
#include "codec/Downmix.h"
#include "codec/SixteenBit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wav {

// Decodes `frames` frames from `byteCount` bytes of the given format (whole units; a
// block codec's last block may be cut short) into the buffer's two channels, as routing
// says. Runs of one load that follow each other share a Carry.
void decodeFrames(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                  const Format& format, const Routing& routing, Carry& carry, double* links,
                  double* rechts);
// Whether a run's decoding depends on the run before (so that a load is decoded in order,
// on one thread).
bool carriesState(const Format& format);

// Encodes frames in the given format, one or two channels (a mono format takes the left
// array), in its byte order (and for 8-bit integers, signed or offset by 128): integers
// as the word whose reading lies at or just below each value, floats as they are, G.711
// and ADPCM from the 16-bit word of each value; a block codec's last block is padded with
// silence.
void encodeFrames(const Format& format, const double* links, const double* rechts,
                  std::size_t frames, unsigned char* out);

// The whole frames that `bytes` bytes of sample data hold (a block codec's last block may
// be cut short).
std::uint64_t framesIn(const Format& format, std::uint64_t bytes);
// The bytes that `frames` frames take when encoded.
std::uint64_t encodedBytes(const Format& format, std::uint64_t frames);
// Whether frames of the format can be saved (every codec but QuickTime's IMA packets).
bool savable(const Format& format);
// Gives a format to be saved the block layout its codec chooses for the rate and channels.
void prepareForSaving(Format& format);

// The instruction sets the codec has paths for. Every path gives the same bytes and
// values; they differ only in speed.
enum class Isa { Scalar, Sse2, Avx2 };
// The paths this build can run on this processor, Scalar first, the default last.
std::vector<Isa> availableIsas();
// Makes every later call of the process take that path (one of availableIsas()), so
// that tests can run each; the default is the fastest.
void useIsa(Isa isa);
Isa isaInUse();

} // namespace wav
