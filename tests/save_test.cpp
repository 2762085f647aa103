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

TEST(Save, InitialHeaderIsTheOneSecondTemplate) {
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
    const auto pfad = std::filesystem::temp_directory_path() / "ton_save_test.wav";
    ASSERT_TRUE(ton.speicher(pfad.string())) << Ton::getFehler();
    EXPECT_EQ(readFile(pfad), imSpeicher);
    std::filesystem::remove(pfad);
}
