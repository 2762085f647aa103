// G.711 and the ADPCM codecs: every G.711 code against the standard's tables, IMA and
// Microsoft ADPCM blocks whose words were worked out by hand from the published
// algorithms, the fact chunk's rule, cut-off blocks, saving in each, and encoders that
// continue across calls.
#include "TestSupport.h"
#include "WavBytes.h"
#include "base/Error.h"
#include "codec/Codecs.h"
#include "container/Layout.h"
#include "io/ByteIo.h"
#include "runtime/BlockEngine.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The format block of G.711 (18 bytes) and the file around its codes.
Bytes g711File(unsigned tag, unsigned channels, const Bytes& codes) {
    Bytes fmt = fmtBody(tag, channels, 8000, 8);
    put16(fmt, 0);
    Bytes fact;
    put32(fact, static_cast<std::uint32_t>(codes.size() / channels));
    return riff(chunk("fmt ", fmt) + chunk("fact", fact) + chunk("data", codes));
}

// G.711's decoding table by its segments: A-law (even bits inverted) 8 (2q + 1) in
// segment 0, 8 (2q + 33) 2^(s - 1) above, positive where the sign bit is set; mu-law (all
// bits inverted) 4 ((2q + 33) 2^s - 33), negative where the sign bit is set.
int aLawTable(unsigned code) {
    const unsigned c = code ^ 0x55;
    const unsigned s = c >> 4 & 7;
    const unsigned q = c & 15;
    const int magnitude = s == 0 ? 8 * (2 * q + 1) : 8 * (2 * q + 33) << (s - 1);
    return (c & 0x80) != 0 ? magnitude : -magnitude;
}

int muLawTable(unsigned code) {
    const unsigned c = ~code & 0xFF;
    const unsigned s = c >> 4 & 7;
    const unsigned q = c & 15;
    const int magnitude = 4 * (static_cast<int>((2 * q + 33) << s) - 33);
    return (c & 0x80) != 0 ? -magnitude : magnitude;
}

} // namespace

TEST(G711, EveryCodeDecodesToItsTableWordAndSavesBack) {
    // Values the standard's tables list.
    EXPECT_EQ(aLawTable(0xD5), 8);
    EXPECT_EQ(aLawTable(0x55), -8);
    EXPECT_EQ(aLawTable(0xAA), 32256);
    EXPECT_EQ(aLawTable(0x2A), -32256);
    EXPECT_EQ(muLawTable(0x00), -32124);
    EXPECT_EQ(muLawTable(0x80), 32124);
    EXPECT_EQ(muLawTable(0xFF), 0);
    EXPECT_EQ(muLawTable(0x7F), 0);
    EXPECT_EQ(muLawTable(0x7E), -8);

    Bytes codes;
    for (unsigned c = 0; c < 256; ++c)
        codes.push_back(static_cast<unsigned char>(c));
    const struct {
        unsigned tag;
        Ton::Kodierung kodierung;
        int (*table)(unsigned);
    } faelle[] = {{6, Ton::Kodierung::ALaw, aLawTable}, {7, Ton::Kodierung::MuLaw, muLawTable}};
    for (const auto& fall : faelle) {
        for (const Bytes& datei :
             {g711File(fall.tag, 2, codes),
              riff(fmtExtensible(fall.tag, 2, 8000, 8, 8) + chunk("data", codes))}) {
            const Ton ton = loaded(datei);
            ASSERT_EQ(ton.getSizeAkt(), 128);
            EXPECT_EQ(ton.getKodierung(), fall.kodierung);
            for (long i = 0; i < 128; ++i) {
                ASSERT_EQ(ton.getLinks(i), reads(fall.table(static_cast<unsigned>(2 * i)))) << i;
                ASSERT_EQ(ton.getRechts(i), reads(fall.table(static_cast<unsigned>(2 * i + 1))));
            }
            Bytes gespeichert;
            ASSERT_TRUE(ton.speicherBytes(gespeichert, fall.kodierung)) << Ton::getFehler();
            Bytes erwartet = g711File(fall.tag, 2, codes);
            // mu-law has two zeros; 0x7F (negative zero) comes back as 0xFF.
            if (fall.kodierung == Ton::Kodierung::MuLaw)
                erwartet[erwartet.size() - 256 + 0x7F] = 0xFF;
            EXPECT_EQ(gespeichert, erwartet) << fall.tag;
        }
    }
}

// A value saves as the G.711 code of the 16-bit word it would save as.
TEST(G711, ValuesSaveAsTheCodeOfTheirSixteenBitWord) {
    Ton ton(3);
    ASSERT_TRUE(ton.setAbtastrate(8000));
    ton.set(0, -1.0, 1.0);                                     // words -32768, 32767
    ton.set(1, 0.0, std::numeric_limits<double>::quiet_NaN()); // words -1, -1
    ton.set(2, reads(0), reads(0));                            // words 0, 0
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::ALaw));
    EXPECT_EQ(datei, g711File(6, 2, {0x2A, 0xAA, 0x55, 0x55, 0xD5, 0xD5}));
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::MuLaw));
    // -1 is mu-law's negative zero, 0 its positive one.
    EXPECT_EQ(datei, g711File(7, 2, {0x00, 0x80, 0x7F, 0x7F, 0xFF, 0xFF}));
}

// Every 16-bit word saves as the code whose interval holds it: each code's decoded word
// stands in the middle of an interval as wide as its segment's step (A-law 16 words in
// segments 0 and 1, doubling above; mu-law 8 words in segment 0, doubling above, its zero
// holding only the words 0 to 3), the words past the top interval take the top code, and
// a negative word w takes the code of -w - 1 with the sign bit changed.
TEST(G711, EveryWordSavesAsTheCodeWhoseIntervalHoldsIt) {
    Ton ton(65536);
    ASSERT_TRUE(ton.setAbtastrate(8000));
    for (long i = 0; i < 65536; ++i)
        ton.set(i, reads(static_cast<int>(i) - 32768), reads(32767 - static_cast<int>(i)));
    const struct {
        Ton::Kodierung kodierung;
        int (*table)(unsigned);
        unsigned char top;
    } faelle[] = {{Ton::Kodierung::ALaw, aLawTable, 0xAA},
                  {Ton::Kodierung::MuLaw, muLawTable, 0x80}};
    for (const auto& fall : faelle) {
        const bool aLaw = fall.kodierung == Ton::Kodierung::ALaw;
        Bytes datei;
        ASSERT_TRUE(ton.speicherBytes(datei, fall.kodierung)) << Ton::getFehler();
        ASSERT_EQ(datei.size(), 58u + 2 * 65536);
        const auto codeOf = [&](int word) {
            return datei[58 + 2 * static_cast<std::size_t>(word + 32768)];
        };
        for (int word = 0; word < 32768; ++word) {
            const unsigned code = codeOf(word);
            const int r = fall.table(code);
            const unsigned segment = ((aLaw ? code ^ 0x55 : ~code) >> 4) & 7;
            const int step = aLaw ? 16 << (segment == 0 ? 0 : segment - 1) : 8 << segment;
            const bool inside = r == 0 ? word < 4 : r - step / 2 <= word && word < r + step / 2;
            const bool pastTheTop = code == fall.top && word >= r + step / 2;
            ASSERT_TRUE(inside || pastTheTop)
                << word << " saved as " << code << ", which reads " << r;
            ASSERT_EQ(codeOf(-word - 1), code ^ 0x80) << -word - 1;
            ASSERT_EQ(datei[59 + 2 * static_cast<std::size_t>(32767 - word)], code)
                << "right " << word;
        }
    }
}

namespace {

// IMA ADPCM's format block: 20 bytes, the extension holding the frames a block.
Bytes imaFmt(unsigned channels, unsigned blockAlign, unsigned framesPerBlock) {
    Bytes fmt = fmtBody(0x11, channels, 8000, 4, blockAlign);
    put16(fmt, 2);
    put16(fmt, framesPerBlock);
    return chunk("fmt ", fmt);
}

// The published table of IMA ADPCM steps.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// A block worked out by hand (left channel; step/8, + step/4, step/2, step for bits 0 to
// 2, index moves -1 -1 -1 -1 2 4 6 8): from 100 at index 10 (step 19), codes 7 F 0 8 1 2 3
// 4 give 134 (+2+4+9+19, index 18, step 41), 58 (-5-10-20-41, index 26, step 88), 69
// (+11), 59 (-10), 86 (+9+18), 127 (+8+33), 179 (+7+15+30), 240 (+6+55). The right
// channel holds -50 at index 0 with codes 0, which add 7/8 = 0.
const Bytes kImaBlock = {100,  0,    10,   0,    0xCE, 0xFF, 0, 0,  // headers: 100, -50
                         0xF7, 0x80, 0x21, 0x43, 0,    0,    0, 0}; // codes: left, right
const int kImaLeft[9] = {100, 134, 58, 69, 59, 86, 127, 179, 240};

} // namespace

TEST(ImaAdpcm, ABlockDecodesAsTheAlgorithmGives) {
    for (const Bytes& fmt : {imaFmt(2, 16, 9), chunk("fmt ", fmtBody(0x11, 2, 8000, 4, 16))}) {
        const Ton ton = loaded(riff(fmt + chunk("data", kImaBlock)));
        ASSERT_EQ(ton.getSizeAkt(), 9);
        EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::ImaAdpcm);
        for (long i = 0; i < 9; ++i) {
            EXPECT_EQ(ton.getLinks(i), reads(kImaLeft[i])) << i;
            EXPECT_EQ(ton.getRechts(i), reads(-50)) << i;
        }
    }
}

// Every step index, each in a block of its own: from -32768, the code 7 adds the step and
// its half, quarter and eighth (each shifted down on its own), so that each entry of the
// published table shows in the second word of its block. An index past 88 is taken as 88.
TEST(ImaAdpcm, EveryStepIndexAddsItsStep) {
    std::vector<unsigned> indices(89);
    std::iota(indices.begin(), indices.end(), 0u);
    indices.insert(indices.end(), {89, 255});
    Bytes data;
    for (const unsigned index : indices)
        data = data + Bytes{0x00, 0x80, static_cast<unsigned char>(index), 0, 0x07, 0, 0, 0};
    const Ton ton = loaded(riff(imaFmt(1, 8, 9) + chunk("data", data)));
    ASSERT_EQ(ton.getSizeAkt(), 9 * static_cast<long>(indices.size()));
    for (std::size_t b = 0; b < indices.size(); ++b) {
        const int s = kImaSteps[std::min(indices[b], 88u)];
        const long i = 9 * static_cast<long>(b);
        EXPECT_EQ(ton.getLinks(i), reads(-32768)) << indices[b];
        EXPECT_EQ(ton.getLinks(i + 1), reads(-32768 + s + (s >> 1) + (s >> 2) + (s >> 3)))
            << "index " << indices[b];
    }
}

// The fact chunk's count is followed where it falls within the last block; a count that
// would drop whole blocks, or passes the data, is not. A cut-off last block gives the
// frames its bytes hold.
TEST(ImaAdpcm, TheFrameCountComesFromTheBlocksAndAFittingFact) {
    const Bytes zwei = kImaBlock + kImaBlock; // 18 frames, the last block from frame 9
    const struct {
        long fact; // -1: none
        Bytes data;
        long frames;
    } faelle[] = {{-1, zwei, 18},
                  {12, zwei, 12},
                  {10, zwei, 10},
                  {9, zwei, 18}, // would drop the second block
                  {4, zwei, 18},
                  {30, zwei, 18},
                  {-1, Bytes(zwei.begin(), zwei.end() - 4), 10},  // header and one group
                  {-1, Bytes(zwei.begin(), zwei.end() - 12), 9}}; // half a header
    for (const auto& fall : faelle) {
        Bytes fact;
        put32(fact, static_cast<std::uint32_t>(fall.fact));
        const Ton ton =
            loaded(riff(imaFmt(2, 16, 9) + (fall.fact >= 0 ? chunk("fact", fact) : Bytes{}) +
                        chunk("data", fall.data)));
        EXPECT_EQ(ton.getSizeAkt(), fall.frames) << fall.fact << " " << fall.data.size();
        if (ton.getSizeAkt() > 9) {
            EXPECT_EQ(ton.getLinks(9), reads(100));
        }
    }
    // A format block may state fewer frames a block than the block holds, down to 1: those
    // are its frames. A longer block cut after two of its three groups holds 1 + 16 frames.
    const Ton eins = loaded(riff(imaFmt(2, 16, 1) + chunk("data", zwei)));
    ASSERT_EQ(eins.getSizeAkt(), 2);
    EXPECT_EQ(eins.getLinks(1), reads(100));
    // Blocks of their headers alone, a frame each.
    const Ton koepfe =
        loaded(riff(imaFmt(1, 4, 1) + chunk("data", {100, 0, 10, 0, 0xCE, 0xFF, 88, 0})));
    ASSERT_EQ(koepfe.getSizeAkt(), 2);
    EXPECT_EQ(koepfe.getLinks(0), reads(100));
    EXPECT_EQ(koepfe.getLinks(1), reads(-50));
    const Ton fuenf = loaded(riff(imaFmt(2, 16, 5) + chunk("data", zwei)));
    ASSERT_EQ(fuenf.getSizeAkt(), 10);
    EXPECT_EQ(fuenf.getLinks(4), reads(kImaLeft[4]));
    EXPECT_EQ(fuenf.getLinks(5), reads(100));
    Bytes lang = kImaBlock;
    lang.resize(32, 0);
    const Ton geschnitten = loaded(
        riff(imaFmt(2, 32, 25) + chunk("data", lang + Bytes(lang.begin(), lang.begin() + 24))));
    ASSERT_EQ(geschnitten.getSizeAkt(), 25 + 17);
    EXPECT_EQ(geschnitten.getLinks(25 + 8), reads(kImaLeft[8]));
    // The same cut after more blocks than one read takes.
    Bytes viele;
    for (int k = 0; k < 7000; ++k)
        viele.insert(viele.end(), kImaBlock.begin(), kImaBlock.end());
    viele.insert(viele.end(), kImaBlock.begin(), kImaBlock.end() - 4);
    const Ton vieleGeschnitten = loaded(riff(imaFmt(2, 16, 9) + chunk("data", viele)));
    ASSERT_EQ(vieleGeschnitten.getSizeAkt(), 7000 * 9 + 1) << Ton::getFehler();
    EXPECT_EQ(vieleGeschnitten.getLinks(7000 * 9), reads(100));
}

namespace {

Bytes msFmt(unsigned channels, unsigned blockAlign, unsigned framesPerBlock) {
    Bytes fmt = fmtBody(2, channels, 8000, 4, blockAlign);
    put16(fmt, 32);
    put16(fmt, framesPerBlock);
    put16(fmt, 7);
    for (int k : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        put16(fmt, static_cast<unsigned>(k) & 0xFFFF);
    return chunk("fmt ", fmt);
}

// Two mono blocks worked out by hand (prediction (s1 c1 + s2 c2) >> 8, rounded toward
// minus infinity; sample = prediction + code * delta; delta = delta * adaptation(code) >> 8,
// at least 16). Block 1, coefficients (512, -256), delta 20, s1 100, s2 50, codes 7 9 C 3:
// 150 + 140 = 290 (delta 614 * 20 >> 8 = 47); 480 - 329 = 151 (112); 12 - 448 = -436 (134);
// -1023 + 402 = -621. Block 2, coefficients (460, -208), delta 16, s1 -300, s2 -100, codes 0
// 2 0 0: -117200 >> 8 = -458 (toward zero it would be -457), -580 + 32 = -548, -613, -657.
const Bytes kMsBlocks = {1, 20, 0, 100,  0,    50,   0,    0x79, 0xC3,  // block 1
                         5, 16, 0, 0xD4, 0xFE, 0x9C, 0xFF, 0x02, 0x00}; // block 2
const int kMsWords[12] = {50, 100, 290, 151, -436, -621, -100, -300, -458, -548, -613, -657};

} // namespace

TEST(MsAdpcm, BlocksDecodeAsTheAlgorithmGives) {
    for (const Bytes& fmt : {msFmt(1, 9, 6), chunk("fmt ", fmtBody(2, 1, 8000, 4, 9))}) {
        const Ton ton = loaded(riff(fmt + chunk("data", kMsBlocks)));
        ASSERT_EQ(ton.getSizeAkt(), 12);
        EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::MsAdpcm);
        for (long i = 0; i < 12; ++i) {
            EXPECT_EQ(ton.getLinks(i), reads(kMsWords[i])) << i;
            EXPECT_EQ(ton.getRechts(i), reads(kMsWords[i])) << i;
        }
    }
    // The second block cut after its header and one byte of codes: 2 + 2 frames; after its
    // header alone, its two first samples; within its header, none of it.
    const Ton kurz =
        loaded(riff(msFmt(1, 9, 6) + chunk("data", Bytes(kMsBlocks.begin(), kMsBlocks.end() - 1))));
    ASSERT_EQ(kurz.getSizeAkt(), 10);
    EXPECT_EQ(kurz.getLinks(9), reads(-548));
    for (const auto& [bytes, frames] : {std::pair{16L, 8L}, {15L, 6L}}) {
        const Ton ohneCodes = loaded(riff(
            msFmt(1, 9, 6) + chunk("data", Bytes(kMsBlocks.begin(), kMsBlocks.begin() + bytes))));
        ASSERT_EQ(ohneCodes.getSizeAkt(), frames) << bytes << " bytes";
        EXPECT_EQ(ohneCodes.getLinks(frames - 1), reads(kMsWords[frames - 1])) << bytes << " bytes";
    }
    // Blocks of their headers alone, their two first samples each: the headers above as
    // two mono blocks and as one stereo block. A format block may state fewer frames a
    // block than the block holds, down to 1: those are its frames.
    const Bytes kopf1(kMsBlocks.begin(), kMsBlocks.begin() + 7);
    const Bytes kopf2(kMsBlocks.begin() + 9, kMsBlocks.begin() + 16);
    Bytes stereo;
    for (std::size_t k = 0; k < 7; k += k == 0 ? 1 : 2)
        for (const Bytes* kopf : {&kopf1, &kopf2})
            stereo.insert(stereo.end(), kopf->begin() + static_cast<std::ptrdiff_t>(k),
                          kopf->begin() + static_cast<std::ptrdiff_t>(k == 0 ? 1 : k + 2));
    const struct {
        Bytes fmt;
        Bytes data;
        std::vector<int> links, rechts;
    } koepfe[] = {{msFmt(1, 7, 2), kopf1 + kopf2, {50, 100, -100, -300}, {50, 100, -100, -300}},
                  {chunk("fmt ", fmtBody(2, 1, 8000, 4, 7)),
                   kopf1 + kopf2,
                   {50, 100, -100, -300},
                   {50, 100, -100, -300}},
                  {msFmt(2, 14, 2), stereo, {50, 100}, {-100, -300}},
                  {msFmt(1, 9, 1), kMsBlocks, {50, -100}, {50, -100}},
                  {msFmt(1, 9, 3),
                   kMsBlocks,
                   {50, 100, 290, -100, -300, -458},
                   {50, 100, 290, -100, -300, -458}}};
    for (const auto& fall : koepfe) {
        const Ton nurKopf = loaded(riff(fall.fmt + chunk("data", fall.data)));
        ASSERT_EQ(nurKopf.getSizeAkt(), static_cast<long>(fall.links.size())) << Ton::getFehler();
        for (std::size_t i = 0; i < fall.links.size(); ++i) {
            EXPECT_EQ(nurKopf.getLinks(static_cast<long>(i)), reads(fall.links[i])) << i;
            EXPECT_EQ(nurKopf.getRechts(static_cast<long>(i)), reads(fall.rechts[i])) << i;
        }
    }
    // A stereo file cut within its last block: that block's header and 398 bytes of codes
    // hold 2 + 398 frames, as a full load has them.
    Ton ton(1000);
    ASSERT_TRUE(ton.setAbtastrate(8000)); // blocks of 512 bytes, 500 frames
    for (long i = 0; i < 1000; ++i)
        ton.set(i, 0.5 * std::sin(0.03 * static_cast<double>(i)),
                0.01 * static_cast<double>(i % 50));
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::MsAdpcm));
    const Ton ganz = loaded(datei);
    datei.resize(datei.size() - 100);
    const Ton geschnitten = loaded(datei);
    ASSERT_EQ(geschnitten.getSizeAkt(), 900);
    for (long i = 0; i < 900; ++i)
        ASSERT_TRUE(geschnitten.getLinks(i) == ganz.getLinks(i) &&
                    geschnitten.getRechts(i) == ganz.getRechts(i))
            << i;
}

// Saved IMA ADPCM blocks, worked out by hand: each channel's header holds its first word
// and the step index that codes the block's first 64 frames best. A full-scale edge from
// -32768 to 32767 is best started at index 88 (step 32767): the code 7 adds 61,436, to
// 28,668, and the codes 0 then add 4,095 and 3,724, clamped at 32767, where the left
// channel stays; from index 87 the first code alone misses by 9,672, more than index 88's
// errors in all. The falling edge of the right channel: 15 to -28,669, 8 (-4,095), 8
// (-3,724, clamped to -32768), 0 (+3,385), 8 (-3,077), 8 (-2,798, clamped), 0 (+2,543), 8.
// Silence (0.0 saves as -1) and a constant word are best started at index 0, whose step
// adds nothing: every code 0. After 64 frames of the word 0, the step comparisons each
// meet their bound: from 0 at index 0 (step 7) the words 7, 11, 14, 25, 12, -13, 20, 53
// take the codes 4 (7 >= 7, to 7, index 2, step 9), 2 (4 >= 4, +1+4 = 12, index 1, step
// 8), 1 (2 >= 2, +1+2 = 15, index 0), 6 (10 >= 7, 3 >= 3, +0+3+7 = 25, index 6, step 13),
// 12 (-13, +1+13 down to 11, index 8, step 16), 14 (-24: 16, 8; down 2+8+16 to -15, index
// 14, step 28), 5 (35: 28, 7; +3+7+28 = 23, index 18, step 41), 3 (30: 20, 10).
TEST(ImaAdpcm, SavedBlocksBeginAsWorkedOutByHand) {
    constexpr long kBlockFrames = 505; // 512 bytes of stereo at 8,000 frames a second
    Ton ton(2 * kBlockFrames);
    ASSERT_TRUE(ton.setAbtastrate(8000));
    for (long i = 0; i < kBlockFrames; ++i)
        ton.set(i, i == 0 ? -1.0 : 1.0, i == 0 ? 1.0 : -1.0);
    const int vergleiche[8] = {7, 11, 14, 25, 12, -13, 20, 53};
    for (long k = 0; k < kBlockFrames; ++k)
        ton.set(kBlockFrames + k, 0.0, reads(k <= 64 ? 0 : k <= 72 ? vergleiche[k - 65] : 53));
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::ImaAdpcm)) << Ton::getFehler();
    ASSERT_EQ(datei.size(), 60u + 2 * 512);
    const auto bytesAt = [&](std::size_t at, std::size_t n) {
        return Bytes(datei.begin() + static_cast<long>(60 + at),
                     datei.begin() + static_cast<long>(60 + at + n));
    };
    EXPECT_EQ(bytesAt(0, 16), (Bytes{0x00, 0x80, 88, 0, 0xFF, 0x7F, 88, 0, // -32768, 32767
                                     0x07, 0x00, 0x00, 0x00, 0x8F, 0x08, 0x88, 0x80})); // codes
    EXPECT_EQ(bytesAt(512, 8), (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0})); // -1 and 0, index 0
    // Groups of 8 codes, 4 bytes a channel: the left channel's are 0 but for the first
    // block's first group, and so are the second block's right channel's first 8 groups;
    // its 9th holds the comparisons' codes.
    for (std::size_t group = 0; group < 63; ++group) {
        if (group > 0) {
            EXPECT_EQ(bytesAt(8 + 8 * group, 4), Bytes(4, 0)) << "first block, group " << group;
        }
        EXPECT_EQ(bytesAt(512 + 8 + 8 * group, 4), Bytes(4, 0)) << "second block, group " << group;
        if (group < 8) {
            EXPECT_EQ(bytesAt(512 + 12 + 8 * group, 4), Bytes(4, 0)) << "group " << group;
        }
    }
    EXPECT_EQ(bytesAt(512 + 12 + 8 * 8, 4), (Bytes{0x24, 0x61, 0xEC, 0x35}));
}

namespace {

// Test sounds for the ADPCM encoders' searches, as 16-bit words: noise from -hoehe to hoehe,
// a tone of a height and a period in frames.
int rauschen(std::minstd_rand& zufall, int hoehe) {
    return static_cast<int>(zufall() % static_cast<unsigned>(2 * hoehe + 1)) - hoehe;
}

int sinus(double hoehe, double periode, std::size_t i) {
    return static_cast<int>(
        std::lround(hoehe * std::sin(6.283185307 * static_cast<double>(i) / periode)));
}

using Klang = std::function<int(std::size_t)>;

// Stereo blocks at 8,000 frames a second: block b's left channel from sound 2b, its right
// from sound 2b + 1, each given the frame within the block.
struct Bloecke {
    std::size_t frames; // a block's
    std::size_t anzahl;
    std::vector<int> woerter[2];
    Ton ton;

    Bloecke(const std::vector<Klang>& klaenge, std::size_t blockFrames)
        : frames(blockFrames), anzahl(klaenge.size() / 2),
          ton(static_cast<long>(anzahl * blockFrames)) {
        EXPECT_TRUE(ton.setAbtastrate(8000));
        for (std::size_t b = 0; b < anzahl; ++b)
            for (std::size_t i = 0; i < frames; ++i) {
                for (unsigned c = 0; c < 2; ++c)
                    woerter[c].push_back(klaenge[2 * b + c](i));
                ton.set(static_cast<long>(b * frames + i), reads(woerter[0].back()),
                        reads(woerter[1].back()));
            }
    }

    int wort(std::size_t block, unsigned c, std::size_t i) const {
        return woerter[c][block * frames + i];
    }
};

} // namespace

namespace {

// An IMA ADPCM channel coding as the recommended practice has it, to find by trying them all
// which first step index codes a block best.
struct ImaKanal {
    int wert = 0;
    int index = 0;

    // Codes a word by the successive comparisons with the step and its halves; returns the code.
    unsigned kodiere(int wort) {
        static const int bewegung[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
        const int schritt = kImaSteps[index];
        unsigned code = wort < wert ? 8 : 0;
        int rest = std::abs(wort - wert);
        int summe = schritt >> 3;
        for (unsigned bit = 4, teil = 0; bit != 0; bit >>= 1, ++teil) {
            if (rest >= schritt >> teil) {
                code |= bit;
                rest -= schritt >> teil;
                summe += schritt >> teil;
            }
        }
        wert = std::clamp(code >= 8 ? wert - summe : wert + summe, -32768, 32767);
        index = std::clamp(index + bewegung[code & 7], 0, 88);
        return code;
    }
};

// The first step index of least squared error coding words 1 ... 63 of a channel from its
// word 0, found by trying all 89 (the lowest on a tie).
int imaBesterIndex(const std::function<int(std::size_t)>& wort) {
    int bester = 0;
    double besterFehler = std::numeric_limits<double>::infinity();
    for (int index = 0; index <= 88; ++index) {
        ImaKanal versuch{wort(0), index};
        double fehler = 0;
        for (std::size_t i = 1; i < 64; ++i) {
            versuch.kodiere(wort(i));
            fehler += std::pow(versuch.wert - wort(i), 2);
        }
        if (fehler < besterFehler) {
            besterFehler = fehler;
            bester = index;
        }
    }
    return bester;
}

} // namespace

// Each channel of each saved block starts at the step index of least squared error on the
// block's first 64 frames (the lowest on a tie), found here by trying all 89, and codes
// every sample by the comparisons. The sounds want small and large indices, ties (a step
// of 8 words, which several small indices code alike), an edge at the 64th frame and at
// the 65th, which the choice sees and does not, and noise where the 64th frame decides.
TEST(ImaAdpcm, SavedBlocksStartAtTheBestStepIndex) {
    constexpr std::size_t kBlockFrames = 505; // 512 bytes of stereo at 8,000 frames a second
    std::minstd_rand zufall(2);
    const Bloecke bloecke({[](std::size_t i) { return sinus(6000, 37, i); },
                           [](std::size_t i) { return sinus(20000, 300, i); },
                           [&](std::size_t) { return rauschen(zufall, 9000); },
                           [&](std::size_t) { return rauschen(zufall, 3); },
                           [](std::size_t i) { return i < 63 ? 0 : 20000; },
                           [](std::size_t i) { return i < 64 ? 0 : 20000; },
                           [](std::size_t i) { return i < 10 ? 0 : 8; },
                           [](std::size_t i) { return i % 40 < 20 ? 30000 : -30000; },
                           [&](std::size_t) { return 1000 + rauschen(zufall, 100); },
                           [&](std::size_t) { return -1000 + rauschen(zufall, 100); }},
                          kBlockFrames);
    Bytes datei;
    ASSERT_TRUE(bloecke.ton.speicherBytes(datei, Ton::Kodierung::ImaAdpcm)) << Ton::getFehler();
    ASSERT_EQ(datei.size(), 60u + bloecke.anzahl * 512);
    for (std::size_t b = 0; b < bloecke.anzahl; ++b) {
        const auto wort = [&](unsigned c, std::size_t i) { return bloecke.wort(b, c, i); };
        Bytes block;
        ImaKanal kanal[2];
        for (unsigned c = 0; c < 2; ++c) {
            kanal[c] = {wort(c, 0), imaBesterIndex([&](std::size_t i) { return wort(c, i); })};
            block = block + Bytes{static_cast<unsigned char>(wort(c, 0) & 0xFF),
                                  static_cast<unsigned char>(wort(c, 0) >> 8 & 0xFF),
                                  static_cast<unsigned char>(kanal[c].index), 0};
        }
        // Groups of 8 codes a channel, low nibble first.
        for (std::size_t gruppe = 1; gruppe < kBlockFrames; gruppe += 8)
            for (unsigned c = 0; c < 2; ++c)
                for (std::size_t k = 0; k < 8; k += 2) {
                    const unsigned tief = kanal[c].kodiere(wort(c, gruppe + k));
                    block.push_back(static_cast<unsigned char>(
                        tief | kanal[c].kodiere(wort(c, gruppe + k + 1)) << 4));
                }
        const auto at = datei.begin() + static_cast<long>(60 + 512 * b);
        EXPECT_EQ(Bytes(at, at + 512), block) << "block " << b;
    }
}

// Saved QuickTime packets, 64 frames a channel each: the first starts from the top 9 bits
// of the channel's first word, at the step index that codes the packet's words after the
// first best from the first (the lowest on a tie); each later packet goes on from the
// state the one before left, and its header holds that state's top 9 bits and index. The
// first words, 0x12B5 (kept 0x1280) and -1101 (kept -1152), lie off the 9 bits, and the
// noise around them wants an index found on all 64 frames.
TEST(ImaAdpcm, SavedQuickTimePacketsGoOnFromTheBestFirstIndex) {
    std::minstd_rand zufall(3);
    const Bloecke bloecke(
        {[&](std::size_t i) { return i == 0 ? 0x12B5 : 0x12B5 + rauschen(zufall, 100); },
         [&](std::size_t i) { return i == 0 ? -1101 : -1101 + rauschen(zufall, 100); },
         [](std::size_t i) { return sinus(5000, 29, i); },
         [](std::size_t i) { return i < 63 ? -1000 : 9000; }},
        64);
    Bytes datei;
    ASSERT_TRUE(bloecke.ton.speicherBytes(datei, {Ton::Kodierung::ImaAdpcm, Ton::Behaelter::AiffC}))
        << Ton::getFehler();
    const std::string text(datei.begin(), datei.end());
    const std::size_t ssnd = text.find("SSND");
    ASSERT_NE(ssnd, std::string::npos);
    ImaKanal kanal[2];
    Bytes erwartet;
    for (std::size_t b = 0; b < bloecke.anzahl; ++b)
        for (unsigned c = 0; c < 2; ++c) {
            const auto wort = [&](std::size_t i) { return bloecke.wort(b, c, i); };
            if (b == 0)
                kanal[c] = {static_cast<std::int16_t>(wort(0) & 0xFF80), imaBesterIndex(wort)};
            putBe16(erwartet, (static_cast<unsigned>(kanal[c].wert) & 0xFF80u) |
                                  static_cast<unsigned>(kanal[c].index));
            for (std::size_t i = 0; i < 64; i += 2) {
                const unsigned tief = kanal[c].kodiere(wort(i));
                erwartet.push_back(
                    static_cast<unsigned char>(tief | kanal[c].kodiere(wort(i + 1)) << 4));
            }
        }
    const auto at = datei.begin() + static_cast<long>(ssnd + 16);
    ASSERT_GE(datei.end() - at, static_cast<long>(erwartet.size()));
    EXPECT_EQ(Bytes(at, at + static_cast<long>(erwartet.size())), erwartet);
}

// Every code adapts the delta by its own entry of the table (230 230 230 230 307 409 512
// 614 768 614 512 409 307 230 230 230, delta * entry >> 8): from the pair (0, 0), which
// predicts 0 whatever the samples, each sample is its code times the delta, so each shows
// the delta the code before it left. Every delta is at least 256, where an entry one off
// would change it. Block 1 from delta 344: 6 (*344 = 2064, to 688), 3 (2064, 618), 12 (-4:
// -2472, 741), 2 (1482, 665), 9 (-7: -4655, 1594), 14 (-2: -3188, 1432), 1 (1432, 1286), 5
// (6430, 2054), 1 (2054). Block 2 from 320: 13 (-3: -960, 287), 4 (1148, 344), 8 (-8: -2752,
// 1032), 10 (-6: -6192, 2064), 15 (-1: -2064, 1854), 11 (-5: -9270, 2962), 0 (0, 2661), 7
// (18627, 6382), 1 (6382). A predictor index past the table takes its last pair, (392,
// -232): kMsBlocks' second block with the index 9 decodes from -300 and -100 to -369, -262,
// -67, 134.
TEST(MsAdpcm, EveryCodeAdaptsTheDeltaByItsEntry) {
    const Bytes bloecke = {2, 0x58, 0x01, 0, 0, 0, 0, 0x63, 0xC2, 0x9E, 0x15, 0x10,
                           2, 0x40, 0x01, 0, 0, 0, 0, 0xD4, 0x8A, 0xFB, 0x07, 0x10};
    const int woerter[24] = {0, 0, 2064, 2064, -2472, 1482,  -4655, -3188, 1432, 6430,  2054, 0,
                             0, 0, -960, 1148, -2752, -6192, -2064, -9270, 0,    18627, 6382, 0};
    const Ton ton = loaded(riff(msFmt(1, 12, 12) + chunk("data", bloecke)));
    ASSERT_EQ(ton.getSizeAkt(), 24);
    for (long i = 0; i < 24; ++i)
        EXPECT_EQ(ton.getLinks(i), reads(woerter[i])) << i;

    const Ton letztes = loaded(
        riff(msFmt(1, 9, 6) + chunk("data", {9, 16, 0, 0xD4, 0xFE, 0x9C, 0xFF, 0x02, 0x00})));
    const int erwartet[6] = {-100, -300, -369, -262, -67, 134};
    ASSERT_EQ(letztes.getSizeAkt(), 6);
    for (long i = 0; i < 6; ++i)
        EXPECT_EQ(letztes.getLinks(i), reads(erwartet[i])) << i;
}

// A file's own coefficient table is the one its blocks index, an index past it taking its
// last pair. A block indexes 256 pairs at most: a table that states more needs to hold only
// those. From s2 50 and s1 100 with codes 0 (the delta stays 16, adding nothing), the pair
// (128, 128) gives (100 + 50) / 2 = 75, then 87 (87.5 rounded down), 81, 84; the pair (256,
// 0) keeps 100. A table of no pairs leaves the standard one.
TEST(MsAdpcm, BlocksIndexTheFilesOwnTable) {
    const auto fmtWith = [](unsigned stated, const std::vector<std::pair<int, int>>& pairs) {
        Bytes fmt = fmtBody(2, 1, 8000, 4, 9);
        put16(fmt, static_cast<unsigned>(4 + 4 * pairs.size()));
        put16(fmt, 6);
        put16(fmt, stated);
        for (const auto& [c1, c2] : pairs) {
            put16(fmt, static_cast<unsigned>(c1) & 0xFFFF);
            put16(fmt, static_cast<unsigned>(c2) & 0xFFFF);
        }
        return chunk("fmt ", fmt);
    };
    const std::vector<std::pair<int, int>> zwei = {{256, 0}, {128, 128}};
    std::vector<std::pair<int, int>> lang(256, {256, 0});
    lang[255] = {128, 128};
    std::vector<std::pair<int, int>> laenger = lang;
    laenger.resize(300, {0, 0});
    const std::vector<int> mittel = {50, 100, 75, 87, 81, 84};
    const std::vector<int> gleich = {50, 100, 100, 100, 100, 100};
    const std::vector<int> steigend = {50, 100, 150, 200, 250, 300}; // the standard (512, -256)
    const struct {
        const char* name;
        Bytes fmt;
        unsigned char index;
        std::vector<int> woerter;
    } faelle[] = {{"own_pair", fmtWith(2, zwei), 1, mittel},
                  {"own_first_pair", fmtWith(2, zwei), 0, gleich},
                  {"past_the_table", fmtWith(2, zwei), 7, mittel},
                  {"one_pair", fmtWith(1, {{128, 128}}), 3, mittel},
                  {"no_pairs", fmtWith(0, {}), 1, steigend},
                  {"last_of_256", fmtWith(256, lang), 255, mittel},
                  {"states_300_holds_256", fmtWith(300, lang), 255, mittel},
                  {"states_300_holds_256_first", fmtWith(300, lang), 200, gleich},
                  {"states_and_holds_300", fmtWith(300, laenger), 255, mittel}};
    for (const auto& fall : faelle) {
        const Ton ton =
            loaded(riff(fall.fmt + chunk("data", {fall.index, 16, 0, 100, 0, 50, 0, 0, 0})));
        ASSERT_EQ(ton.getSizeAkt(), 6) << fall.name << ": " << Ton::getFehler();
        for (long i = 0; i < 6; ++i)
            EXPECT_EQ(ton.getLinks(i), reads(fall.woerter[static_cast<std::size_t>(i)]))
                << fall.name << ", frame " << i;
    }
}

// Saved Microsoft ADPCM blocks, worked out by hand. The pair (0, 0) predicts 0 whatever
// came before, so each sample is its code times the delta: from the first delta 256 the
// codes 1 and -1 in turn (256, -230, 206, ... down to the smallest delta, 16) code the
// first 32 frames exactly, which no other first delta does. Then the nearest code's search
// meets each of its bounds: 24 lies halfway between the codes 1 and 2 (the lower is
// taken), 41 is nearer 3 than 2, 144 is 9 deltas (7, the largest code), -361 is -9.5
// deltas of 38 (-8, the smallest); the codes 7 7 7 7 4 4 take the delta to 5,409, and
// -32768 lies below -7 and -8 deltas, both clamped to it: the lower, -8. Every other pair
// misses the steps by thousands. The right channel, constant, is coded exactly by the pair
// (256, 0) with the smallest delta, 16, and codes 0. In the second block each channel
// follows one pair's prediction exactly, (240, 0) on the left and (392, -232) on the
// right, which no other pair does: codes 0 and the smallest delta.
TEST(MsAdpcm, SavedBlocksAreCodedAsWorkedOutByHand) {
    const int links[43] = {256, -230, 206,  -185, 166,  -149, 133,   -119,  106,   -95,   85,
                           -76, 68,   -61,  54,   -48,  43,   -38,   34,    -30,   26,    -23,
                           20,  -17,  16,   -16,  16,   -16,  16,    -16,   16,    -16,   24,
                           41,  144,  -361, 798,  1911, 4578, 10976, 15040, 18036, -32768};
    const unsigned codes[43] = {1,  15, 1,  15, 1,  15, 1,  15, 1,  15, 1,  15, 1,  15, 1,
                                15, 1,  15, 1,  15, 1,  15, 1,  15, 1,  15, 1,  15, 1,  15,
                                1,  15, 1,  3,  7,  8,  7,  7,  7,  7,  4,  4,  8};
    constexpr long kBlockFrames = 500; // 512 bytes of stereo at 8,000 frames a second
    // (c1 s1 + c2 s2) / 256, rounded toward minus infinity.
    const auto vorhergesagt = [](int summe) {
        return summe >= 0 ? summe / 256 : -((255 - summe) / 256);
    };
    std::vector<int> vier = {20000, 30000};
    std::vector<int> sechs = {10000, 12000};
    for (std::size_t i = 2; i < kBlockFrames; ++i) {
        vier.push_back(vorhergesagt(240 * vier[i - 1]));
        sechs.push_back(vorhergesagt(392 * sechs[i - 1] - 232 * sechs[i - 2]));
    }
    Ton ton(2 * kBlockFrames);
    ASSERT_TRUE(ton.setAbtastrate(8000));
    for (long i = 0; i < kBlockFrames; ++i) {
        ton.set(i, reads(i >= 2 && i < 45 ? links[i - 2] : 0), reads(1000));
        ton.set(kBlockFrames + i, reads(vier[i]), reads(sechs[i]));
    }
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::MsAdpcm)) << Ton::getFehler();
    ASSERT_EQ(datei.size(), 90u + 2 * 512);
    // Predictors, deltas, the second samples, the first samples; then the codes, left in
    // the high nibble.
    Bytes erster = {2, 0, 0x00, 0x01, 0x10, 0x00, 0, 0, 0xE8, 0x03, 0, 0, 0xE8, 0x03};
    for (const unsigned code : codes)
        erster.push_back(static_cast<unsigned char>(code << 4));
    erster.resize(512, 0);
    EXPECT_EQ(Bytes(datei.begin() + 90, datei.begin() + 90 + 512), erster);
    Bytes zweiter = {4, 6, 0x10, 0x00, 0x10, 0x00, 0x30, 0x75, 0xE0, 0x2E, 0x20, 0x4E, 0x10, 0x27};
    zweiter.resize(512, 0);
    EXPECT_EQ(Bytes(datei.begin() + 90 + 512, datei.end()), zweiter);
}

namespace {

// A Microsoft ADPCM channel's coding state as the published algorithm has it, to find by
// trying them all which predictor pair and first delta code a block best.
struct MsKanal {
    int c1 = 0;
    int c2 = 0;
    int delta = 16;
    int s1 = 0;
    int s2 = 0;

    // a / b rounded toward minus infinity (b > 0).
    static long long abgerundet(long long a, long long b) {
        return a >= 0 ? a / b : -((b - 1 - a) / b);
    }

    // Codes a word with the nearest of the quotient's floor and its neighbours (the lowest
    // on a tie); returns the 4-bit code.
    unsigned kodiere(int wort) {
        static const int anpassung[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                          768, 614, 512, 409, 307, 230, 230, 230};
        const auto vorhersage = abgerundet(static_cast<long long>(s1) * c1 + s2 * c2, 256);
        const auto rate = std::clamp<long long>(abgerundet(wort - vorhersage, delta), -8, 7);
        long long bester = 0;
        long long besterFehler = std::numeric_limits<long long>::max();
        long long ergebnis = 0;
        for (long long code = std::max(-8LL, rate - 1); code <= std::min(7LL, rate + 1); ++code) {
            const long long wert = std::clamp<long long>(vorhersage + code * delta, -32768, 32767);
            if (std::abs(wert - wort) < besterFehler) {
                besterFehler = std::abs(wert - wort);
                bester = code;
                ergebnis = wert;
            }
        }
        const auto code = static_cast<unsigned>(bester & 15);
        delta = std::max(16, anpassung[code] * delta / 256);
        s2 = s1;
        s1 = static_cast<int>(ergebnis);
        return code;
    }

    // The squared error of coding words [von, bis).
    long long fehler(const std::vector<int>& woerter, std::size_t von, std::size_t bis) {
        long long summe = 0;
        for (std::size_t i = von; i < bis; ++i) {
            kodiere(woerter[i]);
            summe += static_cast<long long>(s1 - woerter[i]) * (s1 - woerter[i]);
        }
        return summe;
    }
};

// The standard pair and first delta (16, 32, ... 16384) of least error for a channel's block:
// each delta judged on the first 32 frames (the smaller on a tie), each pair with its delta
// on the first 256 (the lower index on a tie). Returns the pair's index and its start.
std::pair<unsigned, MsKanal> msBesterStart(const std::vector<int>& woerter) {
    const int paare[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    std::pair<unsigned, MsKanal> bester{};
    long long besterFehler = std::numeric_limits<long long>::max();
    for (unsigned p = 0; p < 7; ++p) {
        MsKanal start;
        MsKanal nachStart;
        long long startFehler = std::numeric_limits<long long>::max();
        for (int delta = 16; delta <= 16384; delta *= 2) {
            MsKanal versuch{paare[2 * p], paare[2 * p + 1], delta, woerter[1], woerter[0]};
            const MsKanal anfang = versuch;
            const long long f = versuch.fehler(woerter, 2, 32);
            if (f < startFehler) {
                startFehler = f;
                start = anfang;
                nachStart = versuch;
            }
        }
        const long long f = startFehler + nachStart.fehler(woerter, 32, 256);
        if (f < besterFehler) {
            besterFehler = f;
            bester = {p, start};
        }
    }
    return bester;
}

} // namespace

// Each channel of each saved block starts with the pair and first delta of least error,
// found here by trying every standard pair with every first delta to the end: the delta
// judged on the block's first 32 frames (the smaller on a tie), the pair on its first 256
// (the lower index on a tie); every sample is then coded with the nearest code. The sounds
// make each of the seven pairs win somewhere, a block decide after its first 32 frames
// (silence, then a tone), and pairs tie: a lone spike is coded exactly by (256, 0) and by
// (0, 0), which the search tries first (its prediction misses the spike once, not twice). A
// search that gives a candidate up too early or breaks a tie the other way codes other bytes.
TEST(MsAdpcm, SavedBlocksStartWithTheBestPairAndDelta) {
    constexpr std::size_t kBlockFrames = 500; // 512 bytes of stereo at 8,000 frames a second
    std::minstd_rand zufall(7);
    const auto vorhergesagt = [](int c1, int c2, int s1, int s2) {
        return static_cast<int>(MsKanal::abgerundet(c1 * s1 + c2 * s2, 256));
    };
    const Bloecke bloecke(
        {[](std::size_t i) { return sinus(6000, 37, i); },
         [](std::size_t i) { return sinus(9000, 400, i); },
         [&](std::size_t) { return rauschen(zufall, 6000); },
         [&](std::size_t) { return rauschen(zufall, 2); },
         [](std::size_t i) { return i < 40 ? 0 : sinus(5000, 20, i); },
         [](std::size_t i) { return i < 100 ? 1000 : 1000 + 37 * static_cast<int>(i - 100); },
         [](std::size_t i) { return i % 50 < 25 ? 4000 : -4000; },
         [](std::size_t i) {
             return sinus(11000 * std::exp(-0.01 * static_cast<double>(i)), 9, i);
         },
         [](std::size_t i) { return sinus(3000, 61, i) + sinus(2500, 7.3, i); },
         [&](std::size_t) { return rauschen(zufall, 300); },
         [&](std::size_t i) { return sinus(200, 3, i) + rauschen(zufall, 1); },
         [](std::size_t) { return 0; }, [](std::size_t i) { return i == 7 ? 32 : 0; },
         [&](std::size_t i) { return i < 20 ? rauschen(zufall, 16) : 0; },
         // The lowest word held, which the code below the exact one reaches too (the lower is
         // taken), and an edge across the whole scale that the largest first delta alone
         // reaches.
         [](std::size_t) { return -32768; }, [](std::size_t i) { return i < 2 ? -32768 : 32767; },
         // Noise through each of two pairs' predictions, which they follow best.
         [&, s1 = 0, s2 = 0](std::size_t) mutable {
             s2 = std::exchange(s1, vorhergesagt(240, 0, s1, s2) + rauschen(zufall, 200));
             return s1;
         },
         [&, s1 = 0, s2 = 0](std::size_t) mutable {
             s2 = std::exchange(s1, vorhergesagt(460, -208, s1, s2) + rauschen(zufall, 200));
             return s1;
         }},
        kBlockFrames);
    Bytes datei;
    ASSERT_TRUE(bloecke.ton.speicherBytes(datei, Ton::Kodierung::MsAdpcm)) << Ton::getFehler();
    ASSERT_EQ(datei.size(), 90u + bloecke.anzahl * 512);
    for (std::size_t b = 0; b < bloecke.anzahl; ++b) {
        Bytes block(14); // predictors, deltas, second samples, first samples
        MsKanal kanal[2];
        for (unsigned c = 0; c < 2; ++c) {
            const auto begin = bloecke.woerter[c].begin() + static_cast<long>(b * kBlockFrames);
            const std::vector<int> eigene(begin, begin + kBlockFrames);
            const auto [paar, start] = msBesterStart(eigene);
            kanal[c] = start;
            block[c] = static_cast<unsigned char>(paar);
            for (const auto& [at, wert] :
                 {std::pair{2, start.delta}, {6, start.s1}, {10, start.s2}}) {
                block[at + 2 * c] = static_cast<unsigned char>(wert & 0xFF);
                block[at + 2 * c + 1] = static_cast<unsigned char>(wert >> 8 & 0xFF);
            }
        }
        for (std::size_t i = 2; i < kBlockFrames; ++i)
            block.push_back(
                static_cast<unsigned char>(kanal[0].kodiere(bloecke.wort(b, 0, i)) << 4 |
                                           kanal[1].kodiere(bloecke.wort(b, 1, i))));
        const auto at = datei.begin() + static_cast<long>(90 + 512 * b);
        EXPECT_EQ(Bytes(at, at + 512), block) << "block " << b;
    }
}
// Saved ADPCM files: the common writers' block size for the rate (and Microsoft ADPCM's
// predictor pairs), the exact frame count in fact, and a sound that loads back close to what was
// saved; a last block of one frame, or none past whole blocks. The last block is padded with
// silence, which shows where the fact chunk's count is past the data and the blocks count.
TEST(Adpcm, SavedFilesCarryTheirBlocksAndExactFrameCount) {
    const struct {
        Ton::Kodierung kodierung;
        unsigned tag;
        long framesPerBlock;
        std::size_t fmtBytes;
    } faelle[] = {{Ton::Kodierung::ImaAdpcm, 0x11, 2041, 20},
                  {Ton::Kodierung::MsAdpcm, 2, 2036, 50}};
    for (const auto& fall : faelle)
        for (const long frames : {44101L, 3L * fall.framesPerBlock + 1, 3L * fall.framesPerBlock}) {
            Ton ton(frames);
            for (long i = 0; i < frames; ++i)
                ton.set(i, 0.5 * std::sin(0.05 * static_cast<double>(i)),
                        0.3 * std::cos(0.011 * static_cast<double>(i)));
            const std::string was =
                Ton::kodierungName(fall.kodierung) + (", " + std::to_string(frames));
            Bytes datei;
            ASSERT_TRUE(ton.speicherBytes(datei, fall.kodierung)) << Ton::getFehler();
            EXPECT_EQ(le16at(datei, 20), fall.tag);
            EXPECT_EQ(le32at(datei, 16), fall.fmtBytes);
            EXPECT_EQ(le16at(datei, 32), 2048u); // 256 bytes a channel per 11,025 frames a second
            EXPECT_EQ(le16at(datei, 38), fall.framesPerBlock);
            if (fall.kodierung == Ton::Kodierung::MsAdpcm) {
                // The seven standard predictor pairs.
                EXPECT_EQ(le16at(datei, 40), 7u);
                const int paare[14] = {256, 0,   512, -256, 0,    0,   192,
                                       64,  240, 0,   460,  -208, 392, -232};
                for (std::size_t k = 0; k < 14; ++k)
                    EXPECT_EQ(static_cast<std::int16_t>(le16at(datei, 42 + 2 * k)), paare[k]) << k;
            }
            const std::size_t fact = 20 + fall.fmtBytes;
            EXPECT_EQ(std::string(datei.begin() + static_cast<long>(fact),
                                  datei.begin() + static_cast<long>(fact) + 4),
                      "fact");
            EXPECT_EQ(le32at(datei, fact + 8), static_cast<std::uint32_t>(frames)) << was;
            const std::size_t blocks = (frames + fall.framesPerBlock - 1) / fall.framesPerBlock;
            EXPECT_EQ(datei.size(), fact + 12 + 8 + 2048 * blocks) << was;

            const Ton geladen = loaded(datei);
            ASSERT_EQ(geladen.getSizeAkt(), frames) << was;
            EXPECT_EQ(geladen.getKodierung(), fall.kodierung);
            double signal = 0;
            double rauschen = 0;
            for (long i = 0; i < frames; ++i) {
                signal += ton.getLinks(i) * ton.getLinks(i);
                const double d = geladen.getLinks(i) - ton.getLinks(i);
                rauschen += d * d;
            }
            EXPECT_GT(10 * std::log10(signal / rauschen), 30.0) << was;
            EXPECT_LT(std::abs(geladen.getLinks(frames - 1) - ton.getLinks(frames - 1)), 0.02)
                << was;

            for (std::size_t k = 0; k < 4; ++k)
                datei[fact + 8 + k] = 0xFF;
            const Ton ganz = loaded(datei);
            const long bis = static_cast<long>(blocks * fall.framesPerBlock);
            ASSERT_EQ(ganz.getSizeAkt(), bis) << was;
            if (bis > frames) {
                EXPECT_LT(std::abs(ganz.getLinks(bis - 1)), 0.001) << was;
                EXPECT_LT(std::abs(ganz.getRechts(bis - 1)), 0.001) << was;
            }
        }
}

// An encoder continues where its last call ended, however the frames are cut, and keeps a
// block it has not finished for the next call (QuickTime's packets their state too): the
// bytes are those of one call, and none is written past those it counts.
TEST(Codecs, EncodersContinueAcrossCalls) {
    constexpr std::size_t kFrames = 5000;
    std::vector<double> links(kFrames), rechts(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        links[i] = 0.6 * std::sin(0.03 * static_cast<double>(i));
        rechts[i] = 0.4 * std::cos(0.007 * static_cast<double>(i));
    }
    const struct {
        wav::Encoding encoding;
        unsigned containerBytes;
        unsigned channels;
    } arten[] = {{wav::Encoding::ImaAdpcm, 0, 2}, {wav::Encoding::QuickTimeIma, 0, 2},
                 {wav::Encoding::MsAdpcm, 0, 2},  {wav::Encoding::Integer, 3, 2},
                 {wav::Encoding::Float, 4, 2},    {wav::Encoding::ALaw, 1, 2},
                 {wav::Encoding::ImaAdpcm, 0, 1}, {wav::Encoding::QuickTimeIma, 0, 1},
                 {wav::Encoding::MsAdpcm, 0, 1}};
    // The frames of each call, over and over until all are given.
    const std::vector<std::size_t> schnitte[] = {{kFrames}, {1},    {7},      {2035, 2036},
                                                 {2041, 3}, {4999}, {0, 1000}};
    for (const auto& art : arten) {
        wav::Format format;
        format.encoding = art.encoding;
        format.channels = art.channels;
        format.containerBytes = art.containerBytes;
        format.frameRate = 44100;
        wav::prepareForSaving(format);
        const std::string was = std::to_string(static_cast<int>(art.encoding)) + ", " +
                                std::to_string(art.channels) + " channels";
        const auto bytes = static_cast<std::size_t>(wav::encodedBytes(format, kFrames));
        Bytes ganz;
        for (const std::vector<std::size_t>& schnitt : schnitte) {
            const std::unique_ptr<wav::Encoder> encoder = wav::makeEncoder(format);
            constexpr unsigned char kUnberuehrt = 0xA5;
            Bytes out(bytes + format.unitBytes(), kUnberuehrt);
            std::size_t geschrieben = 0;
            for (std::size_t done = 0, k = 0; done < kFrames; ++k) {
                const std::size_t n = std::min(schnitt[k % schnitt.size()], kFrames - done);
                geschrieben += encoder->encode(links.data() + done, rechts.data() + done, n,
                                               out.data() + geschrieben);
                done += n;
            }
            geschrieben += encoder->finish(out.data() + geschrieben);
            ASSERT_EQ(geschrieben, bytes) << was;
            EXPECT_EQ(Bytes(out.begin() + static_cast<long>(bytes), out.end()),
                      Bytes(format.unitBytes(), kUnberuehrt))
                << was << ", cut " << schnitt[0];
            out.resize(geschrieben);
            if (ganz.empty())
                ganz = out;
            EXPECT_TRUE(out == ganz) << was << ", cut " << schnitt[0];
        }
    }
}

// QuickTime's IMA packets continue the state of the packet before: decoded in runs, one
// after the other (as a stream's waves are), they give the frames of one run. Every code
// adds 1, so that a packet continues one whose end is within 127 of its header (every
// other packet here) and starts anew otherwise.
TEST(Codecs, PacketsContinueFromRunToRun) {
    constexpr unsigned kPackets = 600; // more than two of the runs a range drops
    Bytes packets;
    for (unsigned k = 0; k < 2 * kPackets; ++k) {
        putBe16(packets, 0); // prediction 0, step index 0
        packets.insert(packets.end(), 32, 0x11);
    }
    const Bytes datei = form("AIFC", comm(2, kPackets, 16, rate44100(), "ima4") + ssnd(packets));
    wav::MemorySource quelle(datei.data(), datei.size());
    const wav::Layout layout = wav::readLayout(quelle);
    const wav::Routing routing = wav::downmix(layout.format);
    ASSERT_EQ(layout.frames, 64u * kPackets);
    std::vector<double> ganzL(layout.frames), ganzR(layout.frames);
    wav::readFrames(quelle, layout, routing, 0, layout.frames, ganzL.data(), ganzR.data());
    EXPECT_EQ(ganzL[64 * 2 - 1], reads(128)); // continued
    EXPECT_EQ(ganzL[64 * 3 - 1], reads(64));  // anew
    for (const std::uint64_t schnitt : {64u, 128u, 320u}) {
        std::vector<double> l(layout.frames), r(layout.frames);
        wav::FrameDecoder decoder(quelle, layout, routing);
        for (std::uint64_t from = 0; from < layout.frames; from += schnitt) {
            const std::uint64_t to = std::min<std::uint64_t>(from + schnitt, layout.frames);
            decoder.decode(from, to, l.data() + from, r.data() + from);
        }
        EXPECT_TRUE(l == ganzL && r == ganzR) << "runs of " << schnitt;
    }
    // A range near the end: the packets before it are decoded and dropped a run at a time,
    // and it has the frames of the whole decode.
    const std::uint64_t first = layout.frames - 54; // in the last packet, which continues
    std::vector<double> l(layout.frames - first), r(l.size());
    wav::readFrames(quelle, layout, routing, first, layout.frames, l.data(), r.data());
    EXPECT_TRUE(std::equal(l.begin(), l.end(), ganzL.begin() + static_cast<long>(first)) &&
                std::equal(r.begin(), r.end(), ganzR.begin() + static_cast<long>(first)));
}
