// The command-line tool: info on good and bad files, convert (from and to standard input
// and output too), a failing convert that leaves its target as it was, the samples a
// conversion clips, gain and normalisation, help and usage.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Runs the tool in dir with the given arguments and shell redirections.
int runTool(const fs::path& dir, const std::string& argumente) {
    return runProgram((fs::path(TON_TOOL_DIR) / TON_TOOL).make_preferred(), dir, argumente,
                      TON_DRIVER_EMULATOR);
}

std::string text(const fs::path& datei) {
    const Bytes b = readFile(datei);
    return std::string(b.begin(), b.end());
}

// What the tool wrote to standard error, a text stream whose lines end in CR LF on Windows,
// with its lines ending in LF alone.
std::string messages(const fs::path& datei) {
    std::string s = text(datei);
    for (std::string::size_type at; (at = s.find("\r\n")) != std::string::npos;)
        s.erase(at, 1);
    return s;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "gut.wav", stereo16({1, 2, 3, 4, 5, 6}, 22050));
        writeFile(dir / "gsm.wav", riff(fmtChunk(0x31, 1, 8000, 0, 65) + chunk("data", {1, 2})));
        writeFile(dir / "eins.wav", riff(fmtChunk(1, 1, 8000, 16) + chunk("data", words16({7}))));
    }
    ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

} // namespace

TEST_F(Tool, InfoDescribesEachFileAndReportsTheOnesItCannotRead) {
    EXPECT_EQ(runTool(dir, "info gut.wav > aus.txt 2> fehler.txt"), 0);
    EXPECT_EQ(text(dir / "aus.txt"),
              "gut.wav: WAV, Pcm16, 2 channels, 22050 Hz, 3 frames, 0.000 s\n");
    EXPECT_EQ(runTool(dir, "info gut.wav gsm.wav fehlt.wav eins.wav > aus.txt 2> fehler.txt"), 1);
    EXPECT_EQ(text(dir / "aus.txt"),
              "gut.wav: WAV, Pcm16, 2 channels, 22050 Hz, 3 frames, 0.000 s\n"
              "eins.wav: WAV, Pcm16, 1 channel, 8000 Hz, 1 frame, 0.000 s\n");
    const std::string fehler = messages(dir / "fehler.txt");
    EXPECT_NE(fehler.find("gsm.wav: unsupported format: mono, GSM 6.10"), std::string::npos)
        << fehler;
    EXPECT_NE(fehler.find("fehlt.wav: cannot open for reading"), std::string::npos) << fehler;
    // A repair the load would make is named on a line of its own.
    writeFile(dir / "kurz.wav",
              riff(fmtChunk(1, 2, 22050, 16) + chunkClaiming("data", 4000, words16({1, 2}))));
    EXPECT_EQ(runTool(dir, "info kurz.wav gut.wav > aus.txt"), 0);
    EXPECT_EQ(text(dir / "aus.txt"),
              "kurz.wav: WAV, Pcm16, 2 channels, 22050 Hz, 1 frame, 0.000 s\n"
              "  repaired: data chunk cut off: 1 of 1,000 frames present\n"
              "gut.wav: WAV, Pcm16, 2 channels, 22050 Hz, 3 frames, 0.000 s\n");
}

TEST_F(Tool, ConvertSavesInTheEncodingAskedAndLeavesATargetOnFailure) {
    ASSERT_EQ(runTool(dir, "convert gut.wav neu.wav pcm24"), 0);
    Ton ton;
    ASSERT_TRUE(ton.lade((dir / "neu.wav").string())) << Ton::getFehler();
    EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::Pcm24);
    EXPECT_EQ(ton.getAbtastrate(), 22050);
    // The default is the encoding the file came in.
    ASSERT_EQ(runTool(dir, "convert neu.wav wieder.wav"), 0);
    ASSERT_TRUE(ton.lade((dir / "wieder.wav").string()));
    EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::Pcm24);
    // A file it cannot load leaves the target as it was.
    writeFile(dir / "ziel.wav", {'a', 'l', 't'});
    EXPECT_EQ(runTool(dir, "convert gsm.wav ziel.wav 2> fehler.txt"), 1);
    EXPECT_EQ(text(dir / "ziel.wav"), "alt");
    EXPECT_NE(messages(dir / "fehler.txt").find("unsupported format"), std::string::npos);
}

TEST_F(Tool, ConvertReadsAndWritesStandardStreams) {
    ASSERT_EQ(runTool(dir, "convert - - MuLaw < gut.wav > aus.wav"), 0);
    Ton ton;
    ASSERT_TRUE(ton.lade((dir / "aus.wav").string())) << Ton::getFehler();
    EXPECT_EQ(ton.getKodierung(), Ton::Kodierung::MuLaw);
    EXPECT_EQ(ton.getSizeAkt(), 3);
    // A descriptor name writes the descriptor the shell opened, here for appending: the file
    // keeps what it held and its identity, and is not replaced.
    writeFile(dir / "lang.wav", {'v', 'o', 'r'});
#ifndef _WIN32
    struct stat alt;
    ASSERT_EQ(::stat((dir / "lang.wav").c_str(), &alt), 0);
#endif
    ASSERT_EQ(runTool(dir, "convert gut.wav /dev/stdout >> lang.wav"), 0);
    ASSERT_EQ(runTool(dir, "convert gut.wav allein.wav"), 0);
#ifndef _WIN32
    struct stat neu;
    ASSERT_EQ(::stat((dir / "lang.wav").c_str(), &neu), 0);
    EXPECT_EQ(neu.st_ino, alt.st_ino);
#endif
    const Bytes vorn = {'v', 'o', 'r'};
    EXPECT_EQ(readFile(dir / "lang.wav"), vorn + readFile(dir / "allein.wav"));
}

// Standard input is read as the stream it is: a failure names it, a read that must wait (a
// descriptor set not to) waits, and nothing past the sizes its header states is read.
TEST_F(Tool, StandardInputIsReadAsAStream) {
    writeFile(dir / "kaputt.wav", {'n', 'o', 'p', 'e'});
    const struct {
        const char* befehl;
        const char* fehler;
    } fehlschlaege[] = {
        {"info - < kaputt.wav", "standard input: not a WAV or AIFF file\n"},
#ifndef _WIN32 // wine gives a program no directory as its standard input
        {"convert - aus.wav < .", "standard input: cannot open for reading: Is a directory\n"},
#endif
    };
    for (const auto& fall : fehlschlaege) {
        EXPECT_EQ(runTool(dir, std::string(fall.befehl) + " 2> fehler.txt"), 1) << fall.befehl;
        EXPECT_EQ(messages(dir / "fehler.txt"), fall.fehler);
    }
    EXPECT_EQ(runTool(dir, "info - < gut.wav > aus.txt"), 0);
    EXPECT_EQ(text(dir / "aus.txt"),
              "standard input: WAV, Pcm16, 2 channels, 22050 Hz, 3 frames, 0.000 s\n");

#ifndef _WIN32
    // A pipe that does not wait: its header first, its frames later.
    const Bytes datei = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", distinctFrames16(50)));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFD, FD_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    std::thread schreiber([&] {
        for (std::size_t at = 0; at < datei.size(); at += 44) {
            const std::size_t n = std::min<std::size_t>(44, datei.size() - at);
            if (::write(ends[1], datei.data() + at, n) != static_cast<ssize_t>(n))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(ends[1]);
    });
    const int status = runTool(dir, "convert - neu.wav 0<&" + std::to_string(ends[0]));
    schreiber.join();
    ::close(ends[0]);
    ASSERT_EQ(status, 0);
    Ton ton;
    ASSERT_TRUE(ton.lade((dir / "neu.wav").string())) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), 50);
#endif
}

#if defined(__linux__)
// A header that states 400 bytes of data, and 256 MiB of something else after it: the tool
// reads what the header states and stops, whatever follows.
TEST_F(Tool, StandardInputCostsWhatItsHeaderStates) {
    if (std::string(TON_DRIVER_EMULATOR).size() > 0)
        GTEST_SKIP() << "the memory of a program in an emulator is the emulator's";
    writeFile(dir / "kopf.wav",
              riff(fmtChunk(1, 2, 44100, 16) + chunk("data", distinctFrames16(100))));
    writeFile(dir / "kopf.aiff",
              form("AIFF", comm(2, 100, 16, rate44100()) + ssnd(distinctFrames16(100))));
    const fs::path tool = fs::path(TON_TOOL_DIR) / TON_TOOL;
    const struct {
        const char* kopf;
        const char* befehl;
        const char* aus;
    } faelle[] = {
        {"kopf.wav", "info -",
         "standard input: WAV, Pcm16, 2 channels, 44100 Hz, 100 frames, 0.002 s\n"},
        {"kopf.aiff", "info -",
         "standard input: AIFF, Pcm16, 2 channels, 44100 Hz, 100 frames, 0.002 s\n"},
        {"kopf.wav", "convert - neu.wav", ""},
        {"kopf.aiff", "convert - neu.wav", ""},
    };
    for (const auto& fall : faelle) {
        long peak = 0;
        const int status =
            runMeasured(dir,
                        std::string("(cat ") + fall.kopf + "; yes | head -c 268435456) | \"" +
                            tool.string() + "\" " + fall.befehl + " > aus.txt",
                        peak);
        EXPECT_EQ(status, 0) << fall.kopf << ": " << fall.befehl;
        EXPECT_EQ(text(dir / "aus.txt"), fall.aus) << fall.kopf << ": " << fall.befehl;
        EXPECT_LT(peak, 64 << 10) << fall.kopf << ": " << fall.befehl << ", KiB at the peak";
    }
    Ton ton;
    ASSERT_TRUE(ton.lade((dir / "neu.wav").string())) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), 100);
}
#endif

#if defined(__linux__) && !defined(TON_SANITIZED)
// A stream of more samples than the memory the tool may have is converted piece by piece
// within it.
TEST_F(Tool, AStreamPastTheMemoryIsConvertedWithinIt) {
    if (std::string(TON_DRIVER_EMULATOR).size() > 0)
        GTEST_SKIP() << "an emulator needs address space of its own";
    writeFile(dir / "kopf.wav",
              riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFF0, {}), 0xFFFFFFF8));
    const fs::path tool = fs::path(TON_TOOL_DIR) / TON_TOOL;
    long peak = 0;
    const int status =
        runMeasured(dir,
                    "(cat kopf.wav; head -c 1073741824 /dev/zero) | (ulimit -v "
                    "409600; \"" +
                        tool.string() + "\" convert - -) 2> fehler.txt | wc -c > aus.txt",
                    peak);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(messages(dir / "fehler.txt"), "");
    EXPECT_EQ(text(dir / "aus.txt"), std::to_string(44 + 1073741824) + "\n");
}
#endif

// The container comes from OUT's name unless --container says otherwise, the channels from
// IN (mono stays mono) unless --mono or --stereo does, the encoding from IN unless
// --encoding or the last name does; the chunks come along.
TEST_F(Tool, ConvertTakesItsFormatFromTheNamesAndTheOptions) {
    Ton mono = loaded(riff(fmtChunk(1, 1, 8000, 16) + chunk("data", words16({5, -7, 9}))));
    ASSERT_TRUE(mono.setInfo("INAM", "Titel"));
    ASSERT_TRUE(mono.speicher((dir / "mono.wav").string(),
                              {Ton::Kodierung::Pcm16, Ton::Behaelter::Wav, 1}));
    const struct {
        const char* befehl;
        const char* datei;
        const char* container;
        Ton::Kodierung kodierung;
        int kanaele;
    } faelle[] = {
        {"convert gut.wav a.aiff", "a.aiff", "AIFF", Ton::Kodierung::Pcm16, 2},
        {"convert gut.wav a.AIF", "a.AIF", "AIFF", Ton::Kodierung::Pcm16, 2},
        {"convert gut.wav a.aifc Float32", "a.aifc", "AIFF-C", Ton::Kodierung::Float32, 2},
        {"convert --container wav gut.wav b.aiff", "b.aiff", "WAV", Ton::Kodierung::Pcm16, 2},
        {"convert --container aifc --encoding MuLaw --mono gut.wav c.snd", "c.snd", "AIFF-C",
         Ton::Kodierung::MuLaw, 1},
        {"convert mono.wav d.wav", "d.wav", "WAV", Ton::Kodierung::Pcm16, 1},
        {"convert --stereo mono.wav e.aiff Pcm24", "e.aiff", "AIFF", Ton::Kodierung::Pcm24, 2},
    };
    for (const auto& fall : faelle) {
        ASSERT_EQ(runTool(dir, fall.befehl), 0) << fall.befehl;
        Ton::Info info;
        ASSERT_TRUE(Ton::leseInfo((dir / fall.datei).string(), info)) << Ton::getFehler();
        EXPECT_EQ(info.container, fall.container) << fall.befehl;
        EXPECT_EQ(info.kodierung, fall.kodierung) << fall.befehl;
        EXPECT_EQ(info.kanaele, fall.kanaele) << fall.befehl;
        EXPECT_EQ(info.frames, 3) << fall.befehl;
    }
    EXPECT_EQ(readFile(dir / "d.wav"), readFile(dir / "mono.wav"));
    Ton ton;
    ASSERT_TRUE(ton.lade((dir / "e.aiff").string()));
    EXPECT_EQ(ton.getInfo("INAM"), "Titel");
    EXPECT_EQ(ton.getLinks(1), mono.getLinks(1));
    EXPECT_EQ(runTool(dir, "convert gut.wav x.aifc MsAdpcm 2> fehler.txt"), 1);
    EXPECT_EQ(messages(dir / "fehler.txt"), "x.aifc: an AIFF-C file cannot hold Microsoft ADPCM\n");
    EXPECT_FALSE(fs::exists(dir / "x.aifc"));
}

// Converting a file into itself replaces it only once the new one is complete.
TEST_F(Tool, ConvertIntoItsOwnNameReadsAllOfTheOldFile) {
    Ton lang(300000);
    for (long i = 0; i < lang.getSizeAkt(); ++i)
        lang.set(i, std::sin(0.001 * static_cast<double>(i)), 0.25);
    ASSERT_TRUE(lang.speicher((dir / "selbst.wav").string()));
    Ton alt;
    ASSERT_TRUE(alt.lade((dir / "selbst.wav").string()));
    Bytes erwartet;
    ASSERT_TRUE(alt.speicherBytes(erwartet, Ton::Kodierung::Pcm24));
    ASSERT_EQ(runTool(dir, "convert selbst.wav selbst.wav Pcm24"), 0);
    EXPECT_TRUE(readFile(dir / "selbst.wav") == erwartet);
}

#if defined(__linux__)
// A stream of 128 MiB whose header states no length is converted piece by piece: the tool's
// memory stays far below the sound's.
TEST_F(Tool, ConvertOfALongStreamTakesBoundedMemory) {
    if (std::string(TON_DRIVER_EMULATOR).size() > 0)
        GTEST_SKIP() << "the memory of a program in an emulator is the emulator's";
#ifdef TON_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer's shadow of every array counts in the tool's memory";
#endif
    writeFile(dir / "strom.wav",
              riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFFF, {}), 0xFFFFFFFF));
    const fs::path tool = fs::path(TON_TOOL_DIR) / TON_TOOL;
    long peak = 0;
    const int status = runMeasured(dir,
                                   "(cat strom.wav; head -c 134217728 /dev/zero) | \"" +
                                       tool.string() + "\" convert - - Pcm24 | wc -c > aus.txt",
                                   peak);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(text(dir / "aus.txt"), std::to_string(44 + 134217728 / 4 * 6) + "\n");
    // Held whole, its frames would take 512 MiB. AddressSanitizer keeps freed memory aside
    // for a while, and its shadow is resident too.
#ifdef TON_SANITIZED
    const long most = 96 << 10;
#else
    const long most = 64 << 10;
#endif
    EXPECT_LT(peak, most) << "KiB at the peak";
}
#endif

// Each invocation: its exit status, and how standard output and standard error begin
// (empty where nothing is expected).
TEST_F(Tool, InvocationsAndTheirMessages) {
    const auto beginsWith = [](const std::string& s, const std::string& anfang) {
        return anfang.empty() ? s.empty() : s.compare(0, anfang.size(), anfang) == 0;
    };
    const char* const synopsis = "usage: ton info FILE...\n";
    const struct {
        const char* argumente;
        int status;
        std::string aus;
        std::string fehler;
    } faelle[] = {
        {"--help", 0, synopsis, ""},
        {"--version", 0, "ton " TON_VERSION "\n", ""},
        {"--list-encodings", 0,
         "Pcm8\nPcm16\nPcm24\nPcm32\nFloat32\nFloat64\nALaw\nMuLaw\nImaAdpcm\nMsAdpcm\n", ""},
        {"", 2, "", synopsis},
        {"frob", 2, "", std::string("ton: unknown command 'frob'\n") + synopsis},
        {"info", 2, "", std::string("ton: info needs a file\n") + synopsis},
        {"convert gut.wav", 2, "", std::string("ton: convert needs IN and OUT\n") + synopsis},
        {"convert gut.wav x.wav Pcm12", 2, "",
         "ton: unknown encoding 'Pcm12' (ton --list-encodings lists them)\n"},
        {"convert gut.wav x.wav Pcm16 mehr", 2, "", "ton: unexpected argument 'mehr'\n"},
        {"convert --gain laut gut.wav x.wav", 2, "",
         "ton: --gain needs a number of decibels, not 'laut'\n"},
        {"convert --gain 1e999 gut.wav x.wav", 2, "",
         "ton: --gain needs a number of decibels, not '1e999'\n"},
        {"convert --gain 7000 gut.wav x.wav", 2, "",
         "ton: --gain needs a number of decibels, not '7000'\n"},
        {"convert gut.wav x.wav --gain", 2, "", "ton: --gain needs a number of decibels\n"},
        {"convert --frob gut.wav x.wav", 2, "", "ton: unknown option '--frob'\n"},
        {"convert --container mp3 gut.wav x.wav", 2, "",
         "ton: --container needs wav, aiff or aifc\n"},
        {"convert gut.wav x.wav --encoding", 2, "",
         "ton: --encoding needs an encoding (ton --list-encodings lists them)\n"},
        // Names of encodings in any case; a level that clips nothing says nothing.
        {"convert gut.wav - mULAW --gain -3.5 --normalise > aus.wav", 0, "RIFF", ""},
    };
    for (const auto& fall : faelle) {
        const std::string umleitung = std::strstr(fall.argumente, ">") ? "" : " > aus.txt";
        EXPECT_EQ(runTool(dir, std::string(fall.argumente) + umleitung + " 2> fehler.txt"),
                  fall.status)
            << fall.argumente;
        const std::string aus = text(dir / (umleitung.empty() ? "aus.wav" : "aus.txt"));
        EXPECT_TRUE(beginsWith(aus, fall.aus)) << fall.argumente << ": " << aus;
        const std::string fehler = messages(dir / "fehler.txt");
        EXPECT_TRUE(beginsWith(fehler, fall.fehler)) << fall.argumente << ": " << fehler;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

// A value clips where the encoding's words cannot reach it: below -1.0, or a step or more
// above the largest word's reading (1.00003 still saves as 32767 without clipping, as does
// 0.995 in 8 bits). Floats hold every value. NaN saves as 0.0 and is not counted.
TEST_F(Tool, ConvertCountsTheSamplesItClips) {
    const double knappUnter = std::nextafter(-1.0, -2.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    writeFile(dir / "laut.wav",
              riff(fmtChunk(3, 2, 8000, 64) +
                   chunk("data", doubleBytes({knappUnter, 1.00003, 1.00004, -1.0, 2.0, nan, 1.0,
                                              -0.5, 0.995, -0.995}))));
    const std::string geclippt =
        "ton: clipped 3 samples, peaking at +6.0 dBFS; --gain or --normalise lowers the "
        "level to avoid it\n";
    const struct {
        const char* kodierung;
        std::string fehler;
    } faelle[] = {
        {"Pcm16", geclippt},    {"Pcm8", geclippt}, {"Pcm24", geclippt}, {"MuLaw", geclippt},
        {"ImaAdpcm", geclippt}, {"Float32", ""},    {"Float64", ""},
    };
    for (const auto& fall : faelle) {
        EXPECT_EQ(runTool(dir, std::string("convert laut.wav neu.wav ") + fall.kodierung +
                                   " 2> fehler.txt"),
                  0)
            << fall.kodierung;
        EXPECT_EQ(messages(dir / "fehler.txt"), fall.fehler) << fall.kodierung;
    }
    // One sample is one; a mono file stays mono, where a sample is one too, and written as
    // stereo it is in both channels, so it counts twice.
    writeFile(dir / "einer.wav",
              riff(fmtChunk(3, 2, 8000, 64) + chunk("data", doubleBytes({-3.0, 0.0}))));
    writeFile(dir / "mono.wav",
              riff(fmtChunk(3, 1, 8000, 64) + chunk("data", doubleBytes({-3.0}))));
    EXPECT_EQ(runTool(dir, "convert einer.wav neu.wav Pcm16 2> fehler.txt"), 0);
    EXPECT_EQ(messages(dir / "fehler.txt"),
              "ton: clipped 1 sample, peaking at +9.5 dBFS; --gain or "
              "--normalise lowers the level to avoid it\n");
    EXPECT_EQ(runTool(dir, "convert mono.wav neu.wav Pcm16 2> fehler.txt"), 0);
    EXPECT_EQ(messages(dir / "fehler.txt"), "ton: clipped 1 sample, peaking at +9.5 dBFS; --gain "
                                            "or --normalise lowers the level to avoid it\n");
    EXPECT_EQ(runTool(dir, "convert --stereo mono.wav neu.wav Pcm16 2> fehler.txt"), 0);
    EXPECT_EQ(messages(dir / "fehler.txt"), "ton: clipped 2 samples, peaking at +9.5 dBFS; --gain "
                                            "or --normalise lowers the level to avoid it\n");
    // A gain that brings the peak under full scale clips nothing.
    EXPECT_EQ(runTool(dir, "convert --gain -6.1 laut.wav neu.wav Pcm16 2> fehler.txt"), 0);
    EXPECT_EQ(messages(dir / "fehler.txt"), "");
}

// The words a level writes, derived by hand from the sample convention: -20 dB is a tenth;
// the normalised peak is full scale, here a negative one (-1.0, the word -32768), and
// nothing clips.
TEST_F(Tool, GainAndNormaliseScaleTheSamplesWritten) {
    writeFile(dir / "voll.wav", stereo16({32767, -32768, 1000, -1000, 32767, -32768}, 22050));
    writeFile(dir / "leise.wav", stereo16({-16384, 8000, 100, -100, 16000, -50}, 22050));
    const struct {
        const char* optionen;
        const char* quelle;
        Bytes erwartet;
    } faelle[] = {
        {"--gain -20", "voll.wav", stereo16({3276, -3278, 99, -101, 3276, -3278}, 22050)},
        {"--normalise", "leise.wav", stereo16({-32768, 16000, 200, -200, 32000, -100}, 22050)},
        {"--normalise --gain -20", "leise.wav", stereo16({-3278, 1599, 19, -21, 3199, -11}, 22050)},
    };
    for (const auto& fall : faelle) {
        ASSERT_EQ(runTool(dir, std::string("convert ") + fall.optionen + " " + fall.quelle +
                                   " neu.wav 2> fehler.txt"),
                  0)
            << fall.optionen;
        EXPECT_EQ(readFile(dir / "neu.wav"), fall.erwartet) << fall.optionen;
        EXPECT_EQ(messages(dir / "fehler.txt"), "") << fall.optionen;
    }
    // A stream is normalised as the file is, read to its end first.
    ASSERT_EQ(runTool(dir, "convert --normalise - neu.wav < leise.wav"), 0);
    EXPECT_EQ(readFile(dir / "neu.wav"), faelle[1].erwartet);
}
