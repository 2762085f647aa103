// The PCM codec: one reading per integer width, the encoders that invert it exactly, and
// the SSE2 and AVX2 paths chosen at run time.
#include "codec/SampleCodec.h"

#include "base/ByteOrder.h"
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
// time where the processor has it: its wider divisions decode 16-bit frames about 1.6
// times faster, with the same correctly rounded results. The helpers are inlined into
// each variant so that they are compiled for its instruction set.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TON_AVX2_DISPATCH 1
#endif
#define TON_DECODE_INLINE TON_ALWAYS_INLINE

namespace wav {
namespace {

// Every integer word is placed on the 16-bit scale (an exact power-of-two product) and
// decoded as a 16-bit word: (scaled + 0.5) / gross.
TON_DECODE_INLINE double decodeScaled(double scaled) {
    return (scaled + 0.5) / kGross;
}

// Each integer width: its word range and the reading of word t, which decoding and the
// encoder's inverse share.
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

struct Pcm16 {
    static constexpr std::size_t bytes = 2;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const int u = le16(p);
        return decodeScaled((u ^ 0x8000) - 0x8000);
    }
};

struct Pcm24 {
    static constexpr std::size_t bytes = 3;
    static constexpr std::int64_t lowest = -8388608;
    static constexpr std::int64_t highest = 8388607;
    static constexpr double toSixteen = 1.0 / 256;
    TON_DECODE_INLINE static double reading(std::int64_t t) {
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const auto u = static_cast<std::int32_t>(le24(p));
        return decodeScaled(((u ^ 0x800000) - 0x800000) * toSixteen);
    }
    static void put(unsigned char* p, std::int64_t t) {
        putLe24(p, static_cast<std::uint32_t>(t) & 0xFFFFFF);
    }
};

struct Pcm32 {
    static constexpr std::size_t bytes = 4;
    static constexpr std::int64_t lowest = -2147483648LL;
    static constexpr std::int64_t highest = 2147483647;
    static constexpr double toSixteen = 1.0 / 65536;
    TON_DECODE_INLINE static double reading(std::int64_t t) {
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const std::uint32_t u = le32(p);
        const std::int64_t t = static_cast<std::int64_t>(u ^ 0x80000000u) - 0x80000000;
        return decodeScaled(static_cast<double>(t) * toSixteen);
    }
    static void put(unsigned char* p, std::int64_t t) { putLe32(p, static_cast<std::uint32_t>(t)); }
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

struct Float32 {
    static constexpr std::size_t bytes = 4;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        return doubleOfFloatBits(le32(p));
    }
};

struct Float64 {
    static constexpr std::size_t bytes = 8;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const std::uint64_t u = le64(p);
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

// v * weight, rounded before it is added (never fused into the sum).
TON_DECODE_INLINE double weighted(double v, double weight) {
    return weight == 1.0 ? v : rounded(v * weight);
}

// One side of n routed frames, from their decoded samples (`channels` a frame): each
// frame's weighted channels summed in channel order, then divided, term by term over all
// the frames so that the frames' sums proceed side by side. A side of one channel as it is
// keeps its values bit for bit; a mix that comes out NaN is the one quiet NaN, since which
// payload arithmetic on NaNs keeps differs between processors (and between the operand
// orders a compiler picks).
TON_DECODE_INLINE void routeSide(const double* samples, std::size_t n, unsigned channels,
                                 const Side& side, double* out) {
    const std::size_t terms = side.terms.size();
    if (terms == 0) {
        std::fill_n(out, n, 0.0);
        return;
    }
    const Side::Term first = side.terms[0];
    if (terms == 1 && first.weight == 1.0 && side.divisor == 1.0) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = samples[i * channels + first.channel];
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = weighted(samples[i * channels + first.channel], first.weight);
    for (std::size_t k = 1; k < terms; ++k) {
        const Side::Term term = side.terms[k];
        for (std::size_t i = 0; i < n; ++i)
            out[i] += weighted(samples[i * channels + term.channel], term.weight);
    }
    if (side.divisor != 1.0)
        for (std::size_t i = 0; i < n; ++i)
            out[i] /= side.divisor;
    for (std::size_t i = 0; i < n; ++i)
        if (out[i] != out[i])
            out[i] = std::numeric_limits<double>::quiet_NaN();
}

// The samples of a run of frames are decoded in one loop the compiler can vectorise, a
// slice at a time, and then routed frame by frame.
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
        routeSide(samples, n, channels, routing.left, links + first);
        routeSide(samples, n, channels, routing.right, rechts + first);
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

TON_DECODE_INLINE void decodeAny(const unsigned char* bytes, std::size_t frames,
                                 const Format& format, const Routing& routing, double* links,
                                 double* rechts) {
    if (format.encoding == Encoding::Float) {
        if (format.containerBytes == 4)
            return decodeWith<Float32>(bytes, frames, format, routing, links, rechts);
        return decodeWith<Float64>(bytes, frames, format, routing, links, rechts);
    }
    switch (format.containerBytes) {
    case 1:
        return decodeWith<Pcm8>(bytes, frames, format, routing, links, rechts);
    case 2:
        return decodeWith<Pcm16>(bytes, frames, format, routing, links, rechts);
    case 3:
        return decodeWith<Pcm24>(bytes, frames, format, routing, links, rechts);
    default:
        return decodeWith<Pcm32>(bytes, frames, format, routing, links, rechts);
    }
}

#ifdef TON_AVX2_DISPATCH
__attribute__((target("avx2"))) void decodeAvx2(const unsigned char* bytes, std::size_t frames,
                                                const Format& format, const Routing& routing,
                                                double* links, double* rechts) {
    decodeAny(bytes, frames, format, routing, links, rechts);
}
#endif

// The offset word (0...65535) of a value: trunc(wert * gross + gross). Values beyond
// -1...+1 saturate at the extremes and NaN encodes as 0.0, so no out-of-range conversion
// to an integer ever happens.
inline int offsetWord(double wert) {
    const double v = wert == wert ? wert : 0.0;
    const double x = rounded(v * kGross) + kGross;
    const double begrenzt = x < 65535.0 ? (x > 0.0 ? x : 0.0) : 65535.0;
    return static_cast<int>(begrenzt);
}

// The word is the offset word minus 32768, written low byte first.
void putWord(unsigned char* p, int gesamt) {
    putLe16(p, static_cast<std::uint16_t>(static_cast<unsigned>(gesamt) ^ 0x8000u));
}

#ifdef TON_SSE2
// Four frames at a time with the arithmetic of offsetWord, two values a register, in IEEE
// double precision, so the words are the same as the scalar loop's. Returns the number of
// frames encoded.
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
        const __m128i r = _mm_unpacklo_epi64(offsetWords(rechts + i), offsetWords(rechts + i + 2));
        // Words in -32768...32767 pack to 16 bits without saturating.
        const __m128i words = _mm_packs_epi32(_mm_sub_epi32(l, offset), _mm_sub_epi32(r, offset));
        const __m128i interleaved = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), interleaved);
    }
    return i;
}
#endif

#ifdef TON_AVX2_DISPATCH
#include <immintrin.h>

// The same arithmetic four values a register, for processors with AVX2.
__attribute__((target("avx2"))) std::size_t encodeFramesAvx2(const double* links,
                                                             const double* rechts,
                                                             std::size_t frames,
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
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = offsetWords(links + i);
        const __m128i r = offsetWords(rechts + i);
        const __m128i words = _mm_packs_epi32(_mm_sub_epi32(l, offset), _mm_sub_epi32(r, offset));
        const __m128i interleaved = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), interleaved);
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

// The value rounded to the nearest float; beyond the largest float, infinity where IEEE
// rounding gives it, without the undefined conversion of an out-of-range double.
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
                    unsigned char* out) {
    for (std::size_t i = 0; i < frames; ++i) {
        Sample::put(out + 2 * Sample::bytes * i, wordOf<Sample>(links[i]));
        Sample::put(out + 2 * Sample::bytes * i + Sample::bytes, wordOf<Sample>(rechts[i]));
    }
}

void encodeFloats(const double* links, const double* rechts, std::size_t frames,
                  unsigned char* out) {
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double v = c == 0 ? links[i] : rechts[i];
            std::uint32_t u;
            if (v != v) {
                u = floatBitsOfNaN(v);
            } else {
                const float f = nearestFloat(v);
                std::memcpy(&u, &f, sizeof u);
            }
            putLe32(out + 8 * i + 4 * static_cast<std::size_t>(c), u);
        }
}

void encodeDoubles(const double* links, const double* rechts, std::size_t frames,
                   unsigned char* out) {
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            std::uint64_t u;
            std::memcpy(&u, c == 0 ? links + i : rechts + i, sizeof u);
            putLe64(out + 16 * i + 8 * static_cast<std::size_t>(c), u);
        }
}

// 16-bit stereo words, 4 bytes a frame: the vector path for as many frames as it takes,
// the scalar loop for the rest.
void encodeSixteen(const double* links, const double* rechts, std::size_t frames,
                   unsigned char* out) {
    [[maybe_unused]] const Isa isa = isaInUse();
    std::size_t i = 0;
#ifdef TON_AVX2_DISPATCH
    if (isa == Isa::Avx2)
        i = encodeFramesAvx2(links, rechts, frames, out);
#endif
#ifdef TON_SSE2
    if (isa == Isa::Sse2)
        i = encodeFramesSse2(links, rechts, frames, out);
#endif
    for (; i < frames; ++i) {
        putWord(out + 4 * i, offsetWord(links[i]));
        putWord(out + 4 * i + 2, offsetWord(rechts[i]));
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
    if (__builtin_cpu_supports("avx2"))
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

void decodeFrames(const unsigned char* bytes, std::size_t frames, const Format& format,
                  const Routing& routing, double* links, double* rechts) {
#ifdef TON_AVX2_DISPATCH
    if (isaInUse() == Isa::Avx2)
        return decodeAvx2(bytes, frames, format, routing, links, rechts);
#endif
    decodeAny(bytes, frames, format, routing, links, rechts);
}

void encodeFrames(const Format& format, const double* links, const double* rechts,
                  std::size_t frames, unsigned char* out) {
    if (format.encoding == Encoding::Float) {
        if (format.containerBytes == 4)
            return encodeFloats(links, rechts, frames, out);
        return encodeDoubles(links, rechts, frames, out);
    }
    switch (format.containerBytes) {
    case 1:
        return encodeIntegers<Pcm8>(links, rechts, frames, out);
    case 2:
        return encodeSixteen(links, rechts, frames, out);
    case 3:
        return encodeIntegers<Pcm24>(links, rechts, frames, out);
    default:
        return encodeIntegers<Pcm32>(links, rechts, frames, out);
    }
}

} // namespace wav
