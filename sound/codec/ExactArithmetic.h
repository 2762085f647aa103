// The sample mapping must round every operation to IEEE double precision, so that a file
// gives the same samples, and a buffer the same file, on every platform and whatever flags
// the sources are compiled with. What cannot be made exact in code stops the build.
#pragma once

#include "base/Inline.h"

#include <cfloat>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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
// rounds twice), whatever -ffp-contract or the target's default says. Always inlined, so
// that a vector path compiled for a wider instruction set can use it on its registers.
template <class T> TON_ALWAYS_INLINE T rounded(T x) {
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

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same for the AVX registers of code compiled for AVX2 and AVX-512 (where the template
// would pass a wide vector through a function compiled without them).
__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m256d rounded(__m256d x) {
    __asm__("" : "+x"(x));
    return x;
}
__attribute__((target("avx512f"))) TON_ALWAYS_INLINE __m512d rounded(__m512d x) {
    __asm__("" : "+v"(x));
    return x;
}
#endif

} // namespace wav
