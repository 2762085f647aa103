// The decoding chosen for this processor gives the same bits as the portable one.
#include "SampleCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(Dispatch, EveryFormatDecodesToTheSameBitsAsThePortableLoop) {
    constexpr std::size_t kFrames = 4099; // not a multiple of any vector width
    std::mt19937 zufall(12345);
    std::vector<unsigned char> bytes(kFrames * 16);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(zufall());

    const struct {
        wav::Encoding encoding;
        unsigned containerBytes;
    } kinds[] = {{wav::Encoding::Integer, 1}, {wav::Encoding::Integer, 2},
                 {wav::Encoding::Integer, 3}, {wav::Encoding::Integer, 4},
                 {wav::Encoding::Float, 4},   {wav::Encoding::Float, 8}};
    for (const auto& kind : kinds) {
        for (unsigned channels : {1u, 2u}) {
            wav::Format format;
            format.encoding = kind.encoding;
            format.containerBytes = kind.containerBytes;
            format.channels = channels;
            std::vector<double> l1(kFrames), r1(kFrames), l2(kFrames), r2(kFrames);
            wav::decodeFrames(bytes.data(), kFrames, format, l1.data(), r1.data());
            wav::decodeFramesPortable(bytes.data(), kFrames, format, l2.data(), r2.data());
            EXPECT_EQ(std::memcmp(l1.data(), l2.data(), kFrames * sizeof(double)), 0)
                << kind.containerBytes << " bytes, " << channels << " channels";
            EXPECT_EQ(std::memcmp(r1.data(), r2.data(), kFrames * sizeof(double)), 0)
                << kind.containerBytes << " bytes, " << channels << " channels";
        }
    }
}

// The encoder chosen for this processor writes the same words as its scalar loop, which
// takes slices of fewer than four frames, for values across and beyond the range.
TEST(Dispatch, TheVectorEncoderWritesTheWordsOfTheScalarLoop) {
    constexpr std::size_t kFrames = 3 * 4099;
    std::mt19937_64 zufall(6789);
    std::uniform_real_distribution<double> wert(-1.2, 1.2);
    std::vector<double> links(kFrames);
    std::vector<double> rechts(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        links[i] = wert(zufall);
        rechts[i] = i % 97 == 0 ? std::nan("") : wert(zufall);
    }
    std::vector<unsigned char> vektor(4 * kFrames);
    std::vector<unsigned char> skalar(4 * kFrames);
    wav::encodeFrames(links.data(), rechts.data(), kFrames, vektor.data());
    for (std::size_t i = 0; i < kFrames; i += 3)
        wav::encodeFrames(links.data() + i, rechts.data() + i, 3, skalar.data() + 4 * i);
    EXPECT_TRUE(vektor == skalar);
}
