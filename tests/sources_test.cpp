// The byte sources lade reads through: every source gives the bytes asked for or says it
// cannot; a file's read window holds what it claims (the whole of a short file, 64 KiB
// from the last read of a longer one, nothing stale after a failed read), and a stream's
// blocks of 1 MiB are read across, read ahead as far as told and let go of once released.
#include "TestSupport.h"
#include "WavBytes.h"
#include "base/Error.h"
#include "io/ByteIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

Bytes patterned(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 7 % 251);
    return b;
}

bool holds(const unsigned char* p, const Bytes& bytes, std::size_t offset, std::size_t n) {
    return p != nullptr && std::memcmp(p, bytes.data() + offset, n) == 0;
}

#ifndef _WIN32
// A pipe a thread of its own writes the bytes into, then closes (a slow sender: `piece`
// bytes at a time, with a pause after each); its reading end is open as a stream source,
// which lives as long as the pipe.
class FedPipe {
public:
    explicit FedPipe(const Bytes& bytes, std::size_t piece = SIZE_MAX) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        readEnd_ = ends[0];
        writer_ = std::thread([&bytes, piece, into = ends[1]] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t done =
                    ::write(into, bytes.data() + at, std::min(piece, bytes.size() - at));
                if (done <= 0)
                    break;
                at += static_cast<std::size_t>(done);
                if (piece < bytes.size())
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            ::close(into);
        });
        source_ = wav::openSource("/dev/fd/" + std::to_string(readEnd_));
    }
    // Reads what the test left, so that the writer never writes into a pipe without a reader.
    ~FedPipe() {
        source_.reset();
        char rest[4096];
        while (readEnd_ >= 0 && ::read(readEnd_, rest, sizeof rest) > 0) {
        }
        ::close(readEnd_);
        if (writer_.joinable())
            writer_.join();
    }
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;

    wav::StreamSource* stream() const { return source_ ? source_->asStream() : nullptr; }

private:
    int readEnd_ = -1;
    std::thread writer_;
    std::unique_ptr<wav::ByteSource> source_;
};

// Whether the byte at offset arrives in the stream with no call of the test's waiting for it
// (within a few seconds: a reader that never reads fails the test rather than hangs it).
bool arrivesAhead(const wav::StreamSource& quelle, std::size_t offset) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (quelle.view(offset, 1) == nullptr) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
#endif

} // namespace

// Bytes in memory are all in view; a range past their end is not, and cannot be read.
TEST(Sources, MemoryGivesItsBytesAndRefusesRangesPastTheEnd) {
    const Bytes bytes = patterned(1000);
    wav::MemorySource quelle(bytes.data(), bytes.size());
    EXPECT_TRUE(holds(quelle.view(0, 1000), bytes, 0, 1000));
    EXPECT_TRUE(holds(quelle.view(997, 3), bytes, 997, 3));
    EXPECT_EQ(quelle.view(997, 4), nullptr);
    EXPECT_EQ(quelle.view(1001, 1), nullptr);
    // An empty range at the end is there to be read; one past the end is not.
    EXPECT_NE(quelle.view(1000, 0), nullptr);
    EXPECT_EQ(quelle.view(1001, 0), nullptr);
    Bytes kopie(3);
    quelle.readInto(997, 3, kopie.data());
    EXPECT_EQ(kopie, Bytes(bytes.end() - 3, bytes.end()));
    EXPECT_NO_THROW(quelle.readInto(1000, 0, kopie.data()));
    EXPECT_THROW(quelle.readInto(997, 4, kopie.data()), wav::Error);
    EXPECT_THROW(quelle.readInto(1001, 0, kopie.data()), wav::Error);
    std::size_t got = 99;
    EXPECT_TRUE(holds(quelle.read(990, 20, got), bytes, 990, 10));
    EXPECT_EQ(got, 10u);
    for (const std::uint64_t hinter : {std::uint64_t{1000}, std::uint64_t{1001}, UINT64_MAX}) {
        got = 99;
        quelle.read(hinter, 4, got);
        EXPECT_EQ(got, 0u) << hinter;
    }
}

// A file up to 256 KiB is read whole by its first read; a longer one through a window of
// 64 KiB from the read that missed it, which a read past the end leaves where it is. Every
// range a window holds is in view, every other one is not, and all can be read.
TEST(Sources, AFilesWindowHoldsWhatTheLastReadBrought) {
    ScratchDir dir;
    constexpr std::size_t kWhole = 256 * 1024;
    constexpr std::size_t kWindow = 64 * 1024;
    for (const std::size_t size : {std::size_t{200000}, kWhole}) {
        const Bytes bytes = patterned(size);
        writeFile(dir / "kurz", bytes);
        const std::unique_ptr<wav::ByteSource> quelle = wav::openSource((dir / "kurz").string());
        std::size_t got = 0;
        EXPECT_TRUE(holds(quelle->read(0, 12, got), bytes, 0, 12));
        EXPECT_TRUE(holds(quelle->view(0, size), bytes, 0, size)) << size;
        EXPECT_TRUE(holds(quelle->view(size - 5, 5), bytes, size - 5, 5)) << size;
    }

    const Bytes bytes = patterned(kWhole + 1);
    writeFile(dir / "lang", bytes);
    const std::unique_ptr<wav::ByteSource> quelle = wav::openSource((dir / "lang").string());
    std::size_t got = 0;
    EXPECT_TRUE(holds(quelle->read(1000, 8, got), bytes, 1000, 8));
    EXPECT_EQ(got, 8u);
    quelle->read(kWhole + 1, 4, got);
    EXPECT_EQ(got, 0u);
    const struct {
        std::size_t offset;
        std::size_t n;
        bool inView;
    } faelle[] = {{1000, 8, true},
                  {1000, kWindow, true},
                  {1000 + kWindow - 8, 8, true},
                  {1000 + kWindow - 8, 9, false},
                  {999, 1, false},
                  {1000 + kWindow, 1, false},
                  {kWhole - 4, 5, false}};
    for (const auto& fall : faelle) {
        const unsigned char* p = quelle->view(fall.offset, fall.n);
        EXPECT_EQ(p != nullptr, fall.inView) << fall.offset << "+" << fall.n;
        if (p != nullptr) {
            EXPECT_TRUE(holds(p, bytes, fall.offset, fall.n)) << fall.offset;
        }
        Bytes kopie(fall.n);
        quelle->readInto(fall.offset, fall.n, kopie.data());
        EXPECT_TRUE(holds(kopie.data(), bytes, fall.offset, fall.n)) << fall.offset;
    }
    EXPECT_TRUE(holds(quelle->read(kWhole - 4, 10, got), bytes, kWhole - 4, 5));
    EXPECT_EQ(got, 5u);
}

// A file that shrank since it was opened: the read that finds it shorter fails, and the
// window it was reading into holds nothing after it, so no range is in view with bytes
// other than its own.
TEST(Sources, AFailedReadLeavesNoStaleWindow) {
    ScratchDir dir;
    const Bytes bytes = patterned(300000);
    writeFile(dir / "a", bytes);
    const std::unique_ptr<wav::ByteSource> quelle = wav::openSource((dir / "a").string());
    std::size_t got = 0;
    ASSERT_TRUE(holds(quelle->read(0, 12, got), bytes, 0, 12));
    std::filesystem::resize_file(dir / "a", 200000);
    EXPECT_THROW(quelle->read(190000, 12, got), wav::Error);
    for (const std::size_t n : {1, 12}) {
        const unsigned char* p = quelle->view(0, n);
        EXPECT_TRUE(p == nullptr || holds(p, bytes, 0, n)) << n;
    }
    Bytes kopie(12);
    EXPECT_THROW(quelle->readInto(199990, 12, kopie.data()), wav::Error);
}

#ifndef _WIN32
// A stream is kept in blocks of 1 MiB: a range within a block is in view, to its very end
// and to the stream's; one across blocks is read into place, one past the end not at all.
TEST(Sources, AStreamIsReadAcrossItsBlocksAndNotPastItsEnd) {
    constexpr std::size_t kBlock = 1u << 20;
    const Bytes bytes = patterned(2 * kBlock + 10);
    const std::size_t size = bytes.size();
    const FedPipe pipe(bytes);
    wav::StreamSource* quelle = pipe.stream();
    ASSERT_NE(quelle, nullptr);
    EXPECT_EQ(quelle->size(), size);

    EXPECT_TRUE(holds(quelle->view(0, 100), bytes, 0, 100));
    EXPECT_TRUE(holds(quelle->view(kBlock - 100, 100), bytes, kBlock - 100, 100));
    EXPECT_EQ(quelle->view(kBlock - 100, 101), nullptr);
    EXPECT_TRUE(holds(quelle->view(size - 10, 10), bytes, size - 10, 10));
    EXPECT_EQ(quelle->view(size - 10, 11), nullptr);
    const struct {
        std::size_t offset;
        std::size_t n;
    } ueber[] = {{kBlock - 7, 8}, {kBlock - 1, 2}, {10, 2 * kBlock}, {size - 10, 10}};
    for (const auto& fall : ueber) {
        Bytes kopie(fall.n, 0xEE);
        quelle->readInto(fall.offset, fall.n, kopie.data());
        EXPECT_TRUE(holds(kopie.data(), bytes, fall.offset, fall.n)) << fall.offset;
    }
    Bytes kopie(11);
    EXPECT_THROW(quelle->readInto(size - 10, 11, kopie.data()), wav::Error);
    EXPECT_THROW(quelle->readInto(size + 1, 1, kopie.data()), wav::Error);
    std::size_t got = 0;
    EXPECT_TRUE(holds(quelle->read(kBlock - 3, 8, got), bytes, kBlock - 3, 8));
    EXPECT_EQ(got, 8u);
    EXPECT_TRUE(holds(quelle->read(size - 4, 10, got), bytes, size - 4, 4));
    EXPECT_EQ(got, 4u);
    for (const std::uint64_t hinter : {std::uint64_t{size}, std::uint64_t{size} + 1, UINT64_MAX}) {
        got = 99;
        quelle->read(hinter, 4, got);
        EXPECT_EQ(got, 0u) << hinter;
    }
}

// Read ahead on a thread of its own, a stream holds exactly the bytes up to where it was
// told to read, and waits for no more; asked for more, it reads on from there itself.
// Released bytes are not kept: each block goes once all of its bytes are released, and one
// still being filled stays however far the release reaches. While the reader reads, the
// caller waits for it and reads none itself.
TEST(Sources, AStreamReadAheadStopsWhereToldAndLetsGoOfWhatIsReleased) {
    constexpr std::size_t kBlock = 1u << 20;
    const Bytes bytes = patterned(6 * kBlock + 10);
    // A slow sender: a reader often finds the pipe empty and waits in the read.
    const FedPipe pipe(bytes, 16384);
    wav::StreamSource* quelle = pipe.stream();
    ASSERT_NE(quelle, nullptr);
    quelle->readAheadTo(kBlock + 5);
    ASSERT_TRUE(arrivesAhead(*quelle, kBlock + 4));
    EXPECT_TRUE(holds(quelle->view(kBlock, 5), bytes, kBlock, 5));
    EXPECT_EQ(quelle->awaitUpTo(2 * kBlock), kBlock + 5);
    EXPECT_EQ(quelle->view(kBlock, 6), nullptr);
    EXPECT_EQ(quelle->sizeUpTo(2 * kBlock + 3), 2 * kBlock + 3);
    EXPECT_TRUE(holds(quelle->view(2 * kBlock, 3), bytes, 2 * kBlock, 3));

    const struct {
        std::size_t released;
        std::size_t firstKept; // the first byte still in view
    } faelle[] = {
        {kBlock - 1, 0}, {kBlock, kBlock}, {2 * kBlock + 1, 2 * kBlock}, {3 * kBlock, 2 * kBlock}};
    for (const auto& fall : faelle) {
        quelle->release(fall.released);
        if (fall.firstKept > 0) {
            EXPECT_EQ(quelle->view(fall.firstKept - 1, 1), nullptr) << fall.released;
            Bytes kopie(1);
            EXPECT_THROW(quelle->readInto(fall.firstKept - 1, 1, kopie.data()), wav::Error);
        }
        EXPECT_TRUE(holds(quelle->view(fall.firstKept, 3), bytes, fall.firstKept, 3))
            << fall.released;
    }

    // The caller waits while the reader reads the rest: every byte arrives once, in order.
    quelle->readAheadTo(UINT64_MAX);
    EXPECT_EQ(quelle->awaitUpTo(UINT64_MAX), bytes.size());
    Bytes rest(bytes.size() - 3 * kBlock);
    quelle->readInto(3 * kBlock, rest.size(), rest.data());
    EXPECT_TRUE(holds(rest.data(), bytes, 3 * kBlock, rest.size()));
    EXPECT_EQ(quelle->size(), bytes.size());
}

// Reading ahead to no end, a stream holds at most 17 MiB past the bytes released: the reader
// waits there (unless the caller waits for more), each release lets it read on as far
// again, into the blocks released, and a stop ends its wait.
TEST(Sources, AStreamReadsAheadAtMostSeventeenMebibytesPastWhatIsReleased) {
    constexpr std::size_t kBlock = 1u << 20;
    constexpr std::size_t kAhead = 17 * kBlock;
    const Bytes bytes = patterned(kAhead + 3 * kBlock + 10);
    const FedPipe pipe(bytes);
    wav::StreamSource* quelle = pipe.stream();
    ASSERT_NE(quelle, nullptr);
    quelle->readAheadTo(UINT64_MAX);
    ASSERT_TRUE(arrivesAhead(*quelle, kAhead - 1));
    EXPECT_EQ(quelle->view(kAhead, 1), nullptr);
    EXPECT_EQ(quelle->awaitUpTo(kAhead + 1), kAhead + 1);
    quelle->release(2 * kBlock);
    ASSERT_TRUE(arrivesAhead(*quelle, kAhead + 2 * kBlock - 1));
    EXPECT_EQ(quelle->view(kAhead + 2 * kBlock, 1), nullptr);
    Bytes spaeter(2 * kBlock);
    quelle->readInto(kAhead, spaeter.size(), spaeter.data());
    EXPECT_TRUE(holds(spaeter.data(), bytes, kAhead, spaeter.size()));
    quelle->stopReadingAhead();
    quelle->release(UINT64_MAX);
    EXPECT_EQ(quelle->awaitUpTo(UINT64_MAX), bytes.size());
    EXPECT_TRUE(holds(quelle->view(bytes.size() - 10, 10), bytes, bytes.size() - 10, 10));
}

// A stream whose reads fail (here a pipe's end that only writes) fails the caller's wait with
// the reason, whether its reader thread or the caller read.
TEST(Sources, AStreamThatCannotBeReadFailsTheWait) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        const std::unique_ptr<wav::ByteSource> quelle =
            wav::openSource("/dev/fd/" + std::to_string(ends[1]));
        wav::StreamSource* strom = quelle->asStream();
        ASSERT_NE(strom, nullptr);
        strom->readAheadTo(100);
        EXPECT_THROW(strom->awaitUpTo(100), wav::Error);
        strom->stopReadingAhead();
        EXPECT_THROW(strom->sizeUpTo(100), wav::Error);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}
#endif
