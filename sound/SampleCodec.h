// Conversion between sample values and the words of a WAV file.
#pragma once

#include "WavFormat.h"

#include <cstddef>

namespace wav {

// Scale and offset of the sample mapping: half of 65535.
constexpr double kGross = 32767.5;

// Decodes frames of the given format into the two channels; a mono sample goes to both.
void decodeFrames(const unsigned char* bytes, std::size_t frames, const Format& format,
                  double* links, double* rechts);

// The same decoding without the choice of instruction set, to compare the two.
void decodeFramesPortable(const unsigned char* bytes, std::size_t frames, const Format& format,
                          double* links, double* rechts);

// Encodes stereo frames in the given format (2 channels): integers as the word whose
// reading lies at or just below each value, floats as they are.
void encodeFramesAs(const Format& format, const double* links, const double* rechts,
                    std::size_t frames, unsigned char* out);

// Encodes frames as 16-bit stereo words, 4 bytes a frame.
void encodeFrames(const double* links, const double* rechts, std::size_t frames,
                  unsigned char* out);

} // namespace wav
