// Every instruction-set path of the codec gives the bytes and values of the scalar one, on
// random bytes and on the values where rounding, saturation and NaN decide; the paths are
// all those the processor has.
#include "WavBytes.h"
#include "codec/Codecs.h"
#include "codec/Isa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFrames = 4099; // not a multiple of any vector width

struct Kind {
    wav::Encoding encoding;
    unsigned containerBytes;
};

constexpr Kind kKinds[] = {{wav::Encoding::Integer, 1}, {wav::Encoding::Integer, 2},
                           {wav::Encoding::Integer, 3}, {wav::Encoding::Integer, 4},
                           {wav::Encoding::Float, 4},   {wav::Encoding::Float, 8}};

wav::Format formatOf(const Kind& kind, unsigned channels) {
    wav::Format format;
    format.encoding = kind.encoding;
    format.containerBytes = kind.containerBytes;
    format.channels = channels;
    format.frameRate = 44100;
    return format;
}

// Values across and beyond the range, the extremes, each side of the first and last step,
// zeros of both signs, infinities, NaNs (a signalling one too) and denormals.
std::vector<double> hardValues() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             std::nextafter(1.0, 2.0),
                             std::nextafter(-1.0, -2.0),
                             1.0000305,
                             -1.0000305,
                             0.5 / 32767.5,
                             -0.5 / 32767.5,
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::signaling_NaN(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             3.4028235677973366e38,
                             0x1.ffffffp127};
    std::mt19937_64 zufall(6789);
    // The readings of 24-bit words and the values a step of the last bit either side,
    // where an estimate of the word lands a hair from it.
    std::uniform_int_distribution<long> wort(-8388608, 8388607);
    for (int k = 0; k < 1000; ++k) {
        const double reading = (static_cast<double>(wort(zufall)) / 256 + 0.5) / 32767.5;
        v.insert(v.end(), {reading, std::nextafter(reading, 2.0), std::nextafter(reading, -2.0)});
    }
    std::uniform_real_distribution<double> wert(-1.2, 1.2);
    while (v.size() < 2 * kFrames)
        v.push_back(wert(zufall));
    return v;
}

std::string isaName(const ::testing::TestParamInfo<wav::Isa>& info) {
    const char* const names[] = {"Scalar", "Sse2", "Avx2", "Avx512"};
    return names[static_cast<int>(info.param)];
}

class Dispatch : public ::testing::TestWithParam<wav::Isa> {};

} // namespace

// Each format as the buffer's pair and routed: the file's own routing (the standard
// speakers' downmix, the average of odd and even channels where the mask names no speakers)
// and a pick of the last channel and the first, for as many channels as a vector mix takes
// and one more.
TEST_P(Dispatch, DecodesEveryFormatToTheScalarBits) {
    constexpr unsigned kMostChannels = 9;
    std::mt19937 zufall(12345);
    std::vector<unsigned char> bytes(kFrames * kMostChannels * 8);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(zufall());
    for (const Kind& kind : kKinds)
        for (unsigned channels = 1; channels <= kMostChannels; ++channels)
            for (bool big : {false, true}) {
                wav::Format format = formatOf(kind, channels);
                format.bigEndian = big;
                wav::Format ohneLautsprecher = format;
                ohneLautsprecher.channelMask = 0;
                const wav::Routing routings[] = {wav::downmix(format),
                                                 wav::downmix(ohneLautsprecher),
                                                 wav::picked(format, channels - 1, 0)};
                for (const wav::Routing& routing : routings) {
                    std::vector<double> l1(kFrames), r1(kFrames), l2(kFrames), r2(kFrames);
                    wav::useIsa(wav::Isa::Scalar);
                    wav::makeDecoder(format, routing)
                        ->decode(bytes.data(), bytes.size(), kFrames, l1.data(), r1.data());
                    wav::useIsa(GetParam());
                    ASSERT_EQ(wav::isaInUse(), GetParam());
                    wav::makeDecoder(format, routing)
                        ->decode(bytes.data(), bytes.size(), kFrames, l2.data(), r2.data());
                    const bool same =
                        std::memcmp(l1.data(), l2.data(), kFrames * sizeof(double)) == 0 &&
                        std::memcmp(r1.data(), r2.data(), kFrames * sizeof(double)) == 0;
                    EXPECT_TRUE(same)
                        << kind.containerBytes << " bytes, " << channels << " channels, big " << big
                        << ", " << routing.left.terms.size() << " terms left";
                }
            }
}

TEST_P(Dispatch, EncodesEveryFormatToTheScalarBytes) {
    const std::vector<double> werte = hardValues();
    const double* links = werte.data();
    const double* rechts = werte.data() + kFrames;
    for (const Kind& kind : kKinds)
        for (const unsigned channels : {1u, 2u})
            for (const bool big : {false, true}) {
                wav::Format format = formatOf(kind, channels);
                format.bigEndian = big;
                std::vector<unsigned char> skalar(kFrames * format.frameBytes());
                std::vector<unsigned char> pfad(skalar.size());
                wav::useIsa(wav::Isa::Scalar);
                wav::makeEncoder(format)->encode(links, rechts, kFrames, skalar.data());
                wav::useIsa(GetParam());
                wav::makeEncoder(format)->encode(links, rechts, kFrames, pfad.data());
                EXPECT_TRUE(pfad == skalar)
                    << kind.containerBytes << " bytes, " << channels << " channels, big " << big;
            }
}

// Short runs of every length up to a few vector steps, which end in each place a vector
// loop can leave frames to the scalar one: each path fills exactly the run's frames (the
// values after them, and the bytes after the encoded ones, stay as they were) with the
// scalar path's results. The input is exactly the run, so that reading past it is caught
// under the sanitizers. Besides the file's routings and a pick, a routing of the decoder's
// own: a side whose terms are not in channel order, or that names a channel twice, is
// summed term by term.
TEST_P(Dispatch, RunsOfEveryLengthFillTheirFramesAndNoMore) {
    constexpr std::size_t kLongest = 24;
    constexpr std::size_t kGuard = 8;
    constexpr double kUntouched = 7.0;
    constexpr unsigned char kUntouchedByte = 0xA5;
    std::mt19937 zufall(2468);
    const std::vector<double> werte = hardValues();
    // Left values from those a hair from 24-bit readings, which the 24-bit vector loop hands
    // back to the scalar one a group at a time.
    const std::size_t nahe = 20;
    for (const Kind& kind : kKinds)
        for (unsigned channels = 1; channels <= 9; ++channels)
            for (const bool big : {false, true}) {
                wav::Format format = formatOf(kind, channels);
                format.bigEndian = big;
                const wav::Side one = {{{0, 1.0}}, 1.0};
                const wav::Side unordered = {{{channels - 1, 0.5}, {0, 1.0}}, 1.5};
                const wav::Side twice = {{{channels / 2, 0.25}, {channels / 2, 1.0}}, 1.0};
                const wav::Routing routings[] = {
                    wav::downmix(format), wav::picked(format, channels - 1, 0),
                    wav::Routing{unordered, one}, wav::Routing{one, twice}};
                for (std::size_t frames = 1; frames <= kLongest; ++frames) {
                    std::vector<unsigned char> bytes(frames * format.frameBytes());
                    for (auto& b : bytes)
                        b = static_cast<unsigned char>(zufall());
                    for (const wav::Routing& routing : routings) {
                        std::vector<double> l1(frames + kGuard, kUntouched), r1 = l1, l2 = l1,
                                                                             r2 = l1;
                        wav::useIsa(wav::Isa::Scalar);
                        wav::makeDecoder(format, routing)
                            ->decode(bytes.data(), bytes.size(), frames, l1.data(), r1.data());
                        wav::useIsa(GetParam());
                        wav::makeDecoder(format, routing)
                            ->decode(bytes.data(), bytes.size(), frames, l2.data(), r2.data());
                        const bool same =
                            std::memcmp(l1.data(), l2.data(), l1.size() * sizeof(double)) == 0 &&
                            std::memcmp(r1.data(), r2.data(), r1.size() * sizeof(double)) == 0;
                        EXPECT_TRUE(same)
                            << "decoding " << frames << " frames of " << kind.containerBytes
                            << " bytes, " << channels << " channels, big " << big;
                        EXPECT_TRUE(l1[frames] == kUntouched && r1[frames] == kUntouched &&
                                    l1.back() == kUntouched && r1.back() == kUntouched)
                            << "the scalar path decodes past " << frames << " frames";
                    }
                    if (channels > 2)
                        continue;
                    const std::vector<double> links(werte.begin() + nahe + frames,
                                                    werte.begin() + nahe + 2 * frames);
                    const std::vector<double> rechts(werte.end() - frames, werte.end());
                    std::vector<unsigned char> skalar(bytes.size() + kGuard, kUntouchedByte);
                    std::vector<unsigned char> pfad = skalar;
                    wav::useIsa(wav::Isa::Scalar);
                    wav::makeEncoder(format)->encode(links.data(), rechts.data(), frames,
                                                     skalar.data());
                    wav::useIsa(GetParam());
                    wav::makeEncoder(format)->encode(links.data(), rechts.data(), frames,
                                                     pfad.data());
                    EXPECT_TRUE(pfad == skalar)
                        << "encoding " << frames << " frames of " << kind.containerBytes
                        << " bytes, " << channels << " channels, big " << big;
                    EXPECT_EQ(std::count(skalar.end() - kGuard, skalar.end(), kUntouchedByte),
                              static_cast<long>(kGuard))
                        << "the scalar path encodes past " << frames << " frames";
                }
            }
}

// The paths the tests run are all that this build has for the processor, as the kernel
// reports its flags, and the fastest of them is the one every call takes unless one is
// chosen.
TEST(Paths, AreAllTheProcessorCanTakeAndTheFastestIsTheDefault) {
    std::vector<wav::Isa> erwartet{wav::Isa::Scalar};
#ifdef TON_SSE2
    erwartet.push_back(wav::Isa::Sse2);
#endif
#ifdef TON_AVX2_DISPATCH
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string zeile;
    while (std::getline(cpuinfo, zeile) && zeile.rfind("flags", 0) != 0) {
    }
    if (zeile.rfind("flags", 0) != 0)
        GTEST_SKIP() << "the processor's flags are read from /proc/cpuinfo, which is not here";
    std::istringstream flags(zeile);
    std::set<std::string> hat{std::istream_iterator<std::string>(flags), {}};
    if (hat.count("avx2") != 0)
        erwartet.push_back(wav::Isa::Avx2);
    if (hat.count("avx2") != 0 && hat.count("avx512f") != 0)
        erwartet.push_back(wav::Isa::Avx512);
#endif
    EXPECT_EQ(wav::availableIsas(), erwartet);
    EXPECT_EQ(wav::isaInUse(), erwartet.back());
}

INSTANTIATE_TEST_SUITE_P(Isas, Dispatch, ::testing::ValuesIn(wav::availableIsas()), isaName);
