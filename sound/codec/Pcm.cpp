// The PCM codecs, integer and float: one reading per integer width, the encoders that invert
// it exactly, the SSE2, AVX2 and AVX-512 paths, and what the integer and float samples of WAV
// and AIFF-C files look like.
#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Codec.h"
#include "codec/ExactArithmetic.h"
#include "codec/Isa.h"
#include "codec/SixteenBit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#ifdef TON_SSE2
#include <emmintrin.h>
#endif

// Decoding is compiled for AVX2 too where the build can (see Isa.h): its wider divisions
// decode frames about 1.6 times faster, with the same correctly rounded results; 16-bit
// stereo and the mix of 16-bit channels need no division at all, and where the processor
// has AVX-512 both run in its wider registers. The helpers are inlined into each
// variant so that they are compiled for its instruction set.
#define TON_DECODE_INLINE TON_ALWAYS_INLINE

namespace wav {
namespace {

// Writes the low `bytes` bytes of v in either byte order.
template <bool Big> void putOrdered(unsigned char* p, std::uint64_t v, int bytes) {
    if (Big)
        putBe(p, v, bytes);
    else
        putLe(p, v, bytes);
}

// The frames of the whole groups of `group` from the start: a vector loop that takes `group`
// frames a step covers these, and the scalar loop starts after them.
constexpr std::size_t wholeGroups(std::size_t frames, std::size_t group) {
    return frames - frames % group;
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

template <bool Big> struct Pcm16 {
    static constexpr std::size_t bytes = 2;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const auto u = static_cast<int>(u16<Big>(p));
        return sixteenBitReading((u ^ 0x8000) - 0x8000);
    }
};

template <bool Big> struct Pcm24 {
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

template <bool Big> struct Pcm32 {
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

template <bool Big> struct Float32 {
    static constexpr std::size_t bytes = 4;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        return doubleOfFloatBits(u32<Big>(p));
    }
};

template <bool Big> struct Float64 {
    static constexpr std::size_t bytes = 8;
    TON_DECODE_INLINE static double decode(const unsigned char* p) {
        const std::uint64_t u = u64<Big>(p);
        double value;
        std::memcpy(&value, &u, sizeof value);
        return value;
    }
};

// The samples of a run one after the other. Samples wider than their width (a 24-bit
// sample in 4 bytes) are read by the container.
template <class Sample> struct SamplesAt {
    const unsigned char* bytes;
    TON_DECODE_INLINE double operator()(std::size_t k) const {
        return Sample::decode(bytes + k * Sample::bytes);
    }
};

template <class Sample>
TON_DECODE_INLINE void decodeWith(const unsigned char* bytes, std::size_t frames,
                                  const Format& format, const Routing& routing, double* links,
                                  double* rechts) {
    routeSamples(frames, format.channels, routing, SamplesAt<Sample>{bytes}, links, rechts);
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

// Whether the path takes the AVX2 loops (AVX-512's adds its own to them).
bool hasAvx2Loops(Isa isa) {
    return isa == Isa::Avx2 || isa == Isa::Avx512;
}

// The readings of four 16-bit words from sixteenBitReading's x = 2w + 1, with its two
// products and one sum.
__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m256d readingsAvx2(__m128i odd) {
    const __m256d x = _mm256_cvtepi32_pd(odd);
    return _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kSixteenBitStep)),
                         _mm256_mul_pd(x, _mm256_set1_pd(kSixteenBitCarry)));
}

// Frame by frame as 32-bit words, the left sample in the low half (the bytes of each sample
// already in little-endian order): x = 2w + 1 of each side by shifts alone, which keep the
// frames in order and leave the shuffle unit to the conversions.
template <bool Big>
__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m128i littleWords(__m128i v) {
    return Big ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m128i oddLeft(__m128i frames) {
    return _mm_or_si128(_mm_srai_epi32(_mm_slli_epi32(frames, 16), 15), _mm_set1_epi32(1));
}

__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m128i oddRight(__m128i frames) {
    return _mm_or_si128(_mm_srai_epi32(frames, 15), _mm_set1_epi32(1));
}

// 16-bit stereo, the most common file (WAV's little-endian words, AIFF's big-endian ones),
// four frames at a time, without a division; the scalar loop decodes the frames after the
// whole groups of four.
template <bool Big>
__attribute__((target("avx2"))) void
decodeStereoSixteen(const unsigned char* bytes, std::size_t frames, const Format& format,
                    const Routing& routing, double* links, double* rechts) {
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i words =
            littleWords<Big>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i)));
        _mm256_storeu_pd(links + i, readingsAvx2(oddLeft(words)));
        _mm256_storeu_pd(rechts + i, readingsAvx2(oddRight(words)));
    }
    decodeAny(bytes + 4 * i, frames - i, format, routing, links + i, rechts + i);
}

// 16-bit stereo as the buffer's pair, which the stereo paths decode.
bool directStereoSixteen(const Format& format, const Routing& routing) {
    return format.encoding == Encoding::Integer && format.containerBytes == 2 &&
           format.channels == 2 && routing.direct;
}

__attribute__((target("avx2"))) void decodeAvx2(const unsigned char* bytes, std::size_t frames,
                                                const Format& format, const Routing& routing,
                                                double* links, double* rechts) {
    if (!directStereoSixteen(format, routing))
        return decodeAny(bytes, frames, format, routing, links, rechts);
    if (format.bigEndian)
        return decodeStereoSixteen<true>(bytes, frames, format, routing, links, rechts);
    decodeStereoSixteen<false>(bytes, frames, format, routing, links, rechts);
}

// Routed 16-bit frames of two to eight channels, in one pass over their bytes: each four
// frames' words are transposed into one vector a channel, each channel a side takes is read
// once, and each side sums its weighed channels in channel order with the scalar path's
// operations, so the bits are the same. 16-bit readings are never NaN, so no NaN rule is
// needed.
constexpr unsigned kMostMixed = 8;

// Value-initialised (no channel on either side) until mixOf weighs the routing's.
struct Mix {
    bool inLeft[kMostMixed];
    bool inRight[kMostMixed];
    double left[kMostMixed];
    double right[kMostMixed];
    double leftDivisor;
    double rightDivisor;
};

// A side as weights by channel, where its terms stand in channel order, each channel once
// (as the routings of downmix and picked have them), so that summing by channel is summing
// by term.
bool weighByChannel(const Side& side, bool* in, double* weight) {
    unsigned next = 0;
    for (const Side::Term& term : side.terms) {
        if (term.channel < next)
            return false;
        in[term.channel] = true;
        weight[term.channel] = term.weight;
        next = term.channel + 1;
    }
    return true;
}

bool mixOf(const Format& format, const Routing& routing, Mix& mix) {
    if (format.encoding != Encoding::Integer || format.containerBytes != 2 || routing.direct ||
        format.channels < 2 || format.channels > kMostMixed)
        return false;
    mix.leftDivisor = routing.left.divisor;
    mix.rightDivisor = routing.right.divisor;
    return weighByChannel(routing.left, mix.inLeft, mix.left) &&
           weighByChannel(routing.right, mix.inRight, mix.right);
}

// The words of four frames, channels 2k and 2k + 1 in pair[k].
struct ChannelPairs {
    __m128i pair[4];
};

// The four frames from p on. Each frame is read with 16 bytes, which the caller keeps
// within the frames.
template <bool Big>
TON_ALWAYS_INLINE ChannelPairs transposed(const unsigned char* p, std::size_t frameBytes) {
    const auto frame = [&](std::size_t k) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * frameBytes));
        return Big ? _mm_or_si128(_mm_slli_epi16(f, 8), _mm_srli_epi16(f, 8)) : f;
    };
    const __m128i f0 = frame(0);
    const __m128i f1 = frame(1);
    const __m128i f2 = frame(2);
    const __m128i f3 = frame(3);
    const __m128i low01 = _mm_unpacklo_epi16(f0, f1);
    const __m128i high01 = _mm_unpackhi_epi16(f0, f1);
    const __m128i low23 = _mm_unpacklo_epi16(f2, f3);
    const __m128i high23 = _mm_unpackhi_epi16(f2, f3);
    return {{_mm_unpacklo_epi32(low01, low23), _mm_unpackhi_epi32(low01, low23),
             _mm_unpacklo_epi32(high01, high23), _mm_unpackhi_epi32(high01, high23)}};
}

// sixteenBitReading's x = 2w + 1 of channel c's four words: each word beside 0xFFFF,
// shifted down by 15.
TON_ALWAYS_INLINE __m128i oddWords(const ChannelPairs& pairs, unsigned c) {
    const __m128i pair = pairs.pair[c / 2];
    const __m128i words = c % 2 == 0 ? pair : _mm_unpackhi_epi64(pair, pair);
    return _mm_srai_epi32(_mm_unpacklo_epi16(_mm_set1_epi32(-1), words), 15);
}

// A weight of 1 keeps the value as it is, so every term is multiplied.
__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m256d weighedAvx2(__m256d v, double weight) {
    return rounded(_mm256_mul_pd(v, _mm256_set1_pd(weight)));
}

// Four frames at a time; returns the frames mixed.
template <unsigned C, bool Big>
__attribute__((target("avx2"))) std::size_t mixAvx2(const unsigned char* bytes, std::size_t frames,
                                                    const Mix& mix, double* links, double* rechts) {
    constexpr std::size_t kFrameBytes = 2 * C;
    std::size_t i = 0;
    for (; (i + 3) * kFrameBytes + 16 <= frames * kFrameBytes; i += 4) {
        const ChannelPairs pairs = transposed<Big>(bytes + i * kFrameBytes, kFrameBytes);
        __m256d l = _mm256_setzero_pd();
        __m256d r = _mm256_setzero_pd();
        bool begunLeft = false;
        bool begunRight = false;
#pragma GCC unroll 8
        for (unsigned c = 0; c < C; ++c) {
            if (!mix.inLeft[c] && !mix.inRight[c])
                continue;
            const __m256d v = readingsAvx2(oddWords(pairs, c));
            if (mix.inLeft[c]) {
                const __m256d term = weighedAvx2(v, mix.left[c]);
                l = begunLeft ? _mm256_add_pd(l, term) : term;
                begunLeft = true;
            }
            if (mix.inRight[c]) {
                const __m256d term = weighedAvx2(v, mix.right[c]);
                r = begunRight ? _mm256_add_pd(r, term) : term;
                begunRight = true;
            }
        }
        // A divisor of 1 keeps the sum as it is.
        l = _mm256_div_pd(l, _mm256_set1_pd(mix.leftDivisor));
        r = _mm256_div_pd(r, _mm256_set1_pd(mix.rightDivisor));
        _mm256_storeu_pd(links + i, l);
        _mm256_storeu_pd(rechts + i, r);
    }
    return i;
}

__attribute__((target("avx512f"))) TON_ALWAYS_INLINE __m512d weighedAvx512(__m512d v,
                                                                           double weight) {
    return rounded(_mm512_mul_pd(v, _mm512_set1_pd(weight)));
}

// The same, eight frames at a time in 512-bit registers.
template <unsigned C, bool Big>
__attribute__((target("avx512f"))) std::size_t mixAvx512(const unsigned char* bytes,
                                                         std::size_t frames, const Mix& mix,
                                                         double* links, double* rechts) {
    constexpr std::size_t kFrameBytes = 2 * C;
    std::size_t i = 0;
    for (; (i + 7) * kFrameBytes + 16 <= frames * kFrameBytes; i += 8) {
        const ChannelPairs first = transposed<Big>(bytes + i * kFrameBytes, kFrameBytes);
        const ChannelPairs second = transposed<Big>(bytes + (i + 4) * kFrameBytes, kFrameBytes);
        __m512d l = _mm512_setzero_pd();
        __m512d r = _mm512_setzero_pd();
        bool begunLeft = false;
        bool begunRight = false;
#pragma GCC unroll 8
        for (unsigned c = 0; c < C; ++c) {
            if (!mix.inLeft[c] && !mix.inRight[c])
                continue;
            const __m512d x = _mm512_maskz_cvtepi32_pd(
                0xFF, _mm256_set_m128i(oddWords(second, c), oddWords(first, c)));
            const __m512d v = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kSixteenBitStep)),
                                            _mm512_mul_pd(x, _mm512_set1_pd(kSixteenBitCarry)));
            if (mix.inLeft[c]) {
                const __m512d term = weighedAvx512(v, mix.left[c]);
                l = begunLeft ? _mm512_add_pd(l, term) : term;
                begunLeft = true;
            }
            if (mix.inRight[c]) {
                const __m512d term = weighedAvx512(v, mix.right[c]);
                r = begunRight ? _mm512_add_pd(r, term) : term;
                begunRight = true;
            }
        }
        l = _mm512_div_pd(l, _mm512_set1_pd(mix.leftDivisor));
        r = _mm512_div_pd(r, _mm512_set1_pd(mix.rightDivisor));
        _mm512_storeu_pd(links + i, l);
        _mm512_storeu_pd(rechts + i, r);
    }
    return i;
}

__attribute__((target("avx512f"))) TON_ALWAYS_INLINE __m512d readingsAvx512(__m256i odd) {
    const __m512d x = _mm512_maskz_cvtepi32_pd(0xFF, odd);
    return _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kSixteenBitStep)),
                         _mm512_mul_pd(x, _mm512_set1_pd(kSixteenBitCarry)));
}

// 16-bit stereo as decodeStereoSixteen decodes it, eight frames at a time; decodeAvx2 decodes
// the frames after the whole groups of eight.
template <bool Big>
__attribute__((target("avx512f"))) void
stereoSixteenAvx512(const unsigned char* bytes, std::size_t frames, const Format& format,
                    const Routing& routing, double* links, double* rechts) {
    const __m256i one = _mm256_set1_epi32(1);
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 4 * i));
        if (Big)
            words = _mm256_or_si256(_mm256_slli_epi16(words, 8), _mm256_srli_epi16(words, 8));
        const __m256i left = _mm256_srai_epi32(_mm256_slli_epi32(words, 16), 15);
        const __m256i right = _mm256_srai_epi32(words, 15);
        _mm512_storeu_pd(links + i, readingsAvx512(_mm256_or_si256(left, one)));
        _mm512_storeu_pd(rechts + i, readingsAvx512(_mm256_or_si256(right, one)));
    }
    decodeAvx2(bytes + 4 * i, frames - i, format, routing, links + i, rechts + i);
}

using MixKernel = std::size_t (*)(const unsigned char*, std::size_t, const Mix&, double*, double*);

// The kernels for 2 to 8 channels of one byte order.
template <bool Big> struct MixKernels {
    static constexpr MixKernel avx2[] = {mixAvx2<2, Big>, mixAvx2<3, Big>, mixAvx2<4, Big>,
                                         mixAvx2<5, Big>, mixAvx2<6, Big>, mixAvx2<7, Big>,
                                         mixAvx2<8, Big>};
    static constexpr MixKernel avx512[] = {mixAvx512<2, Big>, mixAvx512<3, Big>, mixAvx512<4, Big>,
                                           mixAvx512<5, Big>, mixAvx512<6, Big>, mixAvx512<7, Big>,
                                           mixAvx512<8, Big>};
};

// The frames the path's vector mix takes from the start (0 for a format or routing it does
// not serve); the scalar loops decode the rest.
std::size_t mixSixteen(Isa isa, const unsigned char* bytes, std::size_t frames,
                       const Format& format, const Routing& routing, double* links,
                       double* rechts) {
    Mix mix{};
    if (!mixOf(format, routing, mix))
        return 0;
    const std::size_t k = format.channels - 2;
    const MixKernel kernel =
        isa == Isa::Avx512
            ? (format.bigEndian ? MixKernels<true>::avx512[k] : MixKernels<false>::avx512[k])
            : (format.bigEndian ? MixKernels<true>::avx2[k] : MixKernels<false>::avx2[k]);
    return kernel(bytes, frames, mix, links, rechts);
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
// values alone for mono. Encodes the whole groups of four.
template <bool Big, bool Mono>
void encodeFramesSse2(const double* links, const double* rechts, std::size_t frames,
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
}
#endif

#ifdef TON_AVX2_DISPATCH
// The same arithmetic four values a register, for processors with AVX2.
template <bool Big, bool Mono>
__attribute__((target("avx2"))) void encodeFramesAvx2(const double* links, const double* rechts,
                                                      std::size_t frames, unsigned char* out) {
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
}
#endif

// The word of Sample's width that reads at or just below v: the largest t whose reading
// is not above v, saturated at the extremes, NaN as 0.0. Every value read from such a word
// saves back to it. The estimate may be off by one where rounding leaves it a hair from a
// boundary; comparing with the readings themselves settles it exactly.
template <class Sample> std::int64_t wordOf(double wert) {
    const double v = wert == wert ? wert : 0.0;
    const double estimate = (rounded(v * kGross) - 0.5) / Sample::toSixteen;
    std::int64_t t = static_cast<std::int64_t>(std::clamp(std::floor(estimate),
                                                          static_cast<double>(Sample::lowest),
                                                          static_cast<double>(Sample::highest)));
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

#ifdef TON_AVX2_DISPATCH
// The 24-bit words of four values, as wordOf finds them, where a check settles them: the
// estimate, nudged up by a fraction of a step (a value read from a word estimates within
// a hair of it, on either side), is the word whose reading is not above the value and
// whose next word's is (or an extreme). Returns false where a lane is not settled so, and
// wordOf decides it.
template <bool Big>
__attribute__((target("avx2"))) TON_ALWAYS_INLINE bool twentyFourBitWords(const double* p,
                                                                          __m128i& words) {
    using Sample = Pcm24<Big>;
    const __m256d lowest = _mm256_set1_pd(static_cast<double>(Sample::lowest));
    const __m256d highest = _mm256_set1_pd(static_cast<double>(Sample::highest));
    const __m256d step = _mm256_set1_pd(Sample::toSixteen);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d gross = _mm256_set1_pd(kGross);
    const __m256d wert = _mm256_loadu_pd(p);
    const __m256d v = _mm256_and_pd(wert, _mm256_cmp_pd(wert, wert, _CMP_EQ_OQ)); // NaN as 0.0
    const __m256d estimate =
        _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kGross / Sample::toSixteen)),
                      _mm256_set1_pd(-0.5 / Sample::toSixteen + 0x1p-16));
    const __m256d t = _mm256_round_pd(_mm256_max_pd(_mm256_min_pd(estimate, highest), lowest),
                                      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // The readings of t and t + 1, as Sample::reading computes them (t * step is exact).
    const __m256d at = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(t, step), half), gross);
    const __m256d above = _mm256_div_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(t, _mm256_set1_pd(1.0)), step), half), gross);
    const __m256d low =
        _mm256_or_pd(_mm256_cmp_pd(t, lowest, _CMP_EQ_OQ), _mm256_cmp_pd(at, v, _CMP_LE_OQ));
    const __m256d high =
        _mm256_or_pd(_mm256_cmp_pd(t, highest, _CMP_EQ_OQ), _mm256_cmp_pd(above, v, _CMP_GT_OQ));
    words = _mm256_cvtpd_epi32(t);
    return _mm256_movemask_pd(_mm256_and_pd(low, high)) == 0xF;
}

// Four 32-bit words as 12 bytes of 24-bit samples in the byte order, and 4 bytes that are
// never stored.
template <bool Big>
__attribute__((target("avx2"))) TON_ALWAYS_INLINE __m128i packedTwentyFour(__m128i words) {
    constexpr char kUnstored = -1;
    const __m128i order = Big ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, kUnstored,
                                              kUnstored, kUnstored, kUnstored)
                              : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kUnstored,
                                              kUnstored, kUnstored, kUnstored);
    return _mm_shuffle_epi8(words, order);
}

// 24-bit samples four frames at a time, for processors with AVX2; frames whose words a lane
// does not settle, and those after the whole groups of four, are encoded by the scalar loop.
template <bool Big>
__attribute__((target("avx2"))) void encodeTwentyFourAvx2(const double* links, const double* rechts,
                                                          std::size_t frames, unsigned channels,
                                                          unsigned char* out) {
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        unsigned char* at = out + 3 * channels * i;
        __m128i l;
        __m128i r = _mm_setzero_si128();
        const bool settled = twentyFourBitWords<Big>(links + i, l) &&
                             (channels == 1 || twentyFourBitWords<Big>(rechts + i, r));
        if (!settled) {
            encodeIntegers<Pcm24<Big>>(links + i, rechts + i, 4, channels, at);
            continue;
        }
        if (channels == 1) {
            const __m128i packed = packedTwentyFour<Big>(l);
            std::memcpy(at, &packed, 12);
            continue;
        }
        const __m128i first = packedTwentyFour<Big>(_mm_unpacklo_epi32(l, r));
        const __m128i second = packedTwentyFour<Big>(_mm_unpackhi_epi32(l, r));
        std::memcpy(at, &first, 12);
        std::memcpy(at + 12, &second, 12);
    }
    encodeIntegers<Pcm24<Big>>(links + i, rechts + i, frames - i, channels, out + 3 * channels * i);
}
#endif

template <bool Big>
void encodeTwentyFour(const double* links, const double* rechts, std::size_t frames,
                      unsigned channels, unsigned char* out) {
#ifdef TON_AVX2_DISPATCH
    if (hasAvx2Loops(isaInUse()))
        return encodeTwentyFourAvx2<Big>(links, rechts, frames, channels, out);
#endif
    encodeIntegers<Pcm24<Big>>(links, rechts, frames, channels, out);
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

// 16-bit words, 2 bytes a sample: every path but the scalar one has a vector loop for the
// whole groups of four frames; the scalar loop encodes the rest.
template <bool Big, bool Mono>
void encodeSixteen(const double* links, const double* rechts, std::size_t frames,
                   unsigned char* out) {
    const Isa isa = isaInUse();
#ifdef TON_AVX2_DISPATCH
    if (hasAvx2Loops(isa))
        encodeFramesAvx2<Big, Mono>(links, rechts, frames, out);
#endif
#ifdef TON_SSE2
    if (isa == Isa::Sse2)
        encodeFramesSse2<Big, Mono>(links, rechts, frames, out);
#endif
    for (std::size_t i = isa == Isa::Scalar ? 0 : wholeGroups(frames, 4); i < frames; ++i) {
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
        return encodeTwentyFour<Big>(links, rechts, frames, channels, out);
    default:
        return encodeIntegers<Pcm32<Big>>(links, rechts, frames, channels, out);
    }
}

void decodePcm(const unsigned char* bytes, std::size_t frames, const Format& format,
               const Routing& routing, double* links, double* rechts) {
#ifdef TON_AVX2_DISPATCH
    const Isa isa = isaInUse();
    if (hasAvx2Loops(isa)) {
        if (isa == Isa::Avx512 && directStereoSixteen(format, routing)) {
            if (format.bigEndian)
                return stereoSixteenAvx512<true>(bytes, frames, format, routing, links, rechts);
            return stereoSixteenAvx512<false>(bytes, frames, format, routing, links, rechts);
        }
        // The mix serves routed frames only; decodeAvx2 decodes the rest.
        const std::size_t done = mixSixteen(isa, bytes, frames, format, routing, links, rechts);
        return decodeAvx2(bytes + done * format.frameBytes(), frames - done, format, routing,
                          links + done, rechts + done);
    }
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

class PcmDecoder final : public Decoder {
public:
    PcmDecoder(const Format& format, const Routing& routing) : format_(format), routing_(routing) {}
    void decode(const unsigned char* bytes, std::size_t, std::size_t frames, double* links,
                double* rechts) override {
        decodePcm(bytes, frames, format_, routing_, links, rechts);
    }

private:
    const Format format_;
    const Routing routing_;
};

class PcmEncoder final : public Encoder {
public:
    explicit PcmEncoder(const Format& format) : format_(format) {}
    std::size_t encode(const double* links, const double* rechts, std::size_t frames,
                       unsigned char* out) override {
        encodePcm(format_, links, rechts, frames, out);
        return frames * format_.frameBytes();
    }

private:
    const Format format_;
};

// The sample layouts of AIFF-C's integer types: the container's bytes (0: those of COMM's
// sample size), the byte order, and whether single bytes are signed.
struct AiffInteger {
    const char* type;
    unsigned bytes;
    bool bigEndian;
    bool signedBytes;
};

constexpr AiffInteger kAiffIntegers[] = {
    {"NONE", 0, true, true},  {"twos", 0, true, true},  {"sowt", 0, false, true},
    {"raw ", 1, true, false}, {"in24", 3, true, true},  {"42ni", 3, false, true},
    {"in32", 4, true, true},  {"23ni", 4, false, true},
};

void readAiffInteger(const std::string& type, unsigned bits, Format& format) {
    for (const AiffInteger& t : kAiffIntegers)
        if (type == t.type) {
            format.containerBytes = t.bytes != 0 ? t.bytes : (bits + 7) / 8;
            format.bigEndian = t.bigEndian;
            format.signedBytes = t.signedBytes;
        }
    if (bits < 1 || bits > 32)
        throw Error("unsupported format: " + channelText(format.channels) + ", " +
                    std::to_string(bits) + " bits, " + integerCodec().name);
}

} // namespace

unsigned sampleBytesOf(const WavFormatBlock& block, bool exact) {
    const unsigned channels = block.channels;
    const unsigned bytes = channels == 0 ? 0 : block.blockAlign / channels;
    const bool fits = bytes * channels == block.blockAlign && bytes * 8 >= block.bits &&
                      (exact ? bytes * 8 == block.bits : bytes <= 4);
    if (!fits)
        throw Error("block align " + std::to_string(block.blockAlign) + " does not fit " +
                    channelText(channels) + ", " + std::to_string(block.bits) + " bits");
    return bytes;
}

const Codec& integerCodec() {
    static const Codec codec = [] {
        Codec c;
        c.encoding = Encoding::Integer;
        c.name = "integer PCM";
        c.widthName = "integer";
        c.wavTags = {1};
        c.readsWavBits = [](unsigned bits) { return bits >= 1 && bits <= 32; };
        c.readWav = [](const WavFormatBlock& block, Format& format) {
            format.containerBytes = sampleBytesOf(block, false);
        };
        // The plain 16-byte block, the one every reader knows (Python's wave included).
        c.wavFields = [](const Format& format) {
            return WavFields{8 * format.containerBytes, false, {}};
        };
        for (const AiffInteger& t : kAiffIntegers)
            c.aiffTypes.push_back(t.type);
        c.readAiff = readAiffInteger;
        c.aiffFields = [](const Format& format) {
            return AiffFields{8 * format.containerBytes, "NONE", "not compressed"};
        };
        c.decoder = decoderOf<PcmDecoder>;
        c.encoder = encoderOf<PcmEncoder>;
        return c;
    }();
    return codec;
}

const Codec& floatCodec() {
    static const Codec codec = [] {
        Codec c;
        c.encoding = Encoding::Float;
        c.name = "IEEE float";
        c.widthName = "float";
        c.wavTags = {3};
        c.readsWavBits = [](unsigned bits) { return bits == 32 || bits == 64; };
        c.readWav = [](const WavFormatBlock& block, Format& format) {
            format.containerBytes = sampleBytesOf(block, true);
        };
        c.wavFields = [](const Format& format) {
            return WavFields{8 * format.containerBytes, true, {}};
        };
        c.aiffTypes = {"fl32", "FL32", "fl64", "FL64"};
        c.readAiff = [](const std::string& type, unsigned, Format& format) {
            format.containerBytes = type[2] == '3' ? 4 : 8;
        };
        c.aiffFields = [](const Format& format) {
            return format.containerBytes == 4 ? AiffFields{32, "fl32", "32-bit floating point"}
                                              : AiffFields{64, "fl64", "64-bit floating point"};
        };
        c.decoder = decoderOf<PcmDecoder>;
        c.encoder = encoderOf<PcmEncoder>;
        return c;
    }();
    return codec;
}

} // namespace wav
