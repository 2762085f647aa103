// What a file says about itself besides its samples: every other chunk survives a load and
// a save byte for byte, the common ones can be read and set, and AIFF's metadata arrives
// as its WAV equivalents.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

Bytes text(const std::string& t) {
    return Bytes(t.begin(), t.end());
}

Bytes infoList() {
    Bytes b = text("INFO");
    b = b + chunk("INAM", text("Odd title") + Bytes{0}); // 10 bytes
    b = b + chunk("IART", text("Art") + Bytes{0});
    return chunk("LIST", b);
}

Bytes bext() {
    Bytes b(602, 0);
    const std::string beschreibung = "Take 3, field recorder";
    std::copy(beschreibung.begin(), beschreibung.end(), b.begin());
    const std::string urheber = "Recorder X";
    std::copy(urheber.begin(), urheber.end(), b.begin() + 256);
    const std::string datum = "2026-12-22";
    std::copy(datum.begin(), datum.end(), b.begin() + 320);
    const std::string zeit = "08:30:00";
    std::copy(zeit.begin(), zeit.end(), b.begin() + 330);
    for (int k = 0; k < 8; ++k)
        b[338 + static_cast<std::size_t>(k)] =
            static_cast<unsigned char>(0x0102030405060708ull >> (8 * k));
    return chunk("bext", b);
}

Bytes cue() {
    Bytes b;
    put32(b, 2);
    for (std::uint32_t id : {1u, 2u}) {
        put32(b, id);
        put32(b, id * 100);
        b = b + text("data");
        put32(b, 0);
        put32(b, 0);
        put32(b, id * 100);
    }
    return chunk("cue ", b);
}

Bytes adtl() {
    Bytes labl;
    put32(labl, 2);
    labl = labl + text("Chorus") + Bytes{0};
    return chunk("LIST", text("adtl") + chunk("labl", labl));
}

Bytes smpl() {
    Bytes b(36, 0);
    b[28] = 1; // one loop
    Bytes loop(24, 0);
    loop[8] = 10;  // start
    loop[12] = 20; // end
    return chunk("smpl", b + loop);
}

const Bytes kFrames = words16({1, 2, 3, 4, 5, 6, 7, 8});

} // namespace

TEST(Metadata, EveryChunkButTheSamplesOwnSurvivesALoadAndASave) {
    const Bytes ixml = chunk("iXML", text("<BWFXML/>"));
    const Bytes unbekannt = chunk("zzzz", {1, 2, 3, 4, 5});
    const Bytes datei = riff(infoList() + bext() + fmtChunk(1, 2, 44100, 16) +
                             chunk("JUNK", Bytes(10, 0)) + chunk("PEAK", Bytes(24, 1)) + cue() +
                             chunk("data", kFrames) + adtl() + smpl() + ixml + unbekannt);
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    const std::vector<std::string> ids = {"LIST", "bext", "cue ", "LIST", "smpl", "iXML", "zzzz"};
    ASSERT_EQ(ton.getChunks().size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        EXPECT_EQ(ton.getChunks()[k].id, ids[k]);
    Bytes gespeichert;
    ASSERT_TRUE(ton.speicherBytes(gespeichert));
    // The 44-byte header and the frames, then every kept chunk with its bytes, in order.
    const Bytes erwartet = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", kFrames) + infoList() +
                                bext() + cue() + adtl() + smpl() + ixml + unbekannt);
    EXPECT_EQ(gespeichert, erwartet);

    EXPECT_EQ(ton.getInfo("INAM"), "Odd title");
    EXPECT_EQ(ton.getInfo("IART"), "Art");
    EXPECT_EQ(ton.getInfo("ICMT"), "");
    Ton::Bext b;
    ASSERT_TRUE(ton.getBext(b));
    EXPECT_EQ(b.beschreibung, "Take 3, field recorder");
    EXPECT_EQ(b.urheber, "Recorder X");
    EXPECT_EQ(b.datum, "2026-12-22");
    EXPECT_EQ(b.zeit, "08:30:00");
    EXPECT_EQ(b.zeitbezug, 0x0102030405060708ull);
    const std::vector<Ton::Marke> marken = ton.getMarken();
    ASSERT_EQ(marken.size(), 2u);
    EXPECT_EQ(marken[0].frame, 100u);
    EXPECT_EQ(marken[1].frame, 200u);
    EXPECT_EQ(marken[1].text, "Chorus");
    const std::vector<Ton::Schleife> schleifen = ton.getSchleifen();
    ASSERT_EQ(schleifen.size(), 1u);
    EXPECT_EQ(schleifen[0].anfang, 10u);
    EXPECT_EQ(schleifen[0].ende, 20u);

    // Copies carry the chunks, a new buffer has none, a load replaces them.
    EXPECT_EQ(Ton(ton).getChunks().size(), ids.size());
    EXPECT_TRUE(Ton(5).getChunks().empty());
    const Bytes schlicht = stereo16({1, 2});
    ASSERT_TRUE(ton.ladeBytes(schlicht.data(), schlicht.size()));
    EXPECT_TRUE(ton.getChunks().empty());
}

TEST(Metadata, InfoTextsAreSetAndRemoved) {
    Ton ton(2);
    ASSERT_TRUE(ton.setInfo("INAM", "Grüße, 世界"));
    ASSERT_TRUE(ton.setInfo("IART", "Ton"));
    EXPECT_EQ(ton.getInfo("INAM"), "Grüße, 世界");
    ASSERT_TRUE(ton.setInfo("INAM", "Neu"));
    EXPECT_EQ(ton.getInfo("INAM"), "Neu");
    EXPECT_EQ(ton.getInfo("IART"), "Ton");
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei));
    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(datei.data(), datei.size()));
    EXPECT_EQ(geladen.getInfo("IART"), "Ton");
    ASSERT_TRUE(ton.setInfo("INAM", ""));
    ASSERT_TRUE(ton.setInfo("IART", ""));
    EXPECT_TRUE(ton.getChunks().empty()); // the LIST goes with its last entry
    ASSERT_TRUE(ton.speicherBytes(datei));
    EXPECT_EQ(datei.size(), 44u + 8u);

    const struct {
        const char* id;
        const char* grund;
    } refused[] = {{"abc", "setChunks: \"abc\" is not a chunk id (four printable characters)"},
                   {"data", "setChunks: \"data\" describes the samples; a save writes it itself"},
                   {"fmt ", "setChunks: \"fmt \" describes the samples; a save writes it itself"},
                   {"PEAK", "setChunks: \"PEAK\" describes the samples; a save writes it itself"}};
    ASSERT_TRUE(ton.setChunks({Ton::Chunk{"abcd", {1}}}));
    for (const auto& fall : refused) {
        EXPECT_FALSE(ton.setChunks({Ton::Chunk{"good", {}}, Ton::Chunk{fall.id, {}}}));
        EXPECT_EQ(Ton::getFehler(), fall.grund);
        ASSERT_EQ(ton.getChunks().size(), 1u);
        EXPECT_EQ(ton.getChunks()[0].id, "abcd");
    }
    EXPECT_FALSE(ton.setInfo("IN", "x"));
    EXPECT_EQ(Ton::getFehler(), "setInfo: \"IN\" is not an INFO key (four printable characters)");
}

// A chunk that claims more than the file holds keeps what the file holds (nothing, for a
// header at the very end); chunks longer than one read (64 KiB) and than a file's read
// window are kept whole and end where they say, from memory and from disk. A file without
// chunks saves the bytes it always did.
TEST(Metadata, ChunksAreKeptAsFarAsTheFileHoldsThem) {
    ScratchDir dir;
    Bytes lang(300001);
    for (std::size_t i = 0; i < lang.size(); ++i)
        lang[i] = static_cast<unsigned char>(i * 7 % 251);
    const Bytes kopfUndDaten = fmtChunk(1, 2, 44100, 16) + chunk("data", kFrames);
    const struct {
        const char* name;
        Bytes datei;
        std::vector<Ton::Chunk> chunks;
    } faelle[] = {
        {"claims_past_the_end",
         riff(kopfUndDaten + chunkClaiming("LIST", 1000000, text("INFOabc"))),
         {{"LIST", text("INFOabc")}}},
        {"header_at_the_end", riff(kopfUndDaten + chunkClaiming("LIST", 5, {})), {{"LIST", {}}}},
        {"longer_than_a_window",
         riff(chunk("zzzz", lang) + kopfUndDaten + chunk("yyyy", lang)),
         {{"zzzz", lang}, {"yyyy", lang}}},
        {"long_then_short",
         riff(kopfUndDaten + chunk("zzzz", Bytes(lang.begin(), lang.begin() + 70000)) +
              chunk("yyyy", {1, 2, 3})),
         {{"zzzz", Bytes(lang.begin(), lang.begin() + 70000)}, {"yyyy", {1, 2, 3}}}},
    };
    for (const auto& fall : faelle) {
        writeFile(dir / "a.wav", fall.datei);
        Ton ausSpeicher;
        Ton ausDatei;
        ASSERT_TRUE(ausSpeicher.ladeBytes(fall.datei.data(), fall.datei.size())) << fall.name;
        ASSERT_TRUE(ausDatei.lade((dir / "a.wav").string())) << fall.name << Ton::getFehler();
        for (const Ton* ton : {&ausSpeicher, &ausDatei}) {
            ASSERT_EQ(ton->getChunks().size(), fall.chunks.size()) << fall.name;
            for (std::size_t k = 0; k < fall.chunks.size(); ++k) {
                EXPECT_EQ(ton->getChunks()[k].id, fall.chunks[k].id) << fall.name;
                EXPECT_TRUE(ton->getChunks()[k].bytes == fall.chunks[k].bytes) << fall.name << k;
            }
            EXPECT_EQ(ton->getSizeAkt(), 4) << fall.name;
        }
    }
    Ton ton;
    const Bytes schlicht = riff(kopfUndDaten);
    ASSERT_TRUE(ton.ladeBytes(schlicht.data(), schlicht.size()));
    Bytes gespeichert;
    ASSERT_TRUE(ton.speicherBytes(gespeichert));
    EXPECT_EQ(gespeichert, schlicht);
}

// AIFF's NAME, AUTH, (c) and ANNO arrive as INFO texts, MARK as cue points with labels,
// INST's sustain loop as a smpl loop.
TEST(Metadata, AiffMetadataArrivesAsItsWavEquivalents) {
    Bytes mark;
    putBe16(mark, 2);
    putBe16(mark, 1);
    putBe32(mark, 1);
    mark = mark + Bytes{5, 'i', 'n', 't', 'r', 'o'}; // even with its count byte
    putBe16(mark, 2);
    putBe32(mark, 3);
    mark = mark + Bytes{3, 'e', 'n', 'd', 0}; // odd: a pad byte
    Bytes inst(20, 0);
    inst[9] = 1;  // sustain loop: forward
    inst[11] = 1; // from marker 1
    inst[13] = 2; // to marker 2
    Bytes samples;
    for (int i = 0; i < 4; ++i)
        putBe16(samples, static_cast<unsigned>(i * 1000));
    const Bytes datei =
        form("AIFF", chunkBe("NAME", text("Song")) + chunkBe("AUTH", text("Me")) +
                         chunkBe("(c) ", text("2026")) + chunkBe("ANNO", text("odd")) +
                         chunkBe("MARK", mark) + chunkBe("INST", inst) +
                         comm(1, 4, 16, rate44100()) + ssnd(samples));
    Ton ton;
    ASSERT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    EXPECT_EQ(ton.getInfo("INAM"), "Song");
    EXPECT_EQ(ton.getInfo("IART"), "Me");
    EXPECT_EQ(ton.getInfo("ICOP"), "2026");
    EXPECT_EQ(ton.getInfo("ICMT"), "odd");
    const std::vector<Ton::Marke> marken = ton.getMarken();
    ASSERT_EQ(marken.size(), 2u);
    EXPECT_EQ(marken[0].text, "intro");
    EXPECT_EQ(marken[1].frame, 3u);
    EXPECT_EQ(marken[1].text, "end");
    const std::vector<Ton::Schleife> schleifen = ton.getSchleifen();
    ASSERT_EQ(schleifen.size(), 1u);
    EXPECT_EQ(schleifen[0].anfang, 1u);
    EXPECT_EQ(schleifen[0].ende, 2u);
}

// Python's wave module reads a file with kept chunks; ffprobe, where it is installed, its
// title.
TEST(Metadata, OtherProgramsReadAFileWithChunks) {
#ifdef _WIN32
    GTEST_SKIP() << "the other programs are not run from Windows programs";
#else
    if (!commandRuns("python3 -c 'import wave'"))
        GTEST_SKIP() << "python3 is not installed (Debian: python3)";
    ScratchDir dir;
    Ton ton(100);
    ASSERT_TRUE(ton.setInfo("INAM", "Grüße"));
    ASSERT_TRUE(ton.setChunks([&] {
        std::vector<Ton::Chunk> c = ton.getChunks();
        c.push_back(Ton::Chunk{"zzzz", {1, 2, 3}});
        return c;
    }()));
    const std::string datei = (dir / "a.wav").string();
    ASSERT_TRUE(ton.speicher(datei)) << Ton::getFehler();
    EXPECT_EQ(std::system(("python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                           "assert w.getnframes() == 100 and len(w.readframes(200)) == 400' \"" +
                           datei + "\"")
                              .c_str()),
              0);
    if (commandRuns("ffprobe -version")) {
        const std::string aus = (dir / "titel.txt").string();
        ASSERT_EQ(std::system(("ffprobe -v error -show_entries format_tags=title -of "
                               "default=nw=1:nk=1 \"" +
                               datei + "\" > \"" + aus + "\"")
                                  .c_str()),
                  0);
        const Bytes titel = readFile(aus);
        EXPECT_EQ(std::string(titel.begin(), titel.end()), "Grüße\n");
    }
#endif
}
