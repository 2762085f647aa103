// Saving 16-bit files: the header, the frames, kopf carried from a load, each buffer's rate
// and length, to memory and to disk alike.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The header every process starts with: one second of 16-bit stereo at 44,100 Hz.
const Bytes kVorlage = canonicalHeader(44100, 44100);

void setzeVorlage() {
    std::memcpy(Ton::kopf, kVorlage.data(), 44);
}

} // namespace

// kopf at program start, byte for byte, before any other call of this process (CTest runs
// each test in a process of its own; the test program puts kopf back after every test).
TEST(Save, InitialHeaderIsTheOneSecondTemplate) {
    const unsigned char literal[44] = {
        'R',  'I',  'F', 'F', 0x34, 0xB1, 0x02, 0x00, 'W', 'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0,   0,   0,    0x01, 0,    0x02, 0,   0x44, 0xAC, 0,    0,    0x10, 0xB1,
        0x02, 0,    4,   0,   16,   0,    'd',  'a',  't', 'a',  0x10, 0xB1, 0x02, 0};
    EXPECT_EQ(std::memcmp(Ton::kopf, literal, 44), 0);
    Ton ton(44100);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei));
    ASSERT_EQ(datei.size(), 176444u);
    EXPECT_EQ(Bytes(datei.begin(), datei.begin() + 44), kVorlage);
}

TEST(Save, EmptyBufferWritesTheHeaderAlone) {
    setzeVorlage();
    Ton ton;
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei));
    Bytes erwartet = kVorlage;
    std::memcpy(erwartet.data() + 4, "\x24\0\0\0", 4);
    std::memcpy(erwartet.data() + 40, "\0\0\0\0", 4);
    EXPECT_EQ(datei, erwartet);
}

TEST(Save, OddFrameCountWritesLeftThenRightEachLowByteFirst) {
    setzeVorlage();
    Ton ton(3);
    ton.set(0, -1.0, 1.0);
    ton.set(1, 0.9, 0.0);
    ton.set(2, 0.5, -0.5);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei));
    EXPECT_EQ(datei, riff(fmtChunk(1, 2, 44100, 16) +
                          chunk("data", {0x00, 0x80, 0xFF, 0x7F, 0x32, 0x73, 0xFF, 0xFF, 0xFF, 0x3F,
                                         0xFF, 0xBF})));
}

TEST(Save, HeaderCarriesFromALoadToTheNextSaveOfAnyBuffer) {
    const Bytes mono = riff(fmtChunk(1, 1, 8000, 16) + chunk("data", words16({5, 6, 7})));
    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(mono.data(), mono.size())) << Ton::getFehler();
    Ton anderer(2);
    Bytes datei;
    ASSERT_TRUE(anderer.speicherBytes(datei));
    EXPECT_EQ(Bytes(datei.begin(), datei.begin() + 44), canonicalHeader(8000, 2));
    setzeVorlage();
}

TEST(Save, ToAFileWritesTheSameBytesAsToMemory) {
    Ton ton(5);
    ton.set(4, 0.25, -0.25);
    Bytes imSpeicher;
    ASSERT_TRUE(ton.speicherBytes(imSpeicher));
    ScratchDir dir;
    ASSERT_TRUE(ton.speicher((dir / "a.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "a.wav"), imSpeicher);
}

// Each buffer saves at its own rate, whatever was loaded into other buffers since; a new
// buffer takes the rate of the last load, and copies and moves keep theirs.
TEST(Save, EveryBufferKeepsItsOwnRate) {
    const Bytes bei48k = stereo16({1, 2}, 48000);
    const Bytes bei44k = stereo16({3, 4, 5, 6}, 44100);
    Ton a;
    Ton b;
    ASSERT_TRUE(a.ladeBytes(bei48k.data(), bei48k.size()));
    const Ton neu(3);
    ASSERT_TRUE(b.ladeBytes(bei44k.data(), bei44k.size()));
    EXPECT_EQ(a.getAbtastrate(), 48000);
    EXPECT_EQ(neu.getAbtastrate(), 48000);
    EXPECT_EQ(Ton(a).getAbtastrate(), 48000);
    Ton bewegt(2);
    bewegt = Ton(a);
    EXPECT_EQ(bewegt.getAbtastrate(), 48000);

    Bytes datei;
    ASSERT_TRUE(a.speicherBytes(datei));
    EXPECT_EQ(datei, bei48k);
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), Bytes(bei48k.begin(), bei48k.begin() + 44));
    ASSERT_TRUE(neu.speicherBytes(datei));
    EXPECT_EQ(Bytes(datei.begin(), datei.begin() + 44), canonicalHeader(48000, 3));
    ASSERT_TRUE(b.speicherBytes(datei));
    EXPECT_EQ(datei, bei44k);
    setzeVorlage();
}

// The extremes of the rate, and the length within the capacity, refused outside it.
TEST(Save, RateAndLengthSettersAtTheirEdges) {
    Ton ton(4);
    const long rate = ton.getAbtastrate();
    for (const long falsch : {0L, -1L, 1073741824L}) {
        EXPECT_FALSE(ton.setAbtastrate(falsch));
        EXPECT_EQ(Ton::getFehler(), "setAbtastrate: frame rate " + std::to_string(falsch) +
                                        " is out of range (1 to 1073741823 frames per second)");
        EXPECT_EQ(ton.getAbtastrate(), rate);
    }
    for (const long falsch : {-1L, 5L}) {
        EXPECT_FALSE(ton.setSizeAkt(falsch));
        EXPECT_EQ(Ton::getFehler(), "setSizeAkt: length " + std::to_string(falsch) +
                                        " is outside the capacity (0 to 4 frames)");
        EXPECT_EQ(ton.getSizeAkt(), 4);
    }

    Bytes datei;
    ASSERT_TRUE(ton.setAbtastrate(1073741823));
    ASSERT_TRUE(ton.setSizeAkt(0));
    ASSERT_TRUE(ton.speicherBytes(datei));
    EXPECT_EQ(datei, canonicalHeader(1073741823, 0));
    EXPECT_EQ(Bytes(datei.begin() + 28, datei.begin() + 32), (Bytes{0xFC, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(ton.setAbtastrate(1));
    ASSERT_TRUE(ton.setSizeAkt(4));
    ASSERT_TRUE(ton.speicherBytes(datei));
    EXPECT_EQ(Bytes(datei.begin(), datei.begin() + 44), canonicalHeader(1, 4));
    setzeVorlage();
}
