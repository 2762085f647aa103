// The reader: pieces whose frames are those of a full load however the reads are cut and
// wherever it jumps, in every encoding, from files, memory-backed streams and pipes; the
// chunks after a stream's data; calls that are refused.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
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
            Ton::Info info;
            ASSERT_TRUE(Ton::leseInfo(datei, info));
            EXPECT_EQ(leser.info().frames, voll.getSizeAkt());
            EXPECT_EQ(leser.info().kodierung, voll.getKodierung());
            EXPECT_EQ(leser.info().container, info.container) << datei;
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
        EXPECT_EQ(stueck.getKodierung(), voll.getKodierung());
        EXPECT_EQ(stueck.getKanaele(), voll.getKanaele());
        EXPECT_EQ(leser.getChunks().size(), voll.getChunks().size());
    }
}

namespace {

// A stereo IMA ADPCM file of small blocks (16 bytes, 9 frames each), their headers and
// codes varied from block to block.
Bytes smallImaBlocks(unsigned blocks) {
    Bytes data;
    std::uint32_t zufall = 12345;
    for (unsigned k = 0; k < blocks; ++k) {
        for (unsigned kanal = 0; kanal < 2; ++kanal) {
            put16(data, (k * 811 + kanal * 4000) % 20000);
            data.push_back(static_cast<unsigned char>((k + 30 * kanal) % 89));
            data.push_back(0);
        }
        for (int i = 0; i < 8; ++i) {
            zufall = zufall * 1103515245u + 12345u;
            data.push_back(static_cast<unsigned char>(zufall >> 16));
        }
    }
    return riff(fmtChunk(0x11, 2, 22050, 4, 16) + chunk("data", data));
}

} // namespace

// Pieces long enough to be decoded in two halves, one on a thread of the reader's: the
// frames of a one-thread full load, of PCM and of blocks (a save's large ones and a file's
// small ones, whose halves meet at a block too), from the start and from inside a block; a
// read whose second half alone fails (the file shrank under it) fails whole.
TEST(Reader, PiecesDecodedInHalvesAreTheFramesOfAOneThreadLoad) {
    ScratchDir dir;
    const Ton ton = klang(70001);
    const std::string pcm = (dir / "pcm.wav").string();
    const std::string ima = (dir / "ima.wav").string();
    const std::string klein = (dir / "klein.wav").string();
    ASSERT_TRUE(ton.speicher(pcm, Ton::Kodierung::Pcm16));
    ASSERT_TRUE(ton.speicher(ima, Ton::Kodierung::ImaAdpcm));
    writeFile(klein, smallImaBlocks(7778));
    for (const std::string& datei : {pcm, ima, klein}) {
        Ton::setThreadsMax(1);
        Ton voll;
        ASSERT_TRUE(voll.lade(datei));
        Ton::setThreadsMax(0);
        for (const long ab : {0L, 1001L}) {
            Ton::Leser leser;
            ASSERT_TRUE(leser.oeffne(datei) && leser.springe(ab));
            std::vector<double> links;
            std::vector<double> rechts;
            ASSERT_TRUE(liesInStuecken(leser, {8192, 30001, 8191, 8193}, links, rechts));
            expectFrames(links, rechts, voll, ab, datei + " from " + std::to_string(ab));
        }
    }
    const std::string datei = (dir / "b.wav").string();
    ASSERT_TRUE(ton.speicher(datei));
    Ton::Leser leser;
    ASSERT_TRUE(leser.oeffne(datei));
    std::filesystem::resize_file(datei, 44 + 4 * 50000);
    Ton stueck;
    EXPECT_FALSE(leser.lies(stueck, 70001));
    EXPECT_NE(Ton::getFehler().find("shorter than when it was opened"), std::string::npos)
        << Ton::getFehler();
    EXPECT_FALSE(leser.offen());
}

#ifndef _WIN32
// From a pipe: the pieces are a full load's, the header's length -1 where it states none
// (a writer's stream of unknown length, its chunks before the data), and the chunks after
// the data there once the end is read; a jump is refused. Of PCM, and of IMA blocks over
// more than one of the stream's 1 MiB blocks of bytes (which it gives up once decoded),
// read in pieces that end inside a block, the last block too.
TEST(Reader, AStreamIsReadForwardToItsEnd) {
    const struct {
        Ton::Kodierung kodierung;
        long frames;
    } faelle[] = {{Ton::Kodierung::Pcm24, 30000}, {Ton::Kodierung::ImaAdpcm, 4410 * 295 + 100}};
    for (const auto& fall : faelle) {
        const Ton ton = klang(fall.frames);
        const std::string was = Ton::kodierungName(fall.kodierung);
        Bytes bekannt;
        ASSERT_TRUE(ton.speicherBytes(bekannt, fall.kodierung));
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
                                         {fall.kodierung}));
            ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
            ASSERT_TRUE(schreiber.schreibe(ton, 0, ton.getSizeAkt()));
            ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
            ::close(ends[1]);
            leserei.join();
        }
        for (const Bytes* datei : {&bekannt, &unbekannt}) {
            // Without a frame count, a block codec's last block reads whole.
            const Ton voll = loaded(*datei);
            const std::string wie = was + (datei == &bekannt ? ", stated" : ", to the end");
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
            EXPECT_EQ(leser.info().frames, datei == &bekannt ? fall.frames : -1) << wie;
            EXPECT_FALSE(leser.springe(0));
            std::vector<double> links;
            std::vector<double> rechts;
            const bool ok = liesInStuecken(leser, {4410}, links, rechts);
            schreiber.join();
            ::close(ends[0]);
            ASSERT_TRUE(ok) << wie << ": " << Ton::getFehler();
            expectFrames(links, rechts, voll, 0, wie);
            EXPECT_EQ(leser.info().frames, voll.getSizeAkt()) << wie;
            ASSERT_EQ(leser.getChunks().size(), 1u) << wie;
            EXPECT_EQ(leser.getChunks()[0].id, "LIST");
        }
    }
}
#endif

// QuickTime's IMA packets carry their state on, so the reader decodes them in order from the
// start to the packet it jumps to, a run of frames at a time: after jumps ahead and back by
// several runs, the frames are a full load's.
TEST(Reader, AJumpIntoPacketsThatCarryTheirStateOnDecodesThemInOrder) {
    const Ton ton = klang(300000);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, {Ton::Kodierung::ImaAdpcm, Ton::Behaelter::AiffC}));
    const Ton voll = loaded(datei);
    ScratchDir dir;
    const std::string pfad = (dir / "q.aifc").string();
    writeFile(pfad, datei);
    Ton::Leser leser;
    ASSERT_TRUE(leser.oeffne(pfad)) << Ton::getFehler();
    Ton stueck;
    ASSERT_TRUE(leser.lies(stueck, 100));
    for (const long ab : {200000L, 70000L, 290001L}) {
        ASSERT_TRUE(leser.springe(ab));
        ASSERT_TRUE(leser.lies(stueck, 3000)) << Ton::getFehler();
        ASSERT_EQ(stueck.getSizeAkt(), 3000);
        for (long i = 0; i < 3000; ++i) {
            ASSERT_EQ(stueck.getLinks(i), voll.getLinks(ab + i)) << "from " << ab << " frame " << i;
            ASSERT_EQ(stueck.getRechts(i), voll.getRechts(ab + i))
                << "from " << ab << " frame " << i;
        }
    }
}

#ifndef _WIN32
// A pipe whose writer goes on only once the frames it has sent are read (a recording played
// as it is made): the reader gives the frames that have arrived without waiting for the rest,
// whether the writer pauses half way or a byte into the frame after them.
TEST(Reader, AStreamGivesTheFramesThatHaveArrived) {
    const struct {
        Ton::Kodierung kodierung;
        bool knapp; // the pause comes one byte past the frames read first
    } faelle[] = {{Ton::Kodierung::Pcm24, false},
                  {Ton::Kodierung::ImaAdpcm, false},
                  {Ton::Kodierung::Pcm24, true}};
    for (const auto& [kodierung, knapp] : faelle) {
        const Ton ton = klang(30000);
        Bytes datei;
        ASSERT_TRUE(ton.speicherBytes(datei, kodierung));
        const Ton voll = loaded(datei);
        const auto at = [&](const char* id) {
            return static_cast<std::size_t>(std::search(datei.begin(), datei.end(), id, id + 4) -
                                            datei.begin());
        };
        const std::size_t frameBytes =
            datei[at("fmt ") + 20] + std::size_t{datei[at("fmt ") + 21]} * 256;
        const std::size_t pause =
            knapp ? at("data") + 8 + 10000 * frameBytes + 1 : datei.size() / 2;
        std::mutex lock;
        std::condition_variable changed;
        bool gelesen = false;
        bool vorDemRest = false; // the first frames were read before the rest was sent
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread schreiber([&] {
            bool ok = ::write(ends[1], datei.data(), pause) == static_cast<ssize_t>(pause);
            {
                // Gives up after a while, so that a reader that waits for the end still ends.
                std::unique_lock<std::mutex> held(lock);
                vorDemRest =
                    changed.wait_for(held, std::chrono::seconds(10), [&] { return gelesen; });
            }
            for (std::size_t von = pause; ok && von < datei.size();) {
                const ssize_t n = ::write(ends[1], datei.data() + von, datei.size() - von);
                ok = n > 0;
                von += ok ? static_cast<std::size_t>(n) : 0;
            }
            ::close(ends[1]);
        });
        Ton::Leser leser;
        Ton stueck;
        const bool offen = leser.oeffne("/dev/fd/" + std::to_string(ends[0]));
        const bool ok = offen && leser.lies(stueck, 10000);
        {
            const std::lock_guard<std::mutex> held(lock);
            gelesen = ok;
        }
        changed.notify_all();
        std::vector<double> links;
        std::vector<double> rechts;
        const bool rest = ok && liesInStuecken(leser, {7000}, links, rechts);
        schreiber.join();
        ::close(ends[0]);
        ASSERT_TRUE(ok && rest) << Ton::kodierungName(kodierung) << ": " << Ton::getFehler();
        EXPECT_TRUE(vorDemRest) << Ton::kodierungName(kodierung);
        ASSERT_EQ(stueck.getSizeAkt(), 10000);
        for (long i = 0; i < 10000; ++i) {
            ASSERT_EQ(stueck.getLinks(i), voll.getLinks(i)) << "frame " << i;
            ASSERT_EQ(stueck.getRechts(i), voll.getRechts(i)) << "frame " << i;
        }
        expectFrames(links, rechts, voll, 10000, Ton::kodierungName(kodierung));
    }
}
#endif

#ifndef _WIN32
// A recorder that writes into a pipe is not held up by a reader that has not asked for the
// frames yet: once open, the reader takes the data in as it arrives (megabytes of it, more
// than the pipe holds), so the writer is done before the first read, whose frames are then
// those of a full load.
TEST(Reader, AnOpenStreamTakesItsDataInBeforeItIsRead) {
    const Ton ton = klang(800000);
    Bytes datei;
    ASSERT_TRUE(ton.speicherBytes(datei, Ton::Kodierung::Pcm16));
    const Ton voll = loaded(datei);
    std::mutex lock;
    std::condition_variable changed;
    bool geschrieben = false;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread schreiber([&] {
        for (std::size_t at = 0; at < datei.size();) {
            const ssize_t n = ::write(ends[1], datei.data() + at, datei.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
        {
            const std::lock_guard<std::mutex> held(lock);
            geschrieben = true;
        }
        changed.notify_all();
    });
    Ton::Leser leser;
    const bool offen = leser.oeffne("/dev/fd/" + std::to_string(ends[0]));
    bool vorDemLesen = false;
    {
        // Gives up after a while: the reads below then let the writer go on.
        std::unique_lock<std::mutex> held(lock);
        vorDemLesen = changed.wait_for(held, std::chrono::seconds(10), [&] { return geschrieben; });
    }
    std::vector<double> links;
    std::vector<double> rechts;
    const bool ok = offen && liesInStuecken(leser, {100000}, links, rechts);
    // Whatever the reader left (it failed, say), so that the writer ends.
    for (unsigned char rest[4096]; ::read(ends[0], rest, sizeof rest) > 0;) {
    }
    schreiber.join();
    ::close(ends[0]);
    ASSERT_TRUE(ok) << Ton::getFehler();
    EXPECT_TRUE(vorDemLesen);
    expectFrames(links, rechts, voll, 0, "the whole stream");
}
#endif

// The piece's capacity grows to the frames read (not those asked for), and a piece that fits
// is read in place. A read that fails (the file shrank since it was opened) closes the reader
// and leaves the piece as it was.
TEST(Reader, ThePieceGrowsToTheFramesReadAndAFailedReadClosesTheReader) {
    ScratchDir dir;
    const std::string datei = (dir / "a.wav").string();
    ASSERT_TRUE(klang(100000).speicher(datei));
    Ton voll;
    ASSERT_TRUE(voll.lade(datei));
    Ton::Leser leser;
    ASSERT_TRUE(leser.oeffne(datei));
    ASSERT_TRUE(leser.springe(99990));
    Ton stueck;
    ASSERT_TRUE(leser.lies(stueck, 1000));
    EXPECT_EQ(stueck.getSizeAkt(), 10);
    EXPECT_EQ(stueck.getSizeMax(), 10);
    Ton gross(50);
    ASSERT_TRUE(leser.springe(99980));
    ASSERT_TRUE(leser.lies(gross, 1000));
    EXPECT_EQ(gross.getSizeAkt(), 20);
    EXPECT_EQ(gross.getSizeMax(), 50);
    EXPECT_EQ(gross.getLinks(19), voll.getLinks(99999));
    ASSERT_TRUE(leser.springe(0));
    std::filesystem::resize_file(datei, 100000);
    Ton ziel(3);
    const TonState vorher(ziel);
    EXPECT_FALSE(leser.lies(ziel, 90000));
    EXPECT_NE(Ton::getFehler().find("shorter than when it was opened"), std::string::npos)
        << Ton::getFehler();
    EXPECT_TRUE(TonState(ziel) == vorher);
    EXPECT_FALSE(leser.offen());
}

// Calls out of turn and bad arguments are refused with a message.
TEST(Reader, CallsOutOfTurnAreRefused) {
    ScratchDir dir;
    const std::string datei = (dir / "a.wav").string();
    ASSERT_TRUE(klang(10).speicher(datei));
    Ton::Leser leser;
    Ton ziel;
    EXPECT_EQ(leser.position(), 0);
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
