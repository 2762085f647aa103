// A save that fails leaves the old file as it was and no temporary file behind.
#include "ScratchDir.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const Bytes kAlt(1000, 0xAB);

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

Bytes saved(const Ton& ton) {
    Bytes bytes;
    EXPECT_TRUE(ton.speicherBytes(bytes));
    return bytes;
}

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override { ton.set(0, 0.5, -0.5); }

    void expectFailure(const fs::path& ziel, const std::string& grund) {
        EXPECT_FALSE(ton.speicher(ziel.string()));
        EXPECT_EQ(Ton::getFehler().rfind(ziel.string() + ": ", 0), 0u) << Ton::getFehler();
        EXPECT_NE(Ton::getFehler().find(grund), std::string::npos) << Ton::getFehler();
    }

    ScratchDir scratch;
    const fs::path& dir = scratch.path();
    Ton ton{44100};
};

#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << why
#else
#define SKIP_ON_WINDOWS(why)
#endif

} // namespace

TEST_F(SaveFile, ReplacesAnExistingFileAndLeavesNothingElse) {
    writeFile(dir / "a.wav", kAlt);
    ASSERT_TRUE(ton.speicher((dir / "a.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "a.wav"), saved(ton));
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

TEST_F(SaveFile, ReplacesAFileWithAUtf8NameAndLoadsIt) {
    const std::string name = (dir / "x").string() + "\xC3\x9F"
                                                    "e \xC3\xA4.wav"; // "Grüße ä.wav"
    const std::string grusse = (dir / "Gr").string() + "\xC3\xBC\xC3\x9F"
                                                       "e \xC3\xA4.wav";
    for (const std::string& ziel : {name, grusse}) {
        ASSERT_TRUE(ton.speicher(ziel)) << Ton::getFehler();
        ton.set(1, 0.25, 0.25);
        ASSERT_TRUE(ton.speicher(ziel)) << Ton::getFehler();
        Ton geladen;
        ASSERT_TRUE(geladen.lade(ziel)) << Ton::getFehler();
        Bytes wieder;
        ASSERT_TRUE(geladen.speicherBytes(wieder));
        EXPECT_EQ(wieder, saved(ton));
    }
    EXPECT_EQ(entries(dir).size(), 2u);
}

TEST_F(SaveFile, KeepsThePermissionBits) {
    SKIP_ON_WINDOWS("Windows files have no POSIX permission bits");
    for (const fs::perms bits :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        writeFile(dir / "a.wav", kAlt);
        fs::permissions(dir / "a.wav", bits);
        ASSERT_TRUE(ton.speicher((dir / "a.wav").string())) << Ton::getFehler();
        EXPECT_EQ(fs::status(dir / "a.wav").permissions(), bits);
    }
}

TEST_F(SaveFile, ALinkStaysALinkAndItsFileIsReplaced) {
    SKIP_ON_WINDOWS("symbolic links need special rights on Windows");
    fs::create_directory(dir / "echt");
    writeFile(dir / "echt" / "a.wav", kAlt);
    fs::create_symlink("echt/a.wav", dir / "link.wav");
    ASSERT_TRUE(ton.speicher((dir / "link.wav").string())) << Ton::getFehler();
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(readFile(dir / "echt" / "a.wav"), saved(ton));
    EXPECT_EQ(entries(dir / "echt"), std::set<std::string>{"a.wav"});
}

TEST_F(SaveFile, ReadOnlyFileIsNotReplaced) {
    writeFile(dir / "a.wav", kAlt);
    fs::permissions(dir / "a.wav", fs::perms::owner_read);
    if (std::ofstream(dir / "a.wav", std::ios::app).is_open())
        GTEST_SKIP() << "this user may write a read-only file (root)";
    expectFailure(dir / "a.wav", "Permission denied");
    EXPECT_EQ(readFile(dir / "a.wav"), kAlt);
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

TEST_F(SaveFile, DevicesAreWrittenInPlace) {
    EXPECT_TRUE(ton.speicher("/dev/null")) << Ton::getFehler();
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    expectFailure("/dev/full", "No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(SaveFile, MissingDirectoryAndDirectoryTargetCreateNothing) {
    expectFailure(dir / "fehlt" / "a.wav", "No such file or directory");
    expectFailure(dir, "Is a directory");
    EXPECT_TRUE(entries(dir).empty());
}

TEST_F(SaveFile, ReadOnlyDirectoryKeepsTheOldFile) {
    writeFile(dir / "a.wav", kAlt);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir / "probe").is_open()) {
        fs::remove(dir / "probe");
        GTEST_SKIP() << "this user may write into a read-only directory (root)";
    }
    expectFailure(dir / "a.wav", "Permission denied");
    EXPECT_EQ(readFile(dir / "a.wav"), kAlt);
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

// A 64 KiB file system holds the old file but not the new one of 176 KiB.
TEST_F(SaveFile, FullFileSystemKeepsTheOldFile) {
    const fs::path mnt = dir / "klein";
    fs::create_directory(mnt);
    const std::string mount =
        "mount -t tmpfs -o size=64k tmpfs \"" + mnt.string() + "\" 2>/dev/null";
    if (std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights)";
    writeFile(mnt / "a.wav", kAlt);
    expectFailure(mnt / "a.wav", "No space left on device");
    const Bytes danach = readFile(mnt / "a.wav");
    const std::set<std::string> names = entries(mnt);
    std::system(("umount \"" + mnt.string() + "\"").c_str());
    EXPECT_EQ(danach, kAlt);
    EXPECT_EQ(names, std::set<std::string>{"a.wav"});
}
