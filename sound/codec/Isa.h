// The instruction sets the PCM codec has paths for, and the one every later call takes.
// Every path gives the same bytes and values; they differ only in speed.
#pragma once

#include <vector>

// SSE2 is there wherever the compiler targets it (every x86-64 processor).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TON_SSE2 1
#endif

// With GCC and Clang on x86, decoding is compiled a second time for AVX2 (and 16-bit stereo
// and the mix of 16-bit channels a third time for AVX-512) and chosen at run time where the
// processor has it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TON_AVX2_DISPATCH 1
#endif

namespace wav {

// Avx512 is the AVX2 path with 16-bit stereo and the mix of routed 16-bit frames in
// 512-bit registers.
enum class Isa { Scalar, Sse2, Avx2, Avx512 };
// The paths this build can run on this processor, Scalar first, the default last.
std::vector<Isa> availableIsas();
// Makes every later call of the process take that path (one of availableIsas()), so
// that tests can run each; the default is the fastest.
void useIsa(Isa isa);
Isa isaInUse();

} // namespace wav
