// What the tests share beyond fixture bytes: a scratch directory of each test's own, a
// snapshot of a Ton to show that a refused call changed nothing, the integer widths as
// one table, and the class-wide state every test leaves as it found it.
#pragma once

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A directory of the test's own under the system's temporary directory, unique to each
// run so that runs on one machine never collide, and removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::random_device zufall;
        path_ = std::filesystem::temp_directory_path() /
                ("ton_" + test + "_" + std::to_string(zufall()) + std::to_string(zufall()));
        std::filesystem::create_directories(path_);
    }
    // Read-only entries a test made are made writable again, so that they can go.
    ~ScratchDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (!it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs one of the project's programs (through the emulator of a cross build) with dir as
// its current directory and the given arguments and shell redirections; returns its exit
// status.
inline int runProgram(const std::filesystem::path& programm, const std::filesystem::path& dir,
                      const std::string& argumente, const char* emulator) {
    std::string befehl = std::string(emulator) + " \"" + programm.string() + "\" " + argumente;
#ifdef _WIN32
    befehl = "\"" + befehl + "\""; // cmd strips the outer quotes
#endif
    const std::filesystem::path vorher = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const int status = std::system(befehl.c_str());
    std::filesystem::current_path(vorher);
#ifdef WEXITSTATUS
    return status == -1 ? -1 : WEXITSTATUS(status);
#else
    return status;
#endif
}

// Sanitizers reserve more address space than any limit a test could set, and
// ThreadSanitizer's shadow memory is resident beside every array.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TON_SANITIZED 1
#endif
#if __has_feature(thread_sanitizer)
#define TON_THREAD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TON_SANITIZED 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TON_THREAD_SANITIZED 1
#endif

#ifdef __linux__
// Runs a shell command in dir and gives its exit status and the peak resident memory, in
// KiB, of the largest process it ran (the shell waits for each of them, so the kernel
// counts them all). The command runs under ton_peak, a small program of its own: a child
// forked from this large test program would count this program's pages in its peak.
inline int runMeasured(const std::filesystem::path& dir, const std::string& befehl, long& peakKiB) {
    const std::filesystem::path bericht = dir / "peak.txt";
    const pid_t kind = ::fork();
    if (kind == 0) {
        if (::chdir(dir.c_str()) == 0)
            ::execl(TON_PEAK, "ton_peak", bericht.c_str(), befehl.c_str(),
                    static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (kind < 0 || ::waitpid(kind, &status, 0) != kind)
        return -1;
    std::ifstream(bericht) >> peakKiB;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The growth of this process's peak resident memory since it was made, in KiB: the peak is
// reset to the present use first. -1 where the system does not allow that.
class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5" << std::flush;
        start_ = reset ? statusKiB("VmRSS:") : -1;
    }
    long kib() const { return start_ < 0 ? -1 : statusKiB("VmHWM:") - start_; }

private:
    static long statusKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string key;
        long value = -1;
        while (status >> key) {
            if (key == field && status >> value)
                return value;
            status.ignore(4096, '\n');
        }
        return -1;
    }
    long start_;
};
#endif

// Whether a shell command of another program succeeds (never on Windows, where the tests
// do not run other programs), to skip with the reason where it is not installed.
inline bool commandRuns(const std::string& probe) {
#ifdef _WIN32
    (void)probe;
    return false;
#else
    return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// Why sox cannot be run here, for a test that skips: it is not run from Windows programs,
// or not installed; empty where it can.
inline std::string soxMissing() {
#ifdef _WIN32
    return "sox is not run from Windows programs";
#else
    return commandRuns("sox --version") ? "" : "sox is not installed (Debian: sox)";
#endif
}

// The buffer a file in memory loads to (a failed load fails the test).
inline Ton loaded(const std::vector<unsigned char>& datei) {
    Ton ton;
    EXPECT_TRUE(ton.ladeBytes(datei.data(), datei.size())) << Ton::getFehler();
    return ton;
}

// Everything a Ton holds and the class-wide header.
struct TonState {
    long sizeMax;
    long sizeAkt;
    long abtastrate;
    Ton::Kodierung kodierung;
    int kanaele;
    std::vector<double> links;
    std::vector<double> rechts;
    std::vector<char> kopf;

    explicit TonState(const Ton& ton)
        : sizeMax(ton.getSizeMax()), sizeAkt(ton.getSizeAkt()), abtastrate(ton.getAbtastrate()),
          kodierung(ton.getKodierung()), kanaele(ton.getKanaele()),
          kopf(Ton::kopf, Ton::kopf + sizeof Ton::kopf) {
        for (long i = 0; i < sizeMax; ++i) {
            links.push_back(ton.getLinks(i));
            rechts.push_back(ton.getRechts(i));
        }
    }

    bool operator==(const TonState& o) const {
        return sizeMax == o.sizeMax && sizeAkt == o.sizeAkt && abtastrate == o.abtastrate &&
               kodierung == o.kodierung && kanaele == o.kanaele && kopf == o.kopf &&
               links.size() == o.links.size() &&
               std::memcmp(links.data(), o.links.data(), links.size() * sizeof(double)) == 0 &&
               std::memcmp(rechts.data(), o.rechts.data(), rechts.size() * sizeof(double)) == 0;
    }
};

// Each integer width: how a format block states it, its word range and what the extreme
// words read as on the 16-bit scale, (t * 2^(16-b) + 0.5) / 32767.5.
struct Width {
    Ton::Kodierung kodierung;
    unsigned bits;      // as the format block states it
    unsigned container; // bytes a sample
    std::int64_t smallest;
    std::int64_t largest;
    double smallestReads;
    double largestReads;
};

inline const Width kWidths[] = {
    {Ton::Kodierung::Pcm8, 8, 1, -128, 127, -1.0, 32512.5 / 32767.5},
    {Ton::Kodierung::Pcm16, 16, 2, -32768, 32767, -1.0, 1.0},
    {Ton::Kodierung::Pcm24, 24, 3, -8388608, 8388607, -1.0, (32767.99609375 + 0.5) / 32767.5},
    {Ton::Kodierung::Pcm32, 32, 4, -2147483648LL, 2147483647, -1.0,
     (2147483647.0 / 65536 + 0.5) / 32767.5},
};

inline std::ostream& operator<<(std::ostream& os, const Width& w) {
    return os << Ton::kodierungName(w.kodierung);
}

// What Ton keeps for the whole process: kopf, the thread limit and the codec's
// instruction set. The test program's main takes it at start and puts it back after every
// test, so that tests can run alone, in any order or shuffled.
class ClassWideState : public ::testing::EmptyTestEventListener {
public:
    ClassWideState();
    void OnTestEnd(const ::testing::TestInfo&) override { restore(); }
    void restore() const;

private:
    char kopf_[sizeof Ton::kopf];
    unsigned threads_;
    int isa_;
};
