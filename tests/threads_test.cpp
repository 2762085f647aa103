// Loads and saves on distinct buffers from many threads at once: each save carries its own
// buffer's rate and length, and each thread sees its own failures.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

TEST(Threads, ManyThreadsLoadAndSaveTheirOwnFiles) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    ScratchDir dir;
    for (int t = 0; t < kThreads; ++t) {
        Bytes frames;
        for (int i = 0; i < 10 + t; ++i) {
            put16(frames, static_cast<unsigned>(t));
            put16(frames, static_cast<unsigned>(-t) & 0xFFFF);
        }
        writeFile(dir / ("in" + std::to_string(t) + ".wav"),
                  riff(fmtChunk(1, 2, 8000u + 1000u * t, 16) + chunk("data", frames)));
    }

    std::vector<std::string> fehler(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string name = std::to_string(t);
            const std::string fehlt = (dir / ("fehlt" + name + ".wav")).string();
            for (int round = 0; round < kRounds; ++round) {
                Ton ton;
                if (!ton.lade((dir / ("in" + name + ".wav")).string()) ||
                    !ton.speicher((dir / ("out" + name + ".wav")).string()) || ton.lade(fehlt) ||
                    Ton::getFehler().rfind(fehlt + ": ", 0) != 0) {
                    fehler[t] = "round " + std::to_string(round) + ": " + Ton::getFehler();
                    return;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(fehler[t], "") << "thread " << t;
        const Bytes out = readFile(dir / ("out" + std::to_string(t) + ".wav"));
        const auto frames = static_cast<std::uint32_t>(10 + t);
        ASSERT_EQ(out.size(), 44 + 4 * frames) << "thread " << t;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 44), canonicalHeader(8000u + 1000u * t, frames))
            << "thread " << t;
    }
}

// A large sound loads and saves to the same bits whatever the number of threads, from a
// file and from memory, with a remainder that no thread's share divides evenly.
TEST(Threads, ResultsAreTheSameWhateverTheNumberOfThreads) {
    constexpr long kFrames = 2'500'003;
    Ton quelle(kFrames);
    for (long i = 0; i < kFrames; ++i)
        quelle.set(i, std::sin(0.001 * static_cast<double>(i)),
                   -1.1 + 2.2e-6 * static_cast<double>(i));
    ScratchDir dir;
    Ton::setThreadsMax(1);
    Bytes erwartet;
    ASSERT_TRUE(quelle.speicherBytes(erwartet, Ton::Kodierung::Pcm24));
    writeFile(dir / "a.wav", erwartet);
    Ton einzeln;
    ASSERT_TRUE(einzeln.lade((dir / "a.wav").string())) << Ton::getFehler();

    for (const unsigned threads : {2u, 3u, 7u, 8u}) {
        Ton::setThreadsMax(threads);
        Ton geladen;
        ASSERT_TRUE(geladen.lade((dir / "a.wav").string())) << Ton::getFehler();
        ASSERT_EQ(geladen.getSizeAkt(), kFrames);
        const auto gleich = [&](const Ton& a) {
            for (long i = 0; i < kFrames; ++i)
                if (a.getLinks(i) != einzeln.getLinks(i) || a.getRechts(i) != einzeln.getRechts(i))
                    return false;
            return true;
        };
        EXPECT_TRUE(gleich(geladen)) << threads << " threads";
        ASSERT_TRUE(quelle.speicher((dir / "b.wav").string(), Ton::Kodierung::Pcm24))
            << Ton::getFehler();
        EXPECT_TRUE(readFile(dir / "b.wav") == erwartet) << threads << " threads";
    }
    Ton::setThreadsMax(0);
}

// The block codecs too: blocks are encoded and decoded independently, so a save and a load
// split over threads give the one-thread bytes and values.
TEST(Threads, BlockCodecsGiveTheSameResultsWhateverTheNumberOfThreads) {
    constexpr long kFrames = 2'200'001;
    Ton quelle(kFrames);
    for (long i = 0; i < kFrames; ++i)
        quelle.set(i, 0.8 * std::sin(0.003 * static_cast<double>(i)),
                   0.5 * std::cos(0.0007 * static_cast<double>(i)));
    for (const Ton::Kodierung kodierung : {Ton::Kodierung::ImaAdpcm, Ton::Kodierung::MsAdpcm}) {
        Ton::setThreadsMax(1);
        Bytes einzeln;
        ASSERT_TRUE(quelle.speicherBytes(einzeln, kodierung)) << Ton::getFehler();
        Ton geladenEinzeln;
        ASSERT_TRUE(geladenEinzeln.ladeBytes(einzeln.data(), einzeln.size()));
        Ton::setThreadsMax(3);
        ScratchDir dir;
        ASSERT_TRUE(quelle.speicher((dir / "a.wav").string(), kodierung)) << Ton::getFehler();
        EXPECT_TRUE(readFile(dir / "a.wav") == einzeln) << static_cast<int>(kodierung);
        Ton geladen;
        ASSERT_TRUE(geladen.lade((dir / "a.wav").string())) << Ton::getFehler();
        ASSERT_EQ(geladen.getSizeAkt(), kFrames);
        bool gleich = true;
        for (long i = 0; i < kFrames && gleich; ++i)
            gleich = geladen.getLinks(i) == geladenEinzeln.getLinks(i) &&
                     geladen.getRechts(i) == geladenEinzeln.getRechts(i);
        EXPECT_TRUE(gleich) << static_cast<int>(kodierung);
    }
}
