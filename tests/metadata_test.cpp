// What a file says about itself besides its samples: every other chunk survives a load and
// a save byte for byte, the common ones can be read and set, and AIFF's metadata arrives
// as its WAV equivalents.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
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
    } refused[] = {
        {"abc", "setChunks: \"abc\" is not a chunk id (four printable characters)"},
        {"ab\x7f ", "setChunks: \"ab\x7f \" is not a chunk id (four printable characters)"},
        {"ab\x1f ", "setChunks: \"ab\x1f \" is not a chunk id (four printable characters)"},
        {"data", "setChunks: \"data\" describes the samples; a save writes it itself"},
        {"fmt ", "setChunks: \"fmt \" describes the samples; a save writes it itself"},
        {"PEAK", "setChunks: \"PEAK\" describes the samples; a save writes it itself"}};
    ASSERT_TRUE(ton.setChunks({Ton::Chunk{" ~!}", {}}})); // printable ASCII's two ends
    ASSERT_TRUE(ton.setChunks({Ton::Chunk{"abcd", {1}}}));
    for (const auto& fall : refused) {
        EXPECT_FALSE(ton.setChunks({Ton::Chunk{"good", {}}, Ton::Chunk{fall.id, {}}}));
        EXPECT_EQ(Ton::getFehler(), fall.grund);
        ASSERT_EQ(ton.getChunks().size(), 1u);
        EXPECT_EQ(ton.getChunks()[0].id, "abcd");
    }
    EXPECT_FALSE(ton.setChunks({Ton::Chunk{"COMT", {}, static_cast<Ton::Behaelter>(7)}}));
    EXPECT_EQ(Ton::getFehler(), "setChunks: \"COMT\" is in the form of an unknown container 7");
    ASSERT_EQ(ton.getChunks().size(), 1u);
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
        {"printable_pad_byte_before_the_last",
         riff(kopfUndDaten + chunk("note", text("abc"), false) + text("x") + chunk("zzzz", {1, 2})),
         {{"note", text("abc")}, {"zzzz", {1, 2}}}},
        {"printable_pad_byte_before_an_id_cut_off",
         riff(kopfUndDaten + chunk("note", text("abc"), false) + text("x") + chunk("zzzz", {1, 2}) +
              text("yyyy")),
         {{"note", text("abc")}, {"zzzz", {1, 2}}}},
        {"longer_than_a_window",
         riff(chunk("zzzz", lang) + kopfUndDaten + chunk("yyyy", lang)),
         {{"zzzz", lang}, {"yyyy", lang}}},
        // Wave64's chunks have GUIDs that name no chunk of a WAV file: none is kept.
        {"wave64_keeps_none",
         wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) + chunk64("LIST", text("INFOabc")) +
                chunk64("data", kFrames) + chunk64("zzzz", {1, 2})),
         {}},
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
    // A loop to a marker the file does not have, back before its start or to its start
    // (no frames), is none.
    for (const auto& [von, bis] : {std::pair<int, int>{1, 9}, {9, 2}, {2, 1}, {1, 1}}) {
        Bytes andere = datei;
        const auto at = std::search(andere.begin(), andere.end(), inst.begin(), inst.end());
        ASSERT_NE(at, andere.end());
        at[11] = static_cast<unsigned char>(von);
        at[13] = static_cast<unsigned char>(bis);
        Ton ohne;
        ASSERT_TRUE(ohne.ladeBytes(andere.data(), andere.size())) << Ton::getFehler();
        EXPECT_TRUE(ohne.getSchleifen().empty()) << von << " to " << bis;
        EXPECT_EQ(ohne.getMarken().size(), 2u);
    }
    // A MARK that counts one of the two markers it holds has that one alone: the loop's end
    // is not there.
    {
        Bytes einer = datei;
        const auto at = std::search(einer.begin(), einer.end(), mark.begin(), mark.end());
        ASSERT_NE(at, einer.end());
        at[1] = 1;
        Ton ton1;
        ASSERT_TRUE(ton1.ladeBytes(einer.data(), einer.size())) << Ton::getFehler();
        ASSERT_EQ(ton1.getMarken().size(), 1u);
        EXPECT_EQ(ton1.getMarken()[0].text, "intro");
        EXPECT_TRUE(ton1.getSchleifen().empty());
    }
    // An INST that ends right after its sustain loop still gives the loop; one that ends inside
    // it gives none.
    for (const auto& [laenge, schleifen] : {std::pair<long, std::size_t>{14, 1}, {13, 0}}) {
        const Ton kurz =
            loaded(form("AIFF", chunkBe("MARK", mark) +
                                    chunkBe("INST", Bytes(inst.begin(), inst.begin() + laenge)) +
                                    comm(1, 4, 16, rate44100()) + ssnd(samples)));
        EXPECT_EQ(kurz.getSchleifen().size(), schleifen) << "an INST of " << laenge << " bytes";
        EXPECT_EQ(kurz.getMarken().size(), 2u);
    }
    // Markers without names need no list of labels.
    Bytes namenlos;
    putBe16(namenlos, 1);
    putBe16(namenlos, 1);
    putBe32(namenlos, 2);
    namenlos = namenlos + Bytes{0, 0}; // an empty name, padded
    const Ton ohneNamen = loaded(
        form("AIFF", chunkBe("MARK", namenlos) + comm(1, 4, 16, rate44100()) + ssnd(samples)));
    ASSERT_EQ(ohneNamen.getChunks().size(), 1u);
    EXPECT_EQ(ohneNamen.getChunks()[0].id, "cue ");
    EXPECT_EQ(ohneNamen.getMarken()[0].frame, 2u);
    // The last marker's empty name may lack its pad byte.
    const Ton ungepolstert =
        loaded(form("AIFF", chunkBe("MARK", Bytes(namenlos.begin(), namenlos.end() - 1)) +
                                comm(1, 4, 16, rate44100()) + ssnd(samples)));
    ASSERT_EQ(ungepolstert.getMarken().size(), 1u);
    EXPECT_EQ(ungepolstert.getMarken()[0].frame, 2u);

    // Marker ids past 255 name the loop's ends; a sustain loop of play mode 0 (no looping) is
    // none.
    Bytes hohe;
    putBe16(hohe, 2);
    for (const auto& [id, frame] : {std::pair<unsigned, std::uint32_t>{0x101, 1}, {0x102, 3}}) {
        putBe16(hohe, id);
        putBe32(hohe, frame);
        hohe = hohe + Bytes{0, 0};
    }
    for (const unsigned char modus : {1, 0}) {
        const Bytes schleife{0, 0, 0, 0, 0, 0, 0, 0, 0, modus, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0};
        const Ton ton2 = loaded(form("AIFF", chunkBe("MARK", hohe) + chunkBe("INST", schleife) +
                                                 comm(1, 4, 16, rate44100()) + ssnd(samples)));
        const std::vector<Ton::Schleife> geladen = ton2.getSchleifen();
        ASSERT_EQ(geladen.size(), modus == 1 ? 1u : 0u) << "play mode " << int{modus};
        if (modus == 1) {
            EXPECT_EQ(geladen[0].anfang, 1u);
            EXPECT_EQ(geladen[0].ende, 2u);
        }
    }

    // A text ends at a NUL its chunk holds: it loads as the text alone.
    const auto benannt = [&](const Bytes& name) {
        return loaded(
            form("AIFF", chunkBe("NAME", name) + comm(1, 4, 16, rate44100()) + ssnd(samples)));
    };
    const Ton mitNul = benannt(text("Song") + Bytes{0, 'x'});
    const Ton ohneNul = benannt(text("Song"));
    EXPECT_EQ(mitNul.getInfo("INAM"), "Song");
    ASSERT_EQ(mitNul.getChunks().size(), ohneNul.getChunks().size());
    for (std::size_t k = 0; k < mitNul.getChunks().size(); ++k)
        EXPECT_EQ(mitNul.getChunks()[k].bytes, ohneNul.getChunks()[k].bytes) << k;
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

namespace {

Bytes infoList(const std::vector<std::pair<std::string, std::string>>& entries) {
    Bytes b = text("INFO");
    for (const auto& [key, wert] : entries)
        b = b + chunk(key, text(wert) + Bytes{0});
    return chunk("LIST", b);
}

Bytes withFrames(const Bytes& vorher, const Bytes& nachher = {}) {
    return riff(vorher + fmtChunk(1, 2, 44100, 16) + chunk("data", kFrames) + nachher);
}

// Every INFO entry a file holds, in order, from its saved bytes.
std::vector<std::string> savedInfoKeys(const Ton& ton) {
    Bytes datei;
    EXPECT_TRUE(ton.speicherBytes(datei));
    std::vector<std::string> keys;
    for (std::size_t at = 12; at + 8 <= datei.size();) {
        const std::string id(datei.begin() + static_cast<long>(at),
                             datei.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = le32at(datei, at + 4);
        if (id == "LIST" && std::string(datei.begin() + static_cast<long>(at) + 8,
                                        datei.begin() + static_cast<long>(at) + 12) == "INFO")
            for (std::size_t sub = at + 12; sub + 8 <= at + 8 + size;
                 sub += 8 + (le32at(datei, sub + 4) + 1) / 2 * 2)
                keys.emplace_back(datei.begin() + static_cast<long>(sub),
                                  datei.begin() + static_cast<long>(sub) + 4);
        at += 8 + (size + 1) / 2 * 2;
    }
    return keys;
}

} // namespace

// A file may hold the same key in two LIST/INFO chunks: a text set is the one read back,
// everywhere, and an empty text removes the key from every list (and a list left empty).
TEST(Metadata, InfoSetAndGetAgreeAcrossSeveralLists) {
    const Bytes zwei = withFrames(infoList({{"ICMT", "old"}, {"INAM", "a"}}),
                                  infoList({{"ICMT", "older"}, {"IART", "b"}}));
    const struct {
        const char* name;
        const char* key;
        const char* text;
        std::vector<std::string> keys; // as saved, in order
    } faelle[] = {
        {"replaced", "ICMT", "new", {"ICMT", "INAM", "IART"}},
        {"removed", "ICMT", "", {"INAM", "IART"}},
        {"added", "ICRD", "2026", {"ICMT", "INAM", "ICRD", "ICMT", "IART"}},
        {"only_in_the_second", "IART", "c", {"ICMT", "INAM", "ICMT", "IART"}},
        {"second_list_emptied", "IART", "", {"ICMT", "INAM", "ICMT"}},
    };
    for (const auto& fall : faelle) {
        Ton ton = loaded(zwei);
        ASSERT_TRUE(ton.setInfo(fall.key, fall.text)) << fall.name << Ton::getFehler();
        EXPECT_EQ(ton.getInfo(fall.key), fall.text) << fall.name;
        EXPECT_EQ(savedInfoKeys(ton), fall.keys) << fall.name;
        Bytes datei;
        ASSERT_TRUE(ton.speicherBytes(datei));
        EXPECT_EQ(loaded(datei).getInfo(fall.key), fall.text) << fall.name;
    }
    Ton ton = loaded(zwei);
    ASSERT_TRUE(ton.setInfo("ICMT", ""));
    ASSERT_TRUE(ton.setInfo("INAM", ""));
    ASSERT_EQ(ton.getChunks().size(), 1u); // the first list went with its last entry
    EXPECT_EQ(ton.getInfo("IART"), "b");

    // A list without entries takes the first one set, where it stands; a list without the
    // key stays byte for byte (its pad byte that is not 0 included).
    const Bytes ohneSchluessel =
        text("INFO") + text("ISFT") + Bytes{3, 0, 0, 0} + text("abc") + text("x");
    Ton leer = loaded(withFrames(chunk("LIST", text("INFO")) + chunk("zzzz", {1}),
                                 chunk("LIST", ohneSchluessel)));
    ASSERT_TRUE(leer.setInfo("INAM", "neu"));
    ASSERT_EQ(leer.getChunks().size(), 3u);
    EXPECT_TRUE(leer.getChunks()[0].bytes == text("INFO") + chunk("INAM", text("neu") + Bytes{0}));
    EXPECT_EQ(leer.getChunks()[1].id, "zzzz");
    EXPECT_TRUE(leer.getChunks()[2].bytes == ohneSchluessel);
    // An entry added after one without its pad byte starts on an even offset.
    const Bytes ungerade = text("INFO") + text("ISFT") + Bytes{3, 0, 0, 0} + text("abc");
    Ton angefuegt = loaded(withFrames(chunk("LIST", ungerade)));
    ASSERT_TRUE(angefuegt.setInfo("INAM", "neu"));
    EXPECT_TRUE(angefuegt.getChunks()[0].bytes ==
                ungerade + Bytes{0} + chunk("INAM", text("neu") + Bytes{0}));
    EXPECT_EQ(angefuegt.getInfo("ISFT"), "abc");
}

// A text is set only as UTF-8 without zero bytes; a file's text that is not UTF-8 (as
// Latin-1 and Windows-1252 writers leave them) reads as UTF-8 from Windows-1252.
TEST(Metadata, InfoTextsAreUtf8) {
    const struct {
        const char* name;
        std::string text;
        const char* grund;
    } refused[] = {
        {"zero_byte", std::string("a\0b", 3), "the text for \"ICMT\" holds a zero byte"},
        {"latin1", "caf\xe9", "the text for \"ICMT\" is not UTF-8 (at byte 3)"},
        {"cut_sequence", "ab\xe2\x82", "the text for \"ICMT\" is not UTF-8 (at byte 2)"},
        {"overlong", "\xc0\xaf", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"surrogate", "x\xed\xa0\x80", "the text for \"ICMT\" is not UTF-8 (at byte 1)"},
        {"last_surrogate", "\xed\xbf\xbf", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"past_u10ffff", "\xf4\x90\x80\x80", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"lone_continuation", "\x80", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"overlong_three", "\xe0\x9f\xbf", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"overlong_four", "\xf0\x8f\xbf\xbf", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"lead_past_f4", "\xf5\x80\x80\x80", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        // A five-byte form's lead: as a four-byte lead's low three bits, it would make U+10000.
        {"lead_f8", "\xf8\x90\x80\x80", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
        {"bad_continuation", "\xc3\x28", "the text for \"ICMT\" is not UTF-8 (at byte 0)"},
    };
    Ton ton(2);
    ASSERT_TRUE(ton.setInfo("ICMT", "kept"));
    for (const auto& fall : refused) {
        EXPECT_FALSE(ton.setInfo("ICMT", fall.text)) << fall.name;
        EXPECT_EQ(Ton::getFehler(), std::string("setInfo: ") + fall.grund) << fall.name;
        EXPECT_EQ(ton.getInfo("ICMT"), "kept") << fall.name;
    }
    // Each length's smallest and largest character, and those around the surrogates.
    for (const char* gut :
         {"\xf4\x8f\xbf\xbf", "\xe2\x82\xac 5", "\x7f", "\xef\xbb\xbf", "\xc2\x80", "\xdf\xbf",
          "\xe0\xa0\x80", "\xf0\x90\x80\x80", "\xed\x9f\xbf", "\xee\x80\x80",
          // leads whose low bits count: U+1000, U+40000
          "\xe1\x80\x80", "\xf1\x80\x80\x80"}) {
        EXPECT_TRUE(ton.setInfo("ICMT", gut)) << Ton::getFehler();
        EXPECT_EQ(ton.getInfo("ICMT"), gut);
    }

    const struct {
        const char* name;
        std::string imFile;
        std::string gelesen;
    } gelesen[] = {
        {"utf8_as_it_is",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         "Grüße"},
        {"latin1",
         "Gr\xfc\xdf"
         "e",
         "Grüße"},
        {"windows1252_only", "\x80 \x85 \x93x\x94 \x9f", "€ … “x” Ÿ"},
        {"every_windows1252_byte",
         "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95"
         "\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f",
         "\xe2\x82\xac\xc2\x81\xe2\x80\x9a\xc6\x92\xe2\x80\x9e\xe2\x80\xa6\xe2\x80\xa0\xe2\x80\xa1"
         "\xcb\x86\xe2\x80\xb0\xc5\xa0\xe2\x80\xb9\xc5\x92\xc2\x8d\xc5\xbd\xc2\x8f\xc2\x90\xe2\x80"
         "\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2\xe2\x80\x93\xe2\x80\x94\xcb\x9c\xe2"
         "\x84\xa2\xc5\xa1\xe2\x80\xba\xc5\x93\xc2\x9d\xc5\xbe\xc5\xb8"},
        {"unassigned_as_controls", "\x81\x8d\x8f\x90\x9d",
         "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
        {"mostly_utf8", "caf\xc3\xa9 \xe9", "cafÃ© é"},
        {"around_the_table", "\x7f\xa0\xff", "\x7f\xc2\xa0\xc3\xbf"},
        {"ascii", "plain", "plain"},
    };
    for (const auto& fall : gelesen) {
        const Ton aus = loaded(withFrames(infoList({{"INAM", fall.imFile}})));
        EXPECT_EQ(aus.getInfo("INAM"), fall.gelesen) << fall.name;
    }
}

// With many cue points, every label still finds its point (the labels in the reverse order
// of the points, some points without one, one id labelled twice: the later label counts).
TEST(Metadata, ManyCuePointsFindTheirLabels) {
    const std::uint32_t n = 20000;
    Bytes cueBody;
    put32(cueBody, n);
    for (std::uint32_t k = 0; k < n; ++k) {
        put32(cueBody, k * 7 + 1);
        put32(cueBody, k);
        cueBody.insert(cueBody.end(), {'d', 'a', 't', 'a'});
        put32(cueBody, 0);
        put32(cueBody, 0);
        put32(cueBody, k);
    }
    Bytes labels = text("adtl");
    for (std::uint32_t k = n; k-- > 0;) {
        if (k % 3 == 2)
            continue;
        Bytes labl;
        put32(labl, k * 7 + 1);
        const Bytes sub = chunk("labl", labl + text("m" + std::to_string(k)) + Bytes{0});
        labels.insert(labels.end(), sub.begin(), sub.end());
    }
    // The later label of id 1, its text without the zero byte that ends it.
    Bytes spaet;
    put32(spaet, 1);
    labels = labels + chunk("labl", spaet + text("late"));
    const Ton ton = loaded(withFrames(chunk("cue ", cueBody), chunk("LIST", labels)));
    const std::vector<Ton::Marke> marken = ton.getMarken();
    ASSERT_EQ(marken.size(), n);
    EXPECT_EQ(marken[0].text, "late");
    for (std::uint32_t k = 1; k < n; ++k) {
        ASSERT_EQ(marken[k].id, k * 7 + 1);
        ASSERT_EQ(marken[k].frame, k);
        ASSERT_EQ(marken[k].text, k % 3 == 2 ? "" : "m" + std::to_string(k)) << k;
    }
}

namespace {

struct Punkt {
    std::uint32_t id;
    std::uint64_t frame;
    std::string label;
};

Bytes cueOf(const std::vector<Punkt>& punkte) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(punkte.size()));
    for (const Punkt& p : punkte) {
        put32(b, p.id);
        put32(b, static_cast<std::uint32_t>(p.frame));
        b = b + text("data");
        put32(b, 0);
        put32(b, 0);
        put32(b, static_cast<std::uint32_t>(p.frame));
    }
    return chunk("cue ", b);
}

Bytes labelsOf(const std::vector<Punkt>& punkte, const Bytes& weitere = {}) {
    Bytes b = text("adtl");
    for (const Punkt& p : punkte) {
        if (p.label.empty())
            continue;
        Bytes labl;
        put32(labl, p.id);
        b = b + chunk("labl", labl + text(p.label) + Bytes{0});
    }
    return chunk("LIST", b + weitere);
}

// One loop record: cue id, type, start, end, fraction, play count.
Bytes loopRecord(std::uint32_t id, std::uint32_t typ, std::uint32_t anfang, std::uint32_t ende,
                 std::uint32_t bruch, std::uint32_t wiederholungen) {
    Bytes b;
    for (std::uint32_t v : {id, typ, anfang, ende, bruch, wiederholungen})
        put32(b, v);
    return b;
}

// smpl: manufacturer, product, period, unity note, pitch fraction, SMPTE format and
// offset, the loop count, the sampler data's size; the loops; the sampler data.
Bytes smplOf(const std::vector<Bytes>& loops, const Bytes& samplerDaten = {},
             std::uint32_t hersteller = 0, std::uint32_t note = 60) {
    Bytes b;
    for (std::uint32_t v : {hersteller, 0u, 22675u, note, 0u, 0u, 0u})
        put32(b, v);
    put32(b, static_cast<std::uint32_t>(loops.size()));
    put32(b, static_cast<std::uint32_t>(samplerDaten.size()));
    for (const Bytes& l : loops)
        b = b + l;
    return chunk("smpl", b + samplerDaten);
}

// A bext body: the five texts, the time reference, the version, 254 bytes of UMID,
// loudness and reserved space, the coding history.
Bytes bextBody(const Ton::Bext& b, const Bytes& uebrige, const std::string& geschichte) {
    Bytes body(346, 0);
    const auto feld = [&](const std::string& t, std::size_t at) {
        std::copy(t.begin(), t.end(), body.begin() + static_cast<long>(at));
    };
    feld(b.beschreibung, 0);
    feld(b.urheber, 256);
    feld(b.urheberReferenz, 288);
    feld(b.datum, 320);
    feld(b.zeit, 330);
    body.resize(338);
    put64(body, b.zeitbezug);
    put16(body, b.version);
    return body + uebrige + text(geschichte);
}

Bytes umidAndLoudness() {
    Bytes b(254, 0);
    for (std::size_t k = 0; k < 74; ++k) // the UMID and the five loudness values
        b[k] = static_cast<unsigned char>(k * 3 + 1);
    b[200] = 0xEE; // even the reserved bytes
    return b;
}

const Bytes kZehnFrames = distinctFrames16(10);

Bytes tenFrames(const Bytes& vorher, const Bytes& nachher = {}) {
    return riff(vorher + fmtChunk(1, 2, 44100, 16) + chunk("data", kZehnFrames) + nachher);
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> idsAndFrames(const Ton& ton) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> r;
    for (const Ton::Marke& m : ton.getMarken())
        r.emplace_back(m.id, m.frame);
    return r;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> loopsOf(const Ton& ton) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> r;
    for (const Ton::Schleife& s : ton.getSchleifen())
        r.emplace_back(s.anfang, s.ende);
    return r;
}

// A chunk's bytes without its id and size.
Bytes bodyOf(const Bytes& chunkBytes) {
    return Bytes(chunkBytes.begin() + 8, chunkBytes.end());
}

bool contains(const Bytes& heuhaufen, const std::string& nadel) {
    return std::search(heuhaufen.begin(), heuhaufen.end(), nadel.begin(), nadel.end()) !=
           heuhaufen.end();
}

} // namespace

// A range counts its positions from its own first frame: cue points at ab ... ab + n (n the
// frames loaded; a point at the end stays) and loops within the frames loaded are moved back
// by ab, the others dropped with their labels; the time reference moves on by ab.
TEST(Metadata, ARangeCountsPositionsFromItsStart) {
    ScratchDir dir;
    const std::vector<Punkt> punkte = {{1, 0, "label-1"}, {2, 3, "label-2"}, {3, 5, "label-3"},
                                       {4, 8, "label-4"}, {5, 9, "label-5"}, {6, 10, "label-6"}};
    Ton::Bext b;
    b.beschreibung = "range";
    b.zeitbezug = 1000;
    const Bytes datei = tenFrames(
        chunk("bext", bextBody(b, Bytes(254, 0), "")) + cueOf(punkte),
        labelsOf(punkte) + smplOf({loopRecord(0, 0, 0, 3, 0, 0), loopRecord(1, 0, 2, 4, 0, 0),
                                   loopRecord(2, 0, 4, 6, 0, 0), loopRecord(3, 0, 5, 8, 0, 0),
                                   loopRecord(4, 0, 7, 9, 0, 0)}));
    const std::string name = (dir / "a.wav").string();
    writeFile(name, datei);
    using Ids = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    using Loops = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const struct {
        long ab, anzahl;
        Ids marken;
        Loops schleifen;
        std::uint64_t zeitbezug;
    } faelle[] = {
        {0,
         10,
         {{1, 0}, {2, 3}, {3, 5}, {4, 8}, {5, 9}, {6, 10}},
         {{0, 3}, {2, 4}, {4, 6}, {5, 8}, {7, 9}},
         1000},
        {0,
         100,
         {{1, 0}, {2, 3}, {3, 5}, {4, 8}, {5, 9}, {6, 10}},
         {{0, 3}, {2, 4}, {4, 6}, {5, 8}, {7, 9}},
         1000},
        {3, 5, {{2, 0}, {3, 2}, {4, 5}}, {{1, 3}}, 1003},
        {0, 4, {{1, 0}, {2, 3}}, {{0, 3}}, 1000},
        {9, 100, {{5, 0}, {6, 1}}, {}, 1009},
        {4, 0, {}, {}, 1004},
    };
    for (const auto& fall : faelle) {
        const std::string wo = std::to_string(fall.ab) + "+" + std::to_string(fall.anzahl);
        Ton ton;
        ASSERT_TRUE(ton.lade(name, fall.ab, fall.anzahl)) << wo << Ton::getFehler();
        EXPECT_EQ(idsAndFrames(ton), fall.marken) << wo;
        EXPECT_EQ(loopsOf(ton), fall.schleifen) << wo;
        Ton::Bext gelesen;
        ASSERT_TRUE(ton.getBext(gelesen)) << wo;
        EXPECT_EQ(gelesen.zeitbezug, fall.zeitbezug) << wo;
        Ton kanaele;
        ASSERT_TRUE(kanaele.ladeKanaele(name, 1, 0, fall.ab, fall.anzahl)) << wo;
        EXPECT_EQ(idsAndFrames(kanaele), fall.marken) << wo;
        EXPECT_EQ(loopsOf(kanaele), fall.schleifen) << wo;

        // Saved and loaded again, the range holds its own positions and only their labels.
        Bytes gespeichert;
        ASSERT_TRUE(ton.speicherBytes(gespeichert));
        const Ton wieder = loaded(gespeichert);
        EXPECT_EQ(idsAndFrames(wieder), fall.marken) << wo;
        EXPECT_EQ(loopsOf(wieder), fall.schleifen) << wo;
        for (const Punkt& p : punkte) {
            bool bleibt = false;
            for (const auto& [id, frame] : fall.marken)
                bleibt = bleibt || id == p.id;
            EXPECT_EQ(contains(gespeichert, p.label), bleibt) << wo << p.label;
        }
    }
    Ton ganz;
    ASSERT_TRUE(ganz.lade(name));
    EXPECT_EQ(ganz.getChunks().size(), loaded(datei).getChunks().size());
    EXPECT_TRUE(ganz.getChunks()[1].bytes == loaded(datei).getChunks()[1].bytes);
}

// AIFF's markers arrive as cue points and move with a range too.
TEST(Metadata, AnAiffRangeCountsMarkersFromItsStart) {
    ScratchDir dir;
    Bytes mark;
    putBe16(mark, 2);
    putBe16(mark, 1);
    putBe32(mark, 1);
    mark = mark + Bytes{1, 'a'};
    putBe16(mark, 2);
    putBe32(mark, 3);
    mark = mark + Bytes{1, 'b'};
    Bytes samples;
    for (int i = 0; i < 4; ++i)
        putBe16(samples, static_cast<unsigned>(i * 1000));
    writeFile(dir / "a.aiff",
              form("AIFF", chunkBe("MARK", mark) + comm(1, 4, 16, rate44100()) + ssnd(samples)));
    Ton ton;
    ASSERT_TRUE(ton.lade((dir / "a.aiff").string(), 2, 2)) << Ton::getFehler();
    const std::vector<Ton::Marke> marken = ton.getMarken();
    ASSERT_EQ(marken.size(), 1u);
    EXPECT_EQ(marken[0].frame, 1u);
    EXPECT_EQ(marken[0].text, "b");
}

// A cue or smpl chunk whose count claims more records than it holds has the ones it holds:
// they are read, a range keeps them (the chunk as it was) or drops them, and loops set keep
// the fields of each record held. One whose count claims fewer has as many as it claims.
TEST(Metadata, ACountPastTheRecordsHeldCountsTheRecordsHeld) {
    ScratchDir dir;
    Bytes cue = bodyOf(cueOf({{4, 2, ""}}));
    cue[0] = 3;                  // three points claimed
    cue = cue + Bytes(20, 0x7F); // one held, and 20 bytes more
    Bytes smpl = bodyOf(smplOf({loopRecord(9, 1, 1, 3, 0, 2)}));
    smpl[28] = 5; // five loops claimed, one held
    const Bytes datei = tenFrames(chunk("cue ", cue) + chunk("smpl", smpl));
    const std::string name = (dir / "a.wav").string();
    writeFile(name, datei);
    const Ton ton = loaded(datei);
    EXPECT_EQ(idsAndFrames(ton), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{4, 2}}));
    EXPECT_EQ(loopsOf(ton), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}}));

    Ton ganz;
    ASSERT_TRUE(ganz.lade(name, 0, 9));
    ASSERT_EQ(ganz.getChunks().size(), 2u);
    EXPECT_TRUE(ganz.getChunks()[0].bytes == cue);
    EXPECT_TRUE(ganz.getChunks()[1].bytes == smpl);
    Ton spaet;
    ASSERT_TRUE(spaet.lade(name, 3, 5));
    ASSERT_EQ(spaet.getChunks().size(), 1u); // the cue chunk went with its last point
    EXPECT_TRUE(spaet.getChunks()[0].bytes == bodyOf(smplOf({})));

    Ton gesetzt = loaded(datei);
    ASSERT_TRUE(gesetzt.setSchleifen({{2, 4}, {5, 6}}));
    EXPECT_TRUE(gesetzt.getChunks()[1].bytes ==
                bodyOf(smplOf({loopRecord(9, 1, 2, 4, 0, 2), loopRecord(1, 0, 5, 6, 0, 0)})));

    // A count below the records held counts the points: the records past it are none, and a
    // range leaves them as they are.
    Bytes weniger = bodyOf(cueOf({{4, 2, ""}, {5, 6, ""}}));
    weniger[0] = 1;
    const Bytes kurz = tenFrames(chunk("cue ", weniger));
    writeFile(name, kurz);
    EXPECT_EQ(idsAndFrames(loaded(kurz)),
              (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{4, 2}}));
    Ton verschoben;
    ASSERT_TRUE(verschoben.lade(name, 1, 9));
    Bytes erwartet = bodyOf(cueOf({{4, 1, ""}, {5, 6, ""}}));
    erwartet[0] = 1;
    ASSERT_EQ(verschoben.getChunks().size(), 1u);
    EXPECT_TRUE(verschoben.getChunks()[0].bytes == erwartet);
}

// A range drops the labels, notes and texts of the points it drops (not those of an id a
// point kept has too), in every list wherever it stands, and leaves the rest of the lists as
// they are; the cue chunk goes with its last point.
TEST(Metadata, ARangeDropsTheLabelsOfTheDroppedPointsOnly) {
    ScratchDir dir;
    const auto eintrag = [](const char* id, std::uint32_t punkt, const std::string& t) {
        Bytes b;
        put32(b, punkt);
        return chunk(id, b + text(t) + Bytes{0});
    };
    Bytes nurId; // a label of its point's id alone
    put32(nurId, 9);
    const Bytes anderes = chunk("file", Bytes{9, 0, 0, 0, 1, 2});
    const Bytes bleibt = eintrag("note", 8, "acht") + anderes + eintrag("labl", 7, "sieben") +
                         eintrag("note", 3, "drei");
    const Bytes erste = text("adtl") + eintrag("labl", 9, "neun") + eintrag("note", 8, "acht") +
                        eintrag("ltxt", 9, "lang") + chunk("labl", nurId) + anderes +
                        eintrag("labl", 7, "sieben") + eintrag("note", 3, "drei");
    // A label with a pad byte that is not 0.
    const Bytes zweite = text("adtl") + text("labl") + Bytes{5, 0, 0, 0, 8, 0, 0, 0, 'x', 'p'};
    // Ids falling; id 7 marks a frame dropped and one kept.
    const std::vector<Punkt> punkte = {{9, 1, ""}, {8, 5, ""}, {7, 2, ""}, {7, 6, ""}, {3, 7, ""}};
    Bytes cue = cueOf(punkte);
    std::fill_n(cue.begin() + 8 + 4 + 24 + 4, 4, 0); // point 8's position, as some writers leave it
    const std::string name = (dir / "a.wav").string();
    writeFile(name, tenFrames(chunk("LIST", erste) + cue, chunk("LIST", zweite)));

    Ton mitte;
    ASSERT_TRUE(mitte.lade(name, 3, 5)) << Ton::getFehler();
    ASSERT_EQ(mitte.getChunks().size(), 3u);
    EXPECT_TRUE(mitte.getChunks()[0].bytes == text("adtl") + bleibt);
    Bytes bewegt = bodyOf(cueOf({{8, 2, ""}, {7, 3, ""}, {3, 4, ""}}));
    std::fill_n(bewegt.begin() + 4 + 4, 4, 0); // a position before the range stays 0
    EXPECT_TRUE(mitte.getChunks()[1].bytes == bewegt);
    EXPECT_TRUE(mitte.getChunks()[2].bytes == zweite);

    Ton ende;
    ASSERT_TRUE(ende.lade(name, 8, 2)) << Ton::getFehler();
    ASSERT_EQ(ende.getChunks().size(), 1u);
    EXPECT_TRUE(ende.getChunks()[0].bytes == text("adtl") + anderes);
}

// A point's text is its last label's, whatever notes and texts stand beside it: a label of
// the id alone empties it, and one without its zero byte ends where its sub-chunk does.
TEST(Metadata, APointsTextIsItsLastLabels) {
    const auto eintrag = [](const char* id, std::uint32_t punkt, const Bytes& t) {
        Bytes b;
        put32(b, punkt);
        return chunk(id, b + t);
    };
    const Bytes liste =
        text("adtl") + eintrag("labl", 1, text("eins") + Bytes{0}) + eintrag("labl", 1, {}) +
        eintrag("labl", 2, text("ab")) + eintrag("labl", 3, text("drei") + Bytes{0}) +
        eintrag("note", 3, text("notiz") + Bytes{0}) + eintrag("ltxt", 2, text("lang und breit"));
    const Ton ton =
        loaded(tenFrames(cueOf({{1, 1, ""}, {2, 2, ""}, {3, 3, ""}}), chunk("LIST", liste)));
    std::vector<std::string> texte;
    for (const Ton::Marke& m : ton.getMarken())
        texte.push_back(m.text);
    EXPECT_EQ(texte, (std::vector<std::string>{"", "ab", "drei"}));
}

// bext's fields are read and set; what Bext does not name (UMID, loudness, the reserved
// bytes) survives a get and a set byte for byte, and the coding history follows them.
TEST(Metadata, BextIsReadAndSet) {
    Ton::Bext b;
    b.beschreibung = "Take 4";
    b.urheber = "Recorder Y";
    b.urheberReferenz = "REF-1";
    b.datum = "2026-12-24";
    b.zeit = "23:59:59";
    b.zeitbezug = 0x123456789Aull;
    b.version = 2;
    const std::string geschichte = "A=PCM,F=48000,W=24,M=stereo,T=Recorder Y\r\n";
    const Bytes body = bextBody(b, umidAndLoudness(), geschichte);
    const Bytes datei = withFrames(chunk("bext", body) + chunk("zzzz", {1}));
    Ton ton = loaded(datei);
    Ton::Bext gelesen;
    ASSERT_TRUE(ton.getBext(gelesen));
    EXPECT_EQ(gelesen.version, 2u);
    EXPECT_EQ(gelesen.kodierungsgeschichte, geschichte);
    EXPECT_EQ(gelesen.urheberReferenz, "REF-1");
    EXPECT_EQ(gelesen.zeitbezug, 0x123456789Aull);
    EXPECT_TRUE(std::equal(gelesen.umidUndLautheit.begin(), gelesen.umidUndLautheit.end(),
                           umidAndLoudness().begin()));
    ASSERT_TRUE(ton.setBext(gelesen)) << Ton::getFehler();
    ASSERT_EQ(ton.getChunks().size(), 2u);
    EXPECT_TRUE(ton.getChunks()[0].bytes == body);

    gelesen.beschreibung = "Take 5, längst";
    gelesen.zeitbezug = 7;
    gelesen.kodierungsgeschichte = "A=PCM";
    ASSERT_TRUE(ton.setBext(gelesen));
    Ton::Bext erwartet = b;
    erwartet.beschreibung = "Take 5, längst";
    erwartet.zeitbezug = 7;
    EXPECT_TRUE(ton.getChunks()[0].bytes == bextBody(erwartet, umidAndLoudness(), "A=PCM"));
    EXPECT_EQ(ton.getChunks()[1].id, "zzzz");

    // A buffer without one gets one (in front of its other chunks).
    Ton neu(3);
    ASSERT_FALSE(neu.getBext(gelesen));
    Ton::Bext frisch;
    frisch.beschreibung = std::string(256, 'd'); // each field may be full
    frisch.urheber = std::string(32, 'o');
    frisch.urheberReferenz = std::string(32, 'r');
    frisch.datum = "2026-12-25";
    frisch.zeit = "01:02:03";
    frisch.version = 1;
    ASSERT_TRUE(neu.setBext(frisch)) << Ton::getFehler();
    ASSERT_EQ(neu.getChunks().size(), 1u);
    EXPECT_TRUE(neu.getChunks()[0].bytes == bextBody(frisch, Bytes(254, 0), ""));
    Bytes gespeichert;
    ASSERT_TRUE(neu.speicherBytes(gespeichert));
    ASSERT_TRUE(loaded(gespeichert).getBext(gelesen));
    EXPECT_EQ(gelesen.beschreibung, frisch.beschreibung);
    EXPECT_EQ(gelesen.urheber, frisch.urheber);
    EXPECT_EQ(gelesen.zeit, frisch.zeit);
    EXPECT_EQ(gelesen.version, 1u);

    // A text written as Windows-1252 reads as UTF-8.
    Ton::Bext latin1;
    latin1.beschreibung = "Caf\xe9";
    ASSERT_TRUE(
        loaded(withFrames(chunk("bext", bextBody(latin1, Bytes(254, 0), "")))).getBext(gelesen));
    EXPECT_EQ(gelesen.beschreibung, "Café");

    // A bext chunk cut short gives what it holds: the texts and the time reference from 346
    // bytes on, the version from 348, the bytes after it and the coding history as far as
    // they go.
    const Bytes ganz = bextBody(b, umidAndLoudness(), "hist");
    for (const std::size_t n : {345, 346, 348, 349, 602, 603}) {
        Ton::Bext kurz;
        const Ton ton = loaded(withFrames(chunk("bext", Bytes(ganz.begin(), ganz.begin() + n))));
        ASSERT_EQ(ton.getBext(kurz), n >= 346) << n;
        if (n < 346)
            continue;
        EXPECT_EQ(kurz.zeit, b.zeit) << n;
        EXPECT_EQ(kurz.zeitbezug, b.zeitbezug) << n;
        EXPECT_EQ(kurz.version, n >= 348 ? 2u : 0u) << n;
        Bytes gehalten = umidAndLoudness();
        std::fill(gehalten.begin() + static_cast<long>(std::clamp<std::size_t>(n, 348, 602) - 348),
                  gehalten.end(), 0);
        EXPECT_TRUE(std::equal(gehalten.begin(), gehalten.end(), kurz.umidUndLautheit.begin()))
            << n;
        EXPECT_EQ(kurz.kodierungsgeschichte, n > 602 ? "h" : "") << n;
    }
}

TEST(Metadata, BextRefusesWhatItCannotHold) {
    const auto mit = [](auto aendern) {
        Ton::Bext b;
        aendern(b);
        return b;
    };
    const struct {
        const char* name;
        Ton::Bext bext;
        const char* grund;
    } faelle[] = {
        {"description", mit([](Ton::Bext& b) { b.beschreibung = std::string(257, 'x'); }),
         "the description takes at most 256 bytes (257 given)"},
        {"originator", mit([](Ton::Bext& b) { b.urheber = std::string(33, 'x'); }),
         "the originator takes at most 32 bytes (33 given)"},
        {"reference", mit([](Ton::Bext& b) { b.urheberReferenz = std::string(40, 'x'); }),
         "the originator reference takes at most 32 bytes (40 given)"},
        {"date", mit([](Ton::Bext& b) { b.datum = "2026-12-25x"; }),
         "the date takes at most 10 bytes (11 given)"},
        {"time", mit([](Ton::Bext& b) { b.zeit = "01:02:03x"; }),
         "the time takes at most 8 bytes (9 given)"},
        {"zero", mit([](Ton::Bext& b) { b.urheber = std::string("a\0b", 3); }),
         "the originator holds a zero byte"},
        {"utf8", mit([](Ton::Bext& b) { b.beschreibung = "caf\xe9"; }),
         "the description is not UTF-8 (at byte 3)"},
        {"history", mit([](Ton::Bext& b) { b.kodierungsgeschichte = "A=PCM\xff"; }),
         "the coding history is not UTF-8 (at byte 5)"},
        {"history_zero", mit([](Ton::Bext& b) { b.kodierungsgeschichte = std::string(1, '\0'); }),
         "the coding history holds a zero byte"},
    };
    const Bytes datei = withFrames(chunk("bext", bextBody(Ton::Bext{}, umidAndLoudness(), "x")));
    for (const auto& fall : faelle) {
        Ton ton = loaded(datei);
        EXPECT_FALSE(ton.setBext(fall.bext)) << fall.name;
        EXPECT_EQ(Ton::getFehler(), std::string("setBext: ") + fall.grund) << fall.name;
        EXPECT_TRUE(ton.getChunks()[0].bytes == bextBody(Ton::Bext{}, umidAndLoudness(), "x"))
            << fall.name;
    }
}

// Cue points are set with their labels: the cue chunk and the labels are made anew, in the
// place of the old ones, and what else a list of labels holds (a note) stays.
TEST(Metadata, MarkenAreSetWithTheirLabels) {
    Ton neu(10);
    const std::vector<Ton::Marke> marken = {{1, 0, "Intro"}, {2, 5, ""}, {7, 9, "Schluß"}};
    ASSERT_TRUE(neu.setMarken(marken)) << Ton::getFehler();
    Bytes gespeichert;
    ASSERT_TRUE(neu.speicherBytes(gespeichert));
    const std::vector<Punkt> punkte = {{1, 0, "Intro"}, {2, 5, ""}, {7, 9, "Schluß"}};
    EXPECT_EQ(gespeichert, riff(fmtChunk(1, 2, 44100, 16) + chunk("data", Bytes(40, 0xFF)) +
                                cueOf(punkte) + labelsOf(punkte)));
    const std::vector<Ton::Marke> gelesen = loaded(gespeichert).getMarken();
    ASSERT_EQ(gelesen.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(gelesen[k].id, marken[k].id);
        EXPECT_EQ(gelesen[k].frame, marken[k].frame);
        EXPECT_EQ(gelesen[k].text, marken[k].text);
    }

    const Bytes note = chunk("note", Bytes{2, 0, 0, 0, 'n', 0});
    const std::vector<Punkt> alt = {{1, 1, "alt-1"}, {2, 2, "alt-2"}};
    Ton ton = loaded(tenFrames(cueOf(alt) + chunk("zzzz", {}), labelsOf(alt, note)));
    ASSERT_TRUE(ton.setMarken({{5, 3, "x"}}));
    ASSERT_EQ(ton.getChunks().size(), 3u);
    EXPECT_TRUE(ton.getChunks()[0].bytes == bodyOf(cueOf({{5, 3, "x"}})));
    EXPECT_EQ(ton.getChunks()[1].id, "zzzz");
    EXPECT_TRUE(ton.getChunks()[2].bytes == bodyOf(labelsOf({{5, 3, "x"}}, note)));
    ASSERT_TRUE(ton.setMarken({}));
    ASSERT_EQ(ton.getChunks().size(), 2u);
    EXPECT_TRUE(ton.getChunks()[1].bytes == bodyOf(labelsOf({}, note)));
    EXPECT_TRUE(ton.getMarken().empty());

    Ton ohneNote = loaded(tenFrames(cueOf(alt), labelsOf(alt)));
    ASSERT_TRUE(ohneNote.setMarken({}));
    EXPECT_TRUE(ohneNote.getChunks().empty()); // the list goes with its last label

    // An adtl list without labels takes them, after what it holds.
    Ton nurNote = loaded(tenFrames(cueOf(alt), chunk("LIST", text("adtl") + note)));
    ASSERT_TRUE(nurNote.setMarken({{5, 3, "x"}}));
    ASSERT_EQ(nurNote.getChunks().size(), 2u);
    EXPECT_TRUE(nurNote.getChunks()[1].bytes ==
                text("adtl") + note + chunk("labl", Bytes{5, 0, 0, 0, 'x', 0}));
    EXPECT_EQ(nurNote.getMarken()[0].text, "x");

    // Labels before the cue chunk are replaced where they stand; once no point has a label,
    // their list goes.
    Ton davor = loaded(tenFrames(labelsOf(alt) + cueOf(alt)));
    ASSERT_TRUE(davor.setMarken({{5, 3, "x"}, {6, 4, ""}}));
    ASSERT_EQ(davor.getChunks().size(), 2u);
    EXPECT_TRUE(davor.getChunks()[0].bytes == bodyOf(labelsOf({{5, 3, "x"}})));
    EXPECT_TRUE(davor.getChunks()[1].bytes == bodyOf(cueOf({{5, 3, "x"}, {6, 4, ""}})));
    ASSERT_TRUE(davor.setMarken({{6, 4, ""}}));
    ASSERT_EQ(davor.getChunks().size(), 1u);
    EXPECT_TRUE(davor.getChunks()[0].bytes == bodyOf(cueOf({{6, 4, ""}})));

    // Only an adtl list's labels are replaced: another chunk whose bytes look like one stays.
    const Bytes aehnlich = text("adtx") + chunk("labl", Bytes{1, 0, 0, 0, 'a', 0});
    Ton fremd = loaded(tenFrames(chunk("zzzz", aehnlich)));
    ASSERT_TRUE(fremd.setMarken({{1, 2, "b"}}));
    ASSERT_EQ(fremd.getChunks().size(), 3u);
    EXPECT_TRUE(fremd.getChunks()[0].bytes == aehnlich);
    EXPECT_TRUE(fremd.getChunks()[2].bytes == bodyOf(labelsOf({{1, 2, "b"}})));
}

TEST(Metadata, MarkenRefuseWhatTheCueChunkCannotHold) {
    const struct {
        const char* name;
        std::vector<Ton::Marke> marken;
        const char* grund;
    } faelle[] = {
        {"past_32_bits",
         {{1, 0, ""}, {2, 0x100000000ull, ""}},
         "cue point 2 is at frame 4294967296; the cue chunk holds frames up to 4294967295"},
        {"twice", {{2, 0, "a"}, {3, 1, ""}, {2, 5, "b"}}, "cue point id 2 is given twice"},
        {"zero", {{4, 0, std::string("a\0", 2)}}, "the label of cue point 4 holds a zero byte"},
        {"utf8", {{4, 0, "\xfe"}}, "the label of cue point 4 is not UTF-8 (at byte 0)"},
    };
    const std::vector<Punkt> alt = {{1, 1, "alt"}};
    for (const auto& fall : faelle) {
        Ton ton = loaded(tenFrames(cueOf(alt), labelsOf(alt)));
        EXPECT_FALSE(ton.setMarken(fall.marken)) << fall.name;
        EXPECT_EQ(Ton::getFehler(), std::string("setMarken: ") + fall.grund) << fall.name;
        ASSERT_EQ(ton.getMarken().size(), 1u) << fall.name;
        EXPECT_EQ(ton.getMarken()[0].text, "alt") << fall.name;
    }
    Ton ton(1);
    EXPECT_TRUE(ton.setMarken({{1, 0xFFFFFFFFull, ""}})); // the largest it holds
}

// Loops are set in the smpl chunk: a chunk there keeps its own fields (the sampler, the
// note, each kept loop's id, type and play count, the sampler's data), a new one is made
// for the buffer's rate.
TEST(Metadata, SchleifenAreSet) {
    const Bytes daten = {9, 8, 7, 6};
    Ton ton = loaded(tenFrames(smplOf(
        {loopRecord(11, 1, 2, 4, 5, 3), loopRecord(12, 2, 6, 8, 0, 1)}, daten, 0x01000041, 64)));
    ASSERT_TRUE(ton.setSchleifen({{100, 200}, {300, 400}, {5, 5}})) << Ton::getFehler();
    const Bytes erwartet = smplOf({loopRecord(11, 1, 100, 200, 5, 3),
                                   loopRecord(12, 2, 300, 400, 0, 1), loopRecord(2, 0, 5, 5, 0, 0)},
                                  daten, 0x01000041, 64);
    ASSERT_EQ(ton.getChunks().size(), 1u);
    EXPECT_TRUE(ton.getChunks()[0].bytes == bodyOf(erwartet));
    EXPECT_EQ(loopsOf(ton), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {100, 200}, {300, 400}, {5, 5}}));
    ASSERT_TRUE(ton.setSchleifen({}));
    ASSERT_EQ(ton.getChunks().size(), 1u); // the sampler's fields stay
    EXPECT_TRUE(ton.getChunks()[0].bytes == bodyOf(smplOf({}, daten, 0x01000041, 64)));

    Ton neu(10);
    ASSERT_TRUE(neu.setAbtastrate(48000));
    ASSERT_TRUE(neu.setSchleifen({}));
    EXPECT_TRUE(neu.getChunks().empty());
    ASSERT_TRUE(neu.setSchleifen({{1, 2}}));
    Bytes frisch;
    for (std::uint32_t v : {0u, 0u, 20833u, 60u, 0u, 0u, 0u, 1u, 0u})
        put32(frisch, v);
    frisch = frisch + loopRecord(0, 0, 1, 2, 0, 0);
    ASSERT_EQ(neu.getChunks().size(), 1u);
    EXPECT_EQ(neu.getChunks()[0].id, "smpl");
    EXPECT_TRUE(neu.getChunks()[0].bytes == frisch);
    // The sample period in nanoseconds, rounded down: 10^9 / 7.
    Ton sieben(10);
    ASSERT_TRUE(sieben.setAbtastrate(7));
    ASSERT_TRUE(sieben.setSchleifen({{1, 2}}));
    EXPECT_EQ(le32at(sieben.getChunks()[0].bytes, 8), 142857142u);
    // A smpl chunk without loops takes them; of two, the first is set and the second goes.
    Ton ohneSchleifen = loaded(tenFrames(smplOf({}, {}, 7)));
    ASSERT_TRUE(ohneSchleifen.setSchleifen({{1, 2}}));
    ASSERT_EQ(ohneSchleifen.getChunks().size(), 1u);
    EXPECT_TRUE(ohneSchleifen.getChunks()[0].bytes ==
                bodyOf(smplOf({loopRecord(0, 0, 1, 2, 0, 0)}, {}, 7)));
    Ton zwei = loaded(tenFrames(smplOf({loopRecord(3, 1, 1, 2, 0, 0)}, {}, 7),
                                smplOf({loopRecord(4, 0, 5, 6, 0, 0)})));
    ASSERT_TRUE(zwei.setSchleifen({{7, 8}}));
    ASSERT_EQ(zwei.getChunks().size(), 1u);
    EXPECT_TRUE(zwei.getChunks()[0].bytes == bodyOf(smplOf({loopRecord(3, 1, 7, 8, 0, 0)}, {}, 7)));

    const struct {
        const char* name;
        std::vector<Ton::Schleife> schleifen;
        const char* grund;
    } refused[] = {
        {"backwards", {{1, 2}, {9, 4}}, "loop 1 ends at frame 4, before it starts at frame 9"},
        {"start",
         {{0x100000000ull, 0x100000001ull}},
         "loop 0 starts at frame 4294967296; the smpl chunk holds frames up to 4294967295"},
        {"end",
         {{0, 0x100000000ull}},
         "loop 0 ends at frame 4294967296; the smpl chunk holds frames up to 4294967295"},
    };
    for (const auto& fall : refused) {
        EXPECT_FALSE(neu.setSchleifen(fall.schleifen)) << fall.name;
        EXPECT_EQ(Ton::getFehler(), std::string("setSchleifen: ") + fall.grund) << fall.name;
        EXPECT_TRUE(neu.getChunks()[0].bytes == frisch) << fall.name;
    }
    ASSERT_TRUE(neu.setSchleifen({{0xFFFFFFFFull, 0xFFFFFFFFull}})); // the largest it holds
    EXPECT_EQ(loopsOf(neu), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {0xFFFFFFFFull, 0xFFFFFFFFull}}));
}

// sox reads a file whose description, markers and loops were set.
TEST(Metadata, SoxReadsAFileWithSetMetadata) {
#ifdef _WIN32
    GTEST_SKIP() << "the other programs are not run from Windows programs";
#else
    if (!commandRuns("sox --version"))
        GTEST_SKIP() << "sox is not installed (Debian: sox)";
    ScratchDir dir;
    Ton ton(1000);
    Ton::Bext b;
    b.beschreibung = "sox";
    b.kodierungsgeschichte = "A=PCM,F=44100,W=16,M=stereo\r\n";
    ASSERT_TRUE(ton.setBext(b));
    ASSERT_TRUE(ton.setMarken({{1, 10, "a"}, {2, 500, "b"}}));
    ASSERT_TRUE(ton.setSchleifen({{10, 499}}));
    const std::string datei = (dir / "a.wav").string();
    ASSERT_TRUE(ton.speicher(datei)) << Ton::getFehler();
    const std::string aus = (dir / "n.txt").string();
    ASSERT_EQ(std::system(("sox --i -s \"" + datei + "\" > \"" + aus + "\"").c_str()), 0);
    const Bytes n = readFile(aus);
    EXPECT_EQ(std::string(n.begin(), n.end()), "1000\n");
#endif
}
