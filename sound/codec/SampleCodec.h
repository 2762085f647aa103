// Integer and float PCM: turning the bytes of frames into sample values and back, on the
// one scale every width shares, with a vector path for each instruction set that pays.
#pragma once

#include "base/Format.h"
#include "codec/Downmix.h"

#include <cstddef>
#include <vector>

namespace wav {

// Scale and offset of the sample mapping: half of 65535.
constexpr double kGross = 32767.5;

// Decodes frames of the given format into the buffer's two channels, as routing says.
void decodeFrames(const unsigned char* bytes, std::size_t frames, const Format& format,
                  const Routing& routing, double* links, double* rechts);

// Encodes stereo frames in the given format (2 channels): integers as the word whose
// reading lies at or just below each value, floats as they are.
void encodeFrames(const Format& format, const double* links, const double* rechts,
                  std::size_t frames, unsigned char* out);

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
