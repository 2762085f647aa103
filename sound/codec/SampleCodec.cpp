// The PCM codec: one reading per integer width, the encoders that invert it exactly, and
// the SSE2 and AVX2 paths chosen at run time.
#include "codec/SampleCodec.h"

#include "base/ByteOrder.h"
#include "codec/Codecs.h"
#include "codec/ExactArithmetic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TON_SSE2 1
#include <emmintrin.h>
#endif

// With GCC and Clang on x86, decoding is compiled a second time for AVX2 and chosen at run
// time where the processor has it (and FMA, which every AVX2 processor has): its wider
// divisions decode frames about 1.6 times faster, with the same correctly rounded results,
// and 16-bit stereo needs no division at all. The helpers are inlined into each variant so
// that they are compiled for its instruction set.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TON_AVX2_DISPATCH 1
#endif
#define TON_DECODE_INLINE TON_ALWAYS_INLINE

namespace wav {
namespace {

// Unsigned words of either byte order.
template <bool Big> TON_DECODE_INLINE std::uint32_t u16(const unsigned char* p) {
    return Big ? be16(p) : le16(p);
}
template <bool Big> TON_DECODE_INLINE std::uint32_t u24(const unsigned char* p) {
    return Big ? be24(p) : le24(p);
}
template <bool Big> TON_DECODE_INLINE std::uint32_t u32(const unsigned char* p) {
    return Big ? be32(p) : le32(p);
}
template <bool Big> TON_DECODE_INLINE std::uint64_t u64(const unsigned char* p) {
    return Big ? be64(p) : le64(p);
}

// Writes the low `bytes` bytes of v in either byte order.
template <bool Big> void putOrdered(unsigned char* p, std::uint64_t v, int bytes) {
    if (Big)
        putBe(p, v, bytes);
    else
        putLe(p, v, bytes);
}

// Each integer width: its word range and the reading of word t, which decoding and the
// encoder's inverse share. 1-byte samples are offset by 128 in WAV, signed in AIFF.
struct Pcm8 {
    static constexpr std::size_t bytes = 1;
    static constexpr std::int64_t lowest = -128;
    static constexpr std::int64_t highest = 127;
    static constexpr double toSixteen = 256.0;
    TON_DECODE_INLINE static double reading(std::int64_t t) {
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        return decodeScaled((p[0] - 128) * toSixteen);
    }
    static void put(unsigned char* p, std::int64_t t) {
        p[0] = static_cast<unsigned char>(t + 128);
    }
};

struct SignedPcm8 : Pcm8 {
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        return decodeScaled(((p[0] ^ 0x80) - 128) * Pcm8::toSixteen);
    }
    static void put(unsigned char* p, std::int64_t t) {
        p[0] = static_cast<unsigned char>(t & 0xFF);
    }
};

template <bool Big = false> struct Pcm16 {
    static constexpr std::size_t bytes = 2;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const auto u = static_cast<int>(u16<Big>(p));
        return decodeScaled((u ^ 0x8000) - 0x8000);
    }
};

template <bool Big = false> struct Pcm24 {
    static constexpr std::size_t bytes = 3;
    static constexpr std::int64_t lowest = -8388608;
    static constexpr std::int64_t highest = 8388607;
    static constexpr double toSixteen = 1.0 / 256;
    TON_DECODE_INLINE static double reading(std::int64_t t) {
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const auto u = static_cast<std::int32_t>(u24<Big>(p));
        return decodeScaled(((u ^ 0x800000) - 0x800000) * toSixteen);
    }
    static void put(unsigned char* p, std::int64_t t) {
        putOrdered<Big>(p, static_cast<std::uint32_t>(t) & 0xFFFFFF, 3);
    }
};

template <bool Big = false> struct Pcm32 {
    static constexpr std::size_t bytes = 4;
    static constexpr std::int64_t lowest = -2147483648LL;
    static constexpr std::int64_t highest = 2147483647;
    static constexpr double toSixteen = 1.0 / 65536;
    TON_DECODE_INLINE static double reading(std::int64_t t) {
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const std::uint32_t u = u32<Big>(p);
        const std::int64_t t = static_cast<std::int64_t>(u ^ 0x80000000u) - 0x80000000;
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    static void put(unsigned char* p, std::int64_t t) {
        putOrdered<Big>(p, static_cast<std::uint32_t>(t), 4);
    }
};

// A NaN's payload is moved between float and double by hand, bit for bit: the
// processor's conversions would quiet a signalling NaN.
constexpr std::uint32_t kFloatExponent = 0x7F800000u;
constexpr std::uint32_t kFloatMantissa = 0x007FFFFFu;
constexpr std::uint64_t kDoubleExponent = 0x7FF0000000000000u;
constexpr int kMantissaShift = 52 - 23;

TON_DECODE_INLINE double doubleOfFloatBits(std::uint32_t u) {
    double value;
    if ((u & kFloatExponent) == kFloatExponent && (u & kFloatMantissa) != 0) {
        const std::uint64_t bits = std::uint64_t{u >> 31} << 63 | kDoubleExponent |
                                   std::uint64_t{u & kFloatMantissa} << kMantissaShift;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

template <bool Big = false> struct Float32 {
    static constexpr std::size_t bytes = 4;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        return doubleOfFloatBits(u32<Big>(p));
    }
};

template <bool Big = false> struct Float64 {
    static constexpr std::size_t bytes = 8;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const std::uint64_t u = u64<Big>(p);
        double value;
        std::memcpy(&value, &u, sizeof value);
        return value;
    }
};

// Samples wider than their width (a 24-bit sample in 4 bytes) are read by the container.
template <class Sample>
TON_DECODE_INLINE void decodeAs(const unsigned char* bytes, std::size_t frames, unsigned channels,
                                double* links, double* rechts) {
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            links[i] = rechts[i] = Sample::decode(bytes + i * Sample::bytes);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = bytes + i * 2 * Sample::bytes;
        links[i] = Sample::decode(frame);
        rechts[i] = Sample::decode(frame + Sample::bytes);
    }
}

// Routed frames: their samples are decoded in one loop the compiler can vectorise, a slice
// at a time, and then routed.
constexpr std::size_t kSliceSamples = 1024;

template <class Sample>
TON_DECODE_INLINE void decodeSamples(const unsigned char* bytes, std::size_t n, double* out) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = Sample::decode(bytes + k * Sample::bytes);
}

template <class Sample>
TON_DECODE_INLINE void decodeRoutedAs(const unsigned char* bytes, std::size_t frames,
                                      unsigned channels, const Routing& routing, double* links,
                                      double* rechts) {
    double slice[kSliceSamples];
    std::vector<double> wide; // a frame wider than the slice
    double* samples = slice;
    std::size_t sliceFrames = kSliceSamples / channels;
    if (sliceFrames == 0) {
        wide.resize(channels);
        samples = wide.data();
        sliceFrames = 1;
    }
    for (std::size_t first = 0; first < frames; first += sliceFrames) {
        const std::size_t n = std::min(sliceFrames, frames - first);
        decodeSamples<Sample>(bytes + first * channels * Sample::bytes, n * channels, samples);
        route(samples, n, channels, routing, links + first, rechts + first);
    }
}

template <class Sample>
TON_DECODE_INLINE void decodeWith(const unsigned char* bytes, std::size_t frames,
                                  const Format& format, const Routing& routing, double* links,
                                  double* rechts) {
    if (routing.direct)
        decodeAs<Sample>(bytes, frames, format.channels, links, rechts);
    else
        decodeRoutedAs<Sample>(bytes, frames, format.channels, routing, links, rechts);
}

template <bool Big>
TON_DECODE_INLINE void decodeOrder(const unsigned char* bytes, std::size_t frames,
                                   const Format& format, const Routing& routing, double* links,
                                   double* rechts) {
    if (format.encoding == Encoding::Float) {
        if (format.containerBytes == 4)
            return decodeWith<Float32<Big>>(bytes, frames, format, routing, links, rechts);
        return decodeWith<Float64<Big>>(bytes, frames, format, routing, links, rechts);
    }
    switch (format.containerBytes) {
    case 1:
        if (format.signedBytes)
            return decodeWith<SignedPcm8>(bytes, frames, format, routing, links, rechts);
        return decodeWith<Pcm8>(bytes, frames, format, routing, links, rechts);
    case 2:
        return decodeWith<Pcm16<Big>>(bytes, frames, format, routing, links, rechts);
    case 3:
        return decodeWith<Pcm24<Big>>(bytes, frames, format, routing, links, rechts);
    default:
        return decodeWith<Pcm32<Big>>(bytes, frames, format, routing, links, rechts);
    }
}

TON_DECODE_INLINE void decodeAny(const unsigned char* bytes, std::size_t frames,
                                 const Format& format, const Routing& routing, double* links,
                                 double* rechts) {
    if (format.bigEndian)
        return decodeOrder<true>(bytes, frames, format, routing, links, rechts);
    decodeOrder<false>(bytes, frames, format, routing, links, rechts);
}

#ifdef TON_AVX2_DISPATCH
#include <immintrin.h>

// Little-endian 16-bit stereo, the most common file, four frames at a time. The division
// of the reading is a product with the reciprocal corrected once by fused multiply-adds,
// (a - q * gross) / gross + q: for every 16-bit word that is the correctly rounded quotient
// the scalar path divides for (the tests load all 65,536), at a fraction of a division's
// cost. Returns the number of frames decoded.
__attribute__((target("avx2,fma"))) std::size_t decodeStereoSixteenFma(const unsigned char* bytes,
                                                                       std::size_t frames,
                                                                       double* links,
                                                                       double* rechts) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d gross = _mm256_set1_pd(kGross);
    const __m256d inverse = _mm256_set1_pd(1.0 / kGross);
    const __m256i leftThenRight = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const auto readings = [&](__m128i words) __attribute__((target("avx2,fma"))) {
        const __m256d a = _mm256_add_pd(_mm256_cvtepi32_pd(words), half);
        const __m256d q = rounded(_mm256_mul_pd(a, inverse));
        return _mm256_fmadd_pd(_mm256_fnmadd_pd(q, gross, a), inverse, q);
    };
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i interleaved =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
        const __m256i words =
            _mm256_permutevar8x32_epi32(_mm256_cvtepi16_epi32(interleaved), leftThenRight);
        _mm256_storeu_pd(links + i, readings(_mm256_castsi256_si128(words)));
        _mm256_storeu_pd(rechts + i, readings(_mm256_extracti128_si256(words, 1)));
    }
    return i;
}

__attribute__((target("avx2"))) void decodeAvx2(const unsigned char* bytes, std::size_t frames,
                                                const Format& format, const Routing& routing,
                                                double* links, double* rechts) {
    std::size_t done = 0;
    if (format.encoding == Encoding::Integer && format.containerBytes == 2 && !format.bigEndian &&
        format.channels == 2 && routing.direct)
        done = decodeStereoSixteenFma(bytes, frames, links, rechts);
    decodeAny(bytes + 4 * done, frames - done, format, routing, links + done, rechts + done);
}
#endif

// The word is the offset word minus 32768.
template <bool Big> void putWord(unsigned char* p, int gesamt) {
    putOrdered<Big>(p, static_cast<std::uint16_t>(static_cast<unsigned>(gesamt) ^ 0x8000u), 2);
}

#ifdef TON_SSE2
// The bytes of each 16-bit word swapped, for big-endian words.
TON_ALWAYS_INLINE __m128i swapBytes(__m128i words) {
    return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
}

// Four frames at a time with the arithmetic of offsetWord, two values a register, in IEEE
// double precision, so the words are the same as the scalar loop's; stereo, or the left
// values alone for mono. Returns the number of frames encoded.
template <bool Big, bool Mono>
std::size_t encodeFramesSse2(const double* links, const double* rechts, std::size_t frames,
                             unsigned char* out) {
    const __m128d gross = _mm_set1_pd(kGross);
    const __m128d top = _mm_set1_pd(65535.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128i offset = _mm_set1_epi32(32768);
    const auto offsetWords = [&](const double* p) {
        const __m128d wert = _mm_loadu_pd(p);
        const __m128d v = _mm_and_pd(wert, _mm_cmpeq_pd(wert, wert)); // NaN as 0.0
        const __m128d x = _mm_add_pd(rounded(_mm_mul_pd(v, gross)), gross);
        return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(x, top), zero));
    };
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = _mm_unpacklo_epi64(offsetWords(links + i), offsetWords(links + i + 2));
        if (Mono) {
            const __m128i words = _mm_packs_epi32(_mm_sub_epi32(l, offset), l);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i),
                             Big ? swapBytes(words) : words);
            continue;
        }
        const __m128i r = _mm_unpacklo_epi64(offsetWords(rechts + i), offsetWords(rechts + i + 2));
        // Words in -32768...32767 pack to 16 bits without saturating.
        const __m128i words = _mm_packs_epi32(_mm_sub_epi32(l, offset), _mm_sub_epi32(r, offset));
        const __m128i interleaved = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         Big ? swapBytes(interleaved) : interleaved);
    }
    return i;
}
#endif

#ifdef TON_AVX2_DISPATCH
// The same arithmetic four values a register, for processors with AVX2.
template <bool Big, bool Mono>
__attribute__((target("avx2"))) std::size_t
encodeFramesAvx2(const double* links, const double* rechts, std::size_t frames,
                 unsigned char* out) {
    const __m256d gross = _mm256_set1_pd(kGross);
    const __m256d top = _mm256_set1_pd(65535.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m128i offset = _mm_set1_epi32(32768);
    const auto offsetWords = [&](const double* p) __attribute__((target("avx2"))) {
        const __m256d wert = _mm256_loadu_pd(p);
        const __m256d v = _mm256_and_pd(wert, _mm256_cmp_pd(wert, wert, _CMP_EQ_OQ));
        const __m256d x = _mm256_add_pd(rounded(_mm256_mul_pd(v, gross)), gross);
        return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(x, top), zero));
    };
    const auto swapped = [](__m128i words) __attribute__((target("avx2"))) {
        return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
    };
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = offsetWords(links + i);
        if (Mono) {
            const __m128i words = _mm_packs_epi32(_mm_sub_epi32(l, offset), l);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), Big ? swapped(words) : words);
            continue;
        }
        const __m128i r = offsetWords(rechts + i);
        const __m128i words = _mm_packs_epi32(_mm_sub_epi32(l, offset), _mm_sub_epi32(r, offset));
        const __m128i interleaved = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         Big ? swapped(interleaved) : interleaved);
    }
    return i;
}
#endif

// The word of Sample's width that reads at or just below v: the largest t whose reading
// is not above v, saturated at the extremes, NaN as 0.0. Every value read from such a word
// saves back to it. The estimate may be off by one where rounding leaves it a hair from a
// boundary; comparing with the readings themselves settles it exactly.
template <class Sample> std::int64_t wordOf(double wert) {
    const double v = wert == wert ? wert : 0.0;
    const double estimate = (rounded(v * kGross) - 0.5) / Sample::toSixteen;
    std::int64_t t = !(estimate > static_cast<double>(Sample::lowest)) ? Sample::lowest
                     : estimate >= static_cast<double>(Sample::highest)
                         ? Sample::highest
                         : static_cast<std::int64_t>(std::floor(estimate));
    while (t < Sample::highest && Sample::reading(t + 1) <= v)
        ++t;
    while (t > Sample::lowest && Sample::reading(t) > v)
        --t;
    return t;
}

// A NaN keeps its sign and the top of its payload; one whose payload lies only in the bits
// a float cannot hold becomes the quiet NaN of that sign.
std::uint32_t floatBitsOfNaN(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    auto mantissa = static_cast<std::uint32_t>(bits >> kMantissaShift) & kFloatMantissa;
    if (mantissa == 0)
        mantissa = 0x00400000u;
    return static_cast<std::uint32_t>(bits >> 63) << 31 | kFloatExponent | mantissa;
}

// The value rounded to the nearest float; beyond the largest float, infinity where IEEE
// rounding gives it, without the undefined conversion of an out-of-range double.
float nearestFloat(double v) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr double kOverflow = 0x1.ffffffp127; // the largest float plus half its last step
    if (v >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (v <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    if (v > kLargest)
        return std::numeric_limits<float>::max();
    if (v < -kLargest)
        return std::numeric_limits<float>::lowest();
    return static_cast<float>(v);
}

template <class Sample>
void encodeIntegers(const double* links, const double* rechts, std::size_t frames,
                    unsigned channels, unsigned char* out) {
    const std::size_t step = channels * Sample::bytes;
    for (std::size_t i = 0; i < frames; ++i) {
        Sample::put(out + step * i, wordOf<Sample>(links[i]));
        if (channels == 2)
            Sample::put(out + step * i + Sample::bytes, wordOf<Sample>(rechts[i]));
    }
}

template <bool Big>
void encodeFloats(const double* links, const double* rechts, std::size_t frames, unsigned channels,
                  unsigned char* out) {
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            const double v = c == 0 ? links[i] : rechts[i];
            std::uint32_t u;
            if (v != v) {
                u = floatBitsOfNaN(v);
            } else {
                const float f = nearestFloat(v);
                std::memcpy(&u, &f, sizeof u);
            }
            putOrdered<Big>(out + 4 * (channels * i + c), u, 4);
        }
}

template <bool Big>
void encodeDoubles(const double* links, const double* rechts, std::size_t frames, unsigned channels,
                   unsigned char* out) {
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            std::uint64_t u;
            std::memcpy(&u, c == 0 ? links + i : rechts + i, sizeof u);
            putOrdered<Big>(out + 8 * (channels * i + c), u, 8);
        }
}

// 16-bit words, 2 bytes a sample: the vector path for as many frames as it takes, the
// scalar loop for the rest.
template <bool Big, bool Mono>
void encodeSixteen(const double* links, const double* rechts, std::size_t frames,
                   unsigned char* out) {
    [[maybe_unused]] const Isa isa = isaInUse();
    std::size_t i = 0;
#ifdef TON_AVX2_DISPATCH
    if (isa == Isa::Avx2)
        i = encodeFramesAvx2<Big, Mono>(links, rechts, frames, out);
#endif
#ifdef TON_SSE2
    if (isa == Isa::Sse2)
        i = encodeFramesSse2<Big, Mono>(links, rechts, frames, out);
#endif
    for (; i < frames; ++i) {
        if (Mono) {
            putWord<Big>(out + 2 * i, offsetWord(links[i]));
            continue;
        }
        putWord<Big>(out + 4 * i, offsetWord(links[i]));
        putWord<Big>(out + 4 * i + 2, offsetWord(rechts[i]));
    }
}

template <bool Big>
void encodeSixteen(const double* links, const double* rechts, std::size_t frames, unsigned channels,
                   unsigned char* out) {
    if (channels == 1)
        encodeSixteen<Big, true>(links, rechts, frames, out);
    else
        encodeSixteen<Big, false>(links, rechts, frames, out);
}

template <bool Big>
void encodeOrdered(const Format& format, const double* links, const double* rechts,
                   std::size_t frames, unsigned char* out) {
    const unsigned channels = format.channels;
    if (format.encoding == Encoding::Float) {
        if (format.containerBytes == 4)
            return encodeFloats<Big>(links, rechts, frames, channels, out);
        return encodeDoubles<Big>(links, rechts, frames, channels, out);
    }
    switch (format.containerBytes) {
    case 1:
        if (format.signedBytes)
            return encodeIntegers<SignedPcm8>(links, rechts, frames, channels, out);
        return encodeIntegers<Pcm8>(links, rechts, frames, channels, out);
    case 2:
        return encodeSixteen<Big>(links, rechts, frames, channels, out);
    case 3:
        return encodeIntegers<Pcm24<Big>>(links, rechts, frames, channels, out);
    default:
        return encodeIntegers<Pcm32<Big>>(links, rechts, frames, channels, out);
    }
}

Isa fastestIsa() {
    return availableIsas().back();
}

std::atomic<Isa> chosenIsa{fastestIsa()};

} // namespace

std::vector<Isa> availableIsas() {
    std::vector<Isa> isas{Isa::Scalar};
#ifdef TON_AVX2_DISPATCH
    __builtin_cpu_init(); // asked during static initialisation too
#endif
#ifdef TON_SSE2
    isas.push_back(Isa::Sse2);
#endif
#ifdef TON_AVX2_DISPATCH
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        isas.push_back(Isa::Avx2);
#endif
    return isas;
}

void useIsa(Isa isa) {
    chosenIsa.store(isa, std::memory_order_relaxed);
}

Isa isaInUse() {
    return chosenIsa.load(std::memory_order_relaxed);
}

namespace {

void decodePcm(const unsigned char* bytes, std::size_t, std::size_t frames, const Format& format,
               const Routing& routing, Carry&, double* links, double* rechts) {
#ifdef TON_AVX2_DISPATCH
    if (isaInUse() == Isa::Avx2)
        return decodeAvx2(bytes, frames, format, routing, links, rechts);
#endif
    decodeAny(bytes, frames, format, routing, links, rechts);
}

void encodePcm(const Format& format, const double* links, const double* rechts, std::size_t frames,
               unsigned char* out) {
    if (format.bigEndian)
        encodeOrdered<true>(format, links, rechts, frames, out);
    else
        encodeOrdered<false>(format, links, rechts, frames, out);
}

// Every codec: a new one is a file of its own under codec/ and a row here.
struct Codec {
    Encoding encoding;
    codecs::Decode decode;
    codecs::Encode encode;             // nullptr: not saved
    codecs::FramesInPart framesInPart; // block codecs whose blocks may be cut short
    codecs::Prepare prepare;           // block codecs
    bool carries;                      // a run's decoding depends on the run before
};

constexpr Codec kCodecs[] = {
    {Encoding::Integer, decodePcm, encodePcm, nullptr, nullptr, false},
    {Encoding::Float, decodePcm, encodePcm, nullptr, nullptr, false},
    {Encoding::ALaw, codecs::decodeG711, codecs::encodeG711, nullptr, nullptr, false},
    {Encoding::MuLaw, codecs::decodeG711, codecs::encodeG711, nullptr, nullptr, false},
    {Encoding::ImaAdpcm, codecs::decodeImaAdpcm, codecs::encodeImaAdpcm, codecs::imaFramesInPart,
     codecs::prepareImaAdpcm, false},
    {Encoding::QuickTimeIma, codecs::decodeQuickTimeIma, nullptr, nullptr, nullptr, true},
    {Encoding::MsAdpcm, codecs::decodeMsAdpcm, codecs::encodeMsAdpcm, codecs::msFramesInPart,
     codecs::prepareMsAdpcm, false},
};

const Codec& codecOf(const Format& format) {
    for (const Codec& codec : kCodecs)
        if (codec.encoding == format.encoding)
            return codec;
    return kCodecs[0];
}

} // namespace

void decodeFrames(const unsigned char* bytes, std::size_t byteCount, std::size_t frames,
                  const Format& format, const Routing& routing, Carry& carry, double* links,
                  double* rechts) {
    codecOf(format).decode(bytes, byteCount, frames, format, routing, carry, links, rechts);
}

bool carriesState(const Format& format) {
    return codecOf(format).carries;
}

void encodeFrames(const Format& format, const double* links, const double* rechts,
                  std::size_t frames, unsigned char* out) {
    codecOf(format).encode(format, links, rechts, frames, out);
}

std::uint64_t framesIn(const Format& format, std::uint64_t bytes) {
    const std::uint64_t whole = bytes / format.unitBytes() * format.unitFrames();
    const codecs::FramesInPart part = codecOf(format).framesInPart;
    if (part == nullptr)
        return whole;
    return whole + part(format, static_cast<std::size_t>(bytes % format.unitBytes()));
}

std::uint64_t encodedBytes(const Format& format, std::uint64_t frames) {
    const std::uint64_t units = (frames + format.unitFrames() - 1) / format.unitFrames();
    return units > UINT64_MAX / format.unitBytes() ? UINT64_MAX : units * format.unitBytes();
}

bool savable(const Format& format) {
    return codecOf(format).encode != nullptr;
}

void prepareForSaving(Format& format) {
    if (const codecs::Prepare prepare = codecOf(format).prepare)
        prepare(format);
}

} // namespace wav
