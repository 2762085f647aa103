// Saves in a Dateiformat: AIFF and AIFF-C beside WAV, mono beside stereo; their bytes, what
// loads back from them, what they refuse, the chunks they carry, and other programs
// reading them.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using K = Ton::Kodierung;
using B = Ton::Behaelter;

const K kAlle[] = {K::Pcm8,    K::Pcm16, K::Pcm24, K::Pcm32,    K::Float32,
                   K::Float64, K::ALaw,  K::MuLaw, K::ImaAdpcm, K::MsAdpcm};

// What each container holds.
bool holds(B behaelter, K kodierung) {
    const bool integer = kodierung == K::Pcm8 || kodierung == K::Pcm16 || kodierung == K::Pcm24 ||
                         kodierung == K::Pcm32;
    switch (behaelter) {
    case B::Wav:
        return true;
    case B::Aiff:
        return integer;
    case B::AiffC:
        return kodierung != K::MsAdpcm;
    }
    return false;
}

Ton klang(long n) {
    Ton ton(n);
    for (long i = 0; i < n; ++i)
        ton.set(i, 0.8 * std::sin(0.01 * static_cast<double>(i)),
                -0.5 + 1e-3 * static_cast<double>(i));
    ton.setAbtastrate(22050);
    return ton;
}

void expectSameValues(const Ton& a, const Ton& b, const std::string& was) {
    ASSERT_EQ(a.getSizeAkt(), b.getSizeAkt()) << was;
    for (long i = 0; i < a.getSizeAkt(); ++i) {
        ASSERT_EQ(a.getLinks(i), b.getLinks(i)) << was << " frame " << i;
        ASSERT_EQ(a.getRechts(i), b.getRechts(i)) << was << " frame " << i;
    }
}

std::string text(const Ton::Dateiformat& f) {
    return std::to_string(static_cast<int>(f.kodierung)) + "_" +
           std::to_string(static_cast<int>(f.behaelter)) + "_" + std::to_string(f.kanaele);
}

} // namespace

// Every encoding in every container, mono and stereo: saved and loaded back to the values the
// WAV save of the same encoding and channels loads to, or refused by name with nothing
// created.
TEST(SaveFormats, EveryCombinationSavesAsWavDoesOrIsRefusedByName) {
    ScratchDir dir;
    const Ton ton = klang(1001);
    for (const B behaelter : {B::Wav, B::Aiff, B::AiffC})
        for (const K kodierung : kAlle)
            for (const int kanaele : {1, 2}) {
                const Ton::Dateiformat format{kodierung, behaelter, kanaele};
                const std::string datei = (dir / "a.snd").string();
                if (!holds(behaelter, kodierung)) {
                    EXPECT_FALSE(ton.speicher(datei, format)) << text(format);
                    EXPECT_EQ(Ton::getFehler().rfind(datei + ": an AIFF", 0), 0u)
                        << Ton::getFehler();
                    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
                    continue;
                }
                ASSERT_TRUE(ton.speicher(datei, format)) << text(format) << Ton::getFehler();
                Ton geladen;
                ASSERT_TRUE(geladen.lade(datei)) << Ton::getFehler();
                EXPECT_EQ(geladen.getKodierung(), kodierung);
                EXPECT_EQ(geladen.getKanaele(), kanaele);
                EXPECT_EQ(geladen.getAbtastrate(), 22050);
                Bytes wav;
                ASSERT_TRUE(ton.speicherBytes(wav, {kodierung, B::Wav, kanaele}));
                if (behaelter == B::AiffC && kodierung == K::ImaAdpcm) {
                    // QuickTime's packets, another codec than WAV's blocks, of 64 frames.
                    EXPECT_EQ(geladen.getSizeAkt(), 1024);
                    for (long i = 0; i < ton.getSizeAkt(); ++i)
                        ASSERT_NEAR(geladen.getLinks(i), loaded(wav).getLinks(i), 0.005) << i;
                } else {
                    expectSameValues(geladen, loaded(wav), text(format));
                }
                Bytes imSpeicher;
                ASSERT_TRUE(ton.speicherBytes(imSpeicher, format));
                EXPECT_TRUE(readFile(datei) == imSpeicher) << text(format);
                std::filesystem::remove(datei);
            }
    EXPECT_FALSE(ton.speicher("x", {K::Pcm16, static_cast<B>(7)}));
    EXPECT_EQ(Ton::getFehler(), "x: unknown container 7");
    EXPECT_FALSE(ton.speicher("x", {K::Pcm16, B::Wav, 0}));
    EXPECT_EQ(Ton::getFehler(), "x: a file is written with 1 or 2 channels, not 0");
    EXPECT_FALSE(ton.speicher((dir / "y.aiff").string(), {K::Float32, B::Aiff}));
    EXPECT_EQ(Ton::getFehler(),
              (dir / "y.aiff").string() + ": an AIFF file cannot hold 32-bit float (AIFF-C can)");
    EXPECT_FALSE(ton.speicher("z.aifc", {K::MsAdpcm, B::AiffC}));
    EXPECT_EQ(Ton::getFehler(), "z.aifc: an AIFF-C file cannot hold Microsoft ADPCM");
    // What AIFF-C cannot hold either is refused without pointing to it.
    EXPECT_FALSE(ton.speicher("z.aiff", {K::MsAdpcm, B::Aiff}));
    EXPECT_EQ(Ton::getFehler(), "z.aiff: an AIFF file cannot hold Microsoft ADPCM");
}

// The bytes of AIFF and AIFF-C saves, derived by hand: FORM, (FVER,) COMM with the rate as
// an 80-bit float, SSND with offset and block size 0, big-endian samples.
TEST(SaveFormats, AiffBytes) {
    Ton ton(2);
    ton.setAbtastrate(44100);
    ton.set(0, -1.0, 1.0);
    ton.set(1, 0.0, 0.5);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, {K::Pcm16, B::Aiff}));
    Bytes erwartet{'F', 'O', 'R', 'M', 0, 0, 0, 54, 'A', 'I', 'F', 'F'};
    erwartet = erwartet + comm(2, 2, 16, rate44100()) +
               Bytes{'S', 'S', 'N', 'D', 0,    0, 0,    16,   0,    0,    0,    0,
                     0,   0,   0,   0,   0x80, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0x3F, 0xFF};
    EXPECT_EQ(datei, erwartet);

    Ton mono(1);
    mono.setAbtastrate(44100);
    mono.set(0, 0.25, 0.25);
    ASSERT_TRUE(mono.speicherBytes(datei, {K::Float32, B::AiffC, 1}));
    Bytes common;
    putBe16(common, 1);
    putBe32(common, 1);
    putBe16(common, 32);
    const std::string name = "32-bit floating point";
    common = common + rate44100() + Bytes{'f', 'l', '3', '2', 21} + Bytes(name.begin(), name.end());
    erwartet = Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 88, 'A', 'I', 'F', 'C'} +
               chunkBe("FVER", {0xA2, 0x80, 0x51, 0x40}) + chunkBe("COMM", common) +
               chunkBe("SSND", {0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x80, 0, 0});
    EXPECT_EQ(datei, erwartet);

    // A-law in AIFF-C: 16 bits, as the samples decode, named with a pad byte after the
    // name's odd length.
    ASSERT_TRUE(mono.speicherBytes(datei, {K::ALaw, B::AiffC, 1}));
    common.clear();
    putBe16(common, 1);
    putBe32(common, 1);
    putBe16(common, 16);
    const std::string alaw = "ALaw 2:1";
    common = common + rate44100() + Bytes{'a', 'l', 'a', 'w', 8} + Bytes(alaw.begin(), alaw.end()) +
             Bytes{0};
    erwartet = Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 74, 'A', 'I', 'F', 'C'} +
               chunkBe("FVER", {0xA2, 0x80, 0x51, 0x40}) + chunkBe("COMM", common) +
               Bytes{'S', 'S', 'N', 'D', 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0x8A, 0};
    EXPECT_EQ(datei, erwartet);

    // 8 bits are signed, and an odd SSND is padded.
    ASSERT_TRUE(mono.speicherBytes(datei, {K::Pcm8, B::Aiff, 1}));
    EXPECT_EQ(Bytes(datei.end() - 2, datei.end()), (Bytes{0x1F, 0}));

    // IMA ADPCM in AIFF-C counts its packets of 64 frames: 129 frames are 3.
    ASSERT_TRUE(Ton(129).speicherBytes(datei, {K::ImaAdpcm, B::AiffC, 1}));
    ASSERT_EQ(std::string(datei.begin() + 24, datei.begin() + 28), "COMM");
    EXPECT_EQ(Bytes(datei.begin() + 34, datei.begin() + 38), (Bytes{0, 0, 0, 3}));
}

// Mono takes each frame's (links + rechts) / 2; a sound loaded from a mono file saves back
// to its own values, so its file to the same bytes.
// An odd-sized data chunk (five mono 8-bit frames) is followed by its pad byte, 0, before
// the kept chunks, so that they load back without a repair.
TEST(SaveFormats, AnOddDataChunkIsPaddedBeforeTheChunks) {
    Ton ton(5);
    ASSERT_TRUE(ton.setInfo("INAM", "ungerade"));
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, {K::Pcm8, B::Wav, 1}));
    const auto data =
        std::search(datei.begin(), datei.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(data, datei.end());
    ASSERT_EQ(le32at(datei, static_cast<std::size_t>(data - datei.begin()) + 4), 5u);
    EXPECT_EQ(data[13], 0);
    EXPECT_EQ(std::string(data + 14, data + 18), "LIST");
    const Ton geladen = loaded(datei);
    EXPECT_EQ(geladen.getReparatur(), "");
    EXPECT_EQ(geladen.getInfo("INAM"), "ungerade");
}

TEST(SaveFormats, MonoTakesTheMeanAndKeepsAMonoFile) {
    Ton ton(4);
    ton.set(0, 0.5, -0.5);
    ton.set(1, 1.0, 0.25);
    ton.set(2, -1.0, -1.0);
    ton.set(3, 0.3, 0.3);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, {K::Float64, B::Wav, 1}));
    const Ton geladen = loaded(datei);
    EXPECT_EQ(geladen.getKanaele(), 1);
    const double mitte[] = {0.0, 0.625, -1.0, 0.3};
    for (long i = 0; i < 4; ++i) {
        EXPECT_EQ(geladen.getLinks(i), mitte[i]);
        EXPECT_EQ(geladen.getRechts(i), mitte[i]);
    }
    for (const K kodierung : {K::Pcm8, K::Pcm16, K::Pcm24, K::Pcm32, K::Float32, K::ALaw}) {
        Bytes einmal;
        ASSERT_TRUE(klang(333).speicherBytes(einmal, {kodierung, B::Wav, 1}));
        const Ton monoGeladen = loaded(einmal);
        ASSERT_EQ(monoGeladen.getKodierung(), kodierung);
        Bytes zweimal;
        ASSERT_TRUE(monoGeladen.speicherBytes(zweimal, {kodierung, B::Wav, 1}));
        EXPECT_TRUE(einmal == zweimal) << static_cast<int>(kodierung);
    }
}

// What an AIFF file carries arrives in WAV's forms and an AIFF save writes it back in its
// own: texts, markers and the sustain loop load back as from the WAV save, AIFF's other
// chunks (ID3 , COMT, APPL) as they were; a WAV save writes ID3  as id3  and leaves out
// what WAV has no form for; an AIFF save leaves out what it cannot carry (bext).
TEST(SaveFormats, AiffChunksSurviveAiffSavesAndTakeTheirWavForms) {
    Bytes mark;
    putBe16(mark, 2);
    putBe16(mark, 1);
    putBe32(mark, 1);
    mark = mark + Bytes{5, 'i', 'n', 't', 'r', 'o'};
    putBe16(mark, 2);
    putBe32(mark, 3);
    mark = mark + Bytes{3, 'e', 'n', 'd', 0};
    Bytes inst{60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    Bytes samples;
    for (int i = 0; i < 4; ++i)
        putBe16(samples, static_cast<unsigned>(i * 1000));
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    const Bytes datei = form("AIFF", chunkBe("NAME", text("Song")) + chunkBe("AUTH", text("Me")) +
                                         chunkBe("(c) ", text("2026")) +
                                         chunkBe("ANNO", text("odd")) + chunkBe("MARK", mark) +
                                         chunkBe("INST", inst) + comm(1, 4, 16, rate44100()) +
                                         ssnd(samples) + chunkBe("ID3 ", text("tag")) +
                                         chunkBe("COMT", {0, 0}) + chunkBe("APPL", text("stoc")));
    Ton ton = loaded(datei);
    std::vector<std::string> ids;
    for (const Ton::Chunk& c : ton.getChunks())
        ids.push_back(c.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"LIST", "cue ", "LIST", "smpl", "ID3 ", "COMT", "APPL"}));
    std::vector<Ton::Chunk> mitBext = ton.getChunks();
    mitBext.push_back(Ton::Chunk{"bext", Bytes(602, 0)});
    ASSERT_TRUE(ton.setChunks(mitBext));

    // The ids of an AIFF file's chunks, in order.
    const auto aiffIds = [](const Bytes& aiff) {
        std::vector<std::string> all;
        for (std::size_t at = 12; at + 8 <= aiff.size();) {
            all.emplace_back(aiff.begin() + static_cast<long>(at),
                             aiff.begin() + static_cast<long>(at) + 4);
            const std::size_t size = std::size_t{aiff[at + 4]} << 24 |
                                     std::size_t{aiff[at + 5]} << 16 |
                                     std::size_t{aiff[at + 6]} << 8 | aiff[at + 7];
            at += 8 + size + size % 2;
        }
        return all;
    };
    for (const B behaelter : {B::Aiff, B::AiffC}) {
        Bytes aiff;
        ASSERT_TRUE(ton.speicherBytes(aiff, {K::Pcm16, behaelter, 1}));
        // Each text once, though the texts and the markers' labels come in two LISTs.
        std::vector<std::string> erwartet = {"COMM", "SSND", "NAME", "AUTH", "(c) ", "ANNO",
                                             "MARK", "INST", "ID3 ", "COMT", "APPL"};
        if (behaelter == B::AiffC)
            erwartet.insert(erwartet.begin(), "FVER");
        EXPECT_EQ(aiffIds(aiff), erwartet);
        const Ton zurueck = loaded(aiff);
        EXPECT_EQ(zurueck.getChunks().size(), ton.getChunks().size() - 1);
        for (std::size_t k = 0; k + 1 < ton.getChunks().size(); ++k) {
            EXPECT_EQ(zurueck.getChunks()[k].id, ton.getChunks()[k].id);
            EXPECT_EQ(zurueck.getChunks()[k].bytes, ton.getChunks()[k].bytes) << k;
        }
        expectSameValues(zurueck, ton, "AIFF");
    }
    Bytes wav;
    ASSERT_TRUE(ton.speicherBytes(wav, {K::Pcm16, B::Wav, 1}));
    const Ton ausWav = loaded(wav);
    ids.clear();
    for (const Ton::Chunk& c : ausWav.getChunks())
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"LIST", "cue ", "LIST", "smpl", "id3 ", "bext"}));
    Bytes aiff;
    ASSERT_TRUE(ausWav.speicherBytes(aiff, {K::Pcm16, B::Aiff, 1}));
    const Ton ausAiff = loaded(aiff);
    for (const std::string key : {"INAM", "IART", "ICOP", "ICMT"})
        EXPECT_EQ(ausAiff.getInfo(key), ausWav.getInfo(key));
    ASSERT_EQ(ausAiff.getMarken().size(), 2u);
    EXPECT_EQ(ausAiff.getMarken()[1].text, "end");
    ASSERT_EQ(ausAiff.getSchleifen().size(), 1u);
    EXPECT_EQ(ausAiff.getSchleifen()[0].ende, 2u);
    expectSameValues(ausAiff, ausWav, "AIFF from WAV");
}

// A chunk's form, not its id, decides what a save leaves out: a WAV file's chunks with the
// ids of AIFF's own go back into WAV saves as they were, and an AIFF file's own with the ids
// of WAV's (a LIST/INFO and a cue  among them, beside the title and marker that arrive as
// WAV's) into AIFF saves; each container leaves out only the other's own that it has no form
// for. The forms go with the chunks through getChunks and setChunks, and from a
// reader to a writer.
TEST(SaveFormats, ChunksGoBackAsTheirFileHadThemWhateverTheirIds) {
    using Chunks = std::vector<Ton::Chunk>;
    const auto made = [](std::initializer_list<const char*> ids, B form) {
        Chunks chunks;
        for (const char* id : ids) // odd sizes, each chunk's bytes its own
            chunks.push_back(Ton::Chunk{id, Bytes(id, id + 3), form});
        return chunks;
    };
    Bytes cue{1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a'};
    cue.resize(28, 0);
    const Chunks aiffsOwn = made({"COMT", "APPL", "MIDI", "AESD", "CHAN", "SAXL", "basc", "cate",
                                  "trns", "COMM", "SSND", "FVER"},
                                 B::Wav);
    Chunks wavsOwn = made({"bext", "iXML", "axml", "cart", "acid", "inst", "DISP", "umid", "levl",
                           "plst", "labl", "note", "ltxt", "smpl"},
                          B::Aiff);
    const Bytes info{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'a', 'b', 'c', 0};
    wavsOwn.push_back(Ton::Chunk{"LIST", info, B::Aiff});
    wavsOwn.push_back(Ton::Chunk{"cue ", cue, B::Aiff});
    const auto ids = [](const Chunks& chunks) {
        std::vector<std::string> all;
        for (const Ton::Chunk& c : chunks)
            all.push_back(c.id + "/" + std::to_string(static_cast<int>(c.form)) + "/" +
                          std::string(c.bytes.begin(), c.bytes.end()));
        return all;
    };
    const Bytes samples = distinctFrames16(8);
    Bytes ausWav = chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", samples);
    for (const Ton::Chunk& c : aiffsOwn)
        ausWav = ausWav + chunk(c.id, c.bytes);
    // A title and a marker of the AIFF file's own, which arrive as WAV's LIST and cue .
    const Bytes marker{0, 1, 0, 1, 0, 0, 0, 1, 0, 0};
    Bytes ausAiff = chunkBe("NAME", {'S', 'o', 'n', 'g'}) + chunkBe("MARK", marker) +
                    comm(2, 2, 16, rate44100()) + ssnd(words16({0, 1, 2, 3}));
    for (const Ton::Chunk& c : wavsOwn)
        ausAiff = ausAiff + chunkBe(c.id, c.bytes);
    const Bytes own{'o', 'w', 'n'};
    ausAiff = ausAiff + chunkBe("COMT", own);
    const Ton wav = loaded(riff(ausWav));
    const Ton aiff = loaded(form("AIFF", ausAiff));
    ASSERT_EQ(ids(wav.getChunks()), ids(aiffsOwn));
    const Chunks alsAiff = aiff.getChunks();
    Chunks eigene = wavsOwn;
    eigene.push_back(Ton::Chunk{"COMT", own, B::Aiff});
    ASSERT_EQ(alsAiff.size(), 2 + eigene.size());
    EXPECT_EQ(alsAiff[0].id + alsAiff[1].id, "LISTcue ");
    EXPECT_EQ(ids(Chunks(alsAiff.begin() + 2, alsAiff.end())), ids(eigene));

    const auto saved = [](const Ton& ton, B behaelter) {
        Bytes bytes;
        EXPECT_TRUE(ton.speicherBytes(bytes, {K::Pcm16, behaelter})) << Ton::getFehler();
        return loaded(bytes).getChunks();
    };
    // Loaded again from a WAV file, every chunk is WAV's.
    Chunks alsWav(alsAiff.begin(), alsAiff.end() - 1);
    for (Ton::Chunk& c : alsWav)
        c.form = B::Wav;
    EXPECT_EQ(ids(saved(wav, B::Wav)), ids(aiffsOwn));
    EXPECT_EQ(ids(saved(aiff, B::Wav)), ids(alsWav));
    EXPECT_EQ(ids(saved(aiff, B::Aiff)), ids(alsAiff));
    EXPECT_EQ(ids(saved(aiff, B::AiffC)), ids(alsAiff));
    Ton kopie(1);
    ASSERT_TRUE(kopie.setChunks(aiff.getChunks()));
    EXPECT_EQ(ids(saved(kopie, B::Wav)), ids(alsWav));

    ScratchDir dir;
    writeFile(dir / "a.aiff", form("AIFF", ausAiff));
    for (const B behaelter : {B::Wav, B::Aiff}) {
        Ton::Leser leser;
        ASSERT_TRUE(leser.oeffne((dir / "a.aiff").string())) << Ton::getFehler();
        Ton stueck;
        ASSERT_TRUE(leser.lies(stueck, 100)) << Ton::getFehler();
        Ton::Schreiber schreiber;
        const std::string ziel = (dir / "b.snd").string();
        ASSERT_TRUE(schreiber.oeffne(ziel, 44100, {K::Pcm16, behaelter})) << Ton::getFehler();
        ASSERT_TRUE(schreiber.schreibe(stueck, 0, stueck.getSizeAkt()));
        ASSERT_TRUE(schreiber.setChunks(leser.getChunks()));
        ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
        Ton geschrieben;
        ASSERT_TRUE(geschrieben.lade(ziel)) << Ton::getFehler();
        EXPECT_EQ(ids(geschrieben.getChunks()), ids(behaelter == B::Wav ? alsWav : alsAiff));
    }
}

// A loop whose ends no cue point marks gets markers of its own; cue ids AIFF cannot hold
// (0, past 32767) take free ones.
TEST(SaveFormats, LoopsAndCueIdsFindAiffMarkers) {
    Ton ton(100);
    Bytes cue;
    put32(cue, 2);
    for (const std::uint32_t id : {0u, 40000u}) {
        put32(cue, id);
        put32(cue, id == 0 ? 10 : 20);
        cue = cue + Bytes{'d', 'a', 't', 'a'};
        put32(cue, 0);
        put32(cue, 0);
        put32(cue, id == 0 ? 10 : 20);
    }
    Bytes smpl(36, 0);
    smpl[28] = 1;
    Bytes loop(24, 0);
    loop[8] = 30; // frames 30 to 49
    loop[12] = 49;
    ASSERT_TRUE(ton.setChunks({{"cue ", cue}, {"smpl", smpl + loop}}));
    Bytes aiff;
    ASSERT_TRUE(ton.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const Ton zurueck = loaded(aiff);
    const std::vector<Ton::Marke> marken = zurueck.getMarken();
    ASSERT_EQ(marken.size(), 4u);
    EXPECT_EQ(marken[0].id, 1u);
    EXPECT_EQ(marken[0].frame, 10u);
    EXPECT_EQ(marken[1].id, 2u);
    EXPECT_EQ(marken[1].frame, 20u);
    EXPECT_EQ(marken[2].frame, 30u);
    EXPECT_EQ(marken[3].frame, 50u);
    ASSERT_EQ(zurueck.getSchleifen().size(), 1u);
    EXPECT_EQ(zurueck.getSchleifen()[0].anfang, 30u);
    EXPECT_EQ(zurueck.getSchleifen()[0].ende, 49u);

    // Whatever the ids of the cue points at the loop's ends: here 2 and 1.
    Ton markiert(100);
    ASSERT_TRUE(markiert.setMarken({{1, 50, "aus"}, {2, 30, "an"}})) << Ton::getFehler();
    ASSERT_TRUE(markiert.setSchleifen({{30, 49}}));
    ASSERT_TRUE(markiert.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const Ton ausMarken = loaded(aiff);
    // The instrument: base note 60, no detune, notes 0 to 127, velocities 1 to 127, no gain,
    // the sustain loop forward from marker 2 to marker 1, no release loop.
    const Bytes inst = {'I', 'N', 'S', 'T', 0, 0, 0, 20, 60, 0, 0, 127, 1, 127,
                        0,   0,   0,   1,   0, 2, 0, 1,  0,  0, 0, 0,   0, 0};
    EXPECT_NE(std::search(aiff.begin(), aiff.end(), inst.begin(), inst.end()), aiff.end());
    EXPECT_EQ(ausMarken.getMarken().size(), 2u);
    ASSERT_EQ(ausMarken.getSchleifen().size(), 1u);
    EXPECT_EQ(ausMarken.getSchleifen()[0].anfang, 30u);
    EXPECT_EQ(ausMarken.getSchleifen()[0].ende, 49u);

    // Ids up to 32767 stay, 32768 takes a free one; a name is a counted string of at most
    // 255 bytes, cut where a character starts, with a zero byte after it where count and text
    // would be odd.
    std::string e127;
    for (int k = 0; k < 150; ++k)
        e127 += "\xc3\xa9";
    Ton benannt(100);
    ASSERT_TRUE(benannt.setMarken({{32768, 5, "a"},
                                   {32767, 6, ""},
                                   {7, 8, "ab"},
                                   {9, 9, e127},
                                   {10, 10, std::string(256, 'x')}}))
        << Ton::getFehler();
    ASSERT_TRUE(benannt.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    Bytes mark;
    putBe16(mark, 5);
    const auto marker = [&](unsigned id, std::uint32_t frame, const std::string& name) {
        putBe16(mark, id);
        putBe32(mark, frame);
        mark.push_back(static_cast<unsigned char>(name.size()));
        mark.insert(mark.end(), name.begin(), name.end());
        if (name.size() % 2 == 0)
            mark.push_back(0);
    };
    marker(32767, 6, "");
    marker(7, 8, "ab");
    marker(9, 9, e127.substr(0, 254));
    marker(10, 10, std::string(255, 'x'));
    marker(1, 5, "a");
    const Bytes erwartet = chunkBe("MARK", mark);
    EXPECT_NE(std::search(aiff.begin(), aiff.end(), erwartet.begin(), erwartet.end()), aiff.end());
    const std::vector<Ton::Marke> namen = loaded(aiff).getMarken();
    ASSERT_EQ(namen.size(), 5u);
    EXPECT_EQ(namen[2].text, e127.substr(0, 254));
    EXPECT_EQ(namen[4].id, 1u);
    EXPECT_EQ(namen[4].text, "a");

    // A loop without cue points has markers 1 and 2.
    Ton schleife(100);
    ASSERT_TRUE(schleife.setSchleifen({{30, 49}}));
    ASSERT_TRUE(schleife.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const Ton ausSchleife = loaded(aiff);
    ASSERT_EQ(ausSchleife.getMarken().size(), 2u);
    EXPECT_EQ(ausSchleife.getMarken()[0].id, 1u);
    EXPECT_EQ(ausSchleife.getMarken()[1].id, 2u);
    ASSERT_EQ(ausSchleife.getSchleifen().size(), 1u);
    EXPECT_EQ(ausSchleife.getSchleifen()[0].ende, 49u);
    // A loop to the last frame a cue point can mark keeps its start: its end marker stands
    // at frame 4,294,967,295, as far as a marker reaches.
    ASSERT_TRUE(schleife.setSchleifen({{10, 0xFFFFFFFF}}));
    ASSERT_TRUE(schleife.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const std::vector<Ton::Schleife> bisZumEnde = loaded(aiff).getSchleifen();
    ASSERT_EQ(bisZumEnde.size(), 1u);
    EXPECT_EQ(bisZumEnde[0].anfang, 10u);
    EXPECT_EQ(bisZumEnde[0].ende, 0xFFFFFFFEu);

    // With ids 1 to 32766 taken, a point without an id of its own takes the last, 32767; a
    // point after it finds none left.
    std::vector<Ton::Marke> viele;
    for (std::uint32_t id = 1; id <= 32766; ++id)
        viele.push_back({id, id, ""});
    viele.push_back({0, 40000, "letzte"});
    viele.push_back({40000, 40001, "zu viele"});
    Ton voll(50000);
    ASSERT_TRUE(voll.setMarken(viele)) << Ton::getFehler();
    ASSERT_TRUE(voll.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const std::vector<Ton::Marke> alle = loaded(aiff).getMarken();
    ASSERT_EQ(alle.size(), 32767u);
    EXPECT_EQ(alle.back().id, 32767u);
    EXPECT_EQ(alle.back().frame, 40000u);
    EXPECT_EQ(alle.back().text, "letzte");
    // A loop whose end no marker can mark any more gets no instrument.
    ASSERT_TRUE(voll.setSchleifen({{40000, 40001}}));
    ASSERT_TRUE(voll.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    EXPECT_EQ(std::search(aiff.begin(), aiff.end(), inst.begin(), inst.begin() + 4), aiff.end());
    EXPECT_TRUE(loaded(aiff).getSchleifen().empty());

    // Id 1 stays its point's even after a point that takes a free id; of two smpl chunks, the
    // first one's loop is the instrument's.
    Ton erste(100);
    ASSERT_TRUE(erste.setMarken({{0, 5, "null"}, {1, 6, "eins"}}));
    Bytes smplZwei = smpl + loop;
    smplZwei[36 + 8] = 60;
    smplZwei[36 + 12] = 69;
    std::vector<Ton::Chunk> mitZwei = erste.getChunks();
    mitZwei.push_back({"smpl", smpl + loop});
    mitZwei.push_back({"smpl", smplZwei});
    ASSERT_TRUE(erste.setChunks(mitZwei));
    ASSERT_TRUE(erste.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const Ton ausErste = loaded(aiff);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> beide;
    for (const Ton::Marke& m : ausErste.getMarken())
        beide.emplace_back(m.id, m.frame);
    EXPECT_EQ(beide, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                         {1, 6}, {2, 5}, {3, 30}, {4, 50}}));
    ASSERT_EQ(ausErste.getSchleifen().size(), 1u);
    EXPECT_EQ(ausErste.getSchleifen()[0].anfang, 30u);
    const auto instAt = std::search(aiff.begin(), aiff.end(), inst.begin(), inst.begin() + 4);
    ASSERT_NE(instAt, aiff.end());
    EXPECT_EQ(std::search(instAt + 4, aiff.end(), inst.begin(), inst.begin() + 4), aiff.end());
    std::vector<std::string> ids;
    for (const Ton::Chunk& c : ausErste.getChunks())
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"cue ", "LIST", "smpl"}));

    // A name of bytes that are not UTF-8, cut at 255, never reaches back before its start.
    Bytes label{'a', 'd', 't', 'l', 'l', 'a', 'b', 'l'};
    put32(label, 4 + 300);
    put32(label, 0);
    label.insert(label.end(), 300, 0x80);
    Ton roh(100);
    ASSERT_TRUE(roh.setChunks({{"cue ", cue}, {"LIST", label}}));
    ASSERT_TRUE(roh.speicherBytes(aiff, {K::Pcm16, B::Aiff}));
    const std::vector<Ton::Marke> ohneNamen = loaded(aiff).getMarken();
    ASSERT_EQ(ohneNamen.size(), 2u);
    EXPECT_EQ(ohneNamen[0].text, "");
}

// sox and libsndfile read our AIFF, AIFF-C and mono files to the samples they read from our
// WAV files of the same encoding.
TEST(SaveFormats, OtherProgramsReadAiffAndMonoFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "the other programs are not run from Windows programs";
#else
    const bool sox = commandRuns("sox --version");
    const bool sndfile = commandRuns("command -v sndfile-convert");
    if (!sox && !sndfile)
        GTEST_SKIP() << "neither sox nor sndfile-convert is installed (Debian: sox, "
                        "sndfile-programs)";
    ScratchDir dir;
    const Ton ton = klang(1001);
    const auto samples = [&](const std::string& programm, const std::string& datei) {
        const std::string raw = datei + ".raw";
        const std::string befehl =
            programm == "sox" ? "sox -D \"" + datei + "\" -t raw -e signed -b 16 -L \"" + raw + "\""
                              : "sndfile-convert -pcm16 \"" + datei + "\" \"" + raw + ".wav\"";
        EXPECT_EQ(std::system((befehl + " 2>/dev/null").c_str()), 0) << befehl;
        if (programm == "sox")
            return readFile(raw);
        const Bytes wav = readFile(raw + ".wav");
        return wav.size() < 44 ? Bytes{} : Bytes(wav.end() - (wav.size() - 44), wav.end());
    };
    for (const B behaelter : {B::Aiff, B::AiffC})
        for (const K kodierung : kAlle)
            for (const int kanaele : {1, 2}) {
                if (!holds(behaelter, kodierung))
                    continue;
                const std::string aiff = (dir / ("a" + text({kodierung, behaelter, kanaele}) +
                                                 (behaelter == B::Aiff ? ".aiff" : ".aifc")))
                                             .string();
                const std::string wav = aiff + ".wav";
                ASSERT_TRUE(ton.speicher(aiff, {kodierung, behaelter, kanaele}));
                ASSERT_TRUE(ton.speicher(wav, {kodierung, B::Wav, kanaele}));
                // sox reads no AIFF-C G.711 or IMA ADPCM.
                const bool g711 = kodierung == K::ALaw || kodierung == K::MuLaw;
                const bool ima4 = behaelter == B::AiffC && kodierung == K::ImaAdpcm;
                for (const std::string programm : {"sox", "sndfile"})
                    if ((programm == "sox" ? sox && !g711 && !ima4 : sndfile)) {
                        const Bytes ausAiff = samples(programm, aiff);
                        if (ima4) {
                            // libsndfile starts each packet afresh from the 9 bits of its
                            // header, where the encoder went on: within 127 words of ours.
                            Bytes ours;
                            ASSERT_TRUE(loaded(readFile(aiff))
                                            .speicherBytes(ours, {K::Pcm16, B::Wav, kanaele}));
                            ASSERT_EQ(ausAiff.size(), ours.size() - 44) << aiff;
                            for (std::size_t k = 0; k + 1 < ausAiff.size(); k += 2) {
                                const int a =
                                    static_cast<std::int16_t>(ausAiff[k] | ausAiff[k + 1] << 8);
                                const int b =
                                    static_cast<std::int16_t>(ours[44 + k] | ours[45 + k] << 8);
                                ASSERT_LE(std::abs(a - b), 127) << aiff << " sample " << k / 2;
                            }
                            continue;
                        }
                        EXPECT_EQ(ausAiff.size(), 1001u * 2 * kanaele) << programm << aiff;
                        EXPECT_TRUE(ausAiff == samples(programm, wav)) << programm << " " << aiff;
                    }
            }
#endif
}
