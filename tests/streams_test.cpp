// Loading from pipes, FIFOs and sockets, saving to a socket, loading a range of frames, and
// reading a file's description without its samples: each agrees with a full load of the
// same bytes.
#include "TestSupport.h"
#include "WavBytes.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

void expectFramesOf(const Ton& teil, const Ton& ganz, long ab, long anzahl,
                    const std::string& was) {
    ASSERT_EQ(teil.getSizeAkt(), anzahl) << was;
    for (long i = 0; i < anzahl; ++i)
        ASSERT_TRUE(teil.getLinks(i) == ganz.getLinks(ab + i) &&
                    teil.getRechts(i) == ganz.getRechts(ab + i))
            << was << " frame " << i;
}

} // namespace

#ifndef _WIN32

namespace {

// Writes the bytes into the descriptor in small pieces with pauses, as a slow producer does,
// then closes it.
std::thread slowWriter(int fd, Bytes bytes) {
    return std::thread([fd, bytes = std::move(bytes)] {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(997, bytes.size() - at);
            const ssize_t done = ::write(fd, bytes.data() + at, n);
            if (done <= 0)
                break;
            at += static_cast<std::size_t>(done);
            if (at % 7 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
    });
}

// Loads the bytes into ton from a pipe that a slow producer fills; returns lade's answer.
bool ladeAusRohr(Ton& ton, const Bytes& bytes) {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    std::thread schreiber = slowWriter(ends[1], bytes);
    const bool ok = ton.lade("/dev/fd/" + std::to_string(ends[0]));
    schreiber.join();
    ::close(ends[0]);
    return ok;
}

// Frames whose pairs of words never repeat within 2^24 frames, and whose bytes differ from
// those of the frames a read or a block before: the 16-bit stereo frames of a 1 MiB stream
// block are four periods of distinctFrames16's, so a frame read from the wrong block would
// not show there.
Bytes framesUnique16(unsigned n) {
    Bytes b;
    for (unsigned i = 0; i < n; ++i) {
        put16(b, i & 0xFFFF);
        put16(b, (i >> 16 & 0xFF) | (i >> 6 & 0xFF) << 8);
    }
    return b;
}

// 16-bit words with their bytes swapped, as AIFF stores them.
Bytes bigEndian(const Bytes& words) {
    Bytes be;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2)
        be.insert(be.end(), {words[i + 1], words[i]});
    return be;
}

} // namespace

// Through a pipe (as /dev/fd/N) and a FIFO of the test's own, with the sizes exact and
// "unknown" (0 and 0xFFFFFFFF, as writers to pipes leave them), and a chunk after the data
// that must not be read as samples (and a few bytes after it, too few for a chunk's
// header). Streams are kept in blocks of 1 MiB: a stream of exactly one block, and one
// whose chunk header and frames straddle the blocks' ends.
TEST(Stream, PipesAndFifosLoadAsTheFile) {
    ScratchDir dir;
    const Bytes samples = distinctFrames16(30000);
    const Bytes liste = chunk("LIST", Bytes(40, 0x55));
    constexpr std::size_t kBlock = 1u << 20;
    // 12 + 24 + 8 bytes of headers and 262,133 frames fill one block.
    const Bytes einBlock = framesUnique16((kBlock - 44) / 4);
    // A chunk of odd size without its pad byte, 7 bytes before the first block ends: the fmt
    // chunk's header straddles that end, and the frames the second block's and, by one
    // byte, the third's.
    const Bytes langeListe = chunk("LIST", Bytes(kBlock - 12 - 8 - 7, 'x'), false);
    const Bytes zwei = framesUnique16(2 * (1u << 18) - 6);
    const struct {
        const char* name;
        Bytes datei;
        const Bytes& frames;
    } faelle[] = {
        {"exact",
         riff(chunk("LIST", Bytes(100000, 'x')) + fmtChunk(1, 2, 44100, 16) +
              chunk("data", samples) + liste + Bytes{1, 2, 3}),
         samples},
        {"unknown_ff",
         riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFFF, samples), 0xFFFFFFFF),
         samples},
        {"unknown_zero", riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0, samples), 0),
         samples},
        {"aiff", form("AIFF", comm(2, 30000, 16, rate44100()) + ssnd(bigEndian(samples))), samples},
        {"one_block", riff(fmtChunk(1, 2, 44100, 16) + chunk("data", einBlock)), einBlock},
        {"across_blocks",
         riff(langeListe + fmtChunk(1, 2, 44100, 16) + chunk("data", zwei) + liste), zwei},
        // As a writer that cannot seek leaves it: the FORM and SSND sizes and COMM's frame
        // count 0; the samples run to the end of the stream.
        {"aiff_unfinished", unfinishedAiff(bigEndian(samples)), samples},
        // A FORM size of its type alone states no end either.
        {"aiff_form_of_its_type",
         [&] {
             Bytes f = unfinishedAiff(bigEndian(samples));
             f[7] = 4;
             return f;
         }(),
         samples},
    };
    ASSERT_EQ(faelle[4].datei.size(), kBlock);
    ASSERT_EQ(faelle[5].datei.size() - liste.size(), 3 * kBlock + 1);
    for (const auto& fall : faelle) {
        Ton erwartet;
        const Bytes wav = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", fall.frames));
        ASSERT_TRUE(erwartet.ladeBytes(wav.data(), wav.size()));
        const long frames = erwartet.getSizeAkt();
        Ton ton;
        const bool ok = ladeAusRohr(ton, fall.datei);
        ASSERT_TRUE(ok) << fall.name << ": " << Ton::getFehler();
        expectFramesOf(ton, erwartet, 0, frames, fall.name);

        const std::string fifo = (dir / (std::string(fall.name) + ".fifo")).string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread fifoSchreiber([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            slowWriter(fd, fall.datei).join();
        });
        Ton ausFifo;
        const bool fifoOk = ausFifo.lade(fifo);
        fifoSchreiber.join();
        ASSERT_TRUE(fifoOk) << fall.name << ": " << Ton::getFehler();
        expectFramesOf(ausFifo, erwartet, 0, frames, fall.name);
    }
}

// A stream keeps the chunks after its data up to the end its RIFF (or FORM) size states, where
// that end lies past the data (what follows may be another file's); a RIFF size that ends
// within the data (a writer's mistake) limits nothing. A file keeps all it holds.
TEST(Stream, ChunksAfterTheDataAreKeptToTheEndTheSizeStates) {
    const Bytes kopf = fmtChunk(1, 2, 44100, 16) + chunk("data", distinctFrames16(3));
    const Bytes liste = chunk("LIST", Bytes(6, 'a'));
    const Bytes danach = chunk("zzzz", {1, 2});
    const struct {
        const char* name;
        Bytes datei;
        std::vector<std::string> ausRohr;
    } faelle[] = {
        {"chunk_past_the_riff_size", riff(kopf + liste) + danach, {"LIST"}},
        {"riff_size_ends_with_the_data", riff(kopf) + liste + danach, {}},
        {"riff_size_within_the_data", riff(kopf + liste + danach, 20), {"LIST", "zzzz"}},
        // AIFF's ANNO arrives as an INFO list.
        {"aiff_chunk_past_the_form_size",
         form("AIFF",
              comm(2, 3, 16, rate44100()) + ssnd(distinctFrames16(3)) + chunkBe("ANNO", {'a'})) +
             chunkBe("APPL", {1, 2}),
         {"LIST"}},
    };
    for (const auto& fall : faelle) {
        Ton ton;
        ASSERT_TRUE(ladeAusRohr(ton, fall.datei)) << fall.name << ": " << Ton::getFehler();
        EXPECT_EQ(ton.getSizeAkt(), 3) << fall.name;
        std::vector<std::string> ids;
        for (const Ton::Chunk& c : ton.getChunks())
            ids.push_back(c.id);
        EXPECT_EQ(ids, fall.ausRohr) << fall.name;
        EXPECT_EQ(loaded(fall.datei).getChunks().size(), 2u) << fall.name;
    }
}

// Reads the descriptor to its end in small pieces with pauses, as a slow consumer does, then
// closes it.
Bytes slowlyRead(int fd) {
    Bytes gelesen;
    unsigned char stueck[4096];
    for (int mal = 1;; ++mal) {
        const ssize_t n = ::read(fd, stueck, sizeof stueck);
        if (n <= 0)
            break;
        gelesen.insert(gelesen.end(), stueck, stueck + n);
        if (mal % 7 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    return gelesen;
}

// After an odd-sized chunk, a pad byte that is printable or left out is judged on a pipe as in
// a file: by whether a whole chunk starts after it, which a pipe looks for up to 1 MiB past
// it, wherever in the stream (a file looks as far as it reaches).
TEST(Stream, PadBytesAreJudgedAsInAFile) {
    const Bytes zwei = distinctFrames16(2);
    const Bytes fmt = fmtChunk(1, 2, 44100, 16);
    const Bytes note = chunk("note", {'a', 'b', 'c'}, false);
    const Bytes druckbar = note + Bytes{'X'};
    // Its size's first byte printable: read after a pad byte, the chunk's id is "bcdA". At an
    // odd offset, where the missing pad byte leaves it, its odd size ends at an even one.
    const Bytes lang = chunk("abcd", Bytes(0x41, 'y'), false);
    const struct {
        const char* name;
        Bytes datei;
        bool ausRohr; // the pipe looks far enough
        const char* reparatur;
    } faelle[] = {
        {"printable_pad",
         riff(fmt + druckbar + chunk("abcd", Bytes(1u << 19, 'y')) + chunk("data", zwei)), true,
         ""},
        {"printable_pad_before_1_mib",
         riff(fmt + druckbar + chunk("abcd", Bytes((1u << 20) - 8, 'y')) + chunk("data", zwei)),
         true, ""},
        {"printable_pad_after_1_mib",
         riff(fmt + chunk("LIST", Bytes(1u << 20, 'z')) + druckbar +
              chunk("abcd", Bytes(100, 'y')) + chunk("data", zwei)),
         true, ""},
        {"printable_pad_before_more_than_1_mib",
         riff(fmt + druckbar + chunk("abcd", Bytes((1u << 20) - 7, 'y')) + chunk("data", zwei)),
         false, ""},
        {"missing_pad", riff(fmt + note + lang + chunk("data", zwei)), true,
         "pad byte missing after the 'note' chunk"},
    };
    for (const auto& fall : faelle) {
        const Ton ton = loaded(fall.datei);
        EXPECT_EQ(ton.getSizeAkt(), 2) << fall.name;
        EXPECT_EQ(ton.getReparatur(), fall.reparatur) << fall.name;
        if (!fall.ausRohr)
            continue;
        Ton ausRohr;
        const bool ok = ladeAusRohr(ausRohr, fall.datei);
        ASSERT_TRUE(ok) << fall.name << ": " << Ton::getFehler();
        EXPECT_EQ(ausRohr.getSizeAkt(), 2) << fall.name;
        EXPECT_EQ(ausRohr.getReparatur(), fall.reparatur) << fall.name;
    }
}

// Names of the process's own descriptors load from and save to that descriptor itself,
// whatever it is: here a socket (which cannot be opened by name) on standard input or output
// of a child process, blocking and not, fed and drained slowly.
TEST(Stream, DescriptorNamesUseTheDescriptorItself) {
    Ton quelle(100000); // more than a socket's buffer holds
    for (long i = 0; i < quelle.getSizeAkt(); ++i)
        quelle.set(i, std::sin(0.01 * static_cast<double>(i)), 0.5);
    Bytes datei;
    ASSERT_TRUE(quelle.speicherBytes(datei));
    Ton erwartet;
    ASSERT_TRUE(erwartet.ladeBytes(datei.data(), datei.size()));
    // A child that fails early closes its end: the writes to it fail instead of ending us.
    const struct OhneSigpipe {
        void (*vorher)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~OhneSigpipe() { std::signal(SIGPIPE, vorher); }
    } ohneSigpipe;
    const struct {
        const char* name;
        int fd;
        bool nichtBlockierend;
    } faelle[] = {
        {"/dev/stdin", 0, false}, {"/dev/fd/0", 0, true},  {"/proc/self/fd/0", 0, true},
        {"/dev/stdout", 1, true}, {"/dev/fd/1", 1, false}, {"/proc/self/fd/1", 1, true},
    };
    for (const auto& fall : faelle) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        if (fall.nichtBlockierend) {
            ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
        }
        const pid_t kind = ::fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) {
            ::dup2(ends[1], fall.fd);
            ::close(ends[0]);
            ::close(ends[1]);
            Ton ton;
            const bool ok = fall.fd == 0 ? ton.lade(fall.name) : quelle.speicher(fall.name);
            if (!ok)
                std::fprintf(stderr, "%s\n", Ton::getFehler().c_str());
            if (ok && fall.fd == 0)
                for (long i = 0; i < erwartet.getSizeAkt(); ++i)
                    if (ton.getSizeAkt() != erwartet.getSizeAkt() ||
                        ton.getLinks(i) != erwartet.getLinks(i) ||
                        ton.getRechts(i) != erwartet.getRechts(i))
                        std::_Exit(2);
            std::_Exit(ok ? 0 : 1);
        }
        ::close(ends[1]);
        Bytes gelesen;
        if (fall.fd == 0)
            slowWriter(ends[0], datei).join();
        else
            gelesen = slowlyRead(ends[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(kind, &status, 0), kind);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fall.name;
        if (fall.fd == 1) {
            EXPECT_EQ(gelesen, datei) << fall.name;
        }
    }
}

// A name is a descriptor's only as /dev/fd/ or /proc/self/fd/ and up to nine digits: one
// that is not open fails as such, and the others (no digits, letters after them, a number no
// descriptor has) are opened as the names they are.
TEST(Stream, NamesThatOnlyLookLikeADescriptorsAreOpenedByName) {
    const struct {
        const char* name;
        const char* grund;
    } faelle[] = {
        {"/dev/fd/999999999", "Bad file descriptor"},
        {"/proc/self/fd/999999999", "Bad file descriptor"},
        {"/dev/fd/9999999999", "No such file or directory"},
        {"/proc/self/fd/99999999999", "No such file or directory"},
        {"/dev/fd/12a", "No such file or directory"},
        {"/dev/fd/-1", "No such file or directory"},
        {"/dev/fd/", "Is a directory"},
        {"/dev/stdin2", "No such file or directory"},
    };
    for (const auto& fall : faelle) {
        Ton ton;
        EXPECT_FALSE(ton.lade(fall.name)) << fall.name;
        EXPECT_EQ(Ton::getFehler(),
                  std::string(fall.name) + ": cannot open for reading: " + fall.grund);
    }
}

#ifdef F_GETPIPE_SZ
// A load from a pipe asks for a buffer of 1 MiB (as far as /proc/sys/fs/pipe-max-size
// allows), so that its producer can run that far ahead; a larger buffer stays as it is.
TEST(Stream, APipesBufferGrowsToAMebibyteAndNeverShrinks) {
    std::size_t hoechstens = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> hoechstens;
    const Bytes datei = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", distinctFrames16(5)));
    for (const int vorher : {0, 2 << 20}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        if (vorher != 0 && ::fcntl(ends[0], F_SETPIPE_SZ, vorher) != vorher) {
            ::close(ends[0]);
            ::close(ends[1]);
            std::printf("the row of a pipe buffer of %d bytes is skipped: past the system's "
                        "limit, it needs CAP_SYS_RESOURCE\n",
                        vorher);
            continue;
        }
        ASSERT_EQ(::write(ends[1], datei.data(), datei.size()), static_cast<ssize_t>(datei.size()));
        ::close(ends[1]);
        Ton ton;
        EXPECT_TRUE(ton.lade("/dev/fd/" + std::to_string(ends[0]))) << Ton::getFehler();
        const int danach = ::fcntl(ends[0], F_GETPIPE_SZ);
        ::close(ends[0]);
        EXPECT_EQ(danach, vorher != 0
                              ? vorher
                              : static_cast<int>(std::min<std::size_t>(hoechstens, 1u << 20)));
    }
}
#endif

// A stream that ends early is a truncated file; one that claims 4 GiB and sends little
// costs what it sent; a refused stream changes nothing.
TEST(Stream, ShortAndRefusedStreams) {
    const Bytes kurz =
        riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFF0, distinctFrames16(5)));
    const Bytes kaputt = riff(fmtChunk(0x31, 1, 8000, 0, 65) + chunk("data", distinctFrames16(5)));
    for (const Bytes* datei : {&kurz, &kaputt}) {
        Ton ton(3);
        const TonState vorher(ton);
        const bool ok = ladeAusRohr(ton, *datei);
        if (datei == &kurz) {
            ASSERT_TRUE(ok) << Ton::getFehler();
            EXPECT_EQ(ton.getSizeAkt(), 5);
            EXPECT_EQ(ton.getReparatur(), "data chunk cut off: 5 of 1,073,741,820 frames present");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(Ton::getFehler().find("unsupported format: mono, GSM 6.10"),
                      std::string::npos);
            EXPECT_TRUE(TonState(ton) == vorher);
        }
    }
}

// A stream that claims more frames than any address space has room for (RF64 sizes allow
// it) loads the frames it sends, into arrays that grow as they arrive, large and small
// buffers alike.
TEST(Stream, AStreamThatClaimsMoreThanTheAddressSpaceLoadsWhatItSends) {
    const Bytes zehn = distinctFrames16(10);
    Ton erwartet;
    const Bytes datei = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", zehn));
    ASSERT_TRUE(erwartet.ladeBytes(datei.data(), datei.size()));
    for (const long kapazitaet : {0L, 4L, 1000L}) {
        Ton ton(kapazitaet);
        ASSERT_TRUE(ladeAusRohr(ton, rf64(fmtChunk(1, 2, 44100, 16), zehn, "RF64", 1ull << 60)))
            << kapazitaet << ": " << Ton::getFehler();
        EXPECT_EQ(ton.getSizeMax(), std::max(kapazitaet, 10L)) << kapazitaet;
        expectFramesOf(ton, erwartet, 0, 10, std::to_string(kapazitaet));
        EXPECT_EQ(ton.getReparatur(),
                  "data chunk cut off: 10 of 288,230,376,151,711,744 frames present")
            << kapazitaet;
    }
}

// A non-blocking pipe (a shell's, say) whose writer keeps it open a while after its last
// byte: the reads wait for more instead of taking the pause for the end, and the writer's
// close ends the stream, after which no read waits.
TEST(Stream, ANonBlockingPipeIsReadUntilItsWriterClosesIt) {
    const Bytes datei =
        riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFFF, distinctFrames16(7)),
             0xFFFFFFFF);
    for (const bool nurInfo : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
        ASSERT_EQ(::write(ends[1], datei.data(), datei.size()), static_cast<ssize_t>(datei.size()));
        std::thread schliesser([schreibEnde = ends[1]] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(schreibEnde);
        });
        const std::string name = "/dev/fd/" + std::to_string(ends[0]);
        bool ok = false;
        std::int64_t frames = -2;
        if (nurInfo) {
            Ton::Info info;
            ok = Ton::leseInfo(name, info);
            frames = info.frames;
        } else {
            Ton ton;
            ok = ton.lade(name);
            frames = ton.getSizeAkt();
        }
        schliesser.join();
        ::close(ends[0]);
        EXPECT_TRUE(ok) << nurInfo << ": " << Ton::getFehler();
        EXPECT_EQ(frames, 7) << nurInfo;
    }
}

// A connection that breaks after some frames (its peer closed with bytes of ours unread, which
// the system reports to the next read once; later reads find the end) fails the load with the
// reason: it is never taken for a stream that ended early, whichever thread met the failure.
TEST(Stream, AConnectionResetFailsTheLoadInsteadOfCuttingItShort) {
    const Bytes fuenf = distinctFrames16(5);
    const struct {
        const char* name;
        std::uint32_t claimed; // data bytes
        std::function<bool(const std::string&)> lies;
    } faelle[] = {
        {"lade", 4 * 1000,
         [](const std::string& name) {
             Ton ton(3);
             const TonState vorher(ton);
             const bool ok = ton.lade(name);
             EXPECT_TRUE(TonState(ton) == vorher);
             return ok;
         }},
        {"lade_to_the_end", 0xFFFFFFFF, [](const std::string& name) { return Ton().lade(name); }},
        {"leser", 4 * 1000,
         [](const std::string& name) {
             Ton::Leser leser;
             Ton stueck;
             return leser.oeffne(name) && leser.lies(stueck, 1000);
         }},
        {"leseInfo_to_the_end", 0xFFFFFFFF,
         [](const std::string& name) {
             Ton::Info info;
             return Ton::leseInfo(name, info);
         }},
    };
    for (const auto& fall : faelle) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        const Bytes datei =
            riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", fall.claimed, fuenf));
        ASSERT_EQ(::write(ends[0], "x", 1), 1);
        ASSERT_EQ(::write(ends[1], datei.data(), datei.size()), static_cast<ssize_t>(datei.size()));
        ::close(ends[1]);
        const std::string name = "/dev/fd/" + std::to_string(ends[0]);
        EXPECT_FALSE(fall.lies(name)) << fall.name;
        EXPECT_EQ(Ton::getFehler(), name + ": read failed: Connection reset by peer") << fall.name;
        ::close(ends[0]);
    }
}

// A stream that sends fewer frames than the buffer holds loads into the buffer, whatever it
// claims: as a file does, the capacity stays and the frames past the length keep their
// values.
TEST(Stream, FramesThatFitTheBufferKeepItsCapacityWhateverTheStreamClaims) {
    const Bytes zehn = distinctFrames16(10);
    const Bytes datei = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", zehn));
    Ton erwartet;
    ASSERT_TRUE(erwartet.ladeBytes(datei.data(), datei.size()));
    const struct {
        const char* name;
        std::uint32_t claimed; // data bytes
    } faelle[] = {
        {"claims_4_gib", 0xFFFFFFF0},
        {"claims_more_than_the_capacity", 4 * 200},
        {"claims_what_fits", 4 * 50},
        {"claims_what_it_sends", 4 * 10},
    };
    for (const auto& fall : faelle) {
        Ton ton(100);
        for (long i = 0; i < 100; ++i)
            ton.set(i, 0.5, -0.5);
        ASSERT_TRUE(ladeAusRohr(
            ton, riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", fall.claimed, zehn))))
            << fall.name << ": " << Ton::getFehler();
        ASSERT_EQ(ton.getSizeMax(), 100) << fall.name;
        expectFramesOf(ton, erwartet, 0, 10, fall.name);
        EXPECT_TRUE(ton.getLinks(10) == 0.5 && ton.getRechts(99) == -0.5) << fall.name;
    }
}

namespace {

// The 16-bit words of stereo frame i: they differ from frame to frame over millions of them.
void putFrame(unsigned char* p, std::uint64_t i) {
    const auto rechts = static_cast<unsigned>((i >> 16) ^ (i * 5));
    p[0] = static_cast<unsigned char>(i);
    p[1] = static_cast<unsigned char>(i >> 8);
    p[2] = static_cast<unsigned char>(rechts);
    p[3] = static_cast<unsigned char>(rechts >> 8);
}

Bytes framesFrom(std::uint64_t first, std::uint64_t n) {
    Bytes b(4 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        putFrame(b.data() + 4 * i, first + i);
    return b;
}

// The first frame of the current length whose bits differ, or -1.
long firstDifference(const Ton& a, const Ton& b) {
    for (long i = 0; i < a.getSizeAkt(); ++i) {
        const double x[2] = {a.getLinks(i), a.getRechts(i)};
        const double y[2] = {b.getLinks(i), b.getRechts(i)};
        if (std::memcmp(x, y, sizeof x) != 0)
            return i;
    }
    return -1;
}

// The header of a 16-bit stereo file whose data chunk states `frames` frames.
Bytes headerStating(std::uint32_t frames) {
    return riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", frames * 4, {}), 36 + frames * 4);
}

// Writes the header and then frames 0 ... frames - 1 (made as they go, so that the test holds
// none of them) into the descriptor, until all are written or the reader has gone (SIGPIPE
// is blocked in this thread, so the write fails instead), and closes it. `written` counts
// the bytes that got through.
std::thread feeder(int fd, const Bytes& header, std::uint64_t frames,
                   std::atomic<std::uint64_t>& written) {
    return std::thread([fd, header, frames, &written] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        Bytes piece = header;
        for (std::uint64_t i = 0;;) {
            for (std::size_t at = 0; at < piece.size();) {
                const ssize_t n = ::write(fd, piece.data() + at, piece.size() - at);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                written += static_cast<std::uint64_t>(n);
                at += static_cast<std::size_t>(n);
            }
            if (i == frames)
                break;
            // One buffer for all pieces: memory a test frees may stay resident (ASan
            // keeps it a while), and it would count as the load's.
            piece.resize(4 * std::min<std::uint64_t>(frames - i, 1u << 14));
            for (std::size_t at = 0; at < piece.size(); at += 4)
                putFrame(piece.data() + at, i++);
        }
        ::close(fd);
    });
}

} // namespace

// A description reads the header alone, and a range stops reading once it is complete: of a
// stream of 64 MiB of frames, only the first megabytes are taken.
TEST(Stream, ReadsOnlyWhatTheHeaderAndTheRangeNeed) {
    constexpr std::uint32_t kFrames = 16u << 20;
    const Bytes header = headerStating(kFrames);
    const std::function<bool(const std::string&)> aufrufe[] = {
        [](const std::string& name) {
            Ton::Info info;
            return Ton::leseInfo(name, info) && info.frames == kFrames;
        },
        [&](const std::string& name) {
            Ton ton;
            Ton erwartet;
            const Bytes wav = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", framesFrom(0, 10)));
            return ton.lade(name, 0, 10) && erwartet.ladeBytes(wav.data(), wav.size()) &&
                   TonState(ton).links == TonState(erwartet).links &&
                   TonState(ton).rechts == TonState(erwartet).rechts;
        },
        [](const std::string& name) {
            Ton ton;
            return ton.ladeKanaele(name, 1, 0, 100000, 3) && ton.getSizeAkt() == 3;
        },
    };
    for (const auto& aufruf : aufrufe) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::atomic<std::uint64_t> written{0};
        std::thread schreiber = feeder(ends[1], header, kFrames, written);
        const bool ok = aufruf("/dev/fd/" + std::to_string(ends[0]));
        const std::uint64_t bisher = written;
        ::close(ends[0]);
        schreiber.join();
        EXPECT_TRUE(ok) << Ton::getFehler();
        EXPECT_LT(bisher, 8u << 20) << "bytes taken from the stream";
    }
}

// A stream cut off before the frames it claims, loaded in a range that reaches where it ends
// (or runs past it), loads as the file of its bytes does: the frames of the range that are
// there, and the note that the data is cut off. Its frames span several blocks of the stream.
TEST(Stream, ARangeToTheEndOfACutOffStreamLoadsAsTheFile) {
    constexpr std::uint32_t kFrames = 300000;
    constexpr std::uint32_t kClaimed = kFrames + 1000;
    const Bytes header = riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 4 * kClaimed, {}),
                              36 + 4 * kClaimed);
    ScratchDir dir;
    const std::string datei = (dir / "a.wav").string();
    writeFile(datei, header + framesFrom(0, kFrames));
    Ton ganz;
    ASSERT_TRUE(ganz.lade(datei)) << Ton::getFehler();
    const struct {
        const char* name;
        long ab;
        long anzahl;
    } faelle[] = {
        {"to_the_last_frame", 1000, kFrames - 1000},
        {"past_the_last_frame", 1000, kFrames},
        {"all_to_the_last_frame", 0, kFrames},
    };
    for (const auto& fall : faelle) {
        Ton ausDatei;
        ASSERT_TRUE(ausDatei.lade(datei, fall.ab, fall.anzahl)) << fall.name;
        ASSERT_NE(ausDatei.getReparatur(), "") << fall.name;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::atomic<std::uint64_t> written{0};
        std::thread schreiber = feeder(ends[1], header, kFrames, written);
        Ton ton;
        const bool ok = ton.lade("/dev/fd/" + std::to_string(ends[0]), fall.ab, fall.anzahl);
        ::close(ends[0]);
        schreiber.join();
        ASSERT_TRUE(ok) << fall.name << ": " << Ton::getFehler();
        EXPECT_EQ(ton.getReparatur(), ausDatei.getReparatur()) << fall.name;
        expectFramesOf(ton, ganz, fall.ab, ausDatei.getSizeAkt(), fall.name);
    }
}

#ifdef __linux__
// A range near the end of a long stream holds neither the bytes nor the frames before it.
TEST(Stream, ARangeNearTheEndHoldsNothingBeforeIt) {
    constexpr std::uint32_t kFrames = 24u << 20; // 96 MiB
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<std::uint64_t> written{0};
    std::thread schreiber = feeder(ends[1], headerStating(kFrames), kFrames, written);
    Ton ton;
    const PeakGrowth peak;
    const bool ok = ton.lade("/dev/fd/" + std::to_string(ends[0]), kFrames - 10, 100);
    const long growth = peak.kib();
    ::close(ends[0]);
    schreiber.join();
    ASSERT_TRUE(ok) << Ton::getFehler();
    const Bytes wav = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", framesFrom(kFrames - 10, 10)));
    Ton erwartet;
    ASSERT_TRUE(erwartet.ladeBytes(wav.data(), wav.size()));
    expectFramesOf(ton, erwartet, 0, 10, "the last frames");
    if (growth < 0)
        GTEST_SKIP() << "the system does not reset the peak resident memory";
    EXPECT_LT(growth, 16 << 10) << "KiB more at the peak";
}

namespace {

// Loads the feeder's stream of the header and `frames` frames into the buffer through a pipe,
// and checks that it holds them all, at both ends and in the middle as the feeder writes
// them. Returns the KiB the load's peak memory grew by, -1 where the system cannot tell.
long expectLoadOfTheFeeder(Ton& ton, const Bytes& header, std::uint64_t frames) {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    std::atomic<std::uint64_t> written{0};
    std::thread schreiber = feeder(ends[1], header, frames, written);
    const PeakGrowth peak;
    const bool ok = ton.lade("/dev/fd/" + std::to_string(ends[0]));
    const long growth = peak.kib();
    ::close(ends[0]);
    schreiber.join();
    EXPECT_TRUE(ok) << Ton::getFehler();
    EXPECT_EQ(ton.getSizeAkt(), static_cast<long>(frames));
    if (ton.getSizeAkt() != static_cast<long>(frames))
        return growth;
    for (const std::uint64_t i : {std::uint64_t{0}, std::uint64_t{1}, frames / 2, frames - 1}) {
        const Bytes wav = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", framesFrom(i, 1)));
        Ton erwartet;
        EXPECT_TRUE(erwartet.ladeBytes(wav.data(), wav.size()));
        const auto at = static_cast<long>(i);
        EXPECT_TRUE(ton.getLinks(at) == erwartet.getLinks(0) &&
                    ton.getRechts(at) == erwartet.getRechts(0))
            << "frame " << i;
    }
    return growth;
}

} // namespace

// A stream of as many frames as the buffer's capacity is decoded straight into the buffer's
// arrays: the load's peak holds no second copy of them (64 MiB here), and the buffer keeps
// its capacity.
TEST(Stream, FramesOfTheCapacityGoStraightIntoTheBuffer) {
    constexpr std::uint32_t kFrames = 4u << 20;
    Ton ton(kFrames);
    // Pages the buffer has written already: only a second copy can add to the peak.
    std::fill_n(ton.datenLinks(), kFrames, 0.25);
    std::fill_n(ton.datenRechts(), kFrames, 0.25);
    const long growth = expectLoadOfTheFeeder(ton, headerStating(kFrames), kFrames);
    EXPECT_EQ(ton.getSizeMax(), kFrames);
    if (std::string(TON_DRIVER_EMULATOR).size() > 0)
        GTEST_SKIP() << "the memory of a program in an emulator is the emulator's";
#ifdef TON_THREAD_SANITIZED
    GTEST_SKIP()
        << "ThreadSanitizer's shadow of the stream's blocks costs several times their bytes";
#endif
    if (growth < 0)
        GTEST_SKIP() << "the system does not reset the peak resident memory";
    EXPECT_LT(growth, 16 << 10) << "KiB more at the peak";
}

// A stream that claims 64 Mi frames and sends 5 Mi (80 MiB of arrays) into a buffer too small
// for them costs about the arrays of what it sent: its frames go into room for all it claims,
// of which only the pages written cost memory, not into arrays copied as they grow (both the
// old and the new ones held while they are copied). A quarter more and 16 MiB leave room for
// the sanitizer's shadow of the arrays, the stream's blocks in flight and the decoding threads.
TEST(Stream, AStreamThatClaimsMoreThanItSendsCostsTheArraysOfWhatItSent) {
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "a 32-bit address space may have no room for all the stream claims";
    if (std::string(TON_DRIVER_EMULATOR).size() > 0)
        GTEST_SKIP() << "the memory of a program in an emulator is the emulator's";
#ifdef TON_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer's shadow of the arrays costs several times their bytes";
#endif
    constexpr std::uint32_t kFrames = 5u << 20;
    constexpr std::uint32_t kClaimed = 64u << 20;
    Ton ton;
    const long growth = expectLoadOfTheFeeder(
        ton,
        riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 4 * kClaimed, {}),
             36 + 4 * kClaimed),
        kFrames);
    EXPECT_EQ(ton.getSizeMax(), kFrames);
    if (growth < 0)
        GTEST_SKIP() << "the system does not reset the peak resident memory";
    EXPECT_LT(growth, (20 * kFrames >> 10) + (16 << 10)) << "KiB more at the peak";
}

// A long stream whose header states no size is described by reading it to its end and
// keeping none of it: its frames are counted, and 96 MiB of them cost a few blocks.
TEST(Info, ALongStreamOfNoStatedSizeIsCountedWithoutBeingKept) {
    constexpr std::uint32_t kFrames = 24u << 20;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<std::uint64_t> written{0};
    std::thread schreiber =
        feeder(ends[1],
               riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFFF, {}), 0xFFFFFFFF),
               kFrames, written);
    const PeakGrowth peak;
    Ton::Info info;
    const bool ok = Ton::leseInfo("/dev/fd/" + std::to_string(ends[0]), info);
    const long growth = peak.kib();
    ::close(ends[0]);
    schreiber.join();
    ASSERT_TRUE(ok) << Ton::getFehler();
    EXPECT_EQ(info.frames, kFrames);
    if (growth < 0)
        GTEST_SKIP() << "the system does not reset the peak resident memory";
    EXPECT_LT(growth, 16 << 10) << "KiB more at the peak";
}
#endif

// Every encoding through a pipe loads to the bits of the file, over many blocks of the
// stream and several waves of decoding, whole and in ranges.
TEST(Stream, EveryEncodingLoadsAsTheFile) {
    ScratchDir dir;
    Ton quelle(700001);
    for (long i = 0; i < quelle.getSizeAkt(); ++i)
        quelle.set(i, std::sin(0.0123 * static_cast<double>(i)),
                   0.9 *
                       std::cos(0.000077 * static_cast<double>(i) * static_cast<double>(i % 977)));
    const std::string datei = (dir / "a.wav").string();
    using K = Ton::Kodierung;
    // QuickTime's IMA packets in AIFF-C carry their state from packet to packet.
    const Ton::Dateiformat formate[] = {{K::Pcm8},
                                        {K::Pcm16},
                                        {K::Pcm24},
                                        {K::Pcm32},
                                        {K::Float32},
                                        {K::Float64},
                                        {K::ALaw},
                                        {K::MuLaw},
                                        {K::ImaAdpcm},
                                        {K::MsAdpcm},
                                        {K::ImaAdpcm, Ton::Behaelter::AiffC}};
    for (const Ton::Dateiformat& format : formate) {
        Bytes bytes;
        ASSERT_TRUE(quelle.speicherBytes(bytes, format)) << Ton::getFehler();
        writeFile(datei, bytes);
        const struct {
            long ab;
            long anzahl;
        } faelle[] = {{0, -1}, {123457, 250000}, {699990, 100}, {800000, 5}};
        for (const auto& fall : faelle) {
            Ton ausDatei;
            ASSERT_TRUE(fall.anzahl < 0 ? ausDatei.lade(datei)
                                        : ausDatei.lade(datei, fall.ab, fall.anzahl));
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            std::atomic<std::uint64_t> written{0};
            std::thread schreiber = feeder(ends[1], bytes, 0, written);
            Ton ausPipe(3);
            const std::string name = "/dev/fd/" + std::to_string(ends[0]);
            const bool ok =
                fall.anzahl < 0 ? ausPipe.lade(name) : ausPipe.lade(name, fall.ab, fall.anzahl);
            ::close(ends[0]);
            schreiber.join();
            const std::string was = std::string(Ton::kodierungName(format.kodierung)) + "/" +
                                    std::to_string(static_cast<int>(format.behaelter)) + " from " +
                                    std::to_string(fall.ab);
            ASSERT_TRUE(ok) << was << ": " << Ton::getFehler();
            ASSERT_EQ(ausPipe.getSizeAkt(), ausDatei.getSizeAkt()) << was;
            ASSERT_EQ(ausPipe.getKodierung(), ausDatei.getKodierung()) << was;
            EXPECT_EQ(firstDifference(ausPipe, ausDatei), -1) << was;
        }
    }
}

#endif

// Ranges as a table: start, middle, end, past the end, zero length, of PCM and of block
// codecs (whole blocks decoded around the range; ranges within one block and to the end of
// the first); each equals the same frames of a full load.
TEST(Range, FramesOfARangeEqualThoseOfAFullLoad) {
    ScratchDir dir;
    Ton quelle(10007);
    for (long i = 0; i < quelle.getSizeAkt(); ++i)
        quelle.set(i, std::sin(0.01 * static_cast<double>(i)),
                   std::cos(0.003 * static_cast<double>(i)));
    // QuickTime's IMA packets in AIFF-C carry their state from packet to packet.
    const Ton::Dateiformat formate[] = {{Ton::Kodierung::Pcm16},
                                        {Ton::Kodierung::Pcm24},
                                        {Ton::Kodierung::ImaAdpcm},
                                        {Ton::Kodierung::MsAdpcm},
                                        {Ton::Kodierung::ImaAdpcm, Ton::Behaelter::AiffC}};
    for (const Ton::Dateiformat& format : formate) {
        const Ton::Kodierung k = format.kodierung;
        const std::string datei = (dir / "a.snd").string();
        ASSERT_TRUE(quelle.speicher(datei, format)) << Ton::getFehler();
        Ton ganz;
        ASSERT_TRUE(ganz.lade(datei)) << Ton::getFehler();
        const struct {
            long ab;
            long anzahl;
            long erwartet;
        } faelle[] = {{0, 100, 100},     {5000, 2500, 2500}, {10000, 7, 7}, {9990, 100, 17},
                      {10007, 5, 0},     {20000, 5, 0},      {3000, 0, 0},  {2041, 2041, 2041},
                      {1, 10006, 10006}, {5, 10, 10},        {40, 24, 24},  {1, 2040, 2040}};
        // A QuickTime file holds whole packets of 64 frames.
        const bool pakete = format.behaelter != Ton::Behaelter::Wav;
        ASSERT_EQ(ganz.getSizeAkt(), pakete ? 10048 : 10007);
        for (const auto& fall : faelle) {
            Ton teil;
            ASSERT_TRUE(teil.lade(datei, fall.ab, fall.anzahl)) << Ton::getFehler();
            const long erwartet =
                pakete ? std::max(0L, std::min(fall.anzahl, 10048 - fall.ab)) : fall.erwartet;
            expectFramesOf(teil, ganz, fall.ab, erwartet,
                           std::to_string(static_cast<int>(k)) + "/" +
                               std::to_string(static_cast<int>(format.behaelter)) + " at " +
                               std::to_string(fall.ab));
            EXPECT_EQ(teil.getKodierung(), ganz.getKodierung());
        }
    }
    // A block codec's file cut in its last block: a range to its end, past the first blocks,
    // holds the frames the cut block's bytes give, as a full load does.
    for (const Ton::Kodierung k : {Ton::Kodierung::ImaAdpcm, Ton::Kodierung::MsAdpcm}) {
        const std::string datei = (dir / "cut.wav").string();
        ASSERT_TRUE(quelle.speicher(datei, k)) << Ton::getFehler();
        std::filesystem::resize_file(datei, std::filesystem::file_size(datei) - 301);
        Ton ganz;
        ASSERT_TRUE(ganz.lade(datei)) << Ton::getFehler();
        ASSERT_LT(ganz.getSizeAkt(), 10007);
        ASSERT_GT(ganz.getSizeAkt(), 9000);
        Ton teil;
        ASSERT_TRUE(teil.lade(datei, 9000, 5000)) << Ton::getFehler();
        expectFramesOf(teil, ganz, 9000, ganz.getSizeAkt() - 9000,
                       std::string(Ton::kodierungName(k)) + ", cut");
    }
    Ton ton(4);
    const TonState vorher(ton);
    const std::string datei = (dir / "a.wav").string();
    ASSERT_TRUE(quelle.speicher(datei, Ton::Kodierung::MsAdpcm));
    // Refused alike with chosen channels and without.
    for (const bool gewaehlt : {false, true}) {
        const auto lade = [&](long ab, long anzahl) {
            return gewaehlt ? ton.ladeKanaele(datei, 0, 1, ab, anzahl)
                            : ton.lade(datei, ab, anzahl);
        };
        EXPECT_FALSE(lade(-1, 5));
        EXPECT_EQ(Ton::getFehler(),
                  datei + ": a range cannot start at frame -1 (frames count from 0)");
        EXPECT_FALSE(lade(0, -5));
        EXPECT_EQ(Ton::getFehler(), datei + ": a range cannot hold -5 frames");
        EXPECT_TRUE(TonState(ton) == vorher);
    }
    // With chosen channels too.
    Ton kanal;
    ASSERT_TRUE(kanal.ladeKanaele(datei, 1, 1, 10, 3)) << Ton::getFehler();
    Ton ganz;
    ASSERT_TRUE(ganz.lade(datei));
    EXPECT_EQ(kanal.getLinks(0), ganz.getRechts(10));
}

// The description agrees with what lade loads, damaged and refused files included.
TEST(Info, TheHeaderAloneDescribesWhatLadeLoads) {
    ScratchDir dir;
    const struct {
        const char* name;
        Bytes datei;
        const char* container;
    } faelle[] = {
        {"canonical", riff(fmtChunk(1, 2, 48000, 16) + chunk("data", distinctFrames16(9))), "WAV"},
        {"truncated", riff(fmtChunk(1, 1, 8000, 24) + chunkClaiming("data", 3000, Bytes(30, 1))),
         "WAV"},
        {"unfinished",
         riff(fmtChunk(1, 2, 22050, 16) + chunkClaiming("data", 0, distinctFrames16(4)), 36),
         "WAV"},
        {"rf64", rf64(fmtChunk(1, 2, 44100, 16), distinctFrames16(3)), "RF64"},
        {"wave64",
         wave64(chunk64("fmt ", fmtBody(1, 2, 44100, 16)) + chunk64("data", distinctFrames16(2))),
         "Wave64"},
        {"aiff", form("AIFF", comm(2, 3, 16, rate44100()) + ssnd(distinctFrames16(3))), "AIFF"},
        {"aiff_unfinished", unfinishedAiff(distinctFrames16(5)), "AIFF"},
        {"six_channels", riff(fmtChunk(1, 6, 48000, 16) + chunk("data", Bytes(24, 1))), "WAV"},
    };
    for (const auto& fall : faelle) {
        const std::string datei = (dir / fall.name).string();
        writeFile(datei, fall.datei);
        Ton::Info info;
        ASSERT_TRUE(Ton::leseInfo(datei, info)) << fall.name << ": " << Ton::getFehler();
        Ton ton;
        ASSERT_TRUE(ton.lade(datei));
        EXPECT_EQ(info.frames, ton.getSizeAkt()) << fall.name;
        EXPECT_EQ(info.abtastrate, ton.getAbtastrate()) << fall.name;
        EXPECT_EQ(info.kanaele, ton.getKanaele()) << fall.name;
        EXPECT_EQ(info.kodierung, ton.getKodierung()) << fall.name;
        EXPECT_EQ(info.container, fall.container) << fall.name;
    }
#ifndef _WIN32
    // A stream whose header states no size holds the frames to its end.
    const Bytes ohneGroesse =
        riff(fmtChunk(1, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFFF, distinctFrames16(7)),
             0xFFFFFFFF);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread schreiber = slowWriter(ends[1], ohneGroesse);
    Ton::Info ausStrom;
    const bool ok = Ton::leseInfo("/dev/fd/" + std::to_string(ends[0]), ausStrom);
    schreiber.join();
    ::close(ends[0]);
    ASSERT_TRUE(ok) << Ton::getFehler();
    EXPECT_EQ(ausStrom.frames, 7);
    EXPECT_EQ(ausStrom.kanaele, 2);
#endif
    const std::string kaputt = (dir / "gsm").string();
    writeFile(kaputt, riff(fmtChunk(0x31, 1, 8000, 0, 65) + chunk("data", distinctFrames16(2))));
    Ton::Info info;
    info.frames = 42;
    EXPECT_FALSE(Ton::leseInfo(kaputt, info));
    const std::string grund = Ton::getFehler();
    Ton ton;
    EXPECT_FALSE(ton.lade(kaputt));
    EXPECT_EQ(grund, Ton::getFehler());
    EXPECT_EQ(info.frames, 42);
}
