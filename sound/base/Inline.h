// Functions the codec's vector paths call: always inlined, so that a path compiled for a
// wider instruction set compiles them for it too instead of calling the plain version.
#pragma once

#if defined(__GNUC__)
#define TON_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TON_ALWAYS_INLINE inline
#endif
