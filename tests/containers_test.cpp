// The containers besides RIFF: RIFX and AIFF/AIFF-C twins of WAV fixtures load to the same
// values; AIFF's chunk walk, rates, offsets and compression types; and files that sox
// writes in every family load to the samples sox reads from them; the chunk reader and
// writer every container shares.
#include "TestSupport.h"
#include "WavBytes.h"
#include "base/Error.h"
#include "container/Chunks.h"
#include "io/ByteIo.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void expectSameSamples(const Ton& a, const Ton& b, const std::string& was) {
    ASSERT_EQ(a.getSizeAkt(), b.getSizeAkt()) << was;
    for (long i = 0; i < a.getSizeAkt(); ++i) {
        EXPECT_EQ(a.getLinks(i), b.getLinks(i)) << was << " frame " << i;
        EXPECT_EQ(a.getRechts(i), b.getRechts(i)) << was << " frame " << i;
    }
    EXPECT_EQ(a.getKodierung(), b.getKodierung()) << was;
    EXPECT_EQ(a.getAbtastrate(), b.getAbtastrate()) << was;
}

// Words of `bytes` bytes, big-endian.
Bytes wordsBe(unsigned bytes, std::initializer_list<std::int64_t> words) {
    Bytes b;
    for (std::int64_t w : words)
        for (unsigned k = bytes; k-- > 0;)
            b.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(w) >> (8 * k)));
    return b;
}

const std::vector<std::int64_t> kWords16 = {-32768, 32767, -1, 0, 1234, -4321};
const std::vector<std::int64_t> kWords24 = {-8388608, 8388607, -1, 0, 123456, -654321};
const std::vector<std::int64_t> kWords32 = {-2147483648LL, 2147483647, -1, 0,
                                            123456789,     -987654321};

Bytes le(unsigned bytes, const std::vector<std::int64_t>& words) {
    Bytes b;
    for (std::int64_t w : words)
        putPcm(b, w, bytes);
    return b;
}

Bytes be(unsigned bytes, const std::vector<std::int64_t>& words) {
    Bytes b;
    for (std::int64_t w : words) {
        const Bytes one = wordsBe(bytes, {w});
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

} // namespace

TEST(Rifx, TwinsLoadAsTheirWavFiles) {
    // Extensible with the sub-format GUID as sox writes it (the tag big-endian, the rest as
    // in RIFF), and with every field of the GUID big-endian.
    Bytes extensibleSox = fmtBodyBe(0xFFFE, 2, 44100, 32, 8);
    putBe16(extensibleSox, 22);
    putBe16(extensibleSox, 24);
    putBe32(extensibleSox, 3);
    Bytes extensibleFields = extensibleSox;
    extensibleSox.insert(extensibleSox.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    extensibleFields.insert(extensibleFields.end(),
                            {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA,
                             0x00, 0x38, 0x9B, 0x71});
    Bytes wide32;
    for (std::int64_t w : kWords24)
        wide32 = wide32 + wordsBe(4, {w * 256});
    Bytes wide32Le;
    for (std::int64_t w : kWords24)
        putPcm(wide32Le, w * 256, 4);
    const Bytes floats = floatBytes({0.25f, -0.5f, 2.0f, -1e-3f});
    Bytes floatsBe;
    for (std::size_t i = 0; i < floats.size(); i += 4)
        floatsBe.insert(floatsBe.end(), {floats[i + 3], floats[i + 2], floats[i + 1], floats[i]});

    const struct {
        const char* name;
        Bytes rifx;
        Bytes wav;
    } faelle[] = {
        {"pcm16_stereo", rifx(fmtBodyBe(1, 2, 44100, 16, 4), be(2, kWords16)),
         riff(fmtChunk(1, 2, 44100, 16) + chunk("data", le(2, kWords16)))},
        {"pcm24_mono", rifx(fmtBodyBe(1, 1, 48000, 24, 3), be(3, kWords24)),
         riff(fmtChunk(1, 1, 48000, 24) + chunk("data", le(3, kWords24)))},
        {"pcm8", rifx(fmtBodyBe(1, 2, 8000, 8, 2), Bytes{0, 255, 128, 127}),
         riff(fmtChunk(1, 2, 8000, 8) + chunk("data", Bytes{0, 255, 128, 127}))},
        {"float32", rifx(fmtBodyBe(3, 2, 44100, 32, 8), floatsBe),
         riff(fmtChunk(3, 2, 44100, 32) + chunk("data", floats))},
        {"extensible_sox", rifx(extensibleSox, wide32),
         riff(fmtExtensible(1, 2, 44100, 32, 24) + chunk("data", wide32Le))},
        {"extensible_fields", rifx(extensibleFields, wide32),
         riff(fmtExtensible(1, 2, 44100, 32, 24) + chunk("data", wide32Le))},
    };
    for (const auto& fall : faelle)
        expectSameSamples(loaded(fall.rifx), loaded(fall.wav), fall.name);
}

TEST(Aiff, TwinsLoadAsTheirWavFiles) {
    const Bytes samples16 = be(2, kWords16);
    const Bytes wav16 = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", le(2, kWords16)));
    Bytes signed8;
    for (unsigned char u : Bytes{0, 255, 128, 127})
        signed8.push_back(static_cast<unsigned char>(u ^ 0x80));
    const Bytes floats = floatBytes({0.25f, -0.5f, 2.0f, -1e-3f});
    Bytes floatsBe;
    for (std::size_t i = 0; i < floats.size(); i += 4)
        floatsBe.insert(floatsBe.end(), {floats[i + 3], floats[i + 2], floats[i + 1], floats[i]});
    Bytes ulaw;
    for (unsigned c : {0x00u, 0x80u, 0x7Eu, 0xFFu})
        ulaw.push_back(static_cast<unsigned char>(c));
    Bytes ulawFmt = fmtBody(7, 2, 44100, 8);
    put16(ulawFmt, 0);

    const struct {
        const char* name;
        Bytes aiff;
        Bytes wav;
    } faelle[] = {
        {"aiff16", form("AIFF", comm(2, 3, 16, rate44100()) + ssnd(samples16)), wav16},
        {"aiff16_offset_and_odd_chunk",
         form("AIFF", chunkBe("NAME", Bytes{'o', 'd', 'd'}) + comm(2, 3, 16, rate44100()) +
                          ssnd(samples16, 5)),
         wav16},
        {"aiff16_comm_after_ssnd", form("AIFF", ssnd(samples16) + comm(2, 3, 16, rate44100())),
         wav16},
        {"aiff8_signed", form("AIFF", comm(2, 2, 8, rate44100()) + ssnd(signed8)),
         riff(fmtChunk(1, 2, 44100, 8) + chunk("data", Bytes{0, 255, 128, 127}))},
        {"aiff24", form("AIFF", comm(1, 6, 24, rate44100()) + ssnd(be(3, kWords24))),
         riff(fmtChunk(1, 1, 44100, 24) + chunk("data", le(3, kWords24)))},
        // 1, 10 and 18 significant bits in containers of 1, 2 and 3 bytes.
        {"aiff1", form("AIFF", comm(2, 2, 1, rate44100()) + ssnd(signed8)),
         riff(fmtChunk(1, 2, 44100, 1, 2) + chunk("data", Bytes{0, 255, 128, 127}))},
        {"aiff10", form("AIFF", comm(2, 3, 10, rate44100()) + ssnd(samples16)),
         riff(fmtChunk(1, 2, 44100, 10, 4) + chunk("data", le(2, kWords16)))},
        {"aiff18", form("AIFF", comm(1, 6, 18, rate44100()) + ssnd(be(3, kWords24))),
         riff(fmtChunk(1, 1, 44100, 18, 3) + chunk("data", le(3, kWords24)))},
        {"aifc_none", form("AIFC", comm(2, 3, 16, rate44100(), "NONE") + ssnd(samples16)), wav16},
        {"aifc_sowt", form("AIFC", comm(2, 3, 16, rate44100(), "sowt") + ssnd(le(2, kWords16))),
         wav16},
        {"aifc_in24", form("AIFC", comm(1, 6, 24, rate44100(), "in24") + ssnd(be(3, kWords24))),
         riff(fmtChunk(1, 1, 44100, 24) + chunk("data", le(3, kWords24)))},
        {"aifc_42ni", form("AIFC", comm(1, 6, 24, rate44100(), "42ni") + ssnd(le(3, kWords24))),
         riff(fmtChunk(1, 1, 44100, 24) + chunk("data", le(3, kWords24)))},
        {"aifc_fl32", form("AIFC", comm(2, 2, 32, rate44100(), "fl32") + ssnd(floatsBe)),
         riff(fmtChunk(3, 2, 44100, 32) + chunk("data", floats))},
        {"aifc_ulaw", form("AIFC", comm(2, 2, 16, rate44100(), "ulaw") + ssnd(ulaw)),
         riff(chunk("fmt ", ulawFmt) + chunk("data", ulaw))},
        {"aifc_raw",
         form("AIFC", comm(2, 2, 8, rate44100(), "raw ") + ssnd(Bytes{0, 255, 128, 127})),
         riff(fmtChunk(1, 2, 44100, 8) + chunk("data", Bytes{0, 255, 128, 127}))},
        {"aifc_twos", form("AIFC", comm(2, 3, 16, rate44100(), "twos") + ssnd(samples16)), wav16},
        {"aifc_twos8", form("AIFC", comm(2, 2, 8, rate44100(), "twos") + ssnd(signed8)),
         riff(fmtChunk(1, 2, 44100, 8) + chunk("data", Bytes{0, 255, 128, 127}))},
        {"aifc_sowt8", form("AIFC", comm(2, 2, 8, rate44100(), "sowt") + ssnd(signed8)),
         riff(fmtChunk(1, 2, 44100, 8) + chunk("data", Bytes{0, 255, 128, 127}))},
        {"aifc_in32", form("AIFC", comm(1, 6, 32, rate44100(), "in32") + ssnd(be(4, kWords32))),
         riff(fmtChunk(1, 1, 44100, 32) + chunk("data", le(4, kWords32)))},
        {"aifc_23ni", form("AIFC", comm(1, 6, 32, rate44100(), "23ni") + ssnd(le(4, kWords32))),
         riff(fmtChunk(1, 1, 44100, 32) + chunk("data", le(4, kWords32)))},
    };
    for (const auto& fall : faelle)
        expectSameSamples(loaded(fall.aiff), loaded(fall.wav), fall.name);
}

// The 80-bit rate rounds to the nearest integer (halves up); a cut-off SSND loads the
// whole frames present; COMM's frame count limits the frames; refusals name their reason.
TEST(Aiff, RatesFramesAndRefusals) {
    const Bytes samples16 = be(2, kWords16);
    const struct {
        Bytes rate;
        long erwartet;
    } raten[] = {{rate44100(), 44100},
                 {extended80(0x400E, 0xBB80000000000000ull), 48000},
                 {extended80(0x400D, 0xAC45000000000000ull), 22051}, // 22050.5
                 {extended80(0x400D, 0xAC44C00000000000ull), 22050}, // 22050.375
                 {extended80(0x3FFE, 0x8000000000000000ull), 1},     // 0.5
                 {extended80(0x403D, 1), 1}};                        // 0.5, unnormalised
    for (const auto& fall : raten) {
        const Ton ton = loaded(form("AIFF", comm(2, 3, 16, fall.rate) + ssnd(samples16)));
        EXPECT_EQ(ton.getAbtastrate(), fall.erwartet);
    }
    EXPECT_EQ(loaded(form("AIFF", comm(2, 2, 16, rate44100()) + ssnd(samples16))).getSizeAkt(), 2);
    // An offset past the SSND chunk's end leaves no samples, even of one byte a frame.
    EXPECT_EQ(loaded(form("AIFF", comm(1, 5, 8, rate44100()) +
                                      chunkBe("SSND", {0, 0, 0, 10, 0, 0, 0, 0, 1, 2})))
                  .getSizeAkt(),
              0);
    EXPECT_EQ(loaded(form("AIFF", comm(2, 3, 16, rate44100()) +
                                      ssnd(Bytes(samples16.begin(), samples16.end() - 1))))
                  .getSizeAkt(),
              2);

    // COMM's bodies, and the first n bytes of one.
    const auto koerper = [](const Bytes& chunk) { return Bytes(chunk.begin() + 8, chunk.end()); };
    const Bytes aiffComm = koerper(comm(2, 3, 16, rate44100()));
    const Bytes aifcComm = koerper(comm(2, 3, 16, rate44100(), "NONE"));
    const auto vorne = [](const Bytes& b, std::size_t n) {
        return Bytes(b.begin(), b.begin() + n);
    };
    // AIFF-C's COMM needs no name after its compression type, and an SSND chunk of its
    // offset and block size alone holds no samples.
    EXPECT_EQ(
        loaded(form("AIFC", chunkBe("COMM", vorne(aifcComm, 22)) + ssnd(samples16))).getSizeAkt(),
        3);
    EXPECT_EQ(loaded(form("AIFF", comm(2, 0, 16, rate44100()) + ssnd({}))).getSizeAkt(), 0);

    const struct {
        Bytes datei;
        const char* grund;
    } refused[] = {
        {form("AIFF", comm(2, 3, 16, extended80(0, 0)) + ssnd(samples16)),
         "frame rate 0 is out of range (1 to 1073741823 frames per second)"},
        // A zero mantissa is zero, however large the exponent.
        {form("AIFF", comm(2, 3, 16, extended80(0x7FFF, 0)) + ssnd(samples16)),
         "frame rate 0 is out of range (1 to 1073741823 frames per second)"},
        {form("AIFF", comm(2, 3, 16, extended80(0xC00E, 0xAC44000000000000ull)) + ssnd(samples16)),
         "frame rate 0 is out of range (1 to 1073741823 frames per second)"}, // -44100
        {form("AIFF", comm(2, 3, 16, extended80(0x3FFD, 0xFFFFFFFFFFFFFFFFull)) + ssnd(samples16)),
         "frame rate 0 is out of range (1 to 1073741823 frames per second)"}, // just below 0.5
        {form("AIFF", comm(2, 3, 16, extended80(0x403E, 0x8000000000000000ull)) + ssnd(samples16)),
         "frame rate 9223372036854775807 is out of range (1 to 1073741823 frames per second)"},
        {form("AIFF", comm(2, 3, 16, extended80(0x403D, 0x8000000000000000ull)) + ssnd(samples16)),
         "frame rate 4611686018427387904 is out of range (1 to 1073741823 frames per second)"},
        // Positive, its exponent's lowest bit set: 2^258.
        {form("AIFF", comm(2, 3, 16, extended80(0x4101, 0x8000000000000000ull)) + ssnd(samples16)),
         "frame rate 9223372036854775807 is out of range (1 to 1073741823 frames per second)"},
        {form("AIFC", comm(2, 3, 16, rate44100(), "GSM ") + ssnd(samples16)),
         "unsupported format: stereo, AIFF-C compression 'GSM '"},
        {form("AIFF", comm(2, 3, 40, rate44100()) + ssnd(samples16)),
         "unsupported format: stereo, 40 bits, integer PCM"},
        {form("AIFF", comm(2, 3, 16, rate44100())), "no SSND chunk"},
        {form("AIFF", chunkBe("COMM", vorne(aiffComm, 17)) + ssnd(samples16)),
         "COMM chunk too short (17 bytes)"},
        {form("AIFC", chunkBe("COMM", vorne(aifcComm, 21)) + ssnd(samples16)),
         "COMM chunk too short (21 bytes)"},
        {form("AIFF", chunkClaimingBe("COMM", 18, vorne(aiffComm, 10))),
         "COMM chunk cut off by the end of the file"},
        {form("AIFF", comm(0, 3, 16, rate44100()) + ssnd(samples16)),
         "unsupported format: 0 channels"},
        {form("AIFF", comm(2, 3, 16, rate44100()) + chunkBe("SSND", {0, 0, 0, 0})),
         "SSND chunk cut off by the end of the file"},
        {form("AIFF", comm(2, 3, 16, rate44100()) + chunkBe("SSND", {0, 0, 0, 0}) +
                          chunkBe("ANNO", {'a', 'b', 'c', 'd'})),
         "SSND chunk cut off by the end of the file"},
        {form("AIFF", comm(2, 3, 16, rate44100()) + chunkClaimingBe("SSND", 100, {0, 0, 0, 0})),
         "SSND chunk cut off by the end of the file"},
    };
    for (const auto& fall : refused) {
        Ton ton(4);
        const TonState vorher(ton);
        EXPECT_FALSE(ton.ladeBytes(fall.datei.data(), fall.datei.size()));
        EXPECT_EQ(Ton::getFehler(), std::string("WAV data in memory: ") + fall.grund);
        EXPECT_TRUE(TonState(ton) == vorher);
    }
}

// QuickTime's IMA packets: 2 bytes of 9-bit prediction and step index, 32 bytes of 64
// codes. From 256 at index 10, codes 7 F 0 8 1 2 3 4 give (as in the WAV block of the
// ADPCM tests, 156 higher) 290 214 225 215 242 283 335 396.
TEST(Aiff, QuickTimeImaPacketsDecodeAsTheAlgorithmGives) {
    Bytes packet{0x01, 0x0A, 0xF7, 0x80, 0x21, 0x43};
    packet.resize(34, 0);
    const Ton ton = loaded(form("AIFC", comm(1, 1, 16, rate44100(), "ima4") + ssnd(packet)));
    ASSERT_EQ(ton.getSizeAkt(), 64);
    EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::ImaAdpcm);
    const int erwartet[8] = {290, 214, 225, 215, 242, 283, 335, 396};
    for (long i = 0; i < 8; ++i)
        EXPECT_EQ(ton.getLinks(i), (erwartet[i] + 0.5) / 32767.5) << i;
}

// A packet whose header holds the running step index and a prediction within 127 of the
// running one continues from the running state (the header keeps only 9 bits of it), as
// ffmpeg's encoder and decoder do; another starts from its header. From 256 at index 0,
// code 7 gives 267 (index 8), then codes 0 add 16/8, 14/8, ... down to index 0: 276.
TEST(Aiff, QuickTimeImaPacketsContinueTheRunningState) {
    Bytes packets{0x01, 0x00, 0x07};
    packets.resize(34, 0);
    packets.insert(packets.end(), {0x01, 0x00}); // 256 at index 0: within 127 of 276
    packets.resize(68, 0);
    packets.insert(packets.end(), {0x02, 0x00}); // 512: starts afresh
    packets.resize(102, 0);
    const Ton ton = loaded(form("AIFC", comm(1, 3, 16, rate44100(), "ima4") + ssnd(packets)));
    ASSERT_EQ(ton.getSizeAkt(), 192);
    EXPECT_EQ(ton.getLinks(0), reads(267));
    EXPECT_EQ(ton.getLinks(63), reads(276));
    EXPECT_EQ(ton.getLinks(64), reads(276));
    EXPECT_EQ(ton.getLinks(127), reads(276));
    EXPECT_EQ(ton.getLinks(128), reads(512));

    // Each channel of a stereo file keeps its own state, and continues where it lies within
    // 127 of the header's, not 128. Left: 512 at index 0, whose step adds nothing, then 640:
    // afresh. Right: 512 at index 1 (an odd index, beside the 9 bits of prediction), where
    // code 0 adds 8/8, to 513 at index 0; then 640 at index 0 continues.
    Bytes paare{0x02, 0x00};
    paare.resize(34, 0);
    paare.insert(paare.end(), {0x02, 0x01});
    paare.resize(68, 0);
    paare.insert(paare.end(), {0x02, 0x80});
    paare.resize(102, 0);
    paare.insert(paare.end(), {0x02, 0x80});
    paare.resize(136, 0);
    const Ton stereo = loaded(form("AIFC", comm(2, 2, 16, rate44100(), "ima4") + ssnd(paare)));
    ASSERT_EQ(stereo.getSizeAkt(), 128);
    for (const long i : {0L, 63L, 64L, 127L}) {
        EXPECT_EQ(stereo.getLinks(i), reads(i < 64 ? 512 : 640)) << i;
        EXPECT_EQ(stereo.getRechts(i), reads(513)) << i;
    }
}

// Files sox writes in each family load to the words sox reads from them (sox decodes the
// ADPCMs as libsndfile does); our own G.711 and ADPCM files decode in sox to the words we
// load, and our ADPCM encoders reach at least libsndfile's signal-to-noise ratio.
TEST(Formats, FilesOfOtherProgramsLoadToTheirSamples) {
    if (const std::string grund = soxMissing(); !grund.empty())
        GTEST_SKIP() << grund;
    ScratchDir dir;
    const std::string quelle = (dir / "quelle.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 2 -b 16 \"" + quelle +
                           "\" synth 0.3 sine 440 sine 660 vol 0.7 2>/dev/null")
                              .c_str()),
              0);
    const struct {
        const char* name;
        const char* soxOptions;
        unsigned bytes; // the width compared at
        Ton::Kodierung kodierung;
    } faelle[] = {{"a.wav", "-e a-law", 2, Ton::Kodierung::Pcm16},
                  {"u.wav", "-e u-law", 2, Ton::Kodierung::Pcm16},
                  {"ima.wav", "-e ima-adpcm", 2, Ton::Kodierung::Pcm16},
                  {"ms.wav", "-e ms-adpcm", 2, Ton::Kodierung::Pcm16},
                  {"rifx16.wav", "-B", 2, Ton::Kodierung::Pcm16},
                  {"rifx24.wav", "-B -b 24", 3, Ton::Kodierung::Pcm24},
                  {"rifx32.wav", "-B -b 32", 4, Ton::Kodierung::Pcm32},
                  {"s16.aiff", "", 2, Ton::Kodierung::Pcm16},
                  {"s8.aiff", "-b 8", 2, Ton::Kodierung::Pcm16},
                  {"s24.aiff", "-b 24", 3, Ton::Kodierung::Pcm24},
                  {"s16.aifc", "-t aifc", 2, Ton::Kodierung::Pcm16}};
    for (const auto& fall : faelle) {
        const std::string datei = (dir / fall.name).string();
        const std::string raw = datei + ".raw";
        ASSERT_EQ(std::system(("sox \"" + quelle + "\" " + fall.soxOptions + " \"" + datei +
                               "\" 2>/dev/null && sox \"" + datei + "\" -t raw -e signed -b " +
                               std::to_string(8 * fall.bytes) + " -L \"" + raw + "\"")
                                  .c_str()),
                  0)
            << fall.name;
        Ton ton;
        ASSERT_TRUE(ton.lade(datei)) << Ton::getFehler();
        Bytes gespeichert;
        ASSERT_TRUE(ton.speicherBytes(gespeichert, fall.kodierung));
        const Bytes erwartet = readFile(raw);
        const Bytes samples(gespeichert.begin() + 44, gespeichert.end());
        // sox reads an ADPCM file's last block whole; the fact chunk ends ours.
        ASSERT_LE(samples.size(), erwartet.size()) << fall.name;
        EXPECT_TRUE(Bytes(erwartet.begin(), erwartet.begin() + static_cast<long>(samples.size())) ==
                    samples)
            << fall.name;
        EXPECT_EQ(ton.getSizeAkt(), 6615) << fall.name;
    }

    Ton ton;
    ASSERT_TRUE(ton.lade(quelle)) << Ton::getFehler();
    const bool sndfile = commandRuns("command -v sndfile-convert");
    const struct {
        const char* name;
        Ton::Kodierung kodierung;
        const char* sndfileOption;
    } eigene[] = {{"eigen_a.wav", Ton::Kodierung::ALaw, nullptr},
                  {"eigen_u.wav", Ton::Kodierung::MuLaw, nullptr},
                  {"eigen_ima.wav", Ton::Kodierung::ImaAdpcm, "-ima-adpcm"},
                  {"eigen_ms.wav", Ton::Kodierung::MsAdpcm, "-ms-adpcm"}};
    const auto snr = [&](const Ton& kodiert) {
        double signal = 0;
        double rauschen = 0;
        for (long i = 0; i < ton.getSizeAkt(); ++i)
            for (double d :
                 {kodiert.getLinks(i) - ton.getLinks(i), kodiert.getRechts(i) - ton.getRechts(i)}) {
                rauschen += d * d;
                signal += ton.getLinks(i) * ton.getLinks(i);
            }
        return 10 * std::log10(signal / rauschen);
    };
    for (const auto& fall : eigene) {
        const std::string datei = (dir / fall.name).string();
        ASSERT_TRUE(ton.speicher(datei, fall.kodierung)) << Ton::getFehler();
        ASSERT_EQ(
            std::system(
                ("sox \"" + datei + "\" -t raw -e signed -b 16 -L \"" + datei + ".raw\"").c_str()),
            0);
        Ton geladen;
        ASSERT_TRUE(geladen.lade(datei)) << Ton::getFehler();
        Bytes gespeichert;
        ASSERT_TRUE(geladen.speicherBytes(gespeichert));
        const Bytes erwartet = readFile(datei + ".raw");
        const Bytes samples(gespeichert.begin() + 44, gespeichert.end());
        ASSERT_LE(samples.size(), erwartet.size());
        EXPECT_TRUE(Bytes(erwartet.begin(), erwartet.begin() + static_cast<long>(samples.size())) ==
                    samples)
            << fall.name;
        if (sndfile && fall.sndfileOption != nullptr) {
            const std::string peer = (dir / ("sndfile_" + std::string(fall.name))).string();
            ASSERT_EQ(std::system(("sndfile-convert " + std::string(fall.sndfileOption) + " \"" +
                                   quelle + "\" \"" + peer + "\" >/dev/null")
                                      .c_str()),
                      0);
            Ton vonSndfile;
            ASSERT_TRUE(vonSndfile.lade(peer)) << Ton::getFehler();
            EXPECT_GE(snr(geladen), snr(vonSndfile)) << fall.name;
        }
    }
}

// Each container's chunk framing, written and read back: the header bytes by hand (the
// size's width and byte order, Wave64's GUID and a size that counts the header), the pad to
// the container's boundary, and the walk from chunk to chunk.
TEST(Chunks, EachContainersFramingWrittenAndWalked) {
    const Bytes body{1, 2, 3};
    const struct {
        const char* name;
        wav::ChunkFormat format;
        Bytes header; // of a 3-byte "abcd" chunk
        std::size_t padded;
    } faelle[] = {
        {"RIFF", wav::kRiffChunks, {'a', 'b', 'c', 'd', 3, 0, 0, 0}, 12},
        {"RIFX", wav::kRifxChunks, {'a', 'b', 'c', 'd', 0, 0, 0, 3}, 12},
        {"AIFF", wav::kAiffChunks, {'a', 'b', 'c', 'd', 0, 0, 0, 3}, 12},
        {"Wave64",
         wav::kWave64Chunks,
         {'a',  'b',  'c',  'd',  0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0,
          0x4F, 0x8E, 0xDB, 0x8A, 27,   0,    0,    0,    0,    0,    0,    0},
         32},
    };
    for (const auto& fall : faelle) {
        Bytes datei;
        wav::putChunk(datei, fall.format, "abcd", body.data(), body.size());
        ASSERT_EQ(datei.size(), fall.padded) << fall.name;
        EXPECT_TRUE(Bytes(datei.begin(), datei.begin() + static_cast<long>(fall.header.size())) ==
                    fall.header)
            << fall.name;
        EXPECT_TRUE(std::all_of(datei.begin() + static_cast<long>(fall.header.size() + 3),
                                datei.end(), [](unsigned char b) { return b == 0; }))
            << fall.name;
        wav::putChunk(datei, fall.format, "efgh", body.data(), 2);

        wav::MemorySource quelle(datei.data(), datei.size());
        std::vector<std::string> ids;
        std::vector<Bytes> bodies;
        wav::Chunk c{};
        for (std::uint64_t at = 0; wav::readChunk(quelle, fall.format, at, c);
             at = wav::nextChunk(quelle, fall.format, c)) {
            ids.emplace_back(c.id, 4);
            bodies.push_back(wav::bytesAt(quelle, c.bodyOffset, c.size));
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"abcd", "efgh"})) << fall.name;
        EXPECT_EQ(bodies, (std::vector<Bytes>{body, {1, 2}})) << fall.name;

        // A body of 4 GiB or more (a kept chunk, an INFO text, in RF64 too) is refused where
        // the size field has 32 bits, rather than written with its size cut.
        unsigned char kopf[24];
        EXPECT_EQ(wav::putChunkHeader(kopf, fall.format, "abcd", 0xFFFFFFFFu), fall.header.size());
        const bool breit = fall.format.sizeBytes == 8;
        try {
            EXPECT_EQ(wav::putChunkHeader(kopf, fall.format, "abcd", 1ull << 32),
                      fall.header.size());
            EXPECT_TRUE(breit) << fall.name;
        } catch (const wav::Error& e) {
            EXPECT_FALSE(breit) << fall.name;
            EXPECT_STREQ(e.what(), "the 'abcd' chunk is too large for a chunk's 32-bit size "
                                   "(4294967296 bytes; at most 4294967295)");
        }
    }
}
