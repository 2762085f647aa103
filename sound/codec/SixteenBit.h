// The 16-bit scale every codec shares: what a 16-bit word reads as, and the word a value
// saves as. G.711 and the ADPCM codecs work on these words, so they load and save exactly
// as a 16-bit file of the same words.
#pragma once

#include "codec/ExactArithmetic.h"

namespace wav {

// Scale and offset of the sample mapping: half of 65535.
constexpr double kGross = 32767.5;

// Every integer word is placed on the 16-bit scale (an exact power-of-two product) and
// read as a 16-bit word: (scaled + 0.5) / gross.
TON_ALWAYS_INLINE double decodeScaled(double scaled) {
    return (scaled + 0.5) / kGross;
}

// The offset word (0...65535) of a value: trunc(wert * gross + gross). Values beyond
// -1...+1 saturate at the extremes and NaN encodes as 0.0, so no out-of-range conversion
// to an integer ever happens.
TON_ALWAYS_INLINE int offsetWord(double wert) {
    const double v = wert == wert ? wert : 0.0;
    const double x = rounded(v * kGross) + kGross;
    const double begrenzt = x < 65535.0 ? (x > 0.0 ? x : 0.0) : 65535.0;
    return static_cast<int>(begrenzt);
}

// The signed 16-bit word a value saves as, -32768 to 32767.
inline int sixteenBitWord(double wert) {
    return offsetWord(wert) - 32768;
}

// v / 2^k rounded toward minus infinity, for negative v too (where >> is the compiler's
// choice before C++20).
constexpr int floorShift(int v, int k) {
    return v >= 0 ? v >> k : ~(~v >> k);
}

// v held within the 16-bit words.
constexpr int clampToWord(int v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

} // namespace wav
