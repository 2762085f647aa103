// The memory behind loads and saves: released sample arrays go to the next request they
// fit (of their own size down to half of it and of the same kind, small or in large pages;
// up to 32 MiB each, 64 MiB and four arrays in all), and byte buffers given back serve the
// next ones; a program that loads many files reuses them.
#include "platform/NativeFile.h"
#include "runtime/SampleStorage.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

namespace storage = wav::storage;

// Arrays a test holds, given back when it ends.
class Held {
public:
    ~Held() {
        for (const auto& [p, n] : arrays_)
            storage::release(p, n);
    }
    double* keep(double* p, std::size_t n) {
        arrays_.emplace_back(p, n);
        return p;
    }
    // Takes every array the cache holds, so that those the test gives back are the only
    // ones there: a request of n takes one of n to 2n + 1 doubles of its kind, and four
    // requests of each power of two (and of the least large count) take all arrays of that
    // range.
    void drainCache() {
        std::vector<std::size_t> counts{kLeastLarge};
        for (std::size_t n = 1; n * sizeof(double) <= storage::kMaxCachedBytes; n *= 2)
            counts.push_back(n);
        for (const std::size_t n : counts)
            for (std::size_t k = 0; k < storage::kCachedArrays; ++k)
                keep(storage::uninitialised(n), n);
    }

    static constexpr std::size_t kLeastLarge = storage::kLargeBytes / sizeof(double) + 1;

private:
    std::vector<std::pair<double*, std::size_t>> arrays_;
};

} // namespace

TEST(Storage, ReleasedArraysGoToTheNextRequestTheyFit) {
    Held held;
    held.drainCache();
    double* a = storage::uninitialised(1000);
    storage::release(a, 1000);
    EXPECT_EQ(storage::uninitialised(1000), a);
    storage::release(a, 1000);
    // Not to a request of more, nor of less than half: a small load never pins a large
    // array.
    EXPECT_NE(held.keep(storage::uninitialised(1001), 1001), a);
    EXPECT_NE(held.keep(storage::uninitialised(499), 499), a);
    EXPECT_EQ(storage::uninitialised(500), a);
    storage::release(a, 1000);
    EXPECT_EQ(held.keep(storage::uninitialised(1000), 1000), a);

    // The largest array kept: 32 MiB.
    constexpr std::size_t kMost = storage::kMaxCachedBytes / sizeof(double);
    double* gross = storage::uninitialised(kMost);
    storage::release(gross, kMost);
    EXPECT_EQ(held.keep(storage::uninitialised(kMost), kMost), gross);

    // Four arrays at most: of five given back, the first four come back (sizes three
    // apart, so that each request fits only its own).
    const std::size_t sizes[] = {100, 300, 900, 2700, 8100};
    double* arrays[5];
    for (int k = 0; k < 5; ++k)
        arrays[k] = storage::uninitialised(sizes[k]);
    for (int k = 0; k < 5; ++k)
        storage::release(arrays[k], sizes[k]);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(held.keep(storage::uninitialised(sizes[k]), sizes[k]), arrays[k]) << sizes[k];

    // A count whose bytes overflow is memory that cannot be had.
    const std::size_t zuViele = std::numeric_limits<std::size_t>::max() / sizeof(double) + 1;
    EXPECT_THROW(storage::uninitialised(zuViele), std::bad_alloc);
    EXPECT_THROW(storage::zeroed(zuViele), std::bad_alloc);
    EXPECT_EQ(storage::uninitialised(0), nullptr);
    EXPECT_EQ(storage::zeroed(0), nullptr);
}

// A one-minute stereo load's arrays (two of 21 MiB) are kept for the next load, in large
// pages: such an array goes only to a request in large pages too (which gives it back to
// the system as a mapping of its own size).
TEST(Storage, LargeArraysAreKeptForLargeRequestsWithinTheTotal) {
    Held held;
    held.drainCache();
    constexpr std::size_t kLeast = Held::kLeastLarge;
    double* a = storage::uninitialised(kLeast + 1000);
    storage::release(a, kLeast + 1000);
    EXPECT_NE(held.keep(storage::uninitialised(kLeast - 1), kLeast - 1), a);
    double* b = storage::uninitialised(kLeast);
    ASSERT_EQ(b, a);
    std::fill_n(b, kLeast, 1.0);
    storage::release(b, kLeast);
    EXPECT_EQ(held.keep(storage::uninitialised(kLeast), kLeast), b);

    // Two arrays of the most bytes, a one-minute load's pair, fit the cache together.
    constexpr std::size_t kMost = storage::kMaxCachedBytes / sizeof(double);
    static_assert(2 * storage::kMaxCachedBytes == storage::kMaxCachedTotal);
    double* x = storage::uninitialised(kMost);
    double* y = storage::uninitialised(kMost);
    storage::release(x, kMost);
    storage::release(y, kMost);
    for (int k = 0; k < 2; ++k) {
        double* back = held.keep(storage::uninitialised(kMost), kMost);
        EXPECT_TRUE(back == x || back == y);
    }
}

TEST(Storage, ScratchBuffersGivenBackServeTheNextOnes) {
    // Takes every buffer the pool keeps (16 at most).
    std::vector<std::unique_ptr<storage::ScratchBytes>> drained;
    for (int k = 0; k < 16; ++k) {
        drained.push_back(std::make_unique<storage::ScratchBytes>());
        drained.back()->reserve(0);
    }
    // A buffer freed instead of kept would likely be the one a plain allocation of its
    // size gets next; such a blocker keeps a freed buffer from passing for a kept one.
    std::vector<std::unique_ptr<unsigned char[]>> blockers;
    const auto givenBackAndTakenAgain = [&](std::size_t n) {
        unsigned char* p = nullptr;
        {
            storage::ScratchBytes s;
            p = s.reserve(n);
        }
        blockers.emplace_back(new unsigned char[n]);
        storage::ScratchBytes t;
        return t.reserve(n) == p;
    };
    EXPECT_TRUE(givenBackAndTakenAgain(1000));
    EXPECT_TRUE(givenBackAndTakenAgain((1u << 20) + 4096)); // the largest kept

    // A buffer keeps its memory while it is large enough; grown, it gives the old memory
    // back. Two at once never share memory.
    storage::ScratchBytes s;
    unsigned char* p = s.reserve(1000);
    EXPECT_EQ(s.reserve(500), p);
    EXPECT_EQ(s.reserve(1000), p);
    EXPECT_EQ(s.data(), p);
    unsigned char* q = s.reserve(5000);
    EXPECT_NE(q, p);
    storage::ScratchBytes t;
    EXPECT_EQ(t.reserve(1000), p);
    storage::ScratchBytes u;
    EXPECT_NE(u.reserve(10), p);
    EXPECT_NE(u.data(), q);
}

// What the cache cannot keep goes back to the system and takes no place in it: an array of
// more than 32 MiB, and one that the 64 MiB already kept leave no room for. Arrays go round
// the cache as often as they are given back.
TEST(Storage, WhatTheCacheCannotKeepTakesNoPlaceInIt) {
    Held held;
    held.drainCache();
    constexpr std::size_t kMost = storage::kMaxCachedBytes / sizeof(double);
    // A fresh array of an array's size, given out where the array went back to the system,
    // keeps a request after it from passing that memory off as the array kept.
    std::vector<std::unique_ptr<double[]>> blockers;
    const auto block = [&](std::size_t n) {
        if (n > Held::kLeastLarge)
            held.keep(storage::zeroed(n), n); // never from the cache
        else
            blockers.emplace_back(new double[n]);
    };
    // Whether four arrays given back all come back: the cache has every place free.
    const auto everyPlaceFree = [&] {
        const std::size_t sizes[] = {100, 300, 900, 2700};
        double* arrays[4];
        for (int k = 0; k < 4; ++k)
            arrays[k] = storage::uninitialised(sizes[k]);
        for (int k = 0; k < 4; ++k)
            storage::release(arrays[k], sizes[k]);
        bool all = true;
        for (int k = 0; k < 4; ++k) {
            block(sizes[k]);
            all = held.keep(storage::uninitialised(sizes[k]), sizes[k]) == arrays[k] && all;
        }
        return all;
    };

    storage::release(storage::uninitialised(kMost + 1), kMost + 1);
    EXPECT_TRUE(everyPlaceFree()) << "after an array of more than 32 MiB";

    double* x = storage::uninitialised(kMost);
    double* y = storage::uninitialised(kMost);
    double* s = storage::uninitialised(20000); // fits none of the four requests after
    storage::release(x, kMost);
    storage::release(y, kMost);
    storage::release(s, 20000);
    for (int round = 0; round < 3; ++round) {
        double* back[2];
        for (double*& b : back) {
            block(kMost);
            b = storage::uninitialised(kMost);
        }
        EXPECT_TRUE((back[0] == x && back[1] == y) || (back[0] == y && back[1] == x)) << round;
        storage::release(x, kMost);
        storage::release(y, kMost);
    }
    held.keep(storage::uninitialised(kMost), kMost);
    held.keep(storage::uninitialised(kMost), kMost);
    EXPECT_TRUE(everyPlaceFree()) << "after an array the total had no room for";
}

// An array resized keeps its first values and takes the new count: a large array that
// shrinks and stays large stays where it is where the system can, any other is moved.
TEST(Storage, ResizedArraysKeepTheirFirstValues) {
    Held held;
    constexpr std::size_t kLeast = Held::kLeastLarge;
    const struct {
        const char* name;
        std::size_t n;
        std::size_t m;
        bool staysOnLinux;
    } faelle[] = {
        {"same", 1000, 1000, true},
        {"grown", 1000, 5000, false},
        {"small_shrunk", 5000, 1000, false},
        {"large_shrunk", kLeast + 300000, kLeast, true},
        {"large_to_small", kLeast + 10, kLeast - 1, false},
        {"small_to_large", 1000, kLeast + 10, false},
        {"from_nothing", 0, 10, false},
        {"to_nothing", 10, 0, false},
    };
    for (const auto& fall : faelle) {
        double* p = storage::uninitialised(fall.n);
        for (std::size_t i = 0; i < fall.n; ++i)
            p[i] = static_cast<double>(i) + 0.5;
        double* q = held.keep(storage::resized(p, fall.n, fall.m), fall.m);
        bool kept = true;
        for (std::size_t i = 0; i < std::min(fall.n, fall.m); ++i)
            kept = kept && q[i] == static_cast<double>(i) + 0.5;
        EXPECT_TRUE(kept) << fall.name;
        std::fill_n(q, fall.m, -1.0);
        EXPECT_EQ(q == nullptr, fall.m == 0) << fall.name;
#ifdef __linux__
        const bool stays = fall.staysOnLinux;
#else
        const bool stays = fall.n == fall.m;
#endif
        if (stays) {
            EXPECT_EQ(q, p) << fall.name;
        }
    }
}

// The pool keeps 16 buffers at most, of about 1 MiB at most: of 17 given back, 16 come
// back, and a larger one goes back to the system.
TEST(Storage, ThePoolKeepsSixteenBuffersOfAboutOneMebibyte) {
    using Scratch = std::unique_ptr<storage::ScratchBytes>;
    const auto take = [](std::vector<Scratch>& into, int count, std::size_t n) {
        for (int k = 0; k < count; ++k) {
            into.push_back(std::make_unique<storage::ScratchBytes>());
            into.back()->reserve(n);
        }
    };
    std::vector<Scratch> drained; // every buffer the pool kept
    take(drained, 16, 0);
    std::vector<Scratch> given;
    take(given, 17, 1000);
    std::set<unsigned char*> kept;
    for (const Scratch& g : given)
        kept.insert(g->data());
    unsigned char* const last = given.back()->data();
    kept.erase(last);
    for (Scratch& g : given) // given back in order (clear() need not): the last finds the pool full
        g.reset();
    // A buffer freed instead of kept would likely be the one a plain allocation of its
    // size gets next; such a blocker keeps a freed buffer from passing for a kept one.
    std::vector<std::unique_ptr<unsigned char[]>> blockers;
    blockers.emplace_back(new unsigned char[1000]);
    std::vector<Scratch> again;
    take(again, 17, 1000);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(kept.erase(again[k]->data()), 1u) << k;
    EXPECT_NE(again[16]->data(), last);

    constexpr std::size_t kTooLarge = (1u << 20) + 4097;
    unsigned char* large = nullptr;
    {
        storage::ScratchBytes s;
        large = s.reserve(kTooLarge);
    }
    blockers.emplace_back(new unsigned char[kTooLarge]);
    storage::ScratchBytes t;
    EXPECT_NE(t.reserve(kTooLarge), large);
}

#ifdef __linux__
namespace {

// Whether every page of [p, p + n) is mapped: msync fails with ENOMEM on one that is not.
bool mapped(const unsigned char* p, std::size_t n) {
    return ::msync(const_cast<unsigned char*>(p), n, MS_ASYNC) == 0;
}

} // namespace

// The system's memory for large arrays: mapped zeroed at a 2 MiB boundary, to the array's
// last page and no further; shrunk, the pages past the bytes kept go back; released, all of
// it. A size that cannot be mapped fails with ENOMEM.
TEST(LargeMemory, ArraysLieAtTwoMebibytesAndGoBackPageByPage) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kBytes = 5 * kMiB; // a whole number of pages
    auto* p = static_cast<unsigned char*>(wav::native::allocateLarge(kBytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u);
    EXPECT_TRUE(mapped(p, kBytes));
    EXPECT_FALSE(mapped(p + kBytes, page));
    EXPECT_EQ(p[0] | p[kBytes / 2] | p[kBytes - 1], 0);
    p[kMiB] = 7;

    ASSERT_TRUE(wav::native::shrinkLarge(p, kBytes, kMiB + 1));
    EXPECT_TRUE(mapped(p, kMiB + 1));
    EXPECT_EQ(p[kMiB], 7);
    EXPECT_FALSE(mapped(p + kMiB + page, page));
    EXPECT_FALSE(mapped(p + kBytes - page, page));
    wav::native::releaseLarge(p, kMiB + 1);
    EXPECT_FALSE(mapped(p, page));

    errno = 0;
    EXPECT_EQ(wav::native::allocateLarge(std::numeric_limits<std::size_t>::max()), nullptr);
    EXPECT_EQ(errno, ENOMEM);
}

// Sample arrays go back to the system where the cache does not keep them: one too large to
// keep, one that moved to grow, and the pages a shrink or a smaller request leaves over.
TEST(Storage, WhatTheCacheDoesNotKeepGoesBackToTheSystem) {
    Held held;
    held.drainCache();
    constexpr std::size_t kMost = storage::kMaxCachedBytes / sizeof(double);
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto at = [](double* p, std::size_t offset) {
        return reinterpret_cast<unsigned char*>(p) + offset;
    };

    double* gross = storage::uninitialised(kMost + 1);
    storage::release(gross, kMost + 1);
    EXPECT_FALSE(mapped(at(gross, 0), page)) << "an array too large to keep";

    double* alt = storage::uninitialised(kMost + 1);
    double* neu = held.keep(storage::resized(alt, kMost + 1, kMost + 2), kMost + 2);
    ASSERT_NE(neu, alt);
    EXPECT_FALSE(mapped(at(alt, 0), page)) << "an array that moved";

    // 8 MiB and 8 bytes keep 10 MiB of 2 MiB pages.
    constexpr std::size_t kLeast = Held::kLeastLarge;
    double* kurz =
        held.keep(storage::resized(storage::uninitialised(kMost), kMost, kLeast), kLeast);
    EXPECT_TRUE(mapped(at(kurz, 0), kLeast * sizeof(double)));
    EXPECT_FALSE(mapped(at(kurz, 10 * kMiB), page)) << "a shrunk array";

    // A cached array of 32 MiB to a request of 16 MiB and 8 bytes: 18 MiB stay.
    double* voll = storage::uninitialised(kMost);
    storage::release(voll, kMost);
    double* halb = held.keep(storage::uninitialised(kMost / 2 + 1), kMost / 2 + 1);
    ASSERT_EQ(halb, voll);
    EXPECT_TRUE(mapped(at(halb, 0), (kMost / 2 + 1) * sizeof(double)));
    EXPECT_FALSE(mapped(at(halb, 18 * kMiB), page)) << "a cached array to a smaller request";
}

// A buffer whose arrays are too large to keep gives them back to the system as it goes.
TEST(Storage, ABufferTooLargeToKeepGivesItsMemoryBackAsItGoes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr auto kFrames = static_cast<long>(storage::kMaxCachedBytes / sizeof(double) + 1);
    std::vector<const unsigned char*> arrays;
    {
        Ton gross(kFrames);
        for (const double* p : {gross.datenLinks(), gross.datenRechts()})
            arrays.push_back(reinterpret_cast<const unsigned char*>(p));
        for (const unsigned char* p : arrays)
            ASSERT_TRUE(mapped(p, page));
    }
    for (const unsigned char* p : arrays)
        EXPECT_FALSE(mapped(p, page));
}
#endif
