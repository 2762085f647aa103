// Loads and saves on distinct buffers from many threads at once: each save carries its own
// buffer's rate and length, and each thread sees its own failures.
#include "TestSupport.h"
#include "WavBytes.h"
#include "runtime/Parallel.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
// (whole or of a range) split over threads give the one-thread bytes and values.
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
        // A range that starts inside a block: that block's frames from the range on, then
        // the blocks after it in several threads.
        constexpr long kAb = 1001;
        Ton teil;
        ASSERT_TRUE(teil.lade((dir / "a.wav").string(), kAb, kFrames - 2 * kAb))
            << Ton::getFehler();
        ASSERT_EQ(teil.getSizeAkt(), kFrames - 2 * kAb);
        bool teilGleich = true;
        for (long i = 0; i < teil.getSizeAkt() && teilGleich; ++i)
            teilGleich = teil.getLinks(i) == geladenEinzeln.getLinks(kAb + i) &&
                         teil.getRechts(i) == geladenEinzeln.getRechts(kAb + i);
        EXPECT_TRUE(teilGleich) << static_cast<int>(kodierung) << ", a range";
    }
}

// A process starts with the default limit, the processors it may use but at most 8; a
// limit set is the limit, and 0 goes back to the default.
TEST(Threads, TheLimitStartsAtTheDefaultAndIsWhatWasSet) {
    const unsigned anfangs = Ton::getThreadsMax();
    Ton::setThreadsMax(0);
    EXPECT_EQ(Ton::getThreadsMax(), anfangs);
    EXPECT_GE(anfangs, 1u);
    EXPECT_LE(anfangs, 8u);
    for (const unsigned n : {1u, 3u, 8u, 20u}) {
        Ton::setThreadsMax(n);
        EXPECT_EQ(Ton::getThreadsMax(), n);
    }
    Ton::setThreadsMax(0);
    EXPECT_EQ(Ton::getThreadsMax(), anfangs);
}

// Work splits into parts of at least the minimum each, no more than the limit, and every
// part runs once.
TEST(Threads, WorkSplitsIntoPartsOfTheMinimumEachRunOnce) {
    Ton::setThreadsMax(4);
    const struct {
        std::uint64_t units;
        std::uint64_t minimum;
        unsigned parts;
    } faelle[] = {{0, 10, 1}, {9, 10, 1}, {10, 10, 1}, {29, 10, 2}, {30, 10, 3}, {1000, 10, 4}};
    for (const auto& fall : faelle)
        EXPECT_EQ(wav::parallel::partsFor(fall.units, fall.minimum), fall.parts)
            << fall.units << " of " << fall.minimum;
    for (const unsigned parts : {1u, 2u, 4u, 7u}) {
        std::vector<std::atomic<int>> runs(parts + 1);
        wav::parallel::run(parts, [&](unsigned part) { ++runs[std::min(part, parts)]; });
        for (unsigned part = 0; part <= parts; ++part)
            EXPECT_EQ(runs[part].load(), part < parts ? 1 : 0) << part << " of " << parts;
    }
}

// The runner's threads stay for the next call, at most 64 of them: where every one is busy,
// a call's parts run on its caller's thread after part 0, so a part may wait for part 0
// (as a stream's helpers wait for the pieces part 0 hands them) however many calls run at
// once. A failing part is rethrown to the caller once every part has run.
TEST(Threads, PartsMayWaitForPartZeroHoweverBusyTheThreadsAre) {
    constexpr int kCallers = 80;
    constexpr unsigned kParts = 4;
    std::atomic<int> fehler{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&] {
            std::mutex lock;
            std::condition_variable fertig;
            bool nullFertig = false;
            std::vector<std::atomic<int>> runs(kParts);
            const std::thread::id caller = std::this_thread::get_id();
            wav::parallel::run(kParts, [&](unsigned part) {
                if (part == 0) {
                    if (std::this_thread::get_id() != caller)
                        ++fehler;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    const std::lock_guard<std::mutex> held(lock);
                    nullFertig = true;
                    fertig.notify_all();
                } else {
                    std::unique_lock<std::mutex> held(lock);
                    fertig.wait(held, [&] { return nullFertig; });
                }
                ++runs[part];
            });
            for (const auto& n : runs)
                if (n != 1)
                    ++fehler;
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(fehler.load(), 0);

    std::atomic<int> ran{0};
    EXPECT_THROW(wav::parallel::run(3,
                                    [&](unsigned part) {
                                        ++ran;
                                        if (part > 0)
                                            throw std::runtime_error("part");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 3);
}

#ifndef _WIN32
// Where no thread can be started (the process may have no more tasks), every part runs on
// the caller's thread: a load split over four parts still gives every frame. The child
// process runs as a user that root is not (for whom the limit holds), allowed no tasks
// beyond those it has.
TEST(Threads, APartWhoseThreadCannotStartRunsOnTheCaller) {
    constexpr long kFrames = 4 * (1L << 18) + 5;
    Ton quelle(kFrames);
    for (long i = 0; i < kFrames; ++i)
        quelle.set(i, std::sin(0.001 * static_cast<double>(i)), 1e-6 * static_cast<double>(i));
    Bytes datei;
    ASSERT_TRUE(quelle.speicherBytes(datei));
    Ton::setThreadsMax(1);
    Ton erwartet;
    ASSERT_TRUE(erwartet.ladeBytes(datei.data(), datei.size()));
    Ton::setThreadsMax(4);
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        const rlimit keine{0, 0};
        if ((::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ||
            ::setrlimit(RLIMIT_NPROC, &keine) != 0)
            ::_exit(2);
        try {
            std::thread([] {}).join();
            ::_exit(3);
        } catch (const std::system_error&) {
        }
        Ton ton;
        if (!ton.ladeBytes(datei.data(), datei.size()) || ton.getSizeAkt() != kFrames)
            ::_exit(4);
        for (long i = 0; i < kFrames; ++i)
            if (ton.getLinks(i) != erwartet.getLinks(i) ||
                ton.getRechts(i) != erwartet.getRechts(i))
                ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "threads could not be refused here (status " << WEXITSTATUS(status)
                     << ": no user to switch to, or the task limit does not hold)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: the load failed, 5: a frame differs";
}
#endif

namespace {

// Waits until ready() holds, for a few seconds at most: a broken pool or helper fails the
// test rather than hanging it.
template <typename Ready> bool eventually(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

using HelperJob = wav::parallel::Helper::Job;

// Whether the parts of a call all run at once: each waits for all to have begun.
bool allAtOnce(unsigned parts) {
    std::atomic<unsigned> begun{0};
    std::atomic<bool> alone{false};
    wav::parallel::run(parts, [&](unsigned) {
        ++begun;
        if (!eventually([&] { return begun.load() == parts || alone.load(); }))
            alone = true;
    });
    return !alone.load() && begun.load() == parts;
}

} // namespace

// Where threads are free, a call's parts run at once. The threads stay for the next calls:
// at most 64 besides the caller's, however many calls.
TEST(Threads, PartsRunAtOnceOnThreadsThatStay) {
    for (const unsigned parts : {2u, 5u, 8u})
        EXPECT_TRUE(allAtOnce(parts)) << parts << " parts";

    std::mutex lock;
    std::set<std::thread::id> threads;
    for (int call = 0; call < 100; ++call)
        wav::parallel::run(8, [&](unsigned) {
            const std::lock_guard<std::mutex> held(lock);
            threads.insert(std::this_thread::get_id());
        });
    EXPECT_LE(threads.size(), 65u);
}

#ifndef _WIN32
// A child process of fork has none of its parent's threads (one of them may have held the
// runner's lock) and starts threads of its own.
TEST(Threads, AForkedChildRunsPartsOnThreadsOfItsOwn) {
#ifdef TON_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process with threads";
#elif defined(TON_UNDER_QEMU_USER)
    GTEST_SKIP() << "qemu-user aborts when the child of a process with threads starts threads";
#else
    ASSERT_TRUE(allAtOnce(4));
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0)
        ::_exit(allAtOnce(4) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's parts ran apart";
#endif
}
#endif

// Where all 64 of the runner's threads are busy, a call's parts run on its caller's thread,
// in order after part 0, and what the first failing part threw is rethrown.
TEST(Threads, WhereEveryThreadIsBusyPartsRunOnTheCallerInOrder) {
    constexpr unsigned kBusy = 65; // the blocking call's own part and one on each thread
    std::atomic<unsigned> busy{0};
    std::atomic<bool> released{false};
    std::thread blocker([&] {
        wav::parallel::run(kBusy, [&](unsigned) {
            ++busy;
            eventually([&] { return released.load(); });
        });
    });
    const bool allBusy = eventually([&] { return busy.load() == kBusy; });
    std::vector<unsigned> order;
    std::atomic<bool> elsewhere{false};
    std::string rethrown;
    if (allBusy) {
        const std::thread::id caller = std::this_thread::get_id();
        try {
            wav::parallel::run(4, [&](unsigned part) {
                if (std::this_thread::get_id() != caller) {
                    elsewhere = true;
                    return;
                }
                order.push_back(part);
                if (part == 0) // time for a thread that should not be there to take a part
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                else
                    throw std::runtime_error("part " + std::to_string(part));
            });
        } catch (const std::runtime_error& e) {
            rethrown = e.what();
        }
    }
    released = true;
    blocker.join();
    ASSERT_TRUE(allBusy) << busy.load() << " of " << kBusy << " parts began";
    EXPECT_FALSE(elsewhere.load());
    EXPECT_EQ(order, (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(rethrown, "part 1");
}

// The helper does pieces ahead of the caller, at most `ahead` (1 to 64) past the last one
// taken back; each piece is done once, by the helper or by the caller, and is done when
// take() returns. Jobs follow each other on one helper, each numbering its pieces from 0.
TEST(Threads, TheHelperWorksAheadOfTheCallerEachPieceOnce) {
    wav::parallel::Helper helper;
    const struct {
        std::size_t ahead;
        std::size_t most;
    } faelle[] = {{0, 1}, {1, 1}, {3, 3}, {64, 64}, {100, 64}};
    for (const auto& fall : faelle) {
        constexpr std::size_t kPieces = 150;
        std::vector<std::atomic<int>> runs(kPieces);
        std::atomic<std::size_t> takenBack{0}; // at least the pieces taken back
        std::atomic<std::size_t> onHelper{0};
        std::atomic<int> fehler{0};
        const std::thread::id caller = std::this_thread::get_id();
        // Long enough for the helper to fall asleep: the job wakes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            HelperJob job(helper, kPieces, fall.ahead, [&](std::size_t k, bool helperThread) {
                if (k >= kPieces || helperThread == (std::this_thread::get_id() == caller) ||
                    (helperThread && k >= takenBack.load() + fall.most)) {
                    ++fehler;
                    return;
                }
                if (helperThread) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    ++onHelper;
                }
                ++runs[k];
            });
            // Alone, the helper goes as far ahead as it may, and no further.
            EXPECT_TRUE(eventually([&] { return onHelper.load() >= fall.most; })) << fall.ahead;
            // Long enough, on a busy machine too, for the helper to have fallen asleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(onHelper.load(), fall.most) << fall.ahead;
            // A piece taken back wakes it for the next one.
            takenBack = 1;
            job.take(0);
            EXPECT_TRUE(eventually([&] { return onHelper.load() > fall.most; })) << fall.ahead;
            for (std::size_t k = 1; k < kPieces; ++k) {
                takenBack = k + 1;
                job.take(k);
                EXPECT_EQ(runs[k].load(), 1) << "piece " << k << ", ahead " << fall.ahead;
            }
        }
        EXPECT_EQ(fehler.load(), 0) << fall.ahead;
        for (std::size_t k = 0; k < kPieces; ++k)
            EXPECT_EQ(runs[k].load(), 1) << "piece " << k << ", ahead " << fall.ahead;
    }
}

// What a piece throws is rethrown by the take() of that piece, whichever thread did it; the
// job goes on after it, and what a piece threw that was never taken back is dropped with
// its job: no later job sees it.
TEST(Threads, TheHelperRethrowsAPiecesFailureWhereItIsTakenBack) {
    wav::parallel::Helper helper;
    const auto noLaterJobSeesIt = [&] {
        std::atomic<std::size_t> onHelper{0};
        HelperJob job(helper, 64, 64, [&](std::size_t, bool helperThread) {
            if (helperThread)
                ++onHelper;
        });
        EXPECT_TRUE(eventually([&] { return onHelper.load() == 64; }));
        for (std::size_t k = 0; k < 64; ++k)
            EXPECT_NO_THROW(job.take(k)) << k;
    };
    {
        std::atomic<int> onHelper{0};
        HelperJob job(helper, 4, 2, [&](std::size_t k, bool helperThread) {
            if (helperThread)
                ++onHelper;
            if (k == 1)
                throw std::runtime_error("piece 1");
        });
        ASSERT_TRUE(eventually([&] { return onHelper.load() == 2; }));
        EXPECT_NO_THROW(job.take(0));
        try {
            job.take(1);
            ADD_FAILURE() << "piece 1 did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "piece 1");
        }
        EXPECT_NO_THROW(job.take(2));
        EXPECT_NO_THROW(job.take(3));
    }
    noLaterJobSeesIt();
    {
        std::atomic<int> onHelper{0};
        HelperJob job(helper, 4, 3, [&](std::size_t k, bool helperThread) {
            if (helperThread)
                ++onHelper;
            if (k == 2)
                throw std::runtime_error("piece 2");
        });
        ASSERT_TRUE(eventually([&] { return onHelper.load() == 3; }));
        job.take(0);
    }
    noLaterJobSeesIt();
    // Pieces one after another, each throwing: the caller takes some of them itself.
    for (int round = 0; round < 50; ++round) {
        HelperJob job(helper, 3, 1, [](std::size_t k, bool) {
            if (k > 0)
                throw std::runtime_error("piece");
        });
        job.take(0);
        EXPECT_THROW(job.take(1), std::runtime_error);
        EXPECT_THROW(job.take(2), std::runtime_error);
    }
    noLaterJobSeesIt();
}

// A job left before its end starts no piece after, and waits for the one the helper is on.
TEST(Threads, AJobLeftEarlyWaitsForTheHelpersPieceAndStartsNoMore) {
    wav::parallel::Helper helper;
    for (const std::size_t taken : {0u, 1u, 3u}) {
        std::atomic<bool> left{false};
        std::atomic<int> startedAfter{0};
        std::atomic<std::size_t> begun{0};
        std::atomic<std::size_t> ended{0};
        {
            HelperJob job(helper, 20, 4, [&](std::size_t, bool helperThread) {
                if (left)
                    ++startedAfter;
                if (helperThread) {
                    ++begun;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ++ended;
                }
            });
            for (std::size_t k = 0; k < taken; ++k)
                job.take(k);
            EXPECT_TRUE(eventually([&] { return begun.load() > taken; })) << taken;
        }
        left = true;
        EXPECT_EQ(ended.load(), begun.load()) << taken;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(startedAfter.load(), 0) << taken;
    }
}

#ifdef __linux__
namespace {

std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Five seconds of a sine at 44.1 kHz, saved in the directory; the file's name.
std::string fuenfSekunden(const ScratchDir& dir) {
    Ton ton(5 * 44100);
    for (long i = 0; i < ton.getSizeAkt(); ++i)
        ton.set(i, std::sin(0.01 * static_cast<double>(i)), 0.5);
    const std::string quelle = (dir / "quelle.wav").string();
    EXPECT_TRUE(ton.speicher(quelle)) << Ton::getFehler();
    return quelle;
}

} // namespace

// The writer and the reader keep to the thread limit: each shares its pieces with at most
// limit - 1 threads of its own, and a limit of one turns their threads off (asked for 4, a
// machine with one processor has them too).
TEST(Threads, TheWriterAndTheReaderKeepToTheThreadLimit) {
    ScratchDir dir;
    const std::string quelle = fuenfSekunden(dir);
    // A runtime that starts a thread of its own with the process's first other one (as
    // ThreadSanitizer does) has started it before the counts.
    std::thread([] {}).join();
    for (const unsigned threads : {1u, 2u, 4u}) {
        Ton::setThreadsMax(threads);
        const std::size_t vorher = threadsOfThisProcess();
        Ton::Schreiber schreiber;
        Ton::Leser leser;
        Ton stueck;
        ASSERT_TRUE(schreiber.oeffne((dir / "ziel.wav").string(), 44100) && leser.oeffne(quelle));
        for (int k = 0; k < 5; ++k)
            ASSERT_TRUE(leser.lies(stueck, 44100) &&
                        schreiber.schreibe(stueck, 0, stueck.getSizeAkt()));
        const std::size_t started = threadsOfThisProcess() - vorher;
        EXPECT_LE(started, 2 * (threads - 1)) << threads << " threads";
        if (threads > 1) {
            EXPECT_GT(started, 0u) << threads << " threads";
        }
        ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    }
    Ton::setThreadsMax(0);
}

// A reader whose pieces are short (a few thousand frames, where a thread would cost about
// what it saves) starts no thread of its own, however many it may use.
TEST(Threads, AReaderOfShortPiecesStartsNoThread) {
    ScratchDir dir;
    const std::string quelle = fuenfSekunden(dir);
    Ton::setThreadsMax(4);
    // A runtime that starts a thread of its own with the process's first other one (as
    // ThreadSanitizer does) has started it before the count.
    std::thread([] {}).join();
    const std::size_t vorher = threadsOfThisProcess();
    Ton::Leser leser;
    Ton stueck;
    ASSERT_TRUE(leser.oeffne(quelle));
    for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(leser.lies(stueck, 4000) && stueck.getSizeAkt() == 4000) << k;
    EXPECT_EQ(threadsOfThisProcess(), vorher);
    Ton::setThreadsMax(0);
}

// A call of n parts takes at most n - 1 threads besides its caller's, which stay for the next
// calls: a process that splits work into n parts again and again has no more threads than that.
TEST(Threads, ACallTakesAThreadForEachPartButTheCallersAndKeepsThem) {
    // A runtime that starts a thread of its own with the process's first other one (as
    // ThreadSanitizer does) has started it before the counts.
    std::thread([] {}).join();
    for (const unsigned parts : {2u, 5u, 8u}) {
        const std::size_t vorher = threadsOfThisProcess();
        EXPECT_TRUE(allAtOnce(parts)) << parts << " parts";
        const std::size_t danach = threadsOfThisProcess();
        EXPECT_LE(danach, vorher + parts - 1) << parts << " parts";
        for (int call = 0; call < 10; ++call)
            EXPECT_TRUE(allAtOnce(parts)) << parts << " parts";
        EXPECT_LE(threadsOfThisProcess(), danach) << parts << " parts, again";
    }
}
#endif
