// The byte sources lade reads through: every source gives the bytes asked for or says it
// cannot, and a file's read window holds what it claims: the whole of a short file, 64 KiB
// from the last read of a longer one, nothing stale after a failed read.
#include "TestSupport.h"
#include "WavBytes.h"
#include "base/Error.h"
#include "io/ByteIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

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

} // namespace

// Bytes in memory are all in view; a range past their end is not, and cannot be read.
TEST(Sources, MemoryGivesItsBytesAndRefusesRangesPastTheEnd) {
    const Bytes bytes = patterned(1000);
    wav::MemorySource quelle(bytes.data(), bytes.size());
    EXPECT_TRUE(holds(quelle.view(0, 1000), bytes, 0, 1000));
    EXPECT_TRUE(holds(quelle.view(997, 3), bytes, 997, 3));
    EXPECT_EQ(quelle.view(997, 4), nullptr);
    EXPECT_EQ(quelle.view(1001, 1), nullptr);
    Bytes kopie(3);
    quelle.readInto(997, 3, kopie.data());
    EXPECT_EQ(kopie, Bytes(bytes.end() - 3, bytes.end()));
    EXPECT_THROW(quelle.readInto(997, 4, kopie.data()), wav::Error);
    std::size_t got = 99;
    EXPECT_TRUE(holds(quelle.read(990, 20, got), bytes, 990, 10));
    EXPECT_EQ(got, 10u);
    quelle.read(1000, 4, got);
    EXPECT_EQ(got, 0u);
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
    const unsigned char* p = quelle->view(0, 12);
    EXPECT_TRUE(p == nullptr || holds(p, bytes, 0, 12));
    Bytes kopie(12);
    EXPECT_THROW(quelle->readInto(199990, 12, kopie.data()), wav::Error);
}
