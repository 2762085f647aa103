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

// The reading of a 16-bit word without a division: with x = 2 * word + 1 it is
// x / 65535 = x / 65536 + x / 65535 / 65536, and x / 65536 + x * RN(1/65535) / 65536 rounds
// to (word + 0.5) / gross for every word, whether or not the compiler fuses the
// multiplication into the addition (a test tries both for all 65,536 words). Vector paths
// compute it with the same two products and one sum.
constexpr double kSixteenBitStep = 0x1p-16;
constexpr double kSixteenBitCarry = 0x1.000100010001p-32; // RN(1/65535) / 65536
TON_ALWAYS_INLINE double sixteenBitReading(int word) {
    const double x = 2 * word + 1;
    return x * kSixteenBitStep + x * kSixteenBitCarry;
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
template <class Int> constexpr Int floorShift(Int v, int k) {
    return v >= 0 ? v >> k : ~(~v >> k);
}

// v held within the 16-bit words.
constexpr int clampToWord(int v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

} // namespace wav
