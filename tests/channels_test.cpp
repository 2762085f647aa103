// Files of more than two channels: the stereo downmix by speaker position, two chosen
// channels, the channel count a buffer reports, and integer widths narrower than their
// container.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kG = 0.70710678118654752440; // sqrt(1/2)

// sum of weight * value over the terms, each product rounded on its own (kept from being
// fused into the sum), in the order given.
double mixOf(std::initializer_list<std::pair<double, int>> terms) {
    double sum = 0.0;
    bool first = true;
    for (const auto& [weight, word] : terms) {
        volatile double product = weight * reads(word);
        sum = first ? product : sum + product;
        first = false;
    }
    return sum;
}

// A WAVE_FORMAT_EXTENSIBLE block of 16-bit samples with the given channel mask.
Bytes fmtWithMask(unsigned channels, std::uint32_t mask) {
    Bytes b = fmtBody(0xFFFE, channels, 48000, 16);
    put16(b, 22);
    put16(b, 16);
    put32(b, mask);
    put16(b, 1);
    b.insert(b.end(),
             {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return chunk("fmt ", b);
}

// Three frames in which channel k holds the word 1000 * (k + 1) (negated in the second
// frame), so that each channel's weight shows in the result.
Bytes constantFrames(unsigned channels) {
    Bytes b;
    for (int sign : {1, -1, 1})
        for (unsigned k = 0; k < channels; ++k)
            put16(b, static_cast<unsigned>(sign * 1000 * static_cast<int>(k + 1)) & 0xFFFF);
    return b;
}

struct MixCase {
    const char* name;
    Bytes datei;
    int kanaele;
    double links; // of the first frame
    double rechts;
};

std::ostream& operator<<(std::ostream& os, const MixCase& c) {
    return os << c.name;
}

class Downmix : public ::testing::TestWithParam<MixCase> {};

} // namespace

TEST_P(Downmix, MixesEachSpeakerByItsWeight) {
    const MixCase& fall = GetParam();
    const Ton ton = loaded(fall.datei);
    ASSERT_EQ(ton.getSizeAkt(), 3);
    EXPECT_EQ(ton.getKanaele(), fall.kanaele);
    EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::Pcm16);
    EXPECT_EQ(ton.getLinks(0), fall.links);
    EXPECT_EQ(ton.getRechts(0), fall.rechts);
    EXPECT_EQ(ton.getLinks(2), fall.links);
    EXPECT_EQ(ton.getRechts(2), fall.rechts);
}

// Words: channel k holds 1000 * (k + 1). 5.1: FL FR FC LFE BL BR; 7.1 adds SL SR (mask
// 0x63F); the plain header puts 3 channels in the standard order FL FR FC; a mask of 0
// averages odd and even channels; channels past the mask's speakers go to both sides, and
// speakers past the channels are none; two channels load as they are, whatever their
// speakers. All 18 positions: FL FR FC LFE BL BR FLC FRC BC SL SR TC TFL TFC TFR TBL TBC
// TBR, then a bit no position has, which goes to both sides.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Downmix,
    ::testing::Values(
        MixCase{"five_one", riff(fmtWithMask(6, 0x3F) + chunk("data", constantFrames(6))), 6,
                mixOf({{1.0, 1000}, {kG, 3000}, {kG, 5000}}),
                mixOf({{1.0, 2000}, {kG, 3000}, {kG, 6000}})},
        MixCase{"seven_one_with_sides",
                riff(fmtWithMask(8, 0x63F) + chunk("data", constantFrames(8))), 8,
                mixOf({{1.0, 1000}, {kG, 3000}, {kG, 5000}, {kG, 7000}}),
                mixOf({{1.0, 2000}, {kG, 3000}, {kG, 6000}, {kG, 8000}})},
        MixCase{"three_plain", riff(fmtChunk(1, 3, 48000, 16) + chunk("data", constantFrames(3))),
                3, mixOf({{1.0, 1000}, {kG, 3000}}), mixOf({{1.0, 2000}, {kG, 3000}})},
        MixCase{"mask_zero", riff(fmtWithMask(3, 0) + chunk("data", constantFrames(3))), 3,
                (reads(1000) + reads(3000)) / 2, reads(2000)},
        MixCase{"mask_zero_four", riff(fmtWithMask(4, 0) + chunk("data", constantFrames(4))), 4,
                (reads(1000) + reads(3000)) / 2, (reads(2000) + reads(4000)) / 2},
        MixCase{"every_position_and_a_reserved_bit",
                riff(fmtWithMask(19, 0x7FFFF) + chunk("data", constantFrames(19))), 19,
                mixOf({{1.0, 1000},
                       {kG, 3000},
                       {kG, 5000},
                       {kG, 7000},
                       {kG, 9000},
                       {kG, 10000},
                       {kG, 12000},
                       {kG, 13000},
                       {kG, 14000},
                       {kG, 16000},
                       {kG, 17000},
                       {kG, 19000}}),
                mixOf({{1.0, 2000},
                       {kG, 3000},
                       {kG, 6000},
                       {kG, 8000},
                       {kG, 9000},
                       {kG, 11000},
                       {kG, 12000},
                       {kG, 14000},
                       {kG, 15000},
                       {kG, 17000},
                       {kG, 18000},
                       {kG, 19000}})},
        MixCase{"past_the_mask", riff(fmtWithMask(4, 0x3) + chunk("data", constantFrames(4))), 4,
                mixOf({{1.0, 1000}, {kG, 3000}, {kG, 4000}}),
                mixOf({{1.0, 2000}, {kG, 3000}, {kG, 4000}})},
        MixCase{"more_speakers_than_channels",
                riff(fmtWithMask(3, 0x37) + chunk("data", constantFrames(3))), 3,
                mixOf({{1.0, 1000}, {kG, 3000}}), mixOf({{1.0, 2000}, {kG, 3000}})},
        MixCase{"stereo_of_side_speakers",
                riff(fmtWithMask(2, 0x600) + chunk("data", constantFrames(2))), 2, reads(1000),
                reads(2000)},
        MixCase{"back_pair_only", riff(fmtWithMask(3, 0x130) + chunk("data", constantFrames(3))), 3,
                mixOf({{kG, 1000}, {kG, 3000}}), mixOf({{kG, 2000}, {kG, 3000}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Two chosen channels of any file, and the refusals, which change nothing.
TEST(Channels, ChosenChannelsLoadAsTheyAre) {
    ScratchDir dir;
    writeFile(dir / "sechs.wav", riff(fmtWithMask(6, 0x3F) + chunk("data", constantFrames(6))));
    writeFile(dir / "mono.wav", riff(fmtChunk(1, 1, 8000, 16) + chunk("data", words16({7, -7}))));
    writeFile(dir / "stereo.wav", stereo16({1, 2, 3, 4}));
    const struct {
        const char* datei;
        int links;
        int rechts;
        int erwartetLinks; // the first frame's words
        int erwartetRechts;
        int kanaele;
    } faelle[] = {{"sechs.wav", 2, 4, 3000, 5000, 6}, {"sechs.wav", 3, 3, 4000, 4000, 6},
                  {"sechs.wav", 5, 0, 6000, 1000, 6}, {"mono.wav", 0, 0, 7, 7, 1},
                  {"stereo.wav", 1, 0, 2, 1, 2},      {"stereo.wav", 0, 1, 1, 2, 2}};
    for (const auto& fall : faelle) {
        Ton ton;
        ASSERT_TRUE(ton.ladeKanaele((dir / fall.datei).string(), fall.links, fall.rechts))
            << Ton::getFehler();
        EXPECT_EQ(ton.getLinks(0), reads(fall.erwartetLinks)) << fall.datei << fall.links;
        EXPECT_EQ(ton.getRechts(0), reads(fall.erwartetRechts)) << fall.datei << fall.rechts;
        EXPECT_EQ(ton.getKanaele(), fall.kanaele);
        EXPECT_EQ(Ton(ton).getKanaele(), fall.kanaele);
    }

    const struct {
        const char* datei;
        int links;
        int rechts;
        const char* grund;
    } refused[] = {
        {"sechs.wav", 0, 6, "channel 6 does not exist: the file has 6 channels (channels 0 to 5)"},
        {"mono.wav", 1, 0, "channel 1 does not exist: the file has mono (channels 0 to 0)"},
        {"stereo.wav", -1, 0, "channel -1 does not exist: the file has stereo (channels 0 to 1)"},
        {"sechs.wav", 2, -3,
         "channel -3 does not exist: the file has 6 channels (channels 0 to 5)"},
    };
    for (const auto& fall : refused) {
        Ton ton;
        ASSERT_TRUE(ton.ladeKanaele((dir / "sechs.wav").string(), 1, 1));
        const TonState vorher(ton);
        const std::string name = (dir / fall.datei).string();
        EXPECT_FALSE(ton.ladeKanaele(name, fall.links, fall.rechts));
        EXPECT_EQ(Ton::getFehler(), name + ": " + fall.grund);
        EXPECT_TRUE(TonState(ton) == vorher);
    }
}

TEST(Channels, ANewBufferHasTwoAMonoFileOne) {
    EXPECT_EQ(Ton().getKanaele(), 2);
    EXPECT_EQ(Ton(3).getKanaele(), 2);
    const Ton mono = loaded(riff(fmtChunk(1, 1, 8000, 16) + chunk("data", words16({1, 2}))));
    EXPECT_EQ(mono.getKanaele(), 1);
    Ton bewegt(3);
    bewegt = Ton(mono);
    EXPECT_EQ(bewegt.getKanaele(), 1);
}

// A plain header that states fewer bits than its container loads as its extensible twin:
// the word at the container's width.
TEST(Channels, NarrowWidthsLoadAtTheirContainersWidth) {
    const struct {
        unsigned bits;
        unsigned container;
        std::vector<std::int64_t> words; // low bits zero, as writers pad them
    } faelle[] = {{12, 2, {-32768, 32752, 16, -16}},
                  {20, 3, {-8388608, 8388592, 4096, -4096}},
                  {5, 1, {-128, 120, 8, -8}},
                  {1, 1, {-128, 0, -128, 0}}};
    for (const auto& fall : faelle) {
        Bytes data;
        for (std::int64_t t : fall.words)
            putPcm(data, t, fall.container);
        const Ton plain = loaded(
            riff(fmtChunk(1, 2, 44100, fall.bits, 2 * fall.container) + chunk("data", data)));
        const Ton extensible = loaded(
            riff(fmtExtensible(1, 2, 44100, 8 * fall.container, fall.bits) + chunk("data", data)));
        ASSERT_EQ(plain.getSizeAkt(), 2) << fall.bits;
        for (long i = 0; i < 2; ++i) {
            EXPECT_EQ(plain.getLinks(i), extensible.getLinks(i)) << fall.bits;
            EXPECT_EQ(plain.getRechts(i), extensible.getRechts(i)) << fall.bits;
        }
        EXPECT_EQ(plain.getKodierung(), kWidths[fall.container - 1].kodierung);
    }
}

// A 5.1 file sox wrote (extensible, mask 0x3F), its channels as sox reads them one by one,
// mixed by the rule here, against the load.
TEST(Channels, ASoxFiveOneFileMixesAsItsChannelsSay) {
    if (const std::string grund = soxMissing(); !grund.empty())
        GTEST_SKIP() << grund;
    ScratchDir dir;
    const std::string datei = (dir / "a.wav").string();
    ASSERT_EQ(std::system(("sox -n -c 6 -r 48000 -b 16 \"" + datei +
                           "\" synth 0.05 sine 300 sine 400 sine 500 sine 60 sine 700 sine 800 "
                           "vol 0.5 2>/dev/null")
                              .c_str()),
              0);
    std::vector<Bytes> kanaele;
    for (int k = 1; k <= 6; ++k) {
        const std::string raw = (dir / ("k" + std::to_string(k) + ".raw")).string();
        ASSERT_EQ(std::system(("sox \"" + datei + "\" -t raw -e signed -b 16 -L \"" + raw +
                               "\" remix " + std::to_string(k))
                                  .c_str()),
                  0);
        kanaele.push_back(readFile(raw));
    }
    Ton ton;
    ASSERT_TRUE(ton.lade(datei)) << Ton::getFehler();
    ASSERT_EQ(ton.getSizeAkt(), 2400);
    EXPECT_EQ(ton.getKanaele(), 6);
    for (long i = 0; i < ton.getSizeAkt(); ++i) {
        const auto w = [&](int k) {
            const Bytes& b = kanaele[static_cast<std::size_t>(k)];
            const auto u = static_cast<unsigned>(b[2 * i] | b[2 * i + 1] << 8);
            return static_cast<int>((u ^ 0x8000u)) - 0x8000;
        };
        ASSERT_EQ(ton.getLinks(i), mixOf({{1.0, w(0)}, {kG, w(2)}, {kG, w(4)}})) << i;
        ASSERT_EQ(ton.getRechts(i), mixOf({{1.0, w(1)}, {kG, w(2)}, {kG, w(5)}})) << i;
    }
}

namespace {

// A file of every encoding with any number of channels, and what frame i of channel k
// reads as: the words differ from channel to channel and from frame to frame, so that a
// pair read with the wrong stride shows.
struct ChannelFile {
    Ton::Kodierung kodierung;
    long frames;
    Bytes (*bytes)(unsigned channels, long frames);
    double (*reads)(unsigned channel, long frame);
};

// The 16-bit word of channel k in frame i; multiples of 256, so every integer width holds
// it exactly.
int wordAt(unsigned k, long i) {
    return 256 * static_cast<int>(10 * k + static_cast<unsigned>(i) + 1) * (i % 2 == 0 ? 1 : -1);
}

Bytes integerFile(unsigned channels, long frames, unsigned width) {
    Bytes data;
    for (long i = 0; i < frames; ++i)
        for (unsigned k = 0; k < channels; ++k)
            putPcm(data, std::int64_t{wordAt(k, i)} * (std::int64_t{1} << (8 * width)) / 65536,
                   width);
    return riff(fmtChunk(1, channels, 8000, 8 * width) + chunk("data", data));
}

template <class Float> Bytes floatFile(unsigned channels, long frames) {
    Bytes data;
    for (long i = 0; i < frames; ++i)
        for (unsigned k = 0; k < channels; ++k) {
            const Float v = static_cast<Float>(reads(wordAt(k, i)));
            if constexpr (sizeof v == 4) {
                std::uint32_t u;
                std::memcpy(&u, &v, sizeof u);
                put32(data, u);
            } else {
                std::uint64_t u;
                std::memcpy(&u, &v, sizeof u);
                put64(data, u);
            }
        }
    return riff(fmtChunk18(3, channels, 8000, 8 * sizeof(Float)) + chunk("data", data));
}

// G.711: channel k of frame i holds the code 10 * k + i; what a code reads as comes from a
// mono file of all 256.
unsigned char codeAt(unsigned k, long i) {
    return static_cast<unsigned char>(10 * k + static_cast<unsigned>(i));
}

template <unsigned Tag> Bytes g711File(unsigned channels, long frames) {
    Bytes data;
    for (long i = 0; i < frames; ++i)
        for (unsigned k = 0; k < channels; ++k)
            data.push_back(codeAt(k, i));
    return riff(fmtChunk18(Tag, channels, 8000, 8) + chunk("data", data));
}

template <unsigned Tag> double g711Reads(unsigned k, long i) {
    static const Ton mono = [] {
        Bytes codes;
        for (unsigned c = 0; c < 256; ++c)
            codes.push_back(static_cast<unsigned char>(c));
        return loaded(riff(fmtChunk18(Tag, 1, 8000, 8) + chunk("data", codes)));
    }();
    return mono.getLinks(codeAt(k, i));
}

// IMA ADPCM, one block of 9 frames: channel k starts at 1000 * (k + 1) with step index 0,
// where every code 1 adds 1.
Bytes imaFile(unsigned channels, long) {
    Bytes fmt = fmtBody(0x11, channels, 8000, 4, 8 * channels);
    put16(fmt, 2);
    put16(fmt, 9);
    Bytes block;
    for (unsigned k = 0; k < channels; ++k) {
        put16(block, 1000 * (k + 1));
        put16(block, 0);
    }
    block.insert(block.end(), 4 * channels, 0x11);
    return riff(chunk("fmt ", fmt) + chunk("data", block));
}

double imaReads(unsigned k, long i) {
    return reads(1000 * static_cast<int>(k + 1) + static_cast<int>(i));
}

// Microsoft ADPCM, one block of 6 frames: channel k's first two samples 1000 * (k + 1) and
// 16 more, predicted from the latest alone, delta 16, where every code 1 adds 16.
Bytes msFile(unsigned channels, long) {
    Bytes fmt = fmtBody(2, channels, 8000, 4, 9 * channels);
    put16(fmt, 32);
    put16(fmt, 6);
    put16(fmt, 7);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        put16(fmt, static_cast<unsigned>(c) & 0xFFFF);
    Bytes block(channels, 0);
    for (unsigned k = 0; k < channels; ++k)
        put16(block, 16);
    for (unsigned k = 0; k < channels; ++k)
        put16(block, 1000 * (k + 1) + 16);
    for (unsigned k = 0; k < channels; ++k)
        put16(block, 1000 * (k + 1));
    block.insert(block.end(), 2 * channels, 0x11);
    return riff(chunk("fmt ", fmt) + chunk("data", block));
}

double msReads(unsigned k, long i) {
    return reads(1000 * static_cast<int>(k + 1) + 16 * static_cast<int>(i));
}

const ChannelFile kChannelFiles[] = {
    {Ton::Kodierung::Pcm8, 9, [](unsigned c, long n) { return integerFile(c, n, 1); },
     [](unsigned k, long i) { return reads(wordAt(k, i)); }},
    {Ton::Kodierung::Pcm16, 9, [](unsigned c, long n) { return integerFile(c, n, 2); },
     [](unsigned k, long i) { return reads(wordAt(k, i)); }},
    {Ton::Kodierung::Pcm24, 9, [](unsigned c, long n) { return integerFile(c, n, 3); },
     [](unsigned k, long i) { return reads(wordAt(k, i)); }},
    {Ton::Kodierung::Pcm32, 9, [](unsigned c, long n) { return integerFile(c, n, 4); },
     [](unsigned k, long i) { return reads(wordAt(k, i)); }},
    {Ton::Kodierung::Float32, 9, floatFile<float>,
     [](unsigned k, long i) { return double{static_cast<float>(reads(wordAt(k, i)))}; }},
    {Ton::Kodierung::Float64, 9, floatFile<double>,
     [](unsigned k, long i) { return reads(wordAt(k, i)); }},
    {Ton::Kodierung::ALaw, 9, g711File<6>, g711Reads<6>},
    {Ton::Kodierung::MuLaw, 9, g711File<7>, g711Reads<7>},
    // More samples than one slice of G.711's routed decode holds (1024).
    {Ton::Kodierung::ALaw, 700, g711File<6>, g711Reads<6>},
    {Ton::Kodierung::ImaAdpcm, 9, imaFile, imaReads},
    {Ton::Kodierung::MsAdpcm, 6, msFile, msReads},
};

} // namespace

// Every pair of channels of files of 1 to 8 channels, in every encoding, whole and as a
// range: each frame holds the chosen channels' own samples.
TEST(Channels, EveryPairOfEveryChannelCountAndEncoding) {
    ScratchDir dir;
    for (const ChannelFile& art : kChannelFiles)
        for (unsigned channels = 1; channels <= 8; ++channels) {
            const char* const kodierung = Ton::kodierungName(art.kodierung);
            const std::string name =
                (dir / (std::string(kodierung) + std::to_string(channels) + ".wav")).string();
            writeFile(name, art.bytes(channels, art.frames));
            for (unsigned l = 0; l < channels; ++l)
                for (unsigned r = 0; r < channels; ++r) {
                    const auto links = static_cast<int>(l);
                    const auto rechts = static_cast<int>(r);
                    Ton ganz;
                    ASSERT_TRUE(ganz.ladeKanaele(name, links, rechts)) << Ton::getFehler();
                    Ton teil;
                    ASSERT_TRUE(teil.ladeKanaele(name, links, rechts, 1, art.frames - 2))
                        << Ton::getFehler();
                    ASSERT_EQ(ganz.getSizeAkt(), art.frames) << kodierung << channels;
                    ASSERT_EQ(teil.getSizeAkt(), art.frames - 2) << kodierung << channels;
                    for (long i = 0; i < art.frames; ++i) {
                        EXPECT_EQ(ganz.getLinks(i), art.reads(l, i))
                            << kodierung << ", " << channels << " channels, " << l << "/" << r
                            << ", frame " << i;
                        EXPECT_EQ(ganz.getRechts(i), art.reads(r, i))
                            << kodierung << ", " << channels << " channels, " << l << "/" << r
                            << ", frame " << i;
                    }
                    for (long i = 0; i < art.frames - 2; ++i) {
                        EXPECT_EQ(teil.getLinks(i), art.reads(l, i + 1))
                            << kodierung << ", " << channels << " channels, " << l << "/" << r
                            << ", range frame " << i;
                        EXPECT_EQ(teil.getRechts(i), art.reads(r, i + 1))
                            << kodierung << ", " << channels << " channels, " << l << "/" << r
                            << ", range frame " << i;
                    }
                }
        }
}

// A frame larger than the bytes the load reads at a time (an AIFF file of 30,000 channels of
// 32 bits, 120,000 bytes a frame) loads a frame at a time: each frame holds the chosen
// channels' samples.
TEST(Channels, FramesLargerThanAReadLoadWhole) {
    constexpr unsigned kChannels = 30000;
    constexpr long kFrames = 3;
    const auto wort = [](unsigned k, long i) {
        return static_cast<int>((7 * k + 13 * static_cast<unsigned>(i)) % 2000) - 1000;
    };
    Bytes data;
    for (long i = 0; i < kFrames; ++i)
        for (unsigned k = 0; k < kChannels; ++k)
            putBe32(data, static_cast<std::uint32_t>(wort(k, i)) << 16);
    ScratchDir dir;
    const std::string name = (dir / "breit.aiff").string();
    writeFile(name, form("AIFF", comm(kChannels, kFrames, 32, rate44100()) + ssnd(data)));
    const struct {
        unsigned links;
        unsigned rechts;
    } paare[] = {{0, 1}, {kChannels - 1, 0}, {12345, kChannels - 2}};
    for (const auto& paar : paare) {
        Ton ton;
        ASSERT_TRUE(
            ton.ladeKanaele(name, static_cast<int>(paar.links), static_cast<int>(paar.rechts)))
            << Ton::getFehler();
        ASSERT_EQ(ton.getSizeAkt(), kFrames);
        for (long i = 0; i < kFrames; ++i)
            EXPECT_TRUE(ton.getLinks(i) == reads(wort(paar.links, i)) &&
                        ton.getRechts(i) == reads(wort(paar.rechts, i)))
                << paar.links << " and " << paar.rechts << ", frame " << i;
    }
}
