// The integer and float formats lade reads, plain and extensible, mono and stereo.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

namespace {

using IntegerCase = std::tuple<Width, unsigned, bool>; // width, channels, extensible

// Joins the three parameters into a test name such as "..._mono_plain". GoogleTest needs a
// distinct name for each case, made of letters, digits and underscores, which is why the parts are
// joined with underscores.
std::string caseName(const ::testing::TestParamInfo<IntegerCase>& info) {
    const auto& [width, channels, extensible] = info.param;
    return std::string(Ton::kodierungName(width.kodierung)) +
           (channels == 1 ? "_mono" : "_stereo") + (extensible ? "_extensible" : "_plain");
}

// `container` counts bytes, `bits` the valid bits in them. For stereo 24-bit words in 4 bytes, the
// extensible form states 32 container bits and 24 valid ones, while the plain form can show the
// padding only through its block align, 2 * 4 = 8.
Bytes formatChunk(unsigned tag, unsigned channels, unsigned bits, unsigned container,
                  bool extensible) {
    return extensible ? fmtExtensible(tag, channels, 48000, container * 8, bits)
                      : fmtChunk(tag, channels, 48000, bits, channels * container);
}

class Integer : public ::testing::TestWithParam<IntegerCase> {};

} // namespace

TEST_P(Integer, BoundaryWordsReadOnTheSixteenBitScale) {
    const auto [w, channels, extensible] = GetParam();
    // Stereo: (smallest, largest), (largest, smallest). Mono: smallest, largest.
    const Bytes samples =
        channels == 2 ? pcmWords(w.container, {w.smallest, w.largest, w.largest, w.smallest})
                      : pcmWords(w.container, {w.smallest, w.largest});
    const Ton ton = loaded(
        riff(formatChunk(1, channels, w.bits, w.container, extensible) + chunk("data", samples)));
    ASSERT_EQ(ton.getSizeAkt(), 2);
    // A mono word fills both sides of its frame, so the right side then expects the same word as
    // the left.
    EXPECT_EQ(ton.getLinks(0), w.smallestReads);
    EXPECT_EQ(ton.getRechts(0), channels == 2 ? w.largestReads : w.smallestReads);
    EXPECT_EQ(ton.getLinks(1), w.largestReads);
    EXPECT_EQ(ton.getRechts(1), channels == 2 ? w.smallestReads : w.largestReads);
    // The static `kopf` describes the 16-bit stereo save at the file's rate, not the width or
    // channel count that was loaded.
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), canonicalHeader(48000, 2));
}

// Each entry of kWidths runs four times: mono and stereo, each plain and extensible.
INSTANTIATE_TEST_SUITE_P(Widths, Integer,
                         ::testing::Combine(::testing::ValuesIn(kWidths), ::testing::Values(1u, 2u),
                                            ::testing::Bool()),
                         caseName);

TEST(Formats, WordsWidenedFromSixteenBitsLoadAndSaveAsTheSixteenBitFile) {
    const Bytes narrow = words16({-32768, 32767, -1, 0, 1234, -4321});
    Bytes wide24;
    Bytes wide32in24;
    // Two bytes make one little-endian word. The zeros go below it, so -1 (FF FF) becomes 00 FF
    // FF, which is -256 in 24 bits.
    for (std::size_t i = 0; i < narrow.size(); i += 2) {
        wide24.insert(wide24.end(), {0x00, narrow[i], narrow[i + 1]});
        wide32in24.insert(wide32in24.end(), {0x00, 0x00, narrow[i], narrow[i + 1]});
    }
    const Bytes file16 = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", narrow));
    const Ton ton16 = loaded(file16);
    // The same samples as packed 3-byte words, as 4-byte words known only by block align 8, and as
    // 4-byte words declared by the extensible format.
    for (const Bytes& file :
         {riff(fmtChunk(1, 2, 44100, 24) + chunk("data", wide24)),
          riff(fmtChunk(1, 2, 44100, 24, 8) + chunk("data", wide32in24)),
          riff(fmtExtensible(1, 2, 44100, 32, 24) + chunk("data", wide32in24))}) {
        const Ton wide = loaded(file);
        ASSERT_EQ(wide.getSizeAkt(), 3);
        for (long i = 0; i < 3; ++i) {
            EXPECT_EQ(wide.getLinks(i), ton16.getLinks(i)) << i;
            EXPECT_EQ(wide.getRechts(i), ton16.getRechts(i)) << i;
        }
        Bytes saved;
        ASSERT_TRUE(wide.speicherBytes(saved));
        EXPECT_EQ(saved, file16);
    }
}

// Dropping the low 8 bits rounds down, not toward zero: -1 becomes -1, 255 becomes 0 and -257
// becomes -2. Each mono word appears twice because the save is stereo.
TEST(Formats, WideWordsSaveTruncatedTowardMinusInfinity) {
    // 24-bit words just below and above a 16-bit step, and the largest word.
    const Ton ton = loaded(riff(fmtChunk(1, 1, 44100, 24) +
                                chunk("data", pcmWords(3, {-1, 255, 256, -257, 8388607, 0}))));
    Bytes saved;
    ASSERT_TRUE(ton.speicherBytes(saved));
    EXPECT_EQ(Bytes(saved.begin() + 44, saved.end()),
              words16({-1, -1, 0, 0, 1, 1, -2, -2, 32767, 32767, 0, 0}));
}

TEST(Formats, FloatSamplesAreTakenAsTheyAreAndSaturateOnSaving) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Bytes floats = floatBytes({0.25f, -0.5f, 2.0f, -2.0f, static_cast<float>(nan), 1.0f});
    const Bytes doubles = doubleBytes({0.1, -0.3});

    for (const Bytes& file : {riff(fmtChunk(3, 2, 44100, 32) + chunk("data", floats)),
                              riff(fmtExtensible(3, 2, 44100, 32, 32) + chunk("data", floats))}) {
        const Ton ton = loaded(file);
        ASSERT_EQ(ton.getSizeAkt(), 3);
        EXPECT_EQ(ton.getLinks(0), 0.25);
        EXPECT_EQ(ton.getRechts(0), -0.5);
        EXPECT_EQ(ton.getLinks(1), 2.0);
        EXPECT_EQ(ton.getRechts(1), -2.0);
        EXPECT_TRUE(std::isnan(ton.getLinks(2)));
        Bytes saved;
        ASSERT_TRUE(ton.speicherBytes(saved));
        // Offset 48 skips the header and the first frame. What remains is 2.0 held at 32767, -2.0
        // at -32768, NaN stored as -1, and 1.0 as 32767.
        EXPECT_EQ(Bytes(saved.begin() + 48, saved.end()),
                  (Bytes{0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}));
    }

    // Neither 0.1 nor -0.3 survives a trip through a 32-bit float, so these exact comparisons fail
    // if the reader narrows its doubles.
    const Ton mono64 = loaded(riff(fmtChunk(3, 1, 96000, 64) + chunk("data", doubles)));
    ASSERT_EQ(mono64.getSizeAkt(), 2);
    EXPECT_EQ(mono64.getLinks(0), 0.1);
    EXPECT_EQ(mono64.getRechts(0), 0.1);
    EXPECT_EQ(mono64.getRechts(1), -0.3);
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), canonicalHeader(96000, 2));
}
