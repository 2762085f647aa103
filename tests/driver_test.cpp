// Runs the test-tone program in a scratch directory and checks the two files it writes.
#include "TestSupport.h"
#include "WavBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

int wordAt(const Bytes& datei, std::size_t offset) {
    // The low byte comes first, and the offset must leave two bytes in the file, as nothing here
    // checks it.
    const int u = datei[offset] | datei[offset + 1] << 8;
    // Words from 32768 up are the negative half: C3 F8 gives 63683, and less 65536 that is -1853.
    return u >= 32768 ? u - 65536 : u;
}

// Runs the program in dir; returns its exit status.
int runDriver(const fs::path& dir, const std::string& umleitung = "") {
    return runProgram((fs::path(TON_DRIVER_DIR) / TON_DRIVER).make_preferred(), dir, umleitung,
                      TON_DRIVER_EMULATOR);
}

class Driver : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Refers into scratch, so scratch has to be declared, and thus constructed, before it.
    const fs::path& dir = scratch.path();
};

} // namespace

TEST_F(Driver, WritesTheToneAndItsReloadedCopy) {
    ASSERT_EQ(runDriver(dir), 0);
    const Bytes sinus2 = readFile(dir / "sinus2.wav");
    // 44 bytes of header and 44100 stereo frames of 4 bytes each.
    ASSERT_EQ(sinus2.size(), 176444u);
    EXPECT_EQ(Bytes(sinus2.begin(), sinus2.begin() + 44), canonicalHeader(44100, 44100));
    EXPECT_EQ(Bytes(sinus2.begin() + 44, sinus2.begin() + 48), (Bytes{0xFF, 0xFF, 0x32, 0x73}));
    EXPECT_EQ(Bytes(sinus2.end() - 4, sinus2.end()), (Bytes{0xC3, 0xF8, 0x49, 0x72}));
    EXPECT_EQ(wordAt(sinus2, sinus2.size() - 4), -1853);
    EXPECT_EQ(wordAt(sinus2, sinus2.size() - 2), 29257);

    for (std::size_t i = 0; i < 44100; ++i) {
        const std::size_t frame = 44 + 4 * i;
        const int links = wordAt(sinus2, frame);
        const int rechts = wordAt(sinus2, frame + 2);
        // The limits lie evenly about -1, the word the left channel starts on.
        ASSERT_TRUE(links >= -29492 && links <= 29490 && rechts >= -29492 && rechts <= 29490) << i;
        if (i >= 100) {
            // 400 bytes back is 100 frames, the left tone's period; frame 100 is the first whose
            // predecessor lies past the header.
            ASSERT_EQ(links, wordAt(sinus2, frame - 400)) << i;
        }
        if (i >= 50) {
            // The right tone repeats after 50 frames, or 200 bytes.
            ASSERT_EQ(rechts, wordAt(sinus2, frame - 200 + 2)) << i;
        }
    }
    // With double precision throughout, a load and a save keep every word.
    EXPECT_EQ(readFile(dir / "sinus3.wav"), sinus2);

    // The second run finds both files already there and must replace them with the same bytes.
    ASSERT_EQ(runDriver(dir), 0);
    EXPECT_EQ(readFile(dir / "sinus2.wav"), sinus2);
}

TEST_F(Driver, ReportsAFailedSaveAndExitsWithOne) {
    // A directory under the output's name makes the save fail.
    fs::create_directory(dir / "sinus2.wav");
    ASSERT_EQ(runDriver(dir, " 2>fehler.txt"), 1);
    std::ifstream fehler(dir / "fehler.txt");
    std::string zeile;
    std::getline(fehler, zeile);
    EXPECT_EQ(zeile.rfind("sinus2.wav: ", 0), 0u) << zeile;
    EXPECT_FALSE(fs::exists(dir / "sinus3.wav"));
}
