// The 16-bit sample mapping word by word, and the canonical header's size fields.
#include "WavBytes.h"
#include "base/ByteOrder.h"
#include "base/Error.h"
#include "codec/Codecs.h"
#include "codec/Isa.h"
#include "codec/SixteenBit.h"
#include "container/Riff.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace {

struct EncodeCase {
    double wert;
    unsigned char lo;
    unsigned char hi;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

class Encode : public ::testing::TestWithParam<EncodeCase> {};

// Saves seven equal frames (four at a time and three one by one) and returns the bytes of
// the first after checking that all seven are the same.
Bytes savedFrame(double links, double rechts) {
    Ton ton(7);
    for (long i = 0; i < 7; ++i)
        ton.set(i, links, rechts);
    Bytes datei;
    EXPECT_TRUE(ton.speicherBytes(datei)) << Ton::getFehler();
    const Bytes first(datei.begin() + 44, datei.begin() + 48);
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(Bytes(datei.begin() + 44 + 4 * i, datei.begin() + 48 + 4 * i), first) << i;
    return first;
}

} // namespace

TEST_P(Encode, WritesTheWordLowByteFirstInEitherChannel) {
    const EncodeCase c = GetParam();
    EXPECT_EQ(savedFrame(c.wert, 0.0), (Bytes{c.lo, c.hi, 0xFF, 0xFF}));
    EXPECT_EQ(savedFrame(0.0, c.wert), (Bytes{0xFF, 0xFF, c.lo, c.hi}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, Encode,
    ::testing::Values(
        // In range: truncation of v * 32767.5 + 32767.5, minus 32768.
        EncodeCase{0.0, 0xFF, 0xFF}, EncodeCase{-0.0, 0xFF, 0xFF}, EncodeCase{1.0, 0xFF, 0x7F},
        EncodeCase{-1.0, 0x00, 0x80}, EncodeCase{0.9, 0x32, 0x73},
        EncodeCase{0.5 / 32767.5, 0x00, 0x00}, EncodeCase{-0.5 / 32767.5, 0xFF, 0xFF},
        EncodeCase{0.5, 0xFF, 0x3F}, EncodeCase{-0.5, 0xFF, 0xBF},
        // Out of range saturates with the sign kept, NaN is silence.
        EncodeCase{1.0 + 1 / 32767.5, 0xFF, 0x7F}, EncodeCase{2.0, 0xFF, 0x7F},
        EncodeCase{kInf, 0xFF, 0x7F}, EncodeCase{std::numeric_limits<double>::max(), 0xFF, 0x7F},
        EncodeCase{-1.00001, 0x00, 0x80}, EncodeCase{-1.0 - 2 / 32767.5, 0x00, 0x80},
        EncodeCase{-2.0, 0x00, 0x80}, EncodeCase{-kInf, 0x00, 0x80},
        EncodeCase{std::numeric_limits<double>::quiet_NaN(), 0xFF, 0xFF}));

TEST(Decode, ExtremesAndTheWordsAroundZero) {
    const Bytes datei = stereo16({-32768, 32767, 0, -1});
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    ASSERT_EQ(ton.getSizeAkt(), 2);
    EXPECT_EQ(ton.getLinks(0), -1.0);
    EXPECT_EQ(ton.getRechts(0), 1.0);
    EXPECT_EQ(ton.getLinks(1), 0.5 / 32767.5);
    EXPECT_EQ(ton.getRechts(1), -0.5 / 32767.5);
}

// Every 16-bit word decodes to (word + 0.5) / 32767.5 and saves back unchanged, on every
// path of the codec, as the buffer's pair and routed (the channels swapped).
TEST(Decode, AllWordsSurviveALoadAndASave) {
    Bytes samples;
    for (int w = -32768; w < 32768; ++w)
        put16(samples, static_cast<unsigned>(w) & 0xFFFF);
    const Bytes datei = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", samples));
    const auto reading = [](long i, int channel) {
        return (-32768 + 2 * static_cast<int>(i) + channel + 0.5) / 32767.5;
    };
    wav::Format format;
    format.channels = 2;
    format.containerBytes = 2;
    const wav::Routing swapped = wav::picked(format, 1, 0);

    for (const wav::Isa isa : wav::availableIsas()) {
        wav::useIsa(isa);
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
        ASSERT_EQ(ton.getSizeAkt(), 32768);
        for (long i = 0; i < 32768; ++i) {
            ASSERT_EQ(ton.getLinks(i), reading(i, 0)) << i << " " << static_cast<int>(isa);
            ASSERT_EQ(ton.getRechts(i), reading(i, 1)) << i << " " << static_cast<int>(isa);
        }
        Bytes gespeichert;
        ASSERT_TRUE(ton.speicherBytes(gespeichert));
        EXPECT_EQ(gespeichert, datei) << static_cast<int>(isa);

        std::vector<double> links(32768), rechts(32768);
        wav::makeDecoder(format, swapped)
            ->decode(samples.data(), samples.size(), 32768, links.data(), rechts.data());
        long falsch = 0;
        for (long i = 0; i < 32768; ++i)
            falsch += links[i] != reading(i, 1) || rechts[i] != reading(i, 0);
        EXPECT_EQ(falsch, 0) << "swapped, path " << static_cast<int>(isa);
    }
}

// The division-free reading of a 16-bit word is the division, computed with two roundings
// or with the multiplication fused into the addition either way.
// The fused forms are computed with std::fma, which MinGW's C library for 32-bit x86 does
// not round correctly for every input; there they are left out.
TEST(Decode, TheSixteenBitReadingIsTheDivisionFusedOrNot) {
#if defined(__MINGW32__) && defined(__i386__)
    const bool fmaRoundsOnce = false;
    std::cout << "std::fma is not correctly rounded here: the fused forms are not checked\n";
#else
    const bool fmaRoundsOnce = true;
#endif
    long falsch = 0;
    for (int w = -32768; w < 32768; ++w) {
        const double quotient = (w + 0.5) / 32767.5;
        const volatile double x = 2 * w + 1;
        const volatile double step = x * wav::kSixteenBitStep;
        const volatile double carry = x * wav::kSixteenBitCarry;
        falsch += step + carry != quotient;
        if (fmaRoundsOnce) {
            falsch += std::fma(x, wav::kSixteenBitCarry, step) != quotient;
            falsch += std::fma(x, wav::kSixteenBitStep, carry) != quotient;
        }
        falsch += wav::sixteenBitReading(w) != quotient;
    }
    EXPECT_EQ(falsch, 0);
}

// The size fields near the 32-bit limits, without any samples: exact up to the most frames
// a WAV file holds, saturated beyond.
TEST(Header, SizeFieldsNearTheirLimits) {
    const struct {
        std::uint64_t frames;
        std::uint32_t riff;
        std::uint32_t data;
    } faelle[] = {
        {858993460, 3435973876u, 3435973840u},        {1073741814, 4294967292u, 4294967256u},
        {1073741815, 0xFFFFFFFFu, 4294967260u},       {1u << 30, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {(1ull << 30) + 5, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& fall : faelle) {
        char kopf[44];
        wav::writeCanonicalHeader(kopf, 44100, fall.frames);
        const auto* p = reinterpret_cast<const unsigned char*>(kopf);
        EXPECT_EQ(wav::le32(p + 4), fall.riff) << fall.frames;
        EXPECT_EQ(wav::le32(p + 40), fall.data) << fall.frames;
        EXPECT_EQ(wav::le32(p + 24), 44100u);
    }
    char kopf[44];
    EXPECT_THROW(wav::writeCanonicalHeader(kopf, 0, 1), wav::Error);
    EXPECT_THROW(wav::writeCanonicalHeader(kopf, 1073741824u, 1), wav::Error);
}
