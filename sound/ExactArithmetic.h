// The sample mapping must round every operation to IEEE double precision, so that a file
// gives the same samples, and a buffer the same file, on every platform and whatever flags
// the sources are compiled with. What cannot be made exact in code stops the build.
#pragma once

#include <cfloat>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) ||           \
    defined(_M_FP_FAST)
#error "Ton needs IEEE arithmetic: compile sound/ without -ffast-math, -Ofast or /fp:fast"
#endif

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != -1
#error "Ton needs double-precision arithmetic: compile sound/ with -msse2 -mfpmath=sse"
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#pragma fp_contract(off)
#endif

namespace wav {

// x as rounded to its type, hidden from the optimiser: it cannot fuse the multiplication
// that produced x into the addition that follows (an FMA rounds once where the mapping
// rounds twice), whatever -ffp-contract or the target's default says.
template <class T> inline T rounded(T x) {
#if defined(__GNUC__) && defined(__SSE2__)
    __asm__("" : "+x"(x));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(x));
#elif defined(__GNUC__)
    __asm__("" : "+m"(x));
#else
    volatile T kept = x;
    x = kept;
#endif
    return x;
}

} // namespace wav
