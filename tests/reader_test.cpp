// The reader: pieces whose frames are those of a full load however the reads are cut and
// wherever it jumps, in every encoding, from files, memory-backed streams and pipes; the
// chunks after a stream's data; calls that are refused.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

Ton klang(long n) {
    Ton ton(n);
    for (long i = 0; i < n; ++i)
        ton.set(i, 0.7 * std::sin(0.011 * static_cast<double>(i)),
                0.6 * std::cos(0.005 * static_cast<double>(i)) - 0.1);
    ton.setAbtastrate(22050);
    ton.setInfo("INAM", "Lesestoff");
    return ton;
}

// Reads everything in pieces of the sizes given in turn; the frames end to end.
bool liesInStuecken(Ton::Leser& leser, const std::vector<long>& cuts, std::vector<double>& links,
                    std::vector<double>& rechts) {
    Ton stueck;
    for (std::size_t k = 0;; ++k) {
        if (!leser.lies(stueck, cuts[k % cuts.size()]))
            return false;
        if (stueck.getSizeAkt() == 0 && cuts[k % cuts.size()] > 0)
            return true;
        for (long i = 0; i < stueck.getSizeAkt(); ++i) {
            links.push_back(stueck.getLinks(i));
            rechts.push_back(stueck.getRechts(i));
        }
    }
}

void expectFrames(const std::vector<double>& links, const std::vector<double>& rechts,
                  const Ton& voll, long ab, const std::string& was) {
    ASSERT_EQ(static_cast<long>(links.size()), voll.getSizeAkt() - ab) << was;
    for (std::size_t i = 0; i < links.size(); ++i) {
        ASSERT_EQ(links[i], voll.getLinks(ab + static_cast<long>(i))) << was << " frame " << i;
        ASSERT_EQ(rechts[i], voll.getRechts(ab + static_cast<long>(i))) << was << " frame " << i;
    }
}

const std::vector<std::vector<long>> kCuts = {
    {1 << 30}, {1}, {7, 0, 13}, {2040, 2041, 2042}, {64, 63, 65}, {3001, 1, 9999},
};

// QuickTime's IMA packets, whose state goes on from packet to packet: three packets of one
// channel, the second continuing the first.
Bytes imaPakete() {
    Bytes packets{0x01, 0x00, 0x07};
    packets.resize(34, 0x37);
    packets.insert(packets.end(), {0x01, 0x00});
    packets.resize(68, 0x71);
    packets.insert(packets.end(), {0x02, 0x00});
    packets.resize(102, 0x17);
    return form("AIFC", comm(1, 3, 16, rate44100(), "ima4") + ssnd(packets));
}

// Packets whose state does go on: from 256 at index 0 the first packet's code 7 and codes 0
// end at 276, within 127 of the second packet's 256, which continues from there.
Bytes imaPaketeFortgesetzt() {
    Bytes packets{0x01, 0x00, 0x07};
    packets.resize(34, 0);
    packets.insert(packets.end(), {0x01, 0x00, 0x11});
    packets.resize(68, 0);
    packets.insert(packets.end(), {0x01, 0x00});
    packets.resize(102, 0x01);
    return form("AIFC", comm(1, 3, 16, rate44100(), "ima4") + ssnd(packets));
}

} // namespace

// Every encoding, both containers: the pieces, however cut, are the frames of a full load,
// and so are the pieces after a jump.
TEST(Reader, PiecesAreTheFramesOfAFullLoad) {
    ScratchDir dir;
    const Ton ton = klang(5000);
    std::vector<std::string> dateien;
    const Ton::Kodierung alle[] = {
        Ton::Kodierung::Pcm8,    Ton::Kodierung::Pcm16,   Ton::Kodierung::Pcm24,
        Ton::Kodierung::Pcm32,   Ton::Kodierung::Float32, Ton::Kodierung::Float64,
        Ton::Kodierung::ALaw,    Ton::Kodierung::MuLaw,   Ton::Kodierung::ImaAdpcm,
        Ton::Kodierung::MsAdpcm,
    };
    for (const Ton::Kodierung kodierung : alle) {
        dateien.push_back((dir / ("a" + std::to_string(dateien.size()) + ".wav")).string());
        ASSERT_TRUE(ton.speicher(dateien.back(), kodierung));
    }
    dateien.push_back((dir / "m.aifc").string());
    ASSERT_TRUE(ton.speicher(dateien.back(), {Ton::Kodierung::Pcm24, Ton::Behaelter::AiffC, 1}));
    dateien.push_back((dir / "q.aifc").string());
    writeFile(dateien.back(), imaPakete());
    dateien.push_back((dir / "qf.aifc").string());
    writeFile(dateien.back(), imaPaketeFortgesetzt());
    for (const std::string& datei : dateien) {
        Ton voll;
        ASSERT_TRUE(voll.lade(datei)) << Ton::getFehler();
        for (const std::vector<long>& cuts : kCuts) {
            Ton::Leser leser;
            ASSERT_TRUE(leser.oeffne(datei)) << Ton::getFehler();
            EXPECT_EQ(leser.info().frames, voll.getSizeAkt());
            EXPECT_EQ(leser.info().kodierung, voll.getKodierung());
            std::vector<double> links;
            std::vector<double> rechts;
            ASSERT_TRUE(liesInStuecken(leser, cuts, links, rechts)) << Ton::getFehler();
            expectFrames(links, rechts, voll, 0, datei);
            EXPECT_EQ(leser.position(), voll.getSizeAkt());
        }
        Ton::Leser leser;
        ASSERT_TRUE(leser.oeffne(datei));
        EXPECT_TRUE(leser.springbar());
        Ton stueck;
        ASSERT_TRUE(stueck.setAbtastrate(8000));
        ASSERT_TRUE(leser.lies(stueck, 100));
        for (const long ab : {voll.getSizeAkt() - 1, 0L, 2043L, 65L, 3L, 130L}) {
            if (ab >= voll.getSizeAkt())
                continue;
            ASSERT_TRUE(leser.springe(ab));
            EXPECT_EQ(leser.position(), ab);
            std::vector<double> links;
            std::vector<double> rechts;
            ASSERT_TRUE(liesInStuecken(leser, {999}, links, rechts));
            expectFrames(links, rechts, voll, ab, datei + " from " + std::to_string(ab));
        }
        EXPECT_EQ(stueck.getAbtastrate(), voll.getAbtastrate());
        EXPECT_EQ(stueck.getKanaele(), voll.getKanaele());
        EXPECT_EQ(leser.getChunks().size(), voll.getChunks().size());
    }
}

#ifndef _WIN32
// From a pipe: the pieces are a full load's, the header's length -1 where it states none
// (a writer's stream of unknown length, its chunks before the data), and the chunks after
// the data there once the end is read; a jump is refused.
TEST(Reader, AStreamIsReadForwardToItsEnd) {
    const Ton ton = klang(30000);
    Bytes bekannt;
    ASSERT_TRUE(ton.speicherBytes(bekannt, Ton::Kodierung::Pcm24));
    // The same file with the sizes of a writer that did not know them.
    Bytes unbekannt;
    {
        Ton::Schreiber schreiber;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread leserei([&] {
            unsigned char stueck[4096];
            for (ssize_t n; (n = ::read(ends[0], stueck, sizeof stueck)) > 0;)
                unbekannt.insert(unbekannt.end(), stueck, stueck + n);
            ::close(ends[0]);
        });
        ASSERT_TRUE(schreiber.oeffne("/dev/fd/" + std::to_string(ends[1]), ton.getAbtastrate(),
                                     {Ton::Kodierung::Pcm24}));
        ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
        ASSERT_TRUE(schreiber.schreibe(ton, 0, ton.getSizeAkt()));
        ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
        ::close(ends[1]);
        leserei.join();
    }
    Ton voll;
    ASSERT_TRUE(voll.ladeBytes(bekannt.data(), bekannt.size()));
    for (const Bytes* datei : {&bekannt, &unbekannt}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread schreiber([&] {
            std::size_t at = 0;
            while (at < datei->size()) {
                const ssize_t n = ::write(ends[1], datei->data() + at,
                                          std::min<std::size_t>(5000, datei->size() - at));
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        Ton::Leser leser;
        ASSERT_TRUE(leser.oeffne("/dev/fd/" + std::to_string(ends[0]))) << Ton::getFehler();
        EXPECT_FALSE(leser.springbar());
        EXPECT_EQ(leser.info().frames, datei == &bekannt ? 30000 : -1);
        EXPECT_FALSE(leser.springe(0));
        std::vector<double> links;
        std::vector<double> rechts;
        const bool ok = liesInStuecken(leser, {4410}, links, rechts);
        schreiber.join();
        ::close(ends[0]);
        ASSERT_TRUE(ok) << Ton::getFehler();
        expectFrames(links, rechts, voll, 0, datei == &bekannt ? "stated" : "to the end");
        EXPECT_EQ(leser.info().frames, 30000);
        ASSERT_EQ(leser.getChunks().size(), 1u);
        EXPECT_EQ(leser.getChunks()[0].id, "LIST");
    }
}
#endif

// Calls out of turn and bad arguments are refused with a message.
TEST(Reader, CallsOutOfTurnAreRefused) {
    ScratchDir dir;
    const std::string datei = (dir / "a.wav").string();
    ASSERT_TRUE(klang(10).speicher(datei));
    Ton::Leser leser;
    Ton ziel;
    EXPECT_FALSE(leser.lies(ziel, 1));
    EXPECT_EQ(Ton::getFehler(), "lies: the reader is not open");
    EXPECT_FALSE(leser.springe(0));
    EXPECT_EQ(Ton::getFehler(), "springe: the reader is not open");
    EXPECT_EQ(leser.info().frames, 0);
    EXPECT_TRUE(leser.getChunks().empty());
    EXPECT_FALSE(leser.oeffne((dir / "fehlt.wav").string()));
    EXPECT_FALSE(leser.offen());
    ASSERT_TRUE(leser.oeffne(datei));
    EXPECT_FALSE(leser.oeffne(datei));
    EXPECT_EQ(Ton::getFehler(), "oeffne: the reader has " + datei + " open; schliesse it first");
    EXPECT_FALSE(leser.lies(ziel, -1));
    EXPECT_EQ(Ton::getFehler(), "lies: cannot read -1 frames");
    EXPECT_FALSE(leser.springe(-1));
    EXPECT_EQ(Ton::getFehler(), "springe: frames count from 0, not from -1");
    ASSERT_TRUE(leser.springe(100));
    ASSERT_TRUE(leser.lies(ziel, 5));
    EXPECT_EQ(ziel.getSizeAkt(), 0);
    Ton::Leser anderer(std::move(leser));
    EXPECT_FALSE(leser.offen());
    EXPECT_TRUE(anderer.offen());
    anderer.schliesse();
    EXPECT_FALSE(anderer.offen());
}
