// Conversion between sample values and the words of a WAV file.
#pragma once

#include "Ton.h"
#include "WavFormat.h"

#include <cstddef>

namespace wav {

// The offset word (0...65535) of a value: trunc(wert * gross + gross). Values beyond
// -1...+1 saturate at the extremes and NaN encodes as 0.0, so no out-of-range conversion
// to an integer ever happens.
inline int offsetWord(double wert) {
    const double v = wert == wert ? wert : 0.0;
    const double x = v * Ton::gross + Ton::gross;
    const double begrenzt = x < 65535.0 ? (x > 0.0 ? x : 0.0) : 65535.0;
    return static_cast<int>(begrenzt);
}

// Decodes frames of the given format into the two channels; a mono sample goes to both.
void decodeFrames(const unsigned char* bytes, std::size_t frames, const Format& format,
                  double* links, double* rechts);

// The same decoding without the choice of instruction set, to compare the two.
void decodeFramesPortable(const unsigned char* bytes, std::size_t frames, const Format& format,
                          double* links, double* rechts);

// Encodes frames as 16-bit stereo words, 4 bytes a frame.
void encodeFrames(const double* links, const double* rechts, std::size_t frames,
                  unsigned char* out);

} // namespace wav
