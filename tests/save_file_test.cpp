// A save that fails leaves the old file as it was and no temporary file behind.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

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

    void fullFileSystemKeepsTheOldFile(bool ext4);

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
#ifndef _WIN32
    // A new file has 0666 less the umask, as any program's.
    const mode_t maske = ::umask(0);
    ::umask(maske);
    ASSERT_TRUE(ton.speicher((dir / "neu.wav").string())) << Ton::getFehler();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "neu.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~maske);
#endif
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

TEST_F(SaveFile, MissingDirectoryAndDirectoryTargetCreateNothing) {
    expectFailure(dir / "fehlt" / "a.wav", "No such file or directory");
    expectFailure(dir, "Is a directory");
    EXPECT_TRUE(entries(dir).empty());
    // A file where a directory of the name should be (Windows finds no such path).
    writeFile(dir / "datei", kAlt);
#ifdef _WIN32
    expectFailure(dir / "datei" / "a.wav", "No such file or directory");
#else
    expectFailure(dir / "datei" / "a.wav", "Not a directory");
#endif
    EXPECT_EQ(entries(dir), std::set<std::string>{"datei"});
    EXPECT_EQ(readFile(dir / "datei"), kAlt);
}

TEST_F(SaveFile, AnEmptyNameIsRefusedAndCreatesNothing) {
    const std::set<std::string> vorher = entries(fs::current_path());
    EXPECT_FALSE(ton.speicher(""));
    EXPECT_EQ(Ton::getFehler(), "the file name is empty");
    EXPECT_FALSE(ton.lade(""));
    EXPECT_EQ(Ton::getFehler(), "the file name is empty");
    EXPECT_EQ(entries(fs::current_path()), vorher);
}

// The longest name a file system takes can be created and replaced: the temporary name
// beside it is shortened to fit.
TEST_F(SaveFile, TheLongestNameCanBeSavedAndReplaced) {
    const fs::path lang = dir / (std::string(251, 'n') + ".wav");
    for (int mal = 0; mal < 2; ++mal)
        ASSERT_TRUE(ton.speicher(lang.string())) << Ton::getFehler();
    EXPECT_EQ(readFile(lang), saved(ton));
    EXPECT_EQ(entries(dir).size(), 1u);
}

#ifdef _WIN32
// NUL is the Windows null device: written in place, nothing renamed over it.
TEST_F(SaveFile, TheNullDeviceIsWrittenInPlace) {
    const fs::path vorher = fs::current_path();
    fs::current_path(dir);
    const bool ok = ton.speicher("NUL");
    const std::string fehler = Ton::getFehler();
    const std::set<std::string> danach = entries(dir);
    fs::current_path(vorher);
    EXPECT_TRUE(ok) << fehler;
    EXPECT_TRUE(danach.empty());
}
#endif

#ifndef _WIN32

namespace {

constexpr uid_t kNobody = 65534;
const std::string kAlsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// A program of the tests, started as the tests are (through the emulator of a cross build).
std::string programm(const std::string& pfad) {
    return std::string(TON_DRIVER_EMULATOR) + " \"" + pfad + "\"";
}

std::string eigenesProgramm() {
    return programm(fs::read_symlink("/proc/self/exe").string());
}

// The unprivileged save of tests/users/save.cpp, to target, expected to fail with grund
// where one is given.
std::string speichernAlsNobody(const fs::path& ziel, const std::string& grund = "") {
    return kAlsNobody + programm(TON_USER_SAVE) + " \"" + ziel.string() + "\"" +
           (grund.empty() ? "" : " '" + grund + "'");
}

// Whether nobody may enter the directory (and write in it): a private temporary directory
// (TMPDIR of mode 0700) shuts the unprivileged half of a test out.
bool nobodyReaches(const fs::path& dir, bool write) {
    const std::string test = kAlsNobody + "test -x \"" + dir.string() + "\"" +
                             (write ? " -a -w \"" + dir.string() + "\"" : "");
    return std::system(test.c_str()) == 0;
}

// Runs the current test again as the unprivileged user nobody where the tests run as
// root, so that permission checks root would pass are tried. True in the child and where
// the caller is not root; skips the test where nobody cannot make its scratch directory.
bool asUnprivileged() {
    if (::geteuid() != 0 || std::getenv("TON_UNPRIVILEGED") != nullptr)
        return true;
    if (!nobodyReaches(fs::temp_directory_path(), true)) {
        [] {
            GTEST_SKIP() << "nobody may not write the temporary directory: "
                         << fs::temp_directory_path();
        }();
        return false;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string befehl = "TON_UNPRIVILEGED=1 " + kAlsNobody + eigenesProgramm() +
                               " --gtest_filter=" + info->test_suite_name() + "." + info->name();
    const int status = std::system(befehl.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run as nobody failed: " << befehl;
    return false;
}

// A small file system, unmounted however the test ends: a 64 KiB tmpfs, or a 1 MiB ext4
// image (where the in-place route's reservation must not change the file).
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& mnt, bool ext4) : mnt_(mnt) {
        fs::create_directory(mnt_);
        const std::string image = mnt_.string() + ".img";
        const std::string mount =
            ext4 ? "truncate -s 1M \"" + image + "\" && mkfs.ext4 -q -F \"" + image +
                       "\" >/dev/null 2>&1 && mount -o loop \"" + image + "\" \"" + mnt_.string() +
                       "\" 2>/dev/null"
                 : "mount -t tmpfs -o size=64k tmpfs \"" + mnt_.string() + "\" 2>/dev/null";
        mounted_ = std::system(mount.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_)
            (void)std::system(("umount \"" + mnt_.string() + "\"").c_str());
    }
    bool mounted() const { return mounted_; }

private:
    fs::path mnt_;
    bool mounted_ = false;
};

} // namespace

TEST_F(SaveFile, ReadOnlyFileIsNotReplaced) {
    if (!asUnprivileged())
        return;
    writeFile(dir / "a.wav", kAlt);
    fs::permissions(dir / "a.wav", fs::perms::owner_read);
    if (std::ofstream(dir / "a.wav", std::ios::app).is_open())
        GTEST_SKIP() << "this user may write a read-only file (root without setpriv)";
    expectFailure(dir / "a.wav", "Permission denied");
    EXPECT_EQ(readFile(dir / "a.wav"), kAlt);
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

// Where no file may be created beside it, a file that may be written is rewritten in
// place, as other programs' saves do (a longer one cut to the new length); a new file
// there still fails.
TEST_F(SaveFile, ReadOnlyDirectoryRewritesAWritableFileInPlace) {
    if (!asUnprivileged())
        return;
    writeFile(dir / "a.wav", kAlt);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir / "probe").is_open())
        GTEST_SKIP() << "this user may write into a read-only directory (root without setpriv)";
    ASSERT_TRUE(ton.speicher((dir / "a.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "a.wav"), saved(ton));
    expectFailure(dir / "b.wav", "Permission denied");
    // A writer, whose file would be partial for as long as it writes, does not take that
    // route.
    Ton::Schreiber schreiber;
    EXPECT_FALSE(schreiber.oeffne((dir / "a.wav").string(), 44100));
    EXPECT_EQ(Ton::getFehler(), (dir / "a.wav").string() +
                                    ": cannot create a file in its directory: a file written "
                                    "piece by piece is never rewritten in place, and no file "
                                    "may be made beside it");
    EXPECT_EQ(readFile(dir / "a.wav"), saved(ton));
    // A file longer than the new one ends where the new one does.
    const Ton kurz(10);
    ASSERT_TRUE(kurz.speicher((dir / "a.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "a.wav"), saved(kurz));
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

// A small file system holds the old file but not the new one of 176 KiB: the save fails
// with the old file intact, on the replace route and on the in-place route, which secures
// the space before it touches the old contents. ext4 shows that the reservation changes
// nothing either, and that the space it took in part is free again (tmpfs cannot reserve
// past a file's end).
void SaveFile::fullFileSystemKeepsTheOldFile(bool ext4) {
    const fs::path mnt = dir / "klein";
    const SmallFileSystem klein(mnt, ext4);
    if (!klein.mounted())
        GTEST_SKIP() << "cannot mount a small " << (ext4 ? "ext4 image" : "tmpfs")
                     << " here (needs root, mount rights"
                     << (ext4 ? ", loop devices and mkfs.ext4" : "") << ")";
    writeFile(mnt / "a.wav", kAlt);
    if (ext4) {
        // Fill all but about 100 KiB.
        const std::uintmax_t frei = fs::space(mnt).available;
        if (frei > 100 * 1024)
            writeFile(mnt / "fueller", Bytes(static_cast<std::size_t>(frei - 100 * 1024), 1));
    }
    const std::set<std::string> vorher = entries(mnt);
    expectFailure(mnt / "a.wav", "No space left on device");
    EXPECT_EQ(readFile(mnt / "a.wav"), kAlt);
    EXPECT_EQ(entries(mnt), vorher);

    ASSERT_EQ(::chown((mnt / "a.wav").c_str(), kNobody, kNobody), 0);
    fs::permissions(mnt, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    if (!nobodyReaches(mnt, false))
        GTEST_SKIP() << "the in-place half needs nobody to reach " << mnt
                     << " (a temporary directory of mode 0700 does not let it)";
    const std::uintmax_t frei = fs::space(mnt).available;
    const std::string befehl = speichernAlsNobody(mnt / "a.wav", "No space left on device");
    const int child = std::system(befehl.c_str());
    EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0) << befehl;
    EXPECT_EQ(readFile(mnt / "a.wav"), kAlt);
    EXPECT_EQ(fs::file_size(mnt / "a.wav"), kAlt.size());
    EXPECT_EQ(entries(mnt), vorher);
    EXPECT_EQ(fs::space(mnt).available, frei) << "the failed reservation kept space";
}

// A file-size limit (ulimit -f) below the new file's size fails the in-place route before
// it overwrites anything, whether the program ignores SIGXFSZ or not: the old file stays.
TEST_F(SaveFile, AFileSizeLimitKeepsTheOldFileOnTheInPlaceRoute) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file nobody may write in a directory it may not";
    if (!nobodyReaches(dir, false))
        GTEST_SKIP() << "nobody cannot reach " << dir << " (a private temporary directory)";
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    writeFile(dir / "a.wav", kAlt);
    ASSERT_EQ(::chown((dir / "a.wav").c_str(), kNobody, kNobody), 0);
    for (const char* signal : {"trap '' XFSZ; ", ""}) {
        const std::string befehl =
            std::string("ulimit -f 100; ") + signal +
            speichernAlsNobody(dir / "a.wav", "write failed: File too large");
        const int child = std::system(befehl.c_str());
        EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0) << befehl;
        EXPECT_EQ(readFile(dir / "a.wav"), kAlt) << befehl;
    }
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

// On the in-place route a file-size limit of exactly the new file's size is enough; a byte
// less fails the save and keeps the old file.
TEST_F(SaveFile, AFileSizeLimitOfTheNewFilesOwnSizeIsEnoughInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file nobody may write in a directory it may not";
    if (!nobodyReaches(dir, false))
        GTEST_SKIP() << "nobody cannot reach " << dir << " (a private temporary directory)";
    if (!commandRuns("prlimit --version"))
        GTEST_SKIP() << "prlimit is not installed (Debian: util-linux)";
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    writeFile(dir / "a.wav", kAlt);
    ASSERT_EQ(::chown((dir / "a.wav").c_str(), kNobody, kNobody), 0);
    // The other user's save writes the fixture's sound.
    const Bytes neu = saved(ton);
    const struct {
        std::size_t grenze;
        const char* grund; // empty: the save succeeds
        const Bytes& danach;
    } faelle[] = {{neu.size() - 1, "write failed: File too large", kAlt}, {neu.size(), "", neu}};
    for (const auto& fall : faelle) {
        const std::string befehl = "prlimit --fsize=" + std::to_string(fall.grenze) + " " +
                                   speichernAlsNobody(dir / "a.wav", fall.grund);
        const int child = std::system(befehl.c_str());
        EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0) << befehl;
        EXPECT_EQ(readFile(dir / "a.wav"), fall.danach) << befehl;
    }
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.wav"});
}

TEST_F(SaveFile, FullFileSystemKeepsTheOldFile) {
    fullFileSystemKeepsTheOldFile(false);
}

TEST_F(SaveFile, FullExt4KeepsTheOldFileOnEveryRoute) {
    fullFileSystemKeepsTheOldFile(true);
}

// A writer that fills its file system fails with the reason, drops its file and leaves the
// old one.
TEST_F(SaveFile, AWriterThatFillsTheDiskDropsItsFile) {
    const fs::path mnt = dir / "klein";
    const SmallFileSystem klein(mnt, false);
    if (!klein.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights)";
    writeFile(mnt / "a.wav", kAlt);
    const Ton stueck(4410);
    Ton::Schreiber schreiber;
    ASSERT_TRUE(schreiber.oeffne((mnt / "a.wav").string(), 44100)) << Ton::getFehler();
    int stuecke = 0;
    while (stuecke < 100 && schreiber.schreibe(stueck, 0, 4410))
        ++stuecke;
    EXPECT_LT(stuecke, 100);
    EXPECT_EQ(Ton::getFehler(),
              (mnt / "a.wav").string() + ": write failed: No space left on device");
    EXPECT_FALSE(schreiber.offen());
    EXPECT_EQ(readFile(mnt / "a.wav"), kAlt);
    EXPECT_EQ(entries(mnt), std::set<std::string>{"a.wav"});
}

// Device nodes of the test's own, never the system's: a broken save could rename over
// them.
TEST_F(SaveFile, DevicesAreWrittenInPlace) {
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here (needs root): " << std::strerror(errno);
    EXPECT_TRUE(ton.speicher((dir / "null").string())) << Ton::getFehler();
    expectFailure(dir / "full", "No space left on device");
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    EXPECT_TRUE(fs::is_character_file(dir / "full"));
    EXPECT_EQ(entries(dir), (std::set<std::string>{"full", "null"}));
}

// /dev/fd/N and /proc/PID/fd/N of a pipe are links to "pipe:[...]", which is no path: the
// save writes the pipe as a stream, as sox and ffmpeg do.
TEST_F(SaveFile, APipeNamedThroughItsDescriptorIsWrittenAsAStream) {
    Ton klein(10);
    klein.set(9, 0.5, -0.5);
    const std::string eigene = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& wurzel : {std::string("/dev/fd/"), eigene}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const bool ok = klein.speicher(wurzel + std::to_string(ends[1]));
        ::close(ends[1]);
        Bytes gelesen(1000);
        const ssize_t n = ::read(ends[0], gelesen.data(), gelesen.size());
        ::close(ends[0]);
        ASSERT_TRUE(ok) << Ton::getFehler();
        gelesen.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        EXPECT_EQ(gelesen, saved(klein)) << wurzel;
    }
}

#ifdef __linux__
// /proc/PID/fd/N of a deleted file leads to no path: the save writes the open file itself,
// from its start and cut to the new length (the old one is longer), and creates nothing;
// so too where the file's directory is gone with it.
TEST_F(SaveFile, ADeletedFileNamedThroughItsDescriptorIsRewritten) {
    fs::create_directory(dir / "weg");
    const Bytes lang(200000, 0xAB);
    for (const fs::path& datei : {dir / "weg.wav", dir / "weg" / "weg.wav"}) {
        const int fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, lang.data(), lang.size()), static_cast<ssize_t>(lang.size()));
        fs::remove(datei);
        if (datei.parent_path() != dir)
            fs::remove(datei.parent_path());
        const bool ok =
            ton.speicher("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd));
        const std::string fehler = Ton::getFehler();
        Bytes inhalt(300000);
        const ssize_t n = ::pread(fd, inhalt.data(), inhalt.size(), 0);
        ::close(fd);
        ASSERT_TRUE(ok) << datei << ": " << fehler;
        inhalt.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        EXPECT_EQ(inhalt, saved(ton)) << datei;
    }
    EXPECT_TRUE(entries(dir).empty());
}
#endif

TEST_F(SaveFile, LinkChainsUpToTheSystemsLimitAreFollowedLoopsAreNot) {
    writeFile(dir / "echt.wav", kAlt);
    fs::create_symlink("echt.wav", dir / "l0");
    for (int i = 1; i < 40; ++i)
        fs::create_symlink("l" + std::to_string(i - 1), dir / ("l" + std::to_string(i)));
    ASSERT_TRUE(ton.speicher((dir / "l39").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "echt.wav"), saved(ton));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(fs::is_symlink(dir / ("l" + std::to_string(i)))) << i;

    fs::create_symlink("l39", dir / "l40");
    fs::create_symlink("schleife_b", dir / "schleife_a");
    fs::create_symlink("schleife_a", dir / "schleife_b");
    for (const char* name : {"l40", "schleife_a"})
        expectFailure(dir / name, "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "l40"));
    EXPECT_TRUE(fs::is_symlink(dir / "schleife_a"));
    EXPECT_EQ(entries(dir).size(), 44u);
}

#ifdef __linux__
// The temporary file is ".NAME.<16 hex digits>.tmp" beside the target, and gone after; of
// a name too long for that, it keeps as much as fits in the longest name (255 bytes).
TEST_F(SaveFile, TheTemporaryFileStandsBesideTheTarget) {
    const std::string lang = std::string(251, 'n') + ".wav";
    const struct {
        std::string ziel;
        std::string vorn; // the temporary name up to its digits
    } faelle[] = {{"a.wav", ".a.wav."}, {lang, "." + lang.substr(0, 233) + "."}};
    for (const auto& fall : faelle) {
        writeFile(dir / fall.ziel, kAlt);
        const int beobachter = ::inotify_init1(IN_NONBLOCK);
        ASSERT_GE(beobachter, 0);
        ASSERT_GE(::inotify_add_watch(beobachter, dir.c_str(), IN_CREATE), 0);
        ASSERT_TRUE(ton.speicher((dir / fall.ziel).string())) << Ton::getFehler();
        alignas(inotify_event) char puffer[4096];
        const ssize_t n = ::read(beobachter, puffer, sizeof puffer);
        ::close(beobachter);
        ASSERT_GT(n, 0) << "no file was created during the save";
        const auto* ereignis = reinterpret_cast<const inotify_event*>(puffer);
        const std::string name = ereignis->name;
        EXPECT_EQ(name.size(), fall.vorn.size() + 16 + 4) << name;
        EXPECT_EQ(name.rfind(fall.vorn, 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        EXPECT_EQ(entries(dir), std::set<std::string>{fall.ziel});
        fs::remove(dir / fall.ziel);
    }
}
#endif

// Another user's link in a sticky, world-writable directory is not followed: a root
// program saving to /tmp/x.wav must not replace what that user points it at.
TEST_F(SaveFile, AForeignLinkInAStickyDirectoryIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const fs::path geteilt = dir / "tmp";
    fs::create_directory(geteilt);
    fs::permissions(geteilt, fs::perms::all | fs::perms::sticky_bit);
    writeFile(dir / "passwd", kAlt);
    fs::create_symlink(dir / "passwd", geteilt / "x.wav");
    fs::create_symlink(dir / "passwd", geteilt / "eigen.wav");
    ASSERT_EQ(::lchown((geteilt / "x.wav").c_str(), kNobody, kNobody), 0);

    expectFailure(geteilt / "x.wav", "Permission denied");
    EXPECT_EQ(readFile(dir / "passwd"), kAlt);
    ASSERT_TRUE(ton.speicher((geteilt / "eigen.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "passwd"), saved(ton));
    EXPECT_TRUE(fs::is_symlink(geteilt / "eigen.wav"));
}

// In a shared directory of root's, an unprivileged caller's own link is followed (the rule
// weighs the caller's own user, not root's), and a file of root's that the caller may write
// but not rename over is rewritten in place: it stays root's, the same file.
TEST_F(SaveFile, AnUnprivilegedCallerInAStickyDirectoryFollowsItsLinkAndRewritesInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    if (!nobodyReaches(dir, false))
        GTEST_SKIP() << "nobody cannot reach " << dir << " (a private temporary directory)";
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    const fs::path geteilt = dir / "tmp";
    fs::create_directory(geteilt);
    fs::permissions(geteilt, fs::perms::all | fs::perms::sticky_bit);
    writeFile(dir / "eigen.wav", kAlt);
    fs::create_symlink(dir / "eigen.wav", geteilt / "x.wav");
    ASSERT_EQ(::chown((dir / "eigen.wav").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown((geteilt / "x.wav").c_str(), kNobody, kNobody), 0);
    const std::string befehl = speichernAlsNobody(geteilt / "x.wav");
    const int child = std::system(befehl.c_str());
    EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0) << befehl;
    EXPECT_EQ(readFile(dir / "eigen.wav"), saved(ton));
    EXPECT_TRUE(fs::is_symlink(geteilt / "x.wav"));

    writeFile(geteilt / "root.wav", kAlt);
    ASSERT_EQ(::chmod((geteilt / "root.wav").c_str(), 0666), 0);
    struct stat vorher;
    ASSERT_EQ(::stat((geteilt / "root.wav").c_str(), &vorher), 0);
    const std::string inPlace = speichernAlsNobody(geteilt / "root.wav");
    const int kind = std::system(inPlace.c_str());
    EXPECT_TRUE(WIFEXITED(kind) && WEXITSTATUS(kind) == 0) << inPlace;
    struct stat nachher;
    ASSERT_EQ(::stat((geteilt / "root.wav").c_str(), &nachher), 0);
    EXPECT_EQ(nachher.st_ino, vorher.st_ino);
    EXPECT_EQ(nachher.st_uid, 0u);
    EXPECT_EQ(readFile(geteilt / "root.wav"), saved(ton));
    EXPECT_EQ(entries(geteilt), (std::set<std::string>{"root.wav", "x.wav"}));
}

// Root replacing another user's file leaves it that user's, with its permission bits.
TEST_F(SaveFile, ReplacingAnotherUsersFileKeepsItsOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own a file as another user";
    writeFile(dir / "a.wav", kAlt);
    ASSERT_EQ(::chown((dir / "a.wav").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((dir / "a.wav").c_str(), 0640), 0);
    ASSERT_TRUE(ton.speicher((dir / "a.wav").string())) << Ton::getFehler();
    struct stat st;
    ASSERT_EQ(::stat((dir / "a.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(dir / "a.wav"), saved(ton));
}

// A directory whose set-group-ID bit hands its group to the files made in it: the
// replacement still gets the group of the file it replaces, the caller's own.
TEST_F(SaveFile, InADirectoryThatHandsDownItsGroupTheOldGroupIsKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the directory another group";
    const fs::path erbt = dir / "erbt";
    fs::create_directory(erbt);
    ASSERT_EQ(::chown(erbt.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(erbt.c_str(), 02775), 0);
    writeFile(erbt / "a.wav", kAlt);
    ASSERT_EQ(::chown((erbt / "a.wav").c_str(), 0, ::getegid()), 0);
    ASSERT_NE(::getegid(), kNobody);
    ASSERT_TRUE(ton.speicher((erbt / "a.wav").string())) << Ton::getFehler();
    struct stat st;
    ASSERT_EQ(::stat((erbt / "a.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_EQ(readFile(erbt / "a.wav"), saved(ton));
}

#endif

#ifndef _WIN32

namespace {

// A shared directory as /tmp is: sticky and world-writable.
fs::path sharedDirectory(const fs::path& in) {
    const fs::path geteilt = in / "tmp";
    fs::create_directory(geteilt);
    fs::permissions(geteilt, fs::perms::all | fs::perms::sticky_bit);
    return geteilt;
}

} // namespace

// Root is not held by a sticky directory's rule: another user's file in a shared directory
// of another user's is replaced as anywhere else, by a new file (a second link to the old
// one keeps the old bytes) with the old one's owner and bits.
TEST_F(SaveFile, RootReplacesAnotherUsersFileInAStickyDirectory) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own files as another user";
    const fs::path geteilt = sharedDirectory(dir);
    ASSERT_EQ(::chown(geteilt.c_str(), kNobody, kNobody), 0);
    writeFile(geteilt / "a.wav", kAlt);
    ASSERT_EQ(::chown((geteilt / "a.wav").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((geteilt / "a.wav").c_str(), 0640), 0);
    fs::create_hard_link(geteilt / "a.wav", dir / "alt.wav");
    ASSERT_TRUE(ton.speicher((geteilt / "a.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(geteilt / "a.wav"), saved(ton));
    EXPECT_EQ(readFile(dir / "alt.wav"), kAlt);
    struct stat st;
    ASSERT_EQ(::stat((geteilt / "a.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(geteilt), std::set<std::string>{"a.wav"});
}

// Another user's link is refused whatever it ends at: a FIFO (which would take the save as
// a stream) or a directory on the way to the file.
TEST_F(SaveFile, AForeignLinkIsRefusedWhereverItLeads) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const fs::path geteilt = sharedDirectory(dir);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A reader, so that a save that did open the FIFO would not block.
    const int leser = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(leser, 0);
    fs::create_directory(dir / "opfer");
    writeFile(dir / "opfer" / "geheim.wav", kAlt);
    fs::create_symlink(dir / "fifo", geteilt / "zur_fifo.wav");
    fs::create_symlink(dir / "opfer", geteilt / "dl");
    for (const char* link : {"zur_fifo.wav", "dl"})
        ASSERT_EQ(::lchown((geteilt / link).c_str(), kNobody, kNobody), 0);

    expectFailure(geteilt / "zur_fifo.wav", "Permission denied");
    expectFailure(geteilt / "dl" / "geheim.wav", "Permission denied");
    char byte;
    EXPECT_LE(::read(leser, &byte, 1), 0) << "the FIFO was written";
    ::close(leser);
    EXPECT_EQ(readFile(dir / "opfer" / "geheim.wav"), kAlt);
    EXPECT_EQ(entries(dir / "opfer"), std::set<std::string>{"geheim.wav"});

    // The caller's own directory link on the way is followed.
    fs::create_symlink(dir / "opfer", geteilt / "eigen");
    ASSERT_TRUE(ton.speicher((geteilt / "eigen" / "geheim.wav").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "opfer" / "geheim.wav"), saved(ton));
}

// In a shared directory, a FIFO or a file that belongs neither to the caller nor to the
// directory's owner is refused as another user's link is, as the kernel's protected_fifos
// and protected_regular rules do: that user could read the sound from the FIFO, or keep the
// replacement theirs, mode 0666 and all. Those of the caller and of the directory's owner
// are written.
TEST_F(SaveFile, AnotherUsersFifoOrFileInAStickyDirectoryIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users";
    constexpr uid_t kBesitzer = kNobody - 1; // the directory's owner, a third user
    const fs::path geteilt = sharedDirectory(dir);
    ASSERT_EQ(::chown(geteilt.c_str(), kBesitzer, kBesitzer), 0);
    Ton klein(10); // fits in a FIFO that is read only after the save
    const struct {
        const char* name;
        bool fifo;
        uid_t besitzer;
        bool abgelehnt;
    } faelle[] = {
        {"fremd.fifo", true, kNobody, true},
        {"fremd.wav", false, kNobody, true},
        {"eigen.fifo", true, 0, false},
        {"eigen.wav", false, 0, false},
        {"besitzer.fifo", true, kBesitzer, false},
        {"besitzer.wav", false, kBesitzer, false},
    };
    for (const auto& fall : faelle) {
        const fs::path ziel = geteilt / fall.name;
        if (fall.fifo)
            ASSERT_EQ(::mkfifo(ziel.c_str(), 0666), 0);
        else
            writeFile(ziel, kAlt);
        ASSERT_EQ(::chown(ziel.c_str(), fall.besitzer, fall.besitzer), 0);
        ASSERT_EQ(::chmod(ziel.c_str(), 0666), 0);
        // A reader, so that a save that opens the FIFO does not block.
        const int leser = fall.fifo ? ::open(ziel.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const bool ok = klein.speicher(ziel.string());
        const std::string fehler = Ton::getFehler();
        Bytes gelesen(1000);
        const ssize_t n = fall.fifo ? ::read(leser, gelesen.data(), gelesen.size()) : 0;
        if (leser >= 0)
            ::close(leser);
        if (fall.abgelehnt) {
            EXPECT_FALSE(ok) << fall.name;
            EXPECT_EQ(fehler, ziel.string() + ": cannot open for writing: Permission denied");
        } else {
            EXPECT_TRUE(ok) << fall.name << ": " << fehler;
        }
        struct stat st;
        ASSERT_EQ(::lstat(ziel.c_str(), &st), 0) << fall.name;
        EXPECT_EQ(st.st_uid, fall.besitzer) << fall.name;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << fall.name;
        if (fall.fifo)
            EXPECT_EQ(n > 0, !fall.abgelehnt) << fall.name;
        else
            EXPECT_EQ(readFile(ziel), fall.abgelehnt ? kAlt : saved(klein)) << fall.name;
    }
}

namespace {

// The scene of a race with another user: a shared directory in dir, and the caller's file
// dir/opfer.wav; empty, with the test skipped, where that user cannot take part.
fs::path raceScene(const fs::path& dir) {
    const char* warum = ::geteuid() != 0             ? "needs root to run the other user's process"
                        : !nobodyReaches(dir, false) ? "nobody cannot reach the test's directory "
                                                       "(a private temporary directory)"
                                                     : nullptr;
    if (warum != nullptr) {
        [warum] { GTEST_SKIP() << warum; }();
        return {};
    }
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    writeFile(dir / "opfer.wav", kAlt);
    return sharedDirectory(dir);
}

// Runs the other user's attack of tests/users/attacker.cpp (art: "swap" or "dangle") on the
// shared directory while save() is called over and over, from the attack's start until it
// is done; how many saves it made. The attacker's victim is dir/opfer.wav.
int savesDuringAttack(const char* art, const fs::path& dir, const fs::path& geteilt,
                      const std::function<void()>& save) {
    const fs::path bereit = geteilt / "bereit";
    const fs::path fertig = geteilt / "fertig";
    const std::string angreifer = kAlsNobody + programm(TON_USER_ATTACKER) + " " + art + " \"" +
                                  geteilt.string() + "\" \"" + (dir / "opfer.wav").string() +
                                  "\" >/dev/null 2>&1 &";
    EXPECT_EQ(std::system(angreifer.c_str()), 0);
    // A save before the attack would make the name the caller's, which the other user then
    // cannot replace.
    for (int i = 0; i < 200 && !fs::exists(bereit); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(bereit)) << "the other user's process did not start";
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int versuche = 0;
    while (!fs::exists(fertig) && std::chrono::steady_clock::now() < ende) {
        save();
        ++versuche;
    }
    for (int i = 0; i < 100 && !fs::exists(fertig); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(fertig)) << "the other user's process did not finish";
    EXPECT_GT(versuche, 10);
    return versuche;
}

} // namespace

// Another user swaps a FIFO of theirs and a link to the caller's file under the name being
// saved, as fast as they can: whatever the save opens is what it checked, so the file is
// never written.
TEST_F(SaveFile, ANameSwappedDuringTheSaveNeverRedirectsIt) {
    const fs::path geteilt = raceScene(dir);
    if (geteilt.empty())
        return;
    Ton klein(10);
    const int versuche = savesDuringAttack("swap", dir, geteilt,
                                           [&] { (void)klein.speicher((geteilt / "t").string()); });
    EXPECT_EQ(readFile(dir / "opfer.wav"), kAlt) << "after " << versuche << " saves";
}

// The caller's own link in a shared directory names a file there that does not exist yet;
// another user makes that name a link to the caller's file and removes it again, as fast
// as they can. Each save creates the file the link names or fails: the other user's link is
// never followed, so the caller's file is never written.
TEST_F(SaveFile, AnotherUsersLinkBehindTheCallersDanglingLinkIsNeverFollowed) {
    const fs::path geteilt = raceScene(dir);
    if (geteilt.empty())
        return;
    fs::create_symlink(geteilt / "T.wav", geteilt / "L.wav");
    Ton klein(10);
    const int versuche = savesDuringAttack("dangle", dir, geteilt, [&] {
        std::error_code ignoriert;
        fs::remove(geteilt / "T.wav", ignoriert); // the link dangles again
        (void)klein.speicher((geteilt / "L.wav").string());
    });
    EXPECT_EQ(readFile(dir / "opfer.wav"), kAlt) << "after " << versuche << " saves";
}

// A file-size limit and a closed pipe stop a save with the reason where the program ignores
// the signals they send (SIGXFSZ, SIGPIPE), and leave no temporary file.
TEST_F(SaveFile, IgnoredSignalsOfLimitsAndPipesFailTheSaveCleanly) {
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit grenze{10000, 10000};
        ::setrlimit(RLIMIT_FSIZE, &grenze);
        const bool ok = ton.speicher((dir / "gross.wav").string());
        const bool grund =
            Ton::getFehler().find("write failed: File too large") != std::string::npos;
        std::_Exit(!ok && grund ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(entries(dir).empty());

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const auto vorher = std::signal(SIGPIPE, SIG_IGN);
    const std::string name = "/dev/fd/" + std::to_string(ends[1]);
    EXPECT_FALSE(ton.speicher(name));
    std::signal(SIGPIPE, vorher);
    ::close(ends[1]);
    EXPECT_NE(Ton::getFehler().find("write failed: Broken pipe"), std::string::npos)
        << Ton::getFehler();
}

#endif

#ifdef __linux__
// Replacing a file neither opens nor writes the old one: file watchers see it only go.
TEST_F(SaveFile, ReplacingAFileNeverOpensTheOldOneForWriting) {
    writeFile(dir / "a.wav", kAlt);
    const int beobachter = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(beobachter, 0);
    ASSERT_GE(::inotify_add_watch(beobachter, (dir / "a.wav").c_str(),
                                  IN_MODIFY | IN_CLOSE_WRITE | IN_OPEN),
              0);
    ASSERT_TRUE(ton.speicher((dir / "a.wav").string())) << Ton::getFehler();
    alignas(inotify_event) char puffer[4096];
    const ssize_t n = ::read(beobachter, puffer, sizeof puffer);
    ::close(beobachter);
    // Only the end of the watch (IN_IGNORED, as the old file goes) may be there.
    for (ssize_t at = 0; at < n;) {
        const auto* ereignis = reinterpret_cast<const inotify_event*>(puffer + at);
        EXPECT_EQ(ereignis->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_OPEN), 0u)
            << "the old file was opened during the save: event " << ereignis->mask;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ereignis->len);
    }
}
#endif

#ifndef _WIN32

// Each refusal of a save names its cause and creates nothing.
TEST_F(SaveFile, EveryRefusalNamesItsCause) {
    writeFile(dir / "datei.wav", kAlt);
    fs::create_directory(dir / "ordner");
    fs::create_symlink(dir / "nichts", dir / "weg");
    fs::create_symlink(dir / "ordner", dir / "zum_ordner");
    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink(dir / "a", dir / "b");
    fs::create_symlink("ordner/", dir / "schraeg");
    const int ordnerFd = ::open((dir / "ordner").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(ordnerFd, 0);
    const std::set<std::string> vorher = entries(dir);
    const struct {
        fs::path ziel;
        const char* grund;
    } faelle[] = {
        {dir / "weg" / "x.wav", "cannot open for writing: No such file or directory"},
        {dir / "zum_ordner", "cannot open for writing: Is a directory"},
        {dir / "a", "cannot open for writing: Too many levels of symbolic links"},
        {dir / "datei.wav" / "x.wav", "cannot open for writing: Not a directory"},
        {dir.string() + "/datei.wav/", "cannot open for writing: Not a directory"},
        {dir / "schraeg", "cannot open for writing: Is a directory"},
        {dir / "fehlt" / "x.wav", "cannot open for writing: No such file or directory"},
        // The process's own descriptors: a directory's, and one not open.
        {"/dev/fd/" + std::to_string(ordnerFd), "cannot open for writing: Is a directory"},
        {"/dev/fd/999999999", "cannot open for writing: Bad file descriptor"},
    };
    for (const auto& fall : faelle)
        expectFailure(fall.ziel, fall.grund);
    ::close(ordnerFd);
    EXPECT_EQ(entries(dir), vorher);
    EXPECT_TRUE(fs::is_empty(dir / "ordner"));
    EXPECT_EQ(readFile(dir / "datei.wav"), kAlt);
}

TEST_F(SaveFile, ADirectoryThatCannotBeEnteredIsRefused) {
    if (!asUnprivileged())
        return;
    fs::create_directory(dir / "zu");
    fs::permissions(dir / "zu", fs::perms::none);
    expectFailure(dir / "zu" / "x.wav", "cannot open for writing: Permission denied");
    fs::permissions(dir / "zu", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "zu"));
}

// A link target longer than the first read of it, a relative one, which counts from the
// link's own directory, and one with doubled slashes; in a shared directory, a link of the
// directory's owner; another user's link in a directory that is sticky or world-writable
// but not both, which the system's rule leaves alone.
TEST_F(SaveFile, LinksOfEveryShapeAreFollowed) {
    writeFile(dir / "ziel.wav", kAlt);
    std::string lang;
    while (lang.size() < 300)
        lang += "./";
    fs::create_symlink(lang + "ziel.wav", dir / "lang");
    fs::create_directory(dir / "unter");
    fs::create_symlink("../ziel.wav", dir / "unter" / "relativ");
    fs::create_symlink("unter//..//ziel.wav", dir / "doppelt");
    for (const char* link : {"lang", "unter/relativ", "doppelt"}) {
        Ton anders(3);
        anders.set(0, 0.25 * static_cast<double>(std::strlen(link)), 0.0);
        ASSERT_TRUE(anders.speicher((dir / link).string())) << link << ": " << Ton::getFehler();
        EXPECT_EQ(readFile(dir / "ziel.wav"), saved(anders)) << link;
        EXPECT_TRUE(fs::is_symlink(dir / link));
    }
    if (::geteuid() != 0)
        return;
    const fs::path geteilt = sharedDirectory(dir);
    ASSERT_EQ(::chown(geteilt.c_str(), kNobody, kNobody), 0);
    fs::create_symlink(dir / "ziel.wav", geteilt / "vom_besitzer");
    ASSERT_EQ(::lchown((geteilt / "vom_besitzer").c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(ton.speicher((geteilt / "vom_besitzer").string())) << Ton::getFehler();
    EXPECT_EQ(readFile(dir / "ziel.wav"), saved(ton));
    for (const mode_t modus : {0777, 01775}) {
        const fs::path halb = dir / ("halb" + std::to_string(modus));
        fs::create_directory(halb);
        ASSERT_EQ(::chmod(halb.c_str(), modus), 0);
        fs::create_symlink(dir / "ziel.wav", halb / "fremd");
        ASSERT_EQ(::lchown((halb / "fremd").c_str(), kNobody, kNobody), 0);
        Ton anders(2);
        anders.set(1, 0.0, static_cast<double>(modus) / 02000);
        ASSERT_TRUE(anders.speicher((halb / "fremd").string())) << modus << Ton::getFehler();
        EXPECT_EQ(readFile(dir / "ziel.wav"), saved(anders)) << modus;
    }
}

// A caller who may not give the file its owner (not root) keeps its permission bits, and
// the new file is the caller's: here nobody replaces a world-writable file of root's; and
// its group, where the caller belongs to it (here nobody with the group 100 beside its own).
TEST_F(SaveFile, WithoutTheRightToKeepTheOwnerTheModeIsKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file nobody may write but not own";
    if (!nobodyReaches(dir, false))
        GTEST_SKIP() << "nobody cannot reach " << dir << " (a private temporary directory)";
    writeFile(dir / "a.wav", kAlt);
    fs::permissions(dir / "a.wav", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::others_read | fs::perms::others_write);
    fs::permissions(dir, fs::perms::all);
    const std::string befehl = speichernAlsNobody(dir / "a.wav");
    const int child = std::system(befehl.c_str());
    EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0) << befehl;
    struct stat st;
    ASSERT_EQ(::stat((dir / "a.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0606u);
    EXPECT_EQ(readFile(dir / "a.wav").size(), saved(ton).size());

    constexpr gid_t kGruppe = 100;
    writeFile(dir / "b.wav", kAlt);
    ASSERT_EQ(::chown((dir / "b.wav").c_str(), 0, kGruppe), 0);
    ASSERT_EQ(::chmod((dir / "b.wav").c_str(), 0664), 0);
    const std::string mitGruppe = "setpriv --reuid=65534 --regid=65534 --groups=100 " +
                                  programm(TON_USER_SAVE) + " \"" + (dir / "b.wav").string() + "\"";
    const int kind = std::system(mitGruppe.c_str());
    EXPECT_TRUE(WIFEXITED(kind) && WEXITSTATUS(kind) == 0) << mitGruppe;
    ASSERT_EQ(::stat((dir / "b.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kGruppe);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(readFile(dir / "b.wav"), saved(ton));
}

#endif

#ifdef __linux__
// A save or a load, whatever its route or outcome, leaves no descriptor open behind it:
// a program that saves many files never runs out of them. So too in a program started
// without standard input, whose first file gets descriptor 0.
TEST_F(SaveFile, SavesAndLoadsLeaveNoDescriptorOpen) {
    const auto offen = [] {
        std::set<std::string> namen;
        for (const auto& e : fs::directory_iterator("/proc/self/fd"))
            namen.insert(e.path().filename().string());
        return namen;
    };
    fs::create_directories(dir / "a" / "b");
    fs::create_symlink("a/b", dir / "zu_b");
    writeFile(dir / "a" / "b" / "alt.wav", kAlt);
    const auto speichernUndLaden = [&](const char* wie) {
        const std::set<std::string> vorher = offen();
        for (const char* ziel : {"a/b/neu.wav", "zu_b/alt.wav", "zu_b/neu.wav"}) {
            EXPECT_TRUE(ton.speicher((dir / ziel).string())) << ziel << ": " << Ton::getFehler();
            Ton geladen;
            EXPECT_TRUE(geladen.lade((dir / ziel).string())) << ziel << ": " << Ton::getFehler();
        }
        EXPECT_FALSE(ton.speicher((dir / "a" / "fehlt" / "x.wav").string()));
        EXPECT_FALSE(ton.speicher((dir / "a").string()));
        Ton geladen;
        EXPECT_FALSE(geladen.lade((dir / "a" / "fehlt.wav").string()));
        EXPECT_EQ(offen(), vorher) << wie;
    };
    speichernUndLaden("with standard input");
    const int eingabe = ::dup(0);
    ASSERT_GE(eingabe, 0);
    ::close(0);
    speichernUndLaden("without standard input");
    ::dup2(eingabe, 0);
    ::close(eingabe);
}

// A 250-byte name of two-, three- and four-byte characters saves and is replaced, and no
// temporary name holds a broken character.
TEST_F(SaveFile, LongUtf8NamesKeepWholeCharacters) {
    std::string name;
    const char* zeichen[] = {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}; // ä € 😀
    for (int i = 0; name.size() + 4 <= 250; ++i)
        name += zeichen[i % 3];
    while (name.size() < 250)
        name += 'x';
    const int beobachter = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(beobachter, 0);
    ASSERT_GE(::inotify_add_watch(beobachter, dir.c_str(), IN_CREATE), 0);
    ASSERT_TRUE(ton.speicher((dir / name).string())) << Ton::getFehler();
    ASSERT_TRUE(ton.speicher((dir / name).string())) << Ton::getFehler();
    alignas(inotify_event) char puffer[8192];
    const ssize_t n = ::read(beobachter, puffer, sizeof puffer);
    ::close(beobachter);
    ASSERT_GT(n, 0);
    const auto ganz = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            const std::size_t laenge = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (i + laenge > text.size())
                return false;
            for (std::size_t k = 1; k < laenge; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                    return false;
            i += laenge;
        }
        return true;
    };
    int temporaere = 0;
    for (ssize_t at = 0; at < n;) {
        const auto* ereignis = reinterpret_cast<const inotify_event*>(puffer + at);
        const std::string erzeugt = ereignis->name;
        EXPECT_TRUE(ganz(erzeugt)) << erzeugt;
        EXPECT_LE(erzeugt.size(), 255u);
        temporaere += erzeugt.size() > 4 && erzeugt.substr(erzeugt.size() - 4) == ".tmp";
        at += static_cast<ssize_t>(sizeof(inotify_event) + ereignis->len);
    }
    EXPECT_GE(temporaere, 1);
    EXPECT_EQ(entries(dir), std::set<std::string>{name});
}
#endif
