// The buffer itself: construction, frame access, clearing, release, copies and moves.
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

TEST(Buffer, NewBufferHoldsSilenceOverItsWholeLength) {
    Ton ton(5);
    EXPECT_EQ(ton.getSizeMax(), 5);
    EXPECT_EQ(ton.getSizeAkt(), 5);
    for (long i = 0; i < 5; ++i) {
        EXPECT_EQ(ton.getLinks(i), 0.0);
        EXPECT_EQ(ton.getRechts(i), 0.0);
    }
    Ton leer;
    EXPECT_EQ(leer.getSizeMax(), 0);
    EXPECT_EQ(leer.getSizeAkt(), 0);
    Ton null(0);
    EXPECT_EQ(null.getSizeMax(), 0);
    EXPECT_EQ(null.getSizeAkt(), 0);
}

// Around the size where arrays stop being kept for reuse and come from the system's large
// pages (8 MiB), and at one that is no whole number of pages: a new buffer is silence to
// its last frame, also where a written buffer of the same size was just released.
TEST(Buffer, LargeNewBuffersHoldSilenceAfterWrittenOnesWereReleased) {
    for (const long n : {1L << 20, (1L << 20) + 1, (1L << 21) + 511}) {
        for (int runde = 0; runde < 2; ++runde) {
            Ton ton(n);
            EXPECT_EQ(std::count(ton.datenLinks(), ton.datenLinks() + n, 0.0), n) << n;
            EXPECT_EQ(std::count(ton.datenRechts(), ton.datenRechts() + n, 0.0), n) << n;
            std::fill_n(ton.datenLinks(), n, 0.5);
            std::fill_n(ton.datenRechts(), n, -0.5);
            EXPECT_EQ(ton.getRechts(n - 1), -0.5);
        }
    }
}

// The arrays are the frames getLinks and getRechts read, each channel its own, writable
// on a buffer and read-only on a const one; a load that fits keeps them and fills them.
TEST(Buffer, TheArraysServeStandardAlgorithms) {
    Ton ton(4);
    const double werte[] = {0.25, -0.75, 0.5, 0.125};
    std::copy(std::begin(werte), std::end(werte), ton.datenLinks());
    std::transform(ton.datenLinks(), ton.datenLinks() + 4, ton.datenRechts(),
                   [](double v) { return -2 * v; });
    EXPECT_EQ(ton.getLinks(1), -0.75);
    EXPECT_EQ(ton.getRechts(1), 1.5);
    const Ton& fest = ton;
    static_assert(std::is_same_v<decltype(fest.datenRechts()), const double*>);
    EXPECT_EQ(std::max_element(fest.datenRechts(), fest.datenRechts() + 4) - fest.datenRechts(), 1);

    const double* vorher = ton.datenLinks();
    const Bytes datei =
        riff(fmtChunk(1, 2, 8000, 16) + chunk("data", pcmWords(2, {0x7FFF, -0x8000})));
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    EXPECT_EQ(ton.datenLinks(), vorher);
    EXPECT_EQ(ton.datenLinks()[0], 1.0);
    EXPECT_EQ(ton.datenRechts()[0], -1.0);

    ton.speicherfreigeben();
    EXPECT_EQ(ton.datenLinks(), nullptr);
    EXPECT_EQ(fest.datenRechts(), nullptr);
}

TEST(Buffer, SetWritesBothChannelsAndKeepsThemApart) {
    Ton a(3);
    Ton b(3);
    a.set(1, 0.25, -0.75);
    b.setLinks(1, 0.25);
    b.setRechts(1, -0.75);
    for (const Ton* t : {&a, &b}) {
        EXPECT_EQ(t->getLinks(1), 0.25);
        EXPECT_EQ(t->getRechts(1), -0.75);
        EXPECT_EQ(t->getLinks(0), 0.0);
        EXPECT_EQ(t->getRechts(2), 0.0);
    }
}

TEST(Buffer, ClearZeroesTheCapacityAndKeepsTheLength) {
    Ton ton(100);
    for (long i = 0; i < 100; ++i)
        ton.set(i, 0.5, -0.5);
    // A load of 10 frames leaves the length below the capacity.
    const unsigned char zehnFrames[] = {'R', 'I', 'F',  'F',  76,  0,   0,    0,    'W', 'A', 'V',
                                        'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                        2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                        0,   16,  0,    'd',  'a', 't', 'a',  40,   0,   0,   0};
    std::vector<unsigned char> datei(std::begin(zehnFrames), std::end(zehnFrames));
    datei.resize(datei.size() + 40, 0);
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    ASSERT_EQ(ton.getSizeAkt(), 10);
    ton.clear();
    EXPECT_EQ(ton.getSizeAkt(), 10);
    EXPECT_EQ(ton.getSizeMax(), 100);
    for (long i = 0; i < 100; ++i) {
        EXPECT_EQ(ton.getLinks(i), 0.0) << i;
        EXPECT_EQ(ton.getRechts(i), 0.0) << i;
    }
}

TEST(Buffer, ReleasedBufferIsEmpty) {
    Ton ton(8);
    ton.speicherfreigeben();
    EXPECT_EQ(ton.getSizeMax(), 0);
    EXPECT_EQ(ton.getSizeAkt(), 0);
    ton.clear(); // touches nothing
    ton.speicherfreigeben();
    std::vector<unsigned char> datei;
    ASSERT_TRUE(ton.speicherBytes(datei));
    EXPECT_EQ(datei.size(), 44u);
}

TEST(Buffer, CopiesAreIndependentAndMovesHandOver) {
    Ton original(4);
    original.set(3, 0.125, -0.125);
    Ton kopie(original);
    kopie.set(3, 1.0, 1.0);
    EXPECT_EQ(original.getLinks(3), 0.125);
    EXPECT_EQ(kopie.getRechts(3), 1.0);

    Ton zugewiesen(1);
    zugewiesen = original;
    original.setLinks(3, 0.0);
    EXPECT_EQ(zugewiesen.getLinks(3), 0.125);
    EXPECT_EQ(zugewiesen.getSizeMax(), 4);

    Ton bewegt(std::move(zugewiesen));
    EXPECT_EQ(bewegt.getRechts(3), -0.125);
    EXPECT_EQ(zugewiesen.getSizeMax(), 0);
    EXPECT_EQ(zugewiesen.getSizeAkt(), 0);

    Ton ziel(2);
    ziel = std::move(bewegt);
    EXPECT_EQ(ziel.getSizeMax(), 4);
    EXPECT_EQ(ziel.getLinks(3), 0.125);
    EXPECT_EQ(bewegt.getSizeAkt(), 0);
    EXPECT_EQ(bewegt.getSizeMax(), 0);
    bewegt.clear(); // an empty source touches nothing
}

// A copy carries the rate, the encoding and the channel count of what was loaded, by
// construction and by assignment; so does a move.
TEST(Buffer, CopiesAndMovesCarryRateEncodingAndChannels) {
    // Cut off: the load names its repair, which copies and moves carry too.
    const Bytes datei = riff(fmtChunk(1, 1, 22050, 24) + chunkClaiming("data", 30, Bytes(9, 0x11)));
    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(datei.data(), datei.size()));
    const std::string reparatur = geladen.getReparatur();
    EXPECT_NE(reparatur, "");
    Ton zugewiesen(2);
    zugewiesen = geladen;
    for (const Ton* t : {&zugewiesen, &geladen}) {
        const Ton kopie(*t);
        EXPECT_EQ(kopie.getAbtastrate(), 22050);
        EXPECT_EQ(kopie.getKodierung(), Ton::Kodierung::Pcm24);
        EXPECT_EQ(kopie.getKanaele(), 1);
        EXPECT_EQ(kopie.getReparatur(), reparatur);
    }
    Ton bewegt(std::move(zugewiesen));
    EXPECT_EQ(bewegt.getAbtastrate(), 22050);
    EXPECT_EQ(bewegt.getKodierung(), Ton::Kodierung::Pcm24);
    EXPECT_EQ(bewegt.getSizeAkt(), 3);
    EXPECT_EQ(bewegt.getReparatur(), reparatur);
    Ton ziel(5);
    ziel = std::move(bewegt);
    EXPECT_EQ(ziel.getAbtastrate(), 22050);
    EXPECT_EQ(ziel.getKodierung(), Ton::Kodierung::Pcm24);
    EXPECT_EQ(ziel.getKanaele(), 1);
    EXPECT_EQ(ziel.getSizeAkt(), 3);
    EXPECT_EQ(ziel.getReparatur(), reparatur);
    EXPECT_EQ(bewegt.getSizeAkt(), 0);
}

TEST(Buffer, MeinabsKeepsNegativeZeroAndNaN) {
    EXPECT_EQ(Ton::meinabs(-2.5), 2.5);
    EXPECT_EQ(Ton::meinabs(3.0), 3.0);
    EXPECT_TRUE(std::signbit(Ton::meinabs(-0.0)));
    EXPECT_TRUE(std::isnan(Ton::meinabs(std::numeric_limits<double>::quiet_NaN())));
}
