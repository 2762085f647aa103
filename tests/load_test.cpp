// Loading: the files accepted, repaired and refused (each refusal changing nothing), from
// memory and from disk.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

const Bytes kZweiFrames = words16({100, -200, 300, -400});

void expectZweiFrames(const Ton& ton) {
    ASSERT_EQ(ton.getSizeAkt(), 2);
    EXPECT_EQ(ton.getLinks(0), reads(100));
    EXPECT_EQ(ton.getRechts(0), reads(-200));
    EXPECT_EQ(ton.getLinks(1), reads(300));
    EXPECT_EQ(ton.getRechts(1), reads(-400));
}

struct Fixture {
    const char* name;
    Bytes datei;
};

std::ostream& operator<<(std::ostream& os, const Fixture& f) {
    return os << f.name;
}

const Bytes kFmt = fmtChunk(1, 2, 44100, 16);

class Accepted : public ::testing::TestWithParam<Fixture> {};

} // namespace

// Each file holds the same two frames, whatever stands around them, in memory and on disk.
TEST_P(Accepted, LoadsTheTwoFrames) {
    const Bytes& datei = GetParam().datei;
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    expectZweiFrames(ton);
    EXPECT_EQ(ton.getSizeMax(), 2);

    ScratchDir dir;
    writeFile(dir / "a.wav", datei);
    Ton vonPlatte;
    ASSERT_TRUE(vonPlatte.lade((dir / "a.wav").string())) << Ton::getFehler();
    expectZweiFrames(vonPlatte);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Accepted,
    ::testing::Values(
        Fixture{"canonical", riff(kFmt + chunk("data", kZweiFrames))},
        Fixture{"list_before_fmt",
                riff(chunk("LIST", Bytes(26, 'x')) + kFmt + chunk("data", kZweiFrames))},
        Fixture{"big_list_before_fmt",
                riff(chunk("LIST", Bytes(100000, 'x')) + kFmt + chunk("data", kZweiFrames))},
        // The fmt chunk's header straddles the end of the reader's first 64 KiB.
        Fixture{"chunk_header_across_64k",
                riff(chunk("JUNK", Bytes(65512, 0)) + kFmt + chunk("data", kZweiFrames))},
        Fixture{"junk_and_fact_between",
                riff(kFmt + chunk("JUNK", Bytes(28, 0)) + chunk("fact", {2, 0, 0, 0}) +
                     chunk("data", kZweiFrames))},
        Fixture{"odd_chunk_with_pad",
                riff(kFmt + chunk("note", {1, 2, 3}) + chunk("data", kZweiFrames))},
        Fixture{"odd_chunk_without_pad",
                riff(kFmt + chunk("note", {1, 2, 3}, false) + chunk("data", kZweiFrames))},
        Fixture{"fmt_18_bytes", riff(fmtChunk18(1, 2, 44100, 16) + chunk("data", kZweiFrames))},
        Fixture{"fmt_20_bytes", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16) + Bytes{2, 0, 9, 9}) +
                                     chunk("data", kZweiFrames))},
        Fixture{"extensible_pcm",
                riff(fmtExtensible(1, 2, 44100, 16, 16) + chunk("data", kZweiFrames))},
        Fixture{"chunk_after_data",
                riff(kFmt + chunk("data", kZweiFrames) + chunk("LIST", Bytes(8, 0)))},
        Fixture{"riff_size_wrong", riff(kFmt + chunk("data", kZweiFrames), 4)},
        Fixture{"partial_frame_dropped", riff(kFmt + chunk("data", kZweiFrames + Bytes{7, 7}))},
        Fixture{"data_cut_short",
                riff(kFmt + chunkClaiming("data", 4000, kZweiFrames + Bytes{1, 2, 3}))},
        Fixture{"streaming_data_size", riff(kFmt + chunkClaiming("data", 0xFFFFFFFF, kZweiFrames))},
        Fixture{"unfinished_header_riff_36",
                riff(kFmt + chunkClaiming("data", 0, kZweiFrames), 36)},
        Fixture{"rf64", rf64(kFmt, kZweiFrames)}, Fixture{"bw64", rf64(kFmt, kZweiFrames, "BW64")},
        Fixture{"rf64_ds64_claims_more", rf64(kFmt, kZweiFrames + Bytes{1, 2}, "RF64", 1ull << 40)},
        Fixture{"wave64", wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) +
                                 chunk64("junk", Bytes{1, 2, 3}) + chunk64("data", kZweiFrames))},
        Fixture{"wave64_truncated", [] {
                    Bytes f = wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) +
                                     chunk64("data", kZweiFrames + Bytes{9, 9}));
                    f.resize(f.size() - 6);     // the file ends within the data
                    f[f.size() - 34 + 16 + 5] = 1; // which claims 1 TiB more
                    return f;
                }()},
        Fixture{"wave64_empty_chunk", wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) +
                                             chunk64("junk", {}) + chunk64("data", kZweiFrames))},
        Fixture{"wave64_size_past_4_gib", [] {
                    Bytes f = wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) +
                                     chunk64("data", kZweiFrames));
                    // The data claims 2^32 + 28 bytes with its header: its low 32 bits alone
                    // would leave room for one frame.
                    f[f.size() - 16] = 28;
                    f[f.size() - 12] = 1;
                    return f;
                }()},
        Fixture{"wave64_foreign_chunk_first",
                wave64(Bytes(16, 0x42) + Bytes{32, 0, 0, 0, 0, 0, 0, 0} + Bytes(8, 0) +
                       chunk64("fmt ", fmtBody(1, 2, 44100, 16)) + chunk64("data", kZweiFrames))},
        Fixture{"unfinished_header_riff_0", riff(kFmt + chunkClaiming("data", 0, kZweiFrames), 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// An odd-sized chunk before the data, with its pad byte (0, or a printable or other byte
// some writers leave there) and without: whatever the data's size (and so the bytes after
// its id), the walk finds the data chunk, directly after the odd chunk or after another
// chunk between.
TEST(Load, EveryPadByteAndAMissingOneFindTheDataForEveryDataSize) {
    const Bytes ohne{};
    const Bytes pads[] = {ohne, {0}, {'x'}, {' '}, {'~'}, {0xFF}, {'d'}};
    for (const std::uint32_t frames : {8u, 9u, 31u, 95u, 127u, 1u, 64u}) {
        Bytes worte;
        for (std::uint32_t i = 0; i < frames; ++i) {
            put16(worte, i);
            put16(worte, (0x10000 - i) & 0xFFFF);
        }
        // Between: nothing, a chunk that is kept, one that is not.
        const std::pair<Bytes, unsigned> zwischen[] = {
            {{}, 1},
            {chunk("LIST", Bytes{'I', 'N', 'F', 'O'}), 2},
            {chunk("JUNK", Bytes(32, 0)), 1}};
        for (const Bytes& pad : pads)
            for (const auto& [davor, behalten] : zwischen) {
                const Bytes datei = riff(kFmt + chunk("note", Bytes{'a', 'b', 'c'}, false) + pad +
                                         davor + chunk("data", worte));
                const std::string was = std::to_string(frames) + " frames, pad " +
                                        (pad.empty() ? "missing" : std::to_string(pad[0])) + ", " +
                                        std::to_string(davor.size()) + " bytes between";
                Ton ton;
                ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size()))
                    << was << ": " << Ton::getFehler();
                ASSERT_EQ(ton.getSizeAkt(), static_cast<long>(frames)) << was;
                EXPECT_EQ(ton.getRechts(frames - 1), reads(1 - static_cast<int>(frames))) << was;
                EXPECT_EQ(ton.getChunks().size(), behalten) << was;
            }
    }
}

// Each repair the load makes is named in one line, by the buffer and by the description;
// a file that needs none has an empty one. The line stays with the buffer (copies carry it)
// until the next successful load.
TEST(Load, EachRepairIsNamedInOneLine) {
    const Bytes ungerade = chunk("note", Bytes{1, 2, 3}, false);
    const struct {
        const char* name;
        Bytes datei;
        long frames;
        const char* reparatur;
    } faelle[] = {
        {"canonical", riff(kFmt + chunk("data", kZweiFrames)), 2, ""},
        {"printable_pad_byte", riff(kFmt + ungerade + Bytes{'x'} + chunk("data", kZweiFrames)), 2,
         ""},
        {"data_cut_short", riff(kFmt + chunkClaiming("data", 4000, kZweiFrames + Bytes{1, 2, 3})),
         2, "data chunk cut off: 2 of 1,000 frames present"},
        {"a_second_cut_short",
         riff(kFmt + chunkClaiming("data", 44100 * 4, distinctFrames16(24989))), 24989,
         "data chunk cut off: 24,989 of 44,100 frames present"},
        {"streaming_data_size", riff(kFmt + chunkClaiming("data", 0xFFFFFFFF, kZweiFrames)), 2,
         "data size unknown (0xFFFFFFFF): 2 frames to the end of the file"},
        {"unfinished_header", riff(kFmt + chunkClaiming("data", 0, kZweiFrames), 36), 2,
         "data size unknown (0): 2 frames to the end of the file"},
        {"rifx_unfinished_header",
         [] {
             Bytes f = rifx(fmtBodyBe(1, 2, 44100, 16, 4), kZweiFrames);
             f[7] = 36; // the RIFX size: the header's alone
             f[43] = 0; // the data size
             return f;
         }(),
         2, "data size unknown (0): 2 frames to the end of the file"},
        // An empty data chunk before the file's end is empty, in Wave64 as in RIFF.
        {"wave64_empty_data",
         wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) + chunk64("data", {}) +
                chunk64("junk", kZweiFrames)),
         0, ""},
        {"rf64_ds64_claims_more", rf64(kFmt, kZweiFrames + Bytes{1, 2}, "RF64", 1ull << 40), 2,
         "data chunk cut off: 2 of 274,877,906,944 frames present"},
        {"missing_pad_byte", riff(kFmt + ungerade + chunk("data", kZweiFrames)), 2,
         "pad byte missing after the 'note' chunk"},
        {"missing_pad_bytes",
         riff(ungerade + kFmt + chunk("odd ", Bytes{7}, false) + chunk("data", kZweiFrames)), 2,
         "pad bytes missing after 2 chunks, the first 'note'"},
        {"missing_pad_before_a_long_chunk",
         riff(kFmt + ungerade + chunk("LIST", Bytes((3u << 19) + 1, 'x'), false) +
              chunk("data", kZweiFrames)),
         2, "pad byte missing after the 'note' chunk"},
        {"missing_pad_and_cut_short",
         riff(kFmt + ungerade + chunkClaiming("data", 400, kZweiFrames)), 2,
         "pad byte missing after the 'note' chunk; data chunk cut off: 2 of 100 frames present"},
        {"ssnd_cut_short", form("AIFF", comm(2, 1000, 16, rate44100()) + ssnd(kZweiFrames)), 2,
         "SSND chunk cut off: 2 of 1,000 frames present"},
        {"unfinished_aiff", unfinishedAiff(kZweiFrames), 2,
         "SSND size unknown (0): 2 frames to the end of the file"},
        {"aiff_without_samples", form("AIFF", comm(2, 0, 16, rate44100()) + ssnd({})), 0, ""},
        // COMM's count of 0 holds in a finished file, whatever SSND holds.
        {"aiff_comm_of_no_frames", form("AIFF", comm(2, 0, 16, rate44100()) + ssnd(kZweiFrames)), 0,
         ""},
        // An SSND that states its size keeps to it where the FORM size is 0: the chunk after it
        // is no samples.
        {"aiff_form_size_0_ssnd_stated",
         [] {
             Bytes f = form("AIFF", comm(2, 2, 16, rate44100()) + ssnd(kZweiFrames) +
                                        chunkBe("ANNO", {'a', 'b', 'c', 'd'}));
             std::fill_n(f.begin() + 4, 4, 0);
             return f;
         }(),
         2, ""},
        // A FORM size that ends where the unknown SSND's offset begins leaves the samples to
        // the end of the file.
        {"unfinished_aiff_form_to_the_ssnd",
         [] {
             Bytes f = unfinishedAiff(kZweiFrames);
             f[7] = 12 + 26 + 8 - 8; // FORM's type, COMM and SSND's header
             return f;
         }(),
         2, "SSND size unknown (0): 2 frames to the end of the file"},
        // AIFF's pad byte is taken whatever it holds, here before an SSND cut off.
        {"ssnd_cut_after_a_printable_pad_byte",
         form(
             "AIFF", comm(2, 1000, 16, rate44100()) +
                         [] {
                             Bytes anno = chunkBe("ANNO", {'o', 'd', 'd'});
                             anno.back() = 'X';
                             return anno;
                         }() +
                         chunkClaimingBe("SSND", 8 + 4000, Bytes(8, 0) + kZweiFrames)),
         2, "SSND chunk cut off: 2 of 1,000 frames present"},
    };
    ScratchDir dir;
    for (const auto& fall : faelle) {
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(fall.datei.data(), fall.datei.size()))
            << fall.name << ": " << Ton::getFehler();
        EXPECT_EQ(ton.getSizeAkt(), fall.frames) << fall.name;
        EXPECT_EQ(ton.getReparatur(), fall.reparatur) << fall.name;
        EXPECT_EQ(Ton(ton).getReparatur(), fall.reparatur) << fall.name;
        writeFile(dir / "a.wav", fall.datei);
        Ton::Info info;
        ASSERT_TRUE(Ton::leseInfo((dir / "a.wav").string(), info)) << fall.name;
        EXPECT_EQ(info.reparatur, fall.reparatur) << fall.name;
        Ton::Leser leser;
        ASSERT_TRUE(leser.oeffne((dir / "a.wav").string())) << fall.name;
        EXPECT_EQ(leser.info().reparatur, fall.reparatur) << fall.name << ", the reader";
        Ton ausDatei;
        ASSERT_TRUE(ausDatei.lade((dir / "a.wav").string(), 1, 5)) << fall.name;
        EXPECT_EQ(ausDatei.getReparatur(), fall.reparatur) << fall.name << ", a range";
    }
    // A failed load leaves the line; a load of a sound file that needs no repair empties it.
    const Bytes kurz = faelle[2].datei;
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(kurz.data(), kurz.size()));
    EXPECT_FALSE(ton.ladeBytes(kurz.data(), 20));
    EXPECT_EQ(ton.getReparatur(), faelle[2].reparatur);
    ASSERT_TRUE(ton.ladeBytes(faelle[0].datei.data(), faelle[0].datei.size()));
    EXPECT_EQ(ton.getReparatur(), "");
}

TEST(Load, EmptyDataKeepsZeroFramesWhenTheRiffSizeCoversWhatFollows) {
    const Bytes datei = riff(kFmt + chunk("data", {}) + chunk("LIST", Bytes(8, 0)));
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), 0);
}

TEST(Load, DataOfLessThanAFrameAllocatesNothing) {
    for (const Bytes& daten : {Bytes{}, Bytes{1}, Bytes{1, 2}, Bytes{1, 2, 3}}) {
        const Bytes datei = riff(kFmt + chunk("data", daten));
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
        EXPECT_EQ(ton.getSizeAkt(), 0);
        EXPECT_EQ(ton.getSizeMax(), 0);
    }
}

TEST(Load, CapacityNeverShrinksAndFramesPastTheLengthKeepTheirValues) {
    Ton ton(100);
    for (long i = 0; i < 100; ++i)
        ton.set(i, 0.5, -0.5);
    const Bytes datei = riff(kFmt + chunk("data", Bytes(40, 0)));
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), 10);
    EXPECT_EQ(ton.getSizeMax(), 100);
    EXPECT_EQ(ton.getLinks(9), reads(0));
    EXPECT_EQ(ton.getLinks(10), 0.5);
    EXPECT_EQ(ton.getRechts(99), -0.5);
}

TEST(Load, GrowsASmallBufferToTheFilesFrameCount) {
    Ton ton(1);
    const Bytes datei = riff(kFmt + chunk("data", kZweiFrames));
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    expectZweiFrames(ton);
    EXPECT_EQ(ton.getSizeMax(), 2);
}

TEST(Load, HeaderBecomesTheCanonicalOneAtTheFilesRate) {
    const Bytes canonical = riff(kFmt + chunk("data", kZweiFrames));
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(canonical.data(), canonical.size()));
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), Bytes(canonical.begin(), canonical.begin() + 44));

    const Bytes extensible = riff(chunk("LIST", Bytes(4, 0)) + fmtExtensible(1, 2, 48000, 16, 16) +
                                  chunk("data", kZweiFrames + Bytes{1}));
    ASSERT_TRUE(ton.ladeBytes(extensible.data(), extensible.size()));
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), canonicalHeader(48000, 2));
}

namespace {

class Refused : public ::testing::TestWithParam<std::pair<Fixture, std::string>> {};

} // namespace

TEST_P(Refused, NamesTheReasonAndChangesNothing) {
    const Bytes& datei = GetParam().first.datei;
    // A buffer and a header that differ from anything the load could produce.
    const Bytes vorher = stereo16({1, 2, 3, 4, 5, 6}, 22050);
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(vorher.data(), vorher.size()));
    const TonState zustand(ton);

    EXPECT_FALSE(ton.ladeBytes(datei.data(), datei.size()));
    EXPECT_EQ(Ton::getFehler(), "WAV data in memory: " + GetParam().second);
    EXPECT_TRUE(TonState(ton) == zustand);
}

namespace {

// A mono IMA ADPCM format block of 256-byte blocks (505 frames) stating its frames a block.
Bytes imaFmtStating(unsigned framesPerBlock) {
    Bytes fmt = fmtBody(0x11, 1, 22050, 4, 256);
    put16(fmt, 2);
    put16(fmt, framesPerBlock);
    return chunk("fmt ", fmt);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(
        std::pair{Fixture{"empty", {}}, "not a WAV or AIFF file"},
        std::pair{Fixture{"riff_id_alone", Bytes{'R', 'I', 'F', 'F'}}, "not a RIFF/WAVE file"},
        std::pair{Fixture{"three_bytes_of_an_id", Bytes{'R', 'I', 'F'}}, "not a WAV or AIFF file"},
        std::pair{Fixture{"eleven_bytes", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}},
                  "not a RIFF/WAVE file"},
        std::pair{Fixture{"riff_without_chunks", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
                  "no data chunk"},
        std::pair{Fixture{"rifx_without_chunks", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}},
                  "no data chunk"},
        std::pair{Fixture{"rifx_ima", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 28, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 16,
                                            0, 0x11, 0, 1, 0, 0, 0x56, 0x22, 0, 0, 0x2B, 0x11, 1, 0, 0, 4}},
                  "unsupported format: ADPCM in a big-endian RIFX file"},
        std::pair{Fixture{"aiff_without_comm", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}}, "no COMM chunk"},
        std::pair{Fixture{"avi", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
                  "not a RIFF/WAVE file"},
        std::pair{Fixture{"data_before_fmt", riff(chunk("data", kZweiFrames) + kFmt)},
                  "no fmt chunk before the data chunk"},
        std::pair{Fixture{"no_data", riff(kFmt + chunk("LIST", Bytes(4, 0)))}, "no data chunk"},
        std::pair{Fixture{"chunk_past_the_end", riff(kFmt + chunkClaiming("LIST", 1000, kZweiFrames))},
                  "no data chunk"},
        std::pair{Fixture{"fmt_14_bytes", riff(chunk("fmt ", Bytes(14, 1)) + chunk("data", kZweiFrames))},
                  "fmt chunk too short (14 bytes)"},
        std::pair{Fixture{"fmt_cut_off", riff(chunkClaiming("fmt ", 16, Bytes(10, 1)))},
                  "fmt chunk cut off by the end of the file"},
        // The format needs at most the first 1046 bytes of the chunk: a longer one that the file
        // cuts off after them is missing its data, not its format.
        std::pair{Fixture{"long_fmt_cut_off", riff(chunkClaiming("fmt ", 2000, fmtBody(1, 2, 44100, 16) + Bytes(1084, 0)))},
                  "no data chunk"},
        std::pair{Fixture{"pcm_40_bits", riff(fmtChunk(1, 2, 48000, 40) + chunk("data", Bytes(20, 0)))},
                  "unsupported format: stereo, 40 bits, integer PCM"},
        std::pair{Fixture{"pcm_33_bits", riff(fmtChunk(1, 2, 48000, 33) + chunk("data", Bytes(20, 0)))},
                  "unsupported format: stereo, 33 bits, integer PCM"},
        std::pair{Fixture{"pcm_in_6_bytes", riff(fmtChunk(1, 6, 48000, 24, 36) + chunk("data", Bytes(36, 0)))},
                  "block align 36 does not fit 6 channels, 24 bits"},
        std::pair{Fixture{"pcm24_in_2_bytes", riff(fmtChunk(1, 2, 44100, 24, 4) + chunk("data", kZweiFrames))},
                  "block align 4 does not fit stereo, 24 bits"},
        std::pair{Fixture{"float32_in_8_bytes", riff(fmtChunk(3, 2, 44100, 32, 16) + chunk("data", kZweiFrames))},
                  "block align 16 does not fit stereo, 32 bits"},
        std::pair{Fixture{"pcm32_in_5_bytes", riff(fmtChunk(1, 2, 44100, 32, 10) + chunk("data", kZweiFrames))},
                  "block align 10 does not fit stereo, 32 bits"},
        std::pair{Fixture{"ms_adpcm_3_bits", riff(fmtChunk(2, 2, 44100, 3, 2048) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, 3 bits, Microsoft ADPCM (only 4-bit ADPCM is read)"},
        std::pair{Fixture{"ms_adpcm_16_bits", riff(fmtChunk(2, 1, 44100, 16, 256) + chunk("data", kZweiFrames))},
                  "unsupported format: mono, 16 bits, Microsoft ADPCM (only 4-bit ADPCM is read)"},
        std::pair{Fixture{"ms_adpcm_fmt_17_bytes",
                          riff(chunk("fmt ", fmtBody(2, 1, 8000, 4, 256) + Bytes{32}) + chunk("data", kZweiFrames))},
                  "Microsoft ADPCM fmt chunk too short for its coefficient table (17 bytes)"},
        std::pair{Fixture{"ms_adpcm_table_cut_off",
                          [] {
                              // Says 7 coefficient pairs and holds 3.
                              Bytes fmt = fmtBody(2, 1, 8000, 4, 256);
                              for (unsigned v : {32, 500, 7, 256, 0, 512, 0xFF00, 0, 0})
                                  put16(fmt, v);
                              return riff(chunk("fmt ", fmt) + chunk("data", kZweiFrames));
                          }()},
                  "Microsoft ADPCM fmt chunk too short for its coefficient table (34 bytes)"},
        std::pair{Fixture{"ms_adpcm_block_too_short", riff(fmtChunk(2, 2, 44100, 4, 13) + chunk("data", kZweiFrames))},
                  "block align 13 does not fit stereo Microsoft ADPCM blocks"},
        std::pair{Fixture{"mpeg", riff(fmtChunk(0x50, 2, 44100, 0, 1) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, MPEG"},
        std::pair{Fixture{"no_channels", riff(fmtChunk(1, 0, 48000, 16, 2) + chunk("data", kZweiFrames))},
                  "unsupported format: 0 channels, 16 bits, integer PCM"},
        std::pair{Fixture{"a_law_16_bits", riff(fmtChunk(6, 2, 8000, 16) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, 16 bits, A-law"},
        std::pair{Fixture{"ima_3_bits", riff(fmtChunk(0x11, 1, 22050, 3, 256) + chunk("data", kZweiFrames))},
                  "unsupported format: mono, 3 bits, IMA ADPCM (only 4-bit ADPCM is read)"},
        std::pair{Fixture{"ima_block_align_odd", riff(fmtChunk(0x11, 1, 22050, 4, 255) + chunk("data", kZweiFrames))},
                  "block align 255 does not fit mono IMA ADPCM blocks"},
        std::pair{Fixture{"ima_0_frames_a_block", riff(imaFmtStating(0) + chunk("data", kZweiFrames))},
                  "0 frames a block do not fit a block of 256 bytes"},
        std::pair{Fixture{"ima_more_frames_a_block_than_fit", riff(imaFmtStating(506) + chunk("data", kZweiFrames))},
                  "506 frames a block do not fit a block of 256 bytes"},
        std::pair{Fixture{"mp3", riff(fmtChunk(0x55, 2, 44100, 0, 1) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, MP3"},
        std::pair{Fixture{"gsm", riff(fmtChunk(0x31, 1, 8000, 0, 65) + chunk("data", kZweiFrames))},
                  "unsupported format: mono, GSM 6.10"},
        std::pair{Fixture{"g721", riff(fmtChunk(0x40, 1, 8000, 4, 1) + chunk("data", kZweiFrames))},
                  "unsupported format: mono, 4 bits, G.721 ADPCM"},
        std::pair{Fixture{"g726", riff(fmtChunk(0x64, 1, 8000, 4, 1) + chunk("data", kZweiFrames))},
                  "unsupported format: mono, 4 bits, G.726 ADPCM"},
        std::pair{Fixture{"yamaha", riff(fmtChunk(0x20, 2, 22050, 4, 2) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, 4 bits, Yamaha ADPCM"},
        std::pair{Fixture{"rf64_without_ds64", [] {
                              Bytes f = riff(kFmt + chunk("data", kZweiFrames));
                              std::copy_n("RF64", 4, f.begin());
                              return f;
                          }()},
                  "RF64 file without a ds64 chunk"},
        std::pair{Fixture{"wave64_damaged_size", [] {
                              Bytes f = chunk64("fmt ", fmtBody(1, 2, 44100, 16));
                              f[16] = 10; // less than the chunk's own header
                              return wave64(f + chunk64("data", kZweiFrames));
                          }()},
                  "damaged chunk size in a Wave64 file"},
        std::pair{Fixture{"unknown_tag", riff(fmtChunk(0x1234, 2, 44100, 16) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, 16 bits, format tag 0x1234"},
        std::pair{Fixture{"float_16_bits", riff(fmtChunk(3, 2, 44100, 16) + chunk("data", kZweiFrames))},
                  "unsupported format: stereo, 16 bits, IEEE float"},
        std::pair{Fixture{"float_0_bits_block_align_0", riff(fmtChunk(3, 1, 44100, 0) + chunk("data", kZweiFrames))},
                  "unsupported format: mono, 0 bits, block align 0, IEEE float"},
        std::pair{Fixture{"rate_0", riff(fmtChunk(1, 2, 0, 16) + chunk("data", kZweiFrames))},
                  "frame rate 0 is out of range (1 to 1073741823 frames per second)"},
        std::pair{Fixture{"rate_2_pow_31", riff(fmtChunk(1, 2, 0x80000000u, 16) + chunk("data", kZweiFrames))},
                  "frame rate 2147483648 is out of range (1 to 1073741823 frames per second)"},
        std::pair{Fixture{"block_align_3", riff(fmtChunk(1, 2, 44100, 16, 3) + chunk("data", kZweiFrames))},
                  "block align 3 does not fit stereo, 16 bits"},
        std::pair{Fixture{"block_align_huge", riff(fmtChunk(1, 2, 44100, 16, 0xFFFF) + chunk("data", kZweiFrames))},
                  "block align 65535 does not fit stereo, 16 bits"},
        std::pair{Fixture{"extensible_too_short", riff(fmtChunk18(0xFFFE, 2, 44100, 16) + chunk("data", kZweiFrames))},
                  "extensible fmt chunk too short (18 bytes)"},
        std::pair{Fixture{"extensible_foreign_guid",
                          [] {
                              Bytes f = fmtExtensible(1, 2, 44100, 16, 16);
                              f.back() ^= 0xFF;
                              return riff(f + chunk("data", kZweiFrames));
                          }()},
                  "unsupported format: extensible with an unknown sub-format GUID"},
        std::pair{Fixture{"extensible_guid_second_field",
                          [] {
                              Bytes f = fmtExtensible(1, 2, 44100, 16, 16);
                              f[8 + 28] = 1; // the GUID's second field, 0 in every known one
                              return riff(f + chunk("data", kZweiFrames));
                          }()},
                  "unsupported format: extensible with an unknown sub-format GUID"}),
    [](const auto& info) { return std::string(info.param.first.name); });

TEST(LoadFile, ReadsFromDiskAsFromMemory) {
    ScratchDir dir;
    const auto pfad = dir / "a.wav";
    writeFile(pfad, riff(chunk("LIST", {1}) + kFmt + chunk("data", kZweiFrames)));
    Ton ton;
    ASSERT_TRUE(ton.lade(pfad.string())) << Ton::getFehler();
    expectZweiFrames(ton);
}

// Sounds of several 65,536-frame blocks and a remainder load frame for frame from files,
// into new storage and into storage that is already there, and save back to the same bytes
// with size fields for their own length.
TEST(LoadFile, SoundsOfManyBlocksRoundTripThroughFiles) {
    constexpr long kFrames = 3 * 65536 + 1234;
    Bytes worte;
    for (long i = 0; i < kFrames; ++i) {
        put16(worte, static_cast<unsigned>(i % 65536) ^ 0x8000);
        put16(worte, static_cast<unsigned>(32767 - (i * 7) % 65536) & 0xFFFF);
    }
    const Bytes datei = riff(kFmt + chunk("data", worte) + chunk("LIST", Bytes(64, 'z')));
    ScratchDir dir;
    writeFile(dir / "lang.wav", datei);

    Ton neu;
    Ton vorhanden(kFrames + 10);
    for (Ton* ton : {&neu, &vorhanden}) {
        ASSERT_TRUE(ton->lade((dir / "lang.wav").string())) << Ton::getFehler();
        ASSERT_EQ(ton->getSizeAkt(), kFrames);
        for (long i = 0; i < kFrames; ++i) {
            ASSERT_EQ(ton->getLinks(i), reads(static_cast<int>(i % 65536) - 32768)) << i;
            ASSERT_EQ(ton->getRechts(i), reads(32767 - static_cast<int>((i * 7) % 65536))) << i;
        }
        ASSERT_TRUE(ton->speicher((dir / "aus.wav").string())) << Ton::getFehler();
        const Bytes aus = readFile(dir / "aus.wav");
        EXPECT_EQ(aus, datei); // the LIST after the data comes back too
    }
    // A shorter save afterwards writes its own sizes, not the last ones.
    ASSERT_TRUE(vorhanden.setSizeAkt(3));
    ASSERT_TRUE(vorhanden.speicher((dir / "kurz.wav").string())) << Ton::getFehler();
    const Bytes kurz = readFile(dir / "kurz.wav");
    Bytes kopf = canonicalHeader(44100, 3);
    kopf[4] += 72; // the LIST the buffer carries
    EXPECT_EQ(Bytes(kurz.begin(), kurz.begin() + 44), kopf);
    EXPECT_EQ(kurz.size(), 44u + 12u + 72u);
}

// A load rewrites every byte of kopf, whatever a program wrote into it.
TEST(Load, RewritesEveryByteOfTheHeader) {
    const Bytes datei = stereo16({1, 2, 3, 4}, 96000);
    std::fill(Ton::kopf, Ton::kopf + 44, '\x5A');
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size()));
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), canonicalHeader(96000, 2));
    const Bytes vorlage = canonicalHeader(44100, 44100);
    std::copy(vorlage.begin(), vorlage.end(), Ton::kopf);
}

TEST(LoadFile, AnEmptyFileIsNotAWavFile) {
    ScratchDir dir;
    writeFile(dir / "leer.wav", {});
    Ton ton;
    EXPECT_FALSE(ton.lade((dir / "leer.wav").string()));
    EXPECT_EQ(Ton::getFehler(), (dir / "leer.wav").string() + ": not a WAV or AIFF file");
}

TEST(LoadFile, MissingFileOrDirectoryIsRefusedWithTheSystemsReason) {
    Ton ton(3);
    const TonState zustand(ton);
    EXPECT_FALSE(ton.lade("no/such/dir/x.wav"));
    EXPECT_EQ(Ton::getFehler(),
              "no/such/dir/x.wav: cannot open for reading: No such file or directory");
    const std::string dir = std::filesystem::temp_directory_path().string();
    EXPECT_FALSE(ton.lade(dir));
    EXPECT_EQ(Ton::getFehler(), dir + ": cannot open for reading: Is a directory");
    EXPECT_TRUE(TonState(ton) == zustand);
}

namespace {

void expectSameLoad(const Ton& a, const Ton& b, const std::string& was) {
    ASSERT_EQ(a.getSizeAkt(), b.getSizeAkt()) << was;
    for (long i = 0; i < a.getSizeAkt(); ++i)
        ASSERT_TRUE(a.getLinks(i) == b.getLinks(i) && a.getRechts(i) == b.getRechts(i))
            << was << " frame " << i;
}

} // namespace

// Files past 256 KiB are walked through a 64 KiB window: chunks that need several windows,
// a chunk header across a window's end and data far past the first window load from disk
// as from memory.
TEST(LoadFile, ChunkWalksAcrossManyWindowsMatchMemory) {
    ScratchDir dir;
    const struct {
        const char* name;
        Bytes datei;
    } faelle[] = {
        {"big_list_before_fmt",
         riff(chunk("LIST", Bytes(300000, 'l')) + kFmt + chunk("data", distinctFrames16(1000)))},
        {"headers_across_window_ends",
         riff(kFmt + chunk("JUNK", Bytes(65536 - 12 - 24 - 8 - 3, 0)) + chunk("odd ", {1}) +
              chunk("JUNK", Bytes(65536 - 6, 0)) + chunk("JUNK", Bytes(70000, 0)) +
              chunk("data", distinctFrames16(70000)))},
        {"data_after_many_windows",
         riff(kFmt + chunk("JUNK", Bytes(200001, 0)) + chunk("LIST", Bytes(99999, 'x')) +
              chunk("data", distinctFrames16(20000)))},
    };
    for (const auto& fall : faelle) {
        ASSERT_GT(fall.datei.size(), 256u * 1024) << fall.name;
        writeFile(dir / "a.wav", fall.datei);
        Ton ausDatei;
        Ton ausSpeicher;
        ASSERT_TRUE(ausDatei.lade((dir / "a.wav").string())) << fall.name << Ton::getFehler();
        ASSERT_TRUE(ausSpeicher.ladeBytes(fall.datei.data(), fall.datei.size()));
        expectSameLoad(ausDatei, ausSpeicher, fall.name);
        EXPECT_EQ(ausDatei.getLinks(ausDatei.getSizeAkt() - 1),
                  ausSpeicher.getLinks(ausSpeicher.getSizeAkt() - 1));
    }
}

// Sizes that end at the last byte, one past it and far past it: only bytes that are there
// are read, and a request that straddles the end gets what is there.
TEST(Load, ChunkSizesAtTheEndOfMemory) {
    const Bytes frames = distinctFrames16(3);
    const struct {
        const char* name;
        Bytes datei;
        long frames;
    } faelle[] = {
        {"data_ends_at_the_last_byte", riff(kFmt + chunk("data", frames)), 3},
        {"data_one_past", riff(kFmt + chunkClaiming("data", 13, frames)), 3},
        {"data_far_past", riff(kFmt + chunkClaiming("data", 0x7FFFFFF0, frames)), 3},
        {"partial_frame_at_the_end", riff(kFmt + chunk("data", frames + Bytes{1, 2, 3})), 3},
        {"list_one_past_then_nothing",
         riff(kFmt + chunk("data", frames) + chunkClaiming("LIST", 5, {1, 2, 3, 4})), 3},
    };
    for (const auto& fall : faelle) {
        // The bytes in a buffer of their own size, so that a read past them is caught.
        const std::unique_ptr<unsigned char[]> genau(new unsigned char[fall.datei.size()]);
        std::copy(fall.datei.begin(), fall.datei.end(), genau.get());
        Ton ton;
        ASSERT_TRUE(ton.ladeBytes(genau.get(), fall.datei.size())) << fall.name << Ton::getFehler();
        EXPECT_EQ(ton.getSizeAkt(), fall.frames) << fall.name;
    }
    // A fmt chunk that claims one byte more than is there.
    const Bytes kurz = riff(chunkClaiming("fmt ", 17, fmtBody(1, 2, 44100, 16)));
    Ton ton;
    EXPECT_FALSE(ton.ladeBytes(kurz.data(), kurz.size()));
    EXPECT_EQ(Ton::getFehler(), "WAV data in memory: fmt chunk cut off by the end of the file");
}

// RF64's ds64 sizes: the data size ends the samples (a chunk after the data is not read as
// samples), a ds64 shorter than 24 bytes is refused, the RIFF size comes from the ds64.
TEST(Load, Rf64TakesItsSizesFromDs64) {
    const Bytes frames = distinctFrames16(4);
    Bytes mitListe = rf64(kFmt, frames);
    mitListe = mitListe + chunk("LIST", Bytes(40, 0x55));
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(mitListe.data(), mitListe.size())) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), 4);
    Bytes kurz = rf64(kFmt, frames);
    kurz[16] = 20; // the ds64 size field: 20 bytes instead of 28
    Ton leer;
    EXPECT_FALSE(leer.ladeBytes(kurz.data(), kurz.size()));
    EXPECT_EQ(Ton::getFehler(), "WAV data in memory: RF64 file without a ds64 chunk");
    // A ds64 of the three sizes alone, without the count of its table, is enough.
    Bytes knapp = rf64(kFmt, frames);
    knapp[16] = 24;
    knapp[20] -= 4; // the RIFF size
    knapp.erase(knapp.begin() + 44, knapp.begin() + 48);
    ASSERT_TRUE(ton.ladeBytes(knapp.data(), knapp.size())) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), 4);
    // The RIFF size of the ds64 says the file ends before or with its data chunk's header,
    // whose size field says 0: a recorder that never finished, whose frames run to the end.
    Bytes unfertig = rf64(kFmt, frames, "RF64", 0);
    const std::uint64_t bisDaten = unfertig.size() - frames.size() - 8;
    unfertig[unfertig.size() - frames.size() - 4] = 0xFF;
    for (const std::uint64_t riffEnde : {bisDaten, bisDaten + 8}) {
        for (int k = 0; k < 8; ++k)
            unfertig[20 + static_cast<std::size_t>(k)] =
                static_cast<unsigned char>((riffEnde - 8) >> (8 * k));
        ASSERT_TRUE(ton.ladeBytes(unfertig.data(), unfertig.size())) << Ton::getFehler();
        EXPECT_EQ(ton.getSizeAkt(), 4) << riffEnde;
    }
}

// Arrays come back from the cache of released ones: a new buffer loaded from a file holds
// exactly the file's frames, whatever the array it was given held before.
TEST(Load, ArraysFromTheCacheHoldOnlyTheFilesFrames) {
    {
        Ton alt(1000);
        for (long i = 0; i < 1000; ++i)
            alt.set(i, 7.0, -7.0);
    } // its arrays go to the cache
    const Bytes datei = riff(kFmt + chunk("data", distinctFrames16(900)));
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size()));
    ASSERT_EQ(ton.getSizeMax(), 900);
    Ton frisch;
    ASSERT_TRUE(frisch.ladeBytes(datei.data(), datei.size()));
    expectSameLoad(ton, frisch, "from the cache");
    for (long i = 0; i < 900; ++i)
        ASSERT_NE(ton.getLinks(i), 7.0) << i;
    // A count whose bytes overflow is refused as memory that cannot be had (where long
    // is as wide as a pointer; Windows' 32-bit long cannot overflow a 64-bit size).
    constexpr long kMost = std::numeric_limits<long>::max();
    if (static_cast<unsigned long long>(kMost) > std::numeric_limits<std::size_t>::max() / 8) {
        EXPECT_THROW(Ton{kMost}, std::bad_alloc);
    }
}

#if defined(__linux__) && defined(TON_MEMORY_LOAD)
namespace {

// An AIFF chunk of `count` markers, each at frame 0 with an empty name (8 bytes).
Bytes markers(unsigned count) {
    Bytes b;
    putBe16(b, count);
    for (unsigned k = 0; k < count; ++k) {
        putBe16(b, k + 1);
        putBe32(b, 0);
        b.insert(b.end(), {0, 0});
    }
    return chunkBe("MARK", b);
}

Bytes repeated(const Bytes& teil, unsigned n) {
    Bytes b;
    b.reserve(teil.size() * n);
    for (unsigned k = 0; k < n; ++k)
        b.insert(b.end(), teil.begin(), teil.end());
    return b;
}

} // namespace

// A load's peak memory, measured in a process of its own against a load of a tiny file:
// the sample arrays, twice the bytes of the chunks it keeps and 1 MiB at most; chunks it
// does not keep are skipped unread, a description reads no chunk's bytes, many tiny chunks
// and markers cost less than 20 times their bytes, a range of a codec that runs its state
// through the packets before it holds none of them, and a range that starts inside a block
// costs its own arrays (the frames of the block before it pass through one block's room).
TEST(LoadMemory, PeaksAtTheSamplesAndTwiceTheChunksKept) {
    if (std::string(TON_DRIVER_EMULATOR).size() > 0)
        GTEST_SKIP() << "the memory of a program in an emulator is the emulator's";
#ifdef TON_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer's shadow of every byte read counts in the load's memory";
#endif
    constexpr std::uint64_t kMiB = 1u << 20;
    const Bytes zehn = distinctFrames16(10);
    const Bytes wav = kFmt + chunk("data", zehn);
    const Bytes gross(16 * kMiB + 12345, 'g'); // past a power of 2, where a vector grows
    const Bytes aiffStart = comm(2, 10, 16, rate44100());
    constexpr unsigned kPackets = 300000;      // 20 MB of stereo packets, 19,200,000 frames
    constexpr std::uint64_t kRange = 1u << 21; // frames: 32 MiB of arrays
    const std::string range = "1000 " + std::to_string(kRange);
    // Eight decoding threads' read buffers, stacks and the sanitizer's caches of their own: a
    // few MiB that vary from run to run, far below the range's arrays a second copy would cost.
    constexpr std::uint64_t kThreads = 8 * kMiB;
    // What the peak of the same load moves by from run to run: the pages the kernel maps
    // around each one a read of a mapped file touches, and the allocator's own (up to about
    // 200 KiB under libc++ on a busy machine); far below any chunk's bytes read by mistake.
    constexpr std::uint64_t kNoise = kMiB / 2;
    const auto packets = [&] {
        return form("AIFC",
                    comm(2, kPackets, 16, rate44100(), "ima4") + ssnd(Bytes(kPackets * 68, 0)));
    };
    const auto silence = [&](Ton::Kodierung kodierung) { // a block codec's, past the range
        Bytes b;
        EXPECT_TRUE(Ton(static_cast<long>(kRange) + 5000).speicherBytes(b, kodierung));
        return b;
    };
    const struct {
        const char* name;
        std::function<Bytes()> datei;
        std::string aufruf;    // what the program does with the file
        std::uint64_t erlaubt; // bytes its peak may exceed the tiny file's load by
    } faelle[] = {
        {"chunk_before_the_data",
         [&] { return riff(kFmt + chunk("abcd", gross) + chunk("data", zehn)); }, "",
         2 * gross.size() + kMiB},
        {"chunk_after_the_data", [&] { return riff(wav + chunk("abcd", gross)); }, "",
         2 * gross.size() + kMiB},
        {"padding_is_skipped",
         [&] { return riff(kFmt + chunk("JUNK", gross) + chunk("data", zehn)); }, "", kMiB},
        {"description_chunk_before",
         [&] { return riff(kFmt + chunk("abcd", gross) + chunk("data", zehn)); }, "info", kMiB},
        {"description_chunk_after", [&] { return riff(wav + chunk("abcd", gross)); }, "info", kMiB},
        {"empty_chunks",
         [&] { return riff(kFmt + repeated(chunk("abcd", {}), 1u << 20) + chunk("data", zehn)); },
         "", 20 * 8 * kMiB},
        {"one_byte_chunks", [&] { return riff(wav + repeated(chunk("abcd", {1}), 1u << 20)); }, "",
         20 * 10 * kMiB},
        {"aiff_application_chunk",
         [&] { return form("AIFF", aiffStart + chunkBe("APPL", gross) + ssnd(zehn)); }, "",
         2 * gross.size() + kMiB},
        {"aiff_filler_is_skipped",
         [&] { return form("AIFF", aiffStart + chunkBe("FLLR", gross) + ssnd(zehn)); }, "", kMiB},
        {"aiff_description",
         [&] { return form("AIFF", aiffStart + ssnd(zehn) + chunkBe("APPL", gross)); }, "info",
         kMiB},
        {"aiff_markers",
         [&] { return form("AIFF", aiffStart + ssnd(zehn) + repeated(markers(65535), 16)); }, "",
         20 * 16 * 65535 * 8},
        {"ima4_range_at_the_end", packets, "19199990 10", kMiB},
        {"ima4_range_inside_a_packet", packets, range, 16 * kRange + kMiB},
        {"ima_adpcm_range_inside_a_block", [&] { return silence(Ton::Kodierung::ImaAdpcm); }, range,
         16 * kRange + kThreads},
        {"ms_adpcm_range_inside_a_block", [&] { return silence(Ton::Kodierung::MsAdpcm); }, range,
         16 * kRange + kThreads},
    };
    ScratchDir dir;
    const auto peakOf = [&](const std::string& datei, const std::string& aufruf) {
        long peak = -1;
        // The sanitizer's quarantine would hold what the load has given back.
        const int status = runMeasured(dir.path(),
                                       "ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" \"" +
                                           std::string(TON_MEMORY_LOAD) + "\" " + datei + " " +
                                           aufruf + " > aus.txt",
                                       peak);
        EXPECT_EQ(status, 0) << datei << " " << aufruf << ": " << [&] {
            const Bytes aus = readFile(dir / "aus.txt");
            return std::string(aus.begin(), aus.end());
        }();
        return static_cast<std::uint64_t>(std::max(peak, 0L)) * 1024;
    };
    writeFile(dir / "klein.wav", riff(wav));
    const std::uint64_t grund = std::max(peakOf("klein.wav", ""), peakOf("klein.wav", "info"));
    for (const auto& fall : faelle) {
        const std::string datei = std::string(fall.name) + ".snd";
        std::uint64_t bytes = 0;
        {
            const Bytes inhalt = fall.datei();
            bytes = inhalt.size();
            writeFile(dir / datei, inhalt);
        }
        const std::uint64_t peak = peakOf(datei, fall.aufruf);
        EXPECT_LE(peak, grund + fall.erlaubt + kNoise)
            << fall.name << ": " << (peak - std::min(peak, grund)) / 1024
            << " KiB more than a tiny file's load, for a file of " << bytes / 1024 << " KiB";
        std::filesystem::remove(dir / datei);
    }
}
#endif
