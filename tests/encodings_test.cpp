// Saving in every encoding: every word of each integer width survives a load and a save at
// its own width, floats are written as they are, files past 4 GiB become RF64, and other
// programs read what is written.
#include "TestSupport.h"
#include "WavBytes.h"
#include "base/ByteOrder.h"
#include "container/Riff.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every word of 8, 16 and 24 bits; of 32 bits, every boundary of the 16-bit scale's
// steps near the extremes and zero, and a dense sample between.
Bytes wordsOf(int bytes) {
    Bytes b;
    if (bytes < 4) {
        const std::int64_t half = std::int64_t{1} << (8 * bytes - 1);
        for (std::int64_t t = -half; t < half; ++t)
            putPcm(b, t, static_cast<unsigned>(bytes));
        return b;
    }
    for (std::int64_t t = INT32_MIN; t <= INT32_MAX - 4099; t += 4099)
        putPcm(b, t, 4);
    for (std::int64_t k = -32768; k <= 32767; ++k)
        for (std::int64_t d : {-1, 0, 1})
            if (k * 65536 + d >= INT32_MIN && k * 65536 + d <= INT32_MAX)
                putPcm(b, k * 65536 + d, 4);
    for (std::int64_t t : {std::int64_t{INT32_MIN}, std::int64_t{INT32_MIN} + 1,
                           std::int64_t{INT32_MAX} - 1, std::int64_t{INT32_MAX}})
        putPcm(b, t, 4);
    b.resize(b.size() / 8 * 8); // whole stereo frames
    return b;
}

class IntegerWidth : public ::testing::TestWithParam<Width> {};

Bytes floatFile(unsigned tag, unsigned bytes, const Bytes& data, std::uint32_t frames) {
    Bytes fmt = fmtBody(tag, 2, 44100, 8 * bytes);
    put16(fmt, 0);
    Bytes fact;
    put32(fact, frames);
    return riff(chunk("fmt ", fmt) + chunk("fact", fact) + chunk("data", data));
}

} // namespace

TEST_P(IntegerWidth, EveryWordSurvivesALoadAndASaveAtItsWidth) {
    const Width w = GetParam();
    const Bytes datei =
        riff(fmtChunk(1, 2, 48000, w.bits) + chunk("data", wordsOf(static_cast<int>(w.container))));
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    EXPECT_EQ(ton.getKodierung(), w.kodierung);
    EXPECT_EQ(Ton(ton).getKodierung(), w.kodierung);
    Bytes gespeichert;
    ASSERT_TRUE(ton.speicherBytes(gespeichert, ton.getKodierung())) << Ton::getFehler();
    EXPECT_TRUE(gespeichert == datei) << w << ": " << gespeichert.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Widths, IntegerWidth, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return Ton::kodierungName(info.param.kodierung); });

// Values no word holds saturate, NaN writes the word of 0.0, at every width.
TEST(Encodings, IntegerWidthsSaturateAndWriteNaNAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Ton ton(3);
    ton.set(0, 2.0, -2.0);
    ton.set(1, inf, -inf);
    ton.set(2, nan, 0.0);
    const struct {
        Ton::Kodierung kodierung;
        Bytes frames;
    } faelle[] = {
        {Ton::Kodierung::Pcm8, {0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x7F}},
        {Ton::Kodierung::Pcm24,
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF,
          0x80, 0xFF, 0xFF}},
        {Ton::Kodierung::Pcm32,
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F,
          0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF}},
    };
    for (const auto& fall : faelle) {
        Bytes datei;
        ASSERT_TRUE(ton.speicherBytes(datei, fall.kodierung));
        EXPECT_EQ(Bytes(datei.begin() + 44, datei.end()), fall.frames);
    }
}

// Floats are written as they are: 64 bits bit for bit, 32 bits rounded to the nearest
// float, infinity past the largest one; the header has the float tag and a fact chunk.
TEST(Encodings, FloatsAreWrittenAsTheyAre) {
    const double werte[] = {0.1,
                            -1.0 / 3,
                            -0.0,
                            1e-50,
                            4.9e-324,
                            3.4028235677973366e38, // rounds to the largest float
                            3.5e38,                // rounds to infinity
                            -1e300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    constexpr std::size_t n = sizeof werte / sizeof werte[0];
    Ton ton(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
        ton.set(static_cast<long>(i), werte[2 * i], werte[2 * i + 1]);

    Bytes erwartet32;
    Bytes erwartet64;
    for (double v : werte) {
        const float f = std::isnan(v) ? std::numeric_limits<float>::quiet_NaN()
                        : std::fabs(v) > 3.4028235677973366e38
                            ? std::copysign(std::numeric_limits<float>::infinity(), v)
                            : static_cast<float>(v);
        std::uint32_t u32;
        std::memcpy(&u32, &f, 4);
        put32(erwartet32, u32);
        std::uint64_t u64;
        std::memcpy(&u64, &v, 8);
        put64(erwartet64, u64);
    }
    const auto frames = static_cast<std::uint32_t>(n / 2);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Float32));
    EXPECT_EQ(datei, floatFile(3, 4, erwartet32, frames));
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Float64));
    EXPECT_EQ(datei, floatFile(3, 8, erwartet64, frames));

    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    EXPECT_EQ(geladen.getKodierung(), Ton::Kodierung::Float64);
    EXPECT_EQ(geladen.getLinks(3), 3.5e38);
    EXPECT_EQ(geladen.getRechts(3), -1e300);
}

// Saves in other encodings leave kopf describing the 16-bit save, and refuse a rate whose
// byte rate would not fit, at each encoding's own limit.
TEST(Encodings, OtherEncodingsLeaveKopfAndRefuseWrappedByteRates) {
    const Bytes vorher(Ton::kopf, Ton::kopf + 44);
    Ton ton(2);
    ASSERT_TRUE(ton.setAbtastrate(300000000));
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Pcm24));
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), vorher);

    const struct {
        Ton::Kodierung kodierung;
        long highest;
        const char* name;
    } faelle[] = {{Ton::Kodierung::Pcm24, 715827882, "24-bit integer"},
                  {Ton::Kodierung::Pcm32, 536870911, "32-bit integer"},
                  {Ton::Kodierung::Float32, 536870911, "32-bit float"},
                  {Ton::Kodierung::Float64, 268435455, "64-bit float"}};
    for (const auto& fall : faelle) {
        ASSERT_TRUE(ton.setAbtastrate(fall.highest));
        EXPECT_TRUE(ton.speicherBytes(datei, fall.kodierung)) << Ton::getFehler();
        ASSERT_TRUE(ton.setAbtastrate(fall.highest + 1));
        EXPECT_FALSE(ton.speicherBytes(datei, fall.kodierung));
        EXPECT_EQ(Ton::getFehler(), "WAV data in memory: frame rate " +
                                        std::to_string(fall.highest + 1) + " is too high for " +
                                        fall.name + " stereo (at most " +
                                        std::to_string(fall.highest) + " frames per second)");
        EXPECT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Pcm16)) << Ton::getFehler();
    }

    // ADPCM's block grows with the rate; past the highest rate its block align would wrap
    // the 16-bit field. Refused likewise, for a save and for a writer, stereo and mono.
    const struct {
        Ton::Kodierung kodierung;
        int kanaele;
        long highest;
        const char* name;
    } bloecke[] = {{Ton::Kodierung::ImaAdpcm, 2, 1411199, "IMA ADPCM stereo"},
                   {Ton::Kodierung::ImaAdpcm, 1, 2822399, "IMA ADPCM mono"},
                   {Ton::Kodierung::MsAdpcm, 2, 1411199, "Microsoft ADPCM stereo"},
                   {Ton::Kodierung::MsAdpcm, 1, 2822399, "Microsoft ADPCM mono"}};
    ScratchDir dir;
    const std::string ziel = (dir / "a.wav").string();
    for (const auto& fall : bloecke) {
        const Ton::Dateiformat format{fall.kodierung, Ton::Behaelter::Wav, fall.kanaele};
        const std::string grund = "frame rate " + std::to_string(fall.highest + 1) +
                                  " is too high for " + fall.name + " (at most " +
                                  std::to_string(fall.highest) + " frames per second)";
        ASSERT_TRUE(ton.setAbtastrate(fall.highest));
        ASSERT_TRUE(ton.speicherBytes(datei, format)) << Ton::getFehler();
        Ton geladen;
        ASSERT_TRUE(geladen.ladeBytes(datei.data(), datei.size())) << fall.name << Ton::getFehler();
        EXPECT_EQ(geladen.getSizeAkt(), 2) << fall.name;
        ASSERT_TRUE(ton.setAbtastrate(fall.highest + 1));
        EXPECT_FALSE(ton.speicherBytes(datei, format));
        EXPECT_EQ(Ton::getFehler(), "WAV data in memory: " + grund);
        Ton::Schreiber schreiber;
        EXPECT_FALSE(schreiber.oeffne(ziel, fall.highest + 1, format));
        EXPECT_EQ(Ton::getFehler(), ziel + ": " + grund);
        EXPECT_FALSE(std::filesystem::exists(ziel));
    }

    // A 24-bit file at such a rate loads, and saves at 16 bits.
    const Bytes hoch = riff(fmtChunk(1, 2, 1000000000, 24) + chunk("data", pcmWords(3, {1, -1})));
    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(hoch.data(), hoch.size())) << Ton::getFehler();
    EXPECT_FALSE(geladen.speicherBytes(datei, geladen.getKodierung()));
    EXPECT_TRUE(geladen.speicherBytes(datei)) << Ton::getFehler();
}

// Past the 32-bit sizes the header is RF64, with the real sizes in ds64: the header writer
// is tried at and past the last frame count whose RIFF size fits, for every encoding,
// without any samples, and the loader reads what it wrote.
TEST(Encodings, WhereAnySizeWouldOverflowTheHeaderIsRf64) {
    const struct {
        Ton::Kodierung kodierung;
        wav::Encoding encoding;
        unsigned bytes;
        std::size_t riffHeader; // the RIFF header's length; RF64 adds 36 bytes of ds64
        std::uint64_t lastRiffFrames;
    } faelle[] = {
        {Ton::Kodierung::Pcm8, wav::Encoding::Integer, 1, 44, 2147483629},
        {Ton::Kodierung::Pcm16, wav::Encoding::Integer, 2, 44, 1073741814},
        {Ton::Kodierung::Pcm24, wav::Encoding::Integer, 3, 44, 715827876},
        {Ton::Kodierung::Pcm32, wav::Encoding::Integer, 4, 44, 536870907},
        {Ton::Kodierung::Float32, wav::Encoding::Float, 4, 58, 536870905},
        {Ton::Kodierung::Float64, wav::Encoding::Float, 8, 58, 268435452},
    };
    for (const auto& fall : faelle) {
        wav::Format format;
        format.encoding = fall.encoding;
        format.channels = 2;
        format.containerBytes = fall.bytes;
        format.frameRate = 44100;
        unsigned char header[wav::kMaxHeaderBytes];
        ASSERT_EQ(wav::writeHeader(header, format, fall.lastRiffFrames), fall.riffHeader);
        EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
        EXPECT_EQ(wav::le32(header + 4), fall.riffHeader - 8 + 2 * fall.bytes * fall.lastRiffFrames)
            << static_cast<int>(fall.kodierung);

        const std::uint64_t frames = fall.lastRiffFrames + 1;
        const std::size_t laenge = wav::writeHeader(header, format, frames);
        ASSERT_EQ(laenge, fall.riffHeader + 36);
        EXPECT_EQ(std::memcmp(header, "RF64\xFF\xFF\xFF\xFFWAVEds64\x1C\0\0\0", 20), 0);
        const std::uint64_t data = 2 * fall.bytes * frames;
        EXPECT_EQ(wav::le64(header + 20), data + laenge - 8);
        EXPECT_EQ(wav::le64(header + 28), data);
        EXPECT_EQ(wav::le64(header + 36), frames);
        EXPECT_EQ(std::memcmp(header + laenge - 8, "data\xFF\xFF\xFF\xFF", 8), 0);

        // Cut off after two frames, the file loads as any truncated file does.
        Bytes datei(header, header + laenge);
        datei.resize(laenge + 4 * fall.bytes, 0);
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
        EXPECT_EQ(ton.getSizeAkt(), 2);
        EXPECT_EQ(ton.getKodierung(), fall.kodierung);
    }
}

// NaNs keep their sign and payload through a load and a save in their own width, a
// signalling one too (the processor's conversions would quiet it).
TEST(Encodings, NaNPayloadsSurviveAFloatRoundTrip) {
    Bytes floats;
    for (std::uint32_t u : {0x7FA00001u, 0xFFC12345u, 0x7F800001u, 0x3F800000u})
        put32(floats, u);
    Bytes doubles;
    for (std::uint64_t u : {0x7FF0000000000001ull, 0xFFF8123456789ABCull})
        put64(doubles, u);
    for (const auto& [kodierung, datei] :
         {std::pair{Ton::Kodierung::Float32, floatFile(3, 4, floats, 2)},
          std::pair{Ton::Kodierung::Float64, floatFile(3, 8, doubles, 1)}}) {
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
        EXPECT_TRUE(std::isnan(ton.getLinks(0)));
        Bytes gespeichert;
        ASSERT_TRUE(ton.speicherBytes(gespeichert, kodierung));
        EXPECT_EQ(gespeichert, datei) << static_cast<int>(kodierung);
    }
}

// A 64-bit NaN saved as a 32-bit float stays a NaN of its sign with the top of its payload,
// a signalling one too; one whose payload lies only in the bits a float cannot hold is the
// quiet NaN of its sign (the payload cut to nothing would read as an infinity). A 32-bit NaN
// saved as a 64-bit float keeps its sign, and its payload as the top of the wider one's, a
// signalling one too (the processor's conversion would quiet it).
TEST(Encodings, NaNsSavedInTheOtherFloatWidthKeepTheirSignAndPayload) {
    const struct {
        unsigned from; // bytes a sample of the loaded file
        std::vector<std::pair<std::uint64_t, std::uint32_t>> nans; // 64-bit, 32-bit
    } faelle[] = {{8,
                   {{0x7FF0000000000001ull, 0x7FC00000u},
                    {0xFFF000001FFFFFFFull, 0xFFC00000u},
                    {0x7FF8123456789ABCull, 0x7FC091A2u},
                    {0xFFF4000000000000ull, 0xFFA00000u}}},
                  {4,
                   {{0x7FF0000020000000ull, 0x7F800001u},
                    {0x7FF4000020000000ull, 0x7FA00001u},
                    {0xFFF82468A0000000ull, 0xFFC12345u},
                    {0xFFFFFFFFE0000000ull, 0xFFFFFFFFu}}}};
    for (const auto& fall : faelle) {
        Bytes doubles;
        Bytes floats;
        for (const auto& [doppelt, einfach] : fall.nans) {
            put64(doubles, doppelt);
            put32(floats, einfach);
        }
        const bool vonDoppelt = fall.from == 8;
        const Bytes datei = floatFile(3, fall.from, vonDoppelt ? doubles : floats, 2);
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
        Bytes gespeichert;
        ASSERT_TRUE(ton.speicherBytes(gespeichert, vonDoppelt ? Ton::Kodierung::Float32
                                                              : Ton::Kodierung::Float64));
        EXPECT_EQ(gespeichert, floatFile(3, 12 - fall.from, vonDoppelt ? floats : doubles, 2))
            << fall.from << "-byte samples";
    }
}

// A value outside Ton::Kodierung is refused before anything is written.
TEST(Encodings, AnUnknownEncodingIsRefusedAndWritesNothing) {
    ScratchDir dir;
    const Ton ton(3);
    for (int wert : {10, 11, -1, 1000}) {
        const auto kodierung = static_cast<Ton::Kodierung>(wert);
        const std::string name = (dir / "a.wav").string();
        EXPECT_FALSE(ton.speicher(name, kodierung));
        EXPECT_EQ(Ton::getFehler(), name + ": unknown encoding " + std::to_string(wert));
        Bytes ziel{1, 2, 3};
        EXPECT_FALSE(ton.speicherBytes(ziel, kodierung));
        EXPECT_EQ(Ton::getFehler(), "WAV data in memory: unknown encoding " + std::to_string(wert));
        EXPECT_EQ(ziel, (Bytes{1, 2, 3}));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Every Kodierung either saves, and loads back as itself, or is refused by its codec's name
// with nothing written.
TEST(Encodings, EveryEncodingSavesOrIsRefusedByName) {
    ScratchDir dir;
    Ton ton(3000);
    for (long i = 0; i < ton.getSizeAkt(); ++i)
        ton.set(i, std::sin(0.01 * static_cast<double>(i)), 0.5);
    int gezaehlt = 0;
    for (int wert = 0; *Ton::kodierungName(static_cast<Ton::Kodierung>(wert)) != '\0'; ++wert) {
        const auto kodierung = static_cast<Ton::Kodierung>(wert);
        const std::string name =
            (dir / (std::string(Ton::kodierungName(kodierung)) + ".wav")).string();
        if (!ton.speicher(name, kodierung)) {
            EXPECT_EQ(Ton::getFehler().rfind(name + ": cannot save as ", 0), 0u)
                << Ton::getFehler();
            EXPECT_FALSE(std::filesystem::exists(name)) << name;
            continue;
        }
        Ton geladen;
        ASSERT_TRUE(geladen.lade(name)) << Ton::getFehler();
        EXPECT_EQ(geladen.getKodierung(), kodierung) << Ton::kodierungName(kodierung);
        EXPECT_EQ(geladen.getSizeAkt(), ton.getSizeAkt()) << Ton::kodierungName(kodierung);
        ++gezaehlt;
    }
    EXPECT_EQ(gezaehlt, 10); // every encoding there is saves today
}

// The names of the encodings as their enumerators are spelled, and back in any case.
TEST(Encodings, NamesAsTheEnumeratorsAreSpelled) {
    const struct {
        Ton::Kodierung kodierung;
        const char* name;
    } faelle[] = {{Ton::Kodierung::Pcm8, "Pcm8"},         {Ton::Kodierung::Pcm16, "Pcm16"},
                  {Ton::Kodierung::Pcm24, "Pcm24"},       {Ton::Kodierung::Pcm32, "Pcm32"},
                  {Ton::Kodierung::Float32, "Float32"},   {Ton::Kodierung::Float64, "Float64"},
                  {Ton::Kodierung::ALaw, "ALaw"},         {Ton::Kodierung::MuLaw, "MuLaw"},
                  {Ton::Kodierung::ImaAdpcm, "ImaAdpcm"}, {Ton::Kodierung::MsAdpcm, "MsAdpcm"}};
    for (const auto& fall : faelle) {
        EXPECT_STREQ(Ton::kodierungName(fall.kodierung), fall.name);
        std::string anders = fall.name;
        for (char& c : anders) // every letter in the other case
            if (std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(c ^ 0x20);
        for (const std::string& name : {std::string(fall.name), anders}) {
            Ton::Kodierung k = Ton::Kodierung::Pcm8;
            EXPECT_TRUE(Ton::kodierungAus(name, k)) << name;
            EXPECT_EQ(k, fall.kodierung) << name;
        }
    }
    EXPECT_STREQ(Ton::kodierungName(static_cast<Ton::Kodierung>(10)), "");
    EXPECT_STREQ(Ton::kodierungName(static_cast<Ton::Kodierung>(-1)), "");
    for (const char* falsch : {"", "Pcm", "Pcm12", "Pcm16 ", "ImaAdpcm4", "pcm1"}) {
        Ton::Kodierung k = Ton::Kodierung::MuLaw;
        EXPECT_FALSE(Ton::kodierungAus(falsch, k)) << falsch;
        EXPECT_EQ(k, Ton::Kodierung::MuLaw) << falsch;
    }
}

// Other programs read every encoding back: Python's wave the integer widths, sox all of
// them, to the same samples.
TEST(Encodings, OtherProgramsReadWhatIsWritten) {
    const bool python = commandRuns("python3 -c 'import wave'");
    const bool sox = commandRuns("sox --version");
    if (!python && !sox)
        GTEST_SKIP() << "neither python3 nor sox is installed (Debian: python3, sox)";
    ScratchDir dir;
    Ton ton(1001);
    for (long i = 0; i < ton.getSizeAkt(); ++i)
        ton.set(i, std::sin(0.01 * static_cast<double>(i)), -0.5 + 1e-3 * static_cast<double>(i));
    const struct {
        Ton::Kodierung kodierung;
        int bytes;
        const char* soxEncoding;
    } faelle[] = {{Ton::Kodierung::Pcm8, 1, "Unsigned Integer PCM"},
                  {Ton::Kodierung::Pcm16, 2, "Signed Integer PCM"},
                  {Ton::Kodierung::Pcm24, 3, "Signed Integer PCM"},
                  {Ton::Kodierung::Pcm32, 4, "Signed Integer PCM"},
                  {Ton::Kodierung::Float32, 4, "Floating Point PCM"},
                  {Ton::Kodierung::Float64, 8, "Floating Point PCM"}};
    for (const auto& fall : faelle) {
        const std::string datei =
            (dir / ("a" + std::to_string(static_cast<int>(fall.kodierung)) + ".wav")).string();
        const std::string aus = (dir / "aus.txt").string();
        ASSERT_TRUE(ton.speicher(datei, fall.kodierung)) << Ton::getFehler();
        Bytes bytes;
        ASSERT_TRUE(ton.speicherBytes(bytes, fall.kodierung));
        const Bytes frames(bytes.end() - 1001 * 2 * fall.bytes, bytes.end());
        const bool integer =
            fall.kodierung != Ton::Kodierung::Float32 && fall.kodierung != Ton::Kodierung::Float64;
        if (python && integer) {
            ASSERT_EQ(std::system(("python3 -c 'import sys, wave\n"
                                   "w = wave.open(sys.argv[1])\n"
                                   "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                                   "w.getnframes())\n"
                                   "open(sys.argv[2] + \".raw\", \"wb\").write(w.readframes(2000))'"
                                   " \"" +
                                   datei + "\" \"" + aus + "\" > \"" + aus + "\"")
                                      .c_str()),
                      0);
            const Bytes info = readFile(aus);
            EXPECT_EQ(std::string(info.begin(), info.end()),
                      "2 " + std::to_string(fall.bytes) + " 44100 1001\n");
            EXPECT_EQ(readFile(aus + ".raw"), frames) << datei;
        }
        if (sox) {
            // sox keeps samples as 32-bit integers, so float data comes back rounded: it
            // is compared by what sox reports of the file.
            const std::string q = " \"" + datei + "\"";
            ASSERT_EQ(std::system(("sox" + q + " -t raw \"" + aus + ".sox\" && (soxi -c" + q +
                                   "; soxi -r" + q + "; soxi -s" + q + "; soxi -b" + q +
                                   "; soxi -e" + q + ") > \"" + aus + "\"")
                                      .c_str()),
                      0)
                << datei;
            const Bytes info = readFile(aus);
            EXPECT_EQ(std::string(info.begin(), info.end()), "2\n44100\n1001\n" +
                                                                 std::to_string(8 * fall.bytes) +
                                                                 "\n" + fall.soxEncoding + "\n");
            if (integer) {
                EXPECT_EQ(readFile(aus + ".sox"), frames) << datei;
            }
        }
    }
}

// A Wave64 file that another program wrote loads to the same samples as the WAV file it
// was made from.
TEST(Encodings, AWave64FileFromSoxLoadsAsItsWavFile) {
    if (const std::string grund = soxMissing(); !grund.empty())
        GTEST_SKIP() << grund;
    ScratchDir dir;
    Ton ton(777);
    for (long i = 0; i < ton.getSizeAkt(); ++i)
        ton.set(i, std::cos(0.02 * static_cast<double>(i)), 1e-3 * static_cast<double>(i) - 0.4);
    const std::string wav = (dir / "a.wav").string();
    const std::string w64 = (dir / "a.w64").string();
    ASSERT_TRUE(ton.speicher(wav, Ton::Kodierung::Pcm24)) << Ton::getFehler();
    ASSERT_EQ(std::system(("sox \"" + wav + "\" -t w64 \"" + w64 + "\"").c_str()), 0);
    Ton ausWav;
    Ton ausW64;
    ASSERT_TRUE(ausWav.lade(wav)) << Ton::getFehler();
    ASSERT_TRUE(ausW64.lade(w64)) << Ton::getFehler();
    EXPECT_EQ(ausW64.getKodierung(), Ton::Kodierung::Pcm24);
    ASSERT_EQ(ausW64.getSizeAkt(), 777);
    Bytes a;
    Bytes b;
    ASSERT_TRUE(ausWav.speicherBytes(a, Ton::Kodierung::Pcm24));
    ASSERT_TRUE(ausW64.speicherBytes(b, Ton::Kodierung::Pcm24));
    EXPECT_TRUE(a == b);
}

// Float32 at its limits: the largest float and its negative stay, values past it round to
// it until the overflow threshold (the largest float plus half its last step), which and
// everything beyond rounds to infinity; a Float32 file reports Float32.
TEST(Encodings, Float32AtItsLimits) {
    const double kMax = std::numeric_limits<float>::max();
    const double kSchwelle = 0x1.ffffffp127;
    const double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double wert;
        std::uint32_t wort;
    } faelle[] = {{kMax, 0x7F7FFFFF},
                  {-kMax, 0xFF7FFFFF},
                  {std::nextafter(kSchwelle, 0.0), 0x7F7FFFFF},
                  {kSchwelle, 0x7F800000},
                  {-kSchwelle, 0xFF800000},
                  {kInf, 0x7F800000},
                  {-kInf, 0xFF800000},
                  {1e300, 0x7F800000},
                  {std::numeric_limits<double>::denorm_min(), 0x00000000}};
    Ton ton(std::size(faelle));
    for (std::size_t i = 0; i < std::size(faelle); ++i)
        ton.set(static_cast<long>(i), faelle[i].wert, -faelle[i].wert);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Float32));
    for (std::size_t i = 0; i < std::size(faelle); ++i) {
        EXPECT_EQ(wav::le32(datei.data() + 58 + 8 * i), faelle[i].wort) << faelle[i].wert;
        EXPECT_EQ(wav::le32(datei.data() + 62 + 8 * i), faelle[i].wort ^ 0x80000000u)
            << -faelle[i].wert;
    }
    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(datei.data(), datei.size()));
    EXPECT_EQ(geladen.getKodierung(), Ton::Kodierung::Float32);
    EXPECT_EQ(Ton(geladen).getKodierung(), Ton::Kodierung::Float32);
}

// 24-bit saves at the edges of a 16-bit step and at the extremes.
TEST(Encodings, TwentyFourBitWordsAtTheirBoundaries) {
    const double schritt = 1.0 / 256 / 32767.5; // one 24-bit word on the 16-bit scale
    const struct {
        double wert;
        std::int32_t wort;
    } faelle[] = {{-1.0, -8388608},
                  {-1.0 - schritt, -8388608},
                  {(0.5 + 0.5) / 32767.5 - 0.5 / 32767.5, 0},
                  {(8388607 / 256.0 + 0.5) / 32767.5, 8388607},
                  {2.0, 8388607}};
    Ton ton(std::size(faelle));
    for (std::size_t i = 0; i < std::size(faelle); ++i)
        ton.set(static_cast<long>(i), faelle[i].wert, 0.0);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Pcm24));
    for (std::size_t i = 0; i < std::size(faelle); ++i) {
        const std::uint32_t u = wav::le24(datei.data() + 44 + 6 * i);
        EXPECT_EQ(static_cast<std::int32_t>(u ^ 0x800000u) - 0x800000, faelle[i].wort) << i;
    }
}
