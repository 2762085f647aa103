// The writer: the bytes speicher writes however the appends are cut, a header that learns
// the length at the end, streams, calls that are refused, and files dropped rather than
// left half written.
#include "TestSupport.h"
#include "WavBytes.h"

#include "container/Riff.h"
#include "container/Writer.h"

#include <sound/Ton.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A sound whose frames all differ, left from right too, with chunks before and after where
// a file had them.
Ton klang(long n) {
    Ton ton(n);
    for (long i = 0; i < n; ++i)
        ton.set(i, std::sin(0.013 * static_cast<double>(i)) * 0.9,
                std::cos(0.007 * static_cast<double>(i)) * 0.6 - 0.2);
    ton.setAbtastrate(22050);
    ton.setInfo("INAM", "Stuecke");
    return ton;
}

// Appends the sound's frames in pieces of the sizes given, taken in turn.
bool schreibeInStuecken(Ton::Schreiber& schreiber, const Ton& ton, const std::vector<long>& cuts) {
    long ab = 0;
    for (std::size_t k = 0; ab < ton.getSizeAkt(); ++k) {
        const long n = std::min(cuts[k % cuts.size()], ton.getSizeAkt() - ab);
        if (!schreiber.schreibe(ton, ab, n))
            return false;
        ab += n;
    }
    return true;
}

const std::vector<std::vector<long>> kCuts = {
    {1 << 30},                // at once
    {1},                      // frame by frame
    {7, 0, 13},               // odd sizes and empty appends
    {2040, 2041, 2042, 4082}, // around an ADPCM block
    {64, 63, 65},             // around a QuickTime packet
    {3001, 1, 9999},
};

const Ton::Kodierung kAlle[] = {
    Ton::Kodierung::Pcm8,     Ton::Kodierung::Pcm16,   Ton::Kodierung::Pcm24, Ton::Kodierung::Pcm32,
    Ton::Kodierung::Float32,  Ton::Kodierung::Float64, Ton::Kodierung::ALaw,  Ton::Kodierung::MuLaw,
    Ton::Kodierung::ImaAdpcm, Ton::Kodierung::MsAdpcm,
};

std::string nameOf(const Ton::Dateiformat& format) {
    return std::to_string(static_cast<int>(format.kodierung)) + "_" +
           std::to_string(static_cast<int>(format.behaelter)) + "_" +
           std::to_string(format.kanaele);
}

} // namespace

// A writer told the length writes what speicher writes, byte for byte, however the appends
// are cut: every encoding, both containers, mono and stereo, with chunks. An AIFF header
// has the same layout whatever it knows, so a writer not told the length writes the same
// bytes there too.
TEST(Writer, TheBytesOfSpeicherHoweverTheAppendsAreCut) {
    ScratchDir dir;
    const Ton ton = klang(5000);
    std::vector<Ton::Dateiformat> formate;
    for (const Ton::Kodierung kodierung : kAlle)
        formate.push_back({kodierung});
    formate.insert(formate.end(), {{Ton::Kodierung::Pcm8, Ton::Behaelter::Wav, 1},
                                   {Ton::Kodierung::Pcm24, Ton::Behaelter::Wav, 1},
                                   {Ton::Kodierung::ImaAdpcm, Ton::Behaelter::Wav, 1},
                                   {Ton::Kodierung::MsAdpcm, Ton::Behaelter::Wav, 1},
                                   {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff},
                                   {Ton::Kodierung::Pcm8, Ton::Behaelter::Aiff, 1},
                                   {Ton::Kodierung::Pcm24, Ton::Behaelter::AiffC, 1},
                                   {Ton::Kodierung::Float64, Ton::Behaelter::AiffC},
                                   {Ton::Kodierung::MuLaw, Ton::Behaelter::AiffC},
                                   {Ton::Kodierung::ImaAdpcm, Ton::Behaelter::AiffC},
                                   {Ton::Kodierung::ImaAdpcm, Ton::Behaelter::AiffC, 1}});
    for (const Ton::Dateiformat& format : formate) {
        Bytes erwartet;
        ASSERT_TRUE(ton.speicherBytes(erwartet, format)) << Ton::getFehler();
        const bool aiff = format.behaelter != Ton::Behaelter::Wav;
        for (const std::vector<long>& cuts : kCuts)
            for (const long laenge : {ton.getSizeAkt(), aiff ? -1L : ton.getSizeAkt()}) {
                const std::string datei = (dir / (nameOf(format) + ".snd")).string();
                Ton::Schreiber schreiber;
                ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(), format, laenge))
                    << Ton::getFehler();
                ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
                ASSERT_TRUE(schreibeInStuecken(schreiber, ton, cuts)) << Ton::getFehler();
                EXPECT_EQ(schreiber.geschrieben(), 5000);
                ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
                EXPECT_TRUE(readFile(datei) == erwartet)
                    << nameOf(format) << " cut " << cuts[0] << " length " << laenge;
            }
    }
}

// At a high frame rate an ADPCM block holds more frames than the writer encodes in a piece
// (at 882 kHz a stereo block holds 40,953): the writer still writes what speicher writes,
// for appends cut inside blocks (one frame into one, too) and appends of many blocks, with
// threads and without.
TEST(Writer, BlocksOfManyFramesGiveTheSameBytes) {
    ScratchDir dir;
    Ton ton = klang(300000);
    const long rate = 11025L * 80;
    ASSERT_TRUE(ton.setAbtastrate(rate));
    for (const Ton::Dateiformat format :
         {Ton::Dateiformat{Ton::Kodierung::ImaAdpcm}, Ton::Dateiformat{Ton::Kodierung::MsAdpcm},
          Ton::Dateiformat{Ton::Kodierung::ImaAdpcm, Ton::Behaelter::Wav, 1}}) {
        Ton::setThreadsMax(1);
        Bytes erwartet;
        ASSERT_TRUE(ton.speicherBytes(erwartet, format)) << Ton::getFehler();
        for (const unsigned threads : {8u, 1u})
            for (const std::vector<long>& cuts :
                 {std::vector<long>{1 << 30}, {1000, 200000}, {1, 200000}, {50000, 7}}) {
                Ton::setThreadsMax(threads);
                const std::string datei = (dir / "schnell.wav").string();
                Ton::Schreiber schreiber;
                ASSERT_TRUE(schreiber.oeffne(datei, rate, format, ton.getSizeAkt()))
                    << Ton::getFehler();
                ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
                ASSERT_TRUE(schreibeInStuecken(schreiber, ton, cuts)) << Ton::getFehler();
                ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
                EXPECT_TRUE(readFile(datei) == erwartet)
                    << nameOf(format) << " cut " << cuts[0] << ", " << threads << " threads";
            }
    }
    Ton::setThreadsMax(0);
}

// Without the length, the header has room for a ds64 chunk (a JUNK chunk of zeros) and
// states the sizes at the end: the same frames, chunks and bytes of samples as speicher's
// file, 36 bytes further on.
TEST(Writer, WithoutTheLengthTheHeaderReservesRoomAndLearnsTheSizesAtTheEnd) {
    ScratchDir dir;
    const Ton ton = klang(3001);
    for (const Ton::Kodierung kodierung : kAlle) {
        const Ton::Dateiformat format{kodierung};
        const std::string datei = (dir / "ohne.wav").string();
        Ton::Schreiber schreiber;
        ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(), format));
        ASSERT_TRUE(schreibeInStuecken(schreiber, ton, {1000}));
        ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
        ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
        const Bytes bytes = readFile(datei);
        Bytes erwartet;
        ASSERT_TRUE(ton.speicherBytes(erwartet, format));
        ASSERT_EQ(bytes.size(), erwartet.size() + 36);
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "JUNK");
        EXPECT_EQ(le32at(bytes, 16), 28u);
        EXPECT_TRUE(Bytes(bytes.begin() + 20, bytes.begin() + 48) == Bytes(28, 0))
            << "the reserved room holds zeros";
        EXPECT_EQ(le32at(bytes, 4), bytes.size() - 8);
        EXPECT_TRUE(Bytes(bytes.begin() + 48, bytes.end()) ==
                    Bytes(erwartet.begin() + 12, erwartet.end()))
            << static_cast<int>(kodierung);
        Ton geladen;
        ASSERT_TRUE(geladen.lade(datei)) << Ton::getFehler();
        EXPECT_EQ(geladen.getSizeAkt(), 3001);
        EXPECT_EQ(geladen.getChunks().size(), 1u);
    }
}

// Past 4 GiB, the reserved room becomes the ds64 chunk of an RF64 file; below, the file
// stays WAV. (The container writer alone, for sizes a test cannot write.)
TEST(Writer, TheReservedRoomBecomesDs64PastFourGibibytes) {
    wav::Format format;
    format.channels = 2;
    format.containerBytes = 2;
    format.frameRate = 44100;
    const std::unique_ptr<wav::ContainerWriter> writer =
        wav::makeContainerWriter(wav::ContainerKind::Wav, format);
    writer->plan(std::nullopt, true, 0);
    const Bytes vorher = writer->header(std::nullopt, 0);
    ASSERT_EQ(vorher.size(), 80u);
    EXPECT_EQ(std::string(vorher.begin(), vorher.begin() + 4), "RIFF");
    EXPECT_EQ(le32at(vorher, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32at(vorher, 76), 0xFFFFFFFFu);
    // 72 + 4 * frames passes the 32-bit RIFF size from this many frames on.
    const std::uint64_t viele = 1073741806;
    const Bytes gross = writer->header(viele, 0);
    ASSERT_EQ(gross.size(), 80u);
    EXPECT_EQ(std::string(gross.begin(), gross.begin() + 4), "RF64");
    EXPECT_EQ(std::string(gross.begin() + 12, gross.begin() + 16), "ds64");
    EXPECT_EQ(le32at(gross, 20) | std::uint64_t{le32at(gross, 24)} << 32, 72 + 4 * viele);
    EXPECT_EQ(le32at(gross, 28) | std::uint64_t{le32at(gross, 32)} << 32, 4 * viele);
    EXPECT_EQ(le32at(gross, 36), viele);
    EXPECT_EQ(le32at(gross, 76), 0xFFFFFFFFu);
    const Bytes klein = writer->header(viele - 1, 0);
    EXPECT_EQ(std::string(klein.begin(), klein.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(klein.begin() + 12, klein.begin() + 16), "JUNK");
    EXPECT_EQ(le32at(klein, 4), 72 + 4 * (viele - 1));
}

// The bytes of samples a planned file can take beside the bytes after them: what its 32-bit
// sizes describe (4 GiB less the rest of the RIFF or FORM, 36 and 46 bytes for 16-bit stereo
// WAV and AIFF; none where the rest alone fills them), for a file told its length and for a
// stream told its length; no bound for a WAV file that reserves room for ds64, nor for a
// stream of unknown length. (The container writers alone, for sizes a test cannot write.)
TEST(Writer, TheRoomForSamplesIsWhatTheSizesDescribe) {
    constexpr std::uint64_t kNone = UINT64_MAX;
    const struct {
        wav::ContainerKind kind;
        std::optional<std::uint64_t> announced;
        bool patchable;
        std::uint64_t rest; // the bytes of the header and the trailer besides the samples
    } faelle[] = {
        {wav::ContainerKind::Wav, 1000, true, 36},
        {wav::ContainerKind::Wav, 1000, false, 36},
        {wav::ContainerKind::Wav, std::nullopt, true, kNone},
        {wav::ContainerKind::Wav, std::nullopt, false, kNone},
        {wav::ContainerKind::Aiff, 1000, true, 46},
        {wav::ContainerKind::Aiff, 1000, false, 46},
        {wav::ContainerKind::Aiff, std::nullopt, true, 46},
        {wav::ContainerKind::Aiff, std::nullopt, false, kNone},
    };
    for (const auto& fall : faelle) {
        wav::Format format;
        format.channels = 2;
        format.containerBytes = 2;
        format.frameRate = 44100;
        const std::unique_ptr<wav::ContainerWriter> writer =
            wav::makeContainerWriter(fall.kind, format);
        writer->plan(fall.announced, fall.patchable, 0);
        const std::string was = std::string(wav::containerText(fall.kind)) +
                                (fall.announced ? ", told its length" : "") +
                                (fall.patchable ? ", a file" : ", a stream");
        if (fall.rest == kNone) {
            EXPECT_EQ(writer->dataLimit(0), kNone) << was;
            EXPECT_EQ(writer->dataLimit(0xFFFFFFFF), kNone) << was;
            continue;
        }
        EXPECT_EQ(writer->dataLimit(0), 0xFFFFFFFF - fall.rest) << was;
        EXPECT_EQ(writer->dataLimit(10), 0xFFFFFFFF - fall.rest - 10) << was;
        EXPECT_EQ(writer->dataLimit(0xFFFFFFFF - fall.rest - 1), 1u) << was;
        EXPECT_EQ(writer->dataLimit(0xFFFFFFFF - fall.rest), 0u) << was;
        EXPECT_EQ(writer->dataLimit(0xFFFFFFFF), 0u) << was;
    }
}

// Large appends are encoded by several threads, smaller ones in pieces with a helper; the
// bytes are the same for any number of them and any cut, and speicher's.
TEST(Writer, ThreadsAndCutsGiveTheSameBytes) {
    ScratchDir dir;
    const Ton ton = klang((1 << 21) + 12345);
    Bytes erwartet;
    Ton::setThreadsMax(1);
    ASSERT_TRUE(ton.speicherBytes(erwartet, Ton::Kodierung::Float32));
    for (const unsigned threads : {8u, 1u})
        for (const std::vector<long>& cuts :
             {std::vector<long>{1 << 30}, {(1 << 20) + 7, 5}, {44101, 3}}) {
            Ton::setThreadsMax(threads);
            const std::string datei = (dir / "gross.wav").string();
            Ton::Schreiber schreiber;
            ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(), {Ton::Kodierung::Float32},
                                         ton.getSizeAkt()));
            ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
            ASSERT_TRUE(schreibeInStuecken(schreiber, ton, cuts));
            ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
            EXPECT_TRUE(readFile(datei) == erwartet) << threads << " threads";
        }
    // A large append after a partial ADPCM block completes that block first; the threads
    // take the whole blocks after it.
    Ton::setThreadsMax(1);
    ASSERT_TRUE(ton.speicherBytes(erwartet, Ton::Kodierung::ImaAdpcm));
    Ton::setThreadsMax(8);
    const std::string datei = (dir / "ima.wav").string();
    Ton::Schreiber schreiber;
    ASSERT_TRUE(
        schreiber.oeffne(datei, ton.getAbtastrate(), {Ton::Kodierung::ImaAdpcm}, ton.getSizeAkt()));
    ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
    ASSERT_TRUE(schreibeInStuecken(schreiber, ton, {1000, 1 << 30}));
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    EXPECT_TRUE(readFile(datei) == erwartet);
    // QuickTime's IMA packets carry their state on from one to the next: a large save is
    // encoded in order whatever the threads.
    const Ton::Dateiformat ima4{Ton::Kodierung::ImaAdpcm, Ton::Behaelter::AiffC};
    Ton::setThreadsMax(1);
    ASSERT_TRUE(ton.speicherBytes(erwartet, ima4));
    Ton::setThreadsMax(8);
    const std::string aifc = (dir / "ima4.aifc").string();
    ASSERT_TRUE(ton.speicher(aifc, ima4)) << Ton::getFehler();
    EXPECT_TRUE(readFile(aifc) == erwartet);
    Ton::setThreadsMax(0);
}

// A writer that closes a 16-bit stereo WAV file leaves kopf the canonical header of its
// frames at its rate, as speicher does, whether or not it was told the length; other
// formats, and a writer dropped before schliesse, leave kopf as it was.
TEST(Writer, ClosingASixteenBitStereoWavFileSetsKopf) {
    ScratchDir dir;
    const Bytes alt(Ton::kopf, Ton::kopf + 44);
    const Ton ton = klang(3001);
    const Bytes vorher = canonicalHeader(8000, 7);
    const struct {
        Ton::Dateiformat format;
        long laenge;
        bool setzt;
    } faelle[] = {
        {{Ton::Kodierung::Pcm16}, 3001, true},
        {{Ton::Kodierung::Pcm16}, -1, true},
        {{Ton::Kodierung::Pcm16, Ton::Behaelter::Wav, 1}, 3001, false},
        {{Ton::Kodierung::Pcm24}, 3001, false},
        {{Ton::Kodierung::Float32}, -1, false},
        {{Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff}, 3001, false},
    };
    for (const auto& fall : faelle) {
        std::memcpy(Ton::kopf, vorher.data(), vorher.size());
        const std::string datei = (dir / "kopf.snd").string();
        Ton::Schreiber schreiber;
        ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(), fall.format, fall.laenge));
        ASSERT_TRUE(schreibeInStuecken(schreiber, ton, {1000}));
        EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), vorher) << nameOf(fall.format);
        ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
        EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44),
                  fall.setzt ? canonicalHeader(22050, 3001) : vorher)
            << nameOf(fall.format) << " length " << fall.laenge;
    }
    std::memcpy(Ton::kopf, vorher.data(), vorher.size());
    Ton::Schreiber schreiber;
    ASSERT_TRUE(schreiber.oeffne((dir / "weg.wav").string(), ton.getAbtastrate()));
    ASSERT_TRUE(schreibeInStuecken(schreiber, ton, {1000}));
    schreiber.abbrechen();
    EXPECT_EQ(Bytes(Ton::kopf, Ton::kopf + 44), vorher);
    std::memcpy(Ton::kopf, alt.data(), alt.size());
}

// An append that would take an AIFF file's samples past its 32-bit sizes is refused before
// any of its frames is read, counting the frames written and the chunks that follow them;
// the file stays open and takes the frames that fit. (16-bit stereo: 4 GiB less 46 bytes
// of header holds 1,073,741,812 frames, a chunk of 400 bytes and its 8-byte header 102
// fewer.)
TEST(Writer, AnAppendPastTheSizesIsRefusedAndTheFileStaysOpen) {
    ScratchDir dir;
    const Ton ton = klang(1010);
    const Ton::Chunk chunk{"abcd", std::vector<unsigned char>(400, 7), Ton::Behaelter::Aiff};
    const struct {
        bool mitChunk;
        long most;
    } faelle[] = {{false, 1073741812}, {true, 1073741710}};
    for (const auto& fall : faelle) {
        const std::string datei = (dir / "gross.aiff").string();
        Ton::Schreiber schreiber;
        ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(),
                                     {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff}));
        if (fall.mitChunk) {
            ASSERT_TRUE(schreiber.setChunks({chunk}));
        }
        ASSERT_TRUE(schreiber.schreibe(ton, 0, 1000));
        // The arrays hold 10 frames: a refused append reads none of them.
        const std::vector<double> zehn(10, 0.25);
        EXPECT_FALSE(schreiber.schreibe(zehn.data(), zehn.data(), fall.most - 999));
        EXPECT_EQ(Ton::getFehler(), datei + ": the file cannot hold " +
                                        std::to_string(fall.most + 1) +
                                        " frames: its header's sizes end at 4 GiB");
        EXPECT_TRUE(schreiber.offen());
        EXPECT_EQ(schreiber.geschrieben(), 1000);
        ASSERT_TRUE(schreiber.schreibe(ton, 1000, 10)) << Ton::getFehler();
        ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
        Bytes erwartet;
        Ton mitChunks = ton;
        ASSERT_TRUE(mitChunks.setChunks(fall.mitChunk ? std::vector<Ton::Chunk>{chunk}
                                                      : std::vector<Ton::Chunk>{}));
        ASSERT_TRUE(
            mitChunks.speicherBytes(erwartet, {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff}));
        EXPECT_TRUE(readFile(datei) == erwartet) << "chunk " << fall.mitChunk;
    }
}

// A file told a length it does not get states the frames it got at schliesse: its bytes
// are speicher's for those frames, fewer or more than it was told.
TEST(Writer, AFileToldAnotherLengthStatesTheFramesItGot) {
    ScratchDir dir;
    const Ton ton = klang(1500);
    for (const Ton::Dateiformat format :
         {Ton::Dateiformat{Ton::Kodierung::Pcm16}, Ton::Dateiformat{Ton::Kodierung::ImaAdpcm},
          Ton::Dateiformat{Ton::Kodierung::Pcm24, Ton::Behaelter::Aiff}})
        for (const long frames : {600L, 1500L}) {
            const std::string datei = (dir / "anders.snd").string();
            Ton::Schreiber schreiber;
            ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(), format, 1000));
            ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
            ASSERT_TRUE(schreiber.schreibe(ton, 0, frames));
            ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
            Ton teil = ton;
            ASSERT_TRUE(teil.setSizeAkt(frames));
            Bytes erwartet;
            ASSERT_TRUE(teil.speicherBytes(erwartet, format));
            EXPECT_TRUE(readFile(datei) == erwartet) << nameOf(format) << ", " << frames;
        }
}

// Calls out of turn and bad arguments are refused, naming the call, and write nothing.
TEST(Writer, CallsOutOfTurnAndBadArgumentsAreRefused) {
    ScratchDir dir;
    const std::string datei = (dir / "a.wav").string();
    const double werte[2] = {0.5, -0.5};
    Ton ton(2);
    Ton::Schreiber schreiber;
    EXPECT_FALSE(schreiber.schreibe(werte, werte, 2));
    EXPECT_EQ(Ton::getFehler(), "schreibe: the writer is not open");
    EXPECT_FALSE(schreiber.schliesse());
    EXPECT_EQ(Ton::getFehler(), "schliesse: the writer is not open");
    EXPECT_FALSE(schreiber.setChunks({}));
    EXPECT_EQ(Ton::getFehler(), "setChunks: the writer is not open");
    EXPECT_FALSE(schreiber.oeffne(datei, 0));
    EXPECT_EQ(Ton::getFehler(),
              datei + ": frame rate 0 is out of range (1 to 1073741823 frames per second)");
    // A rate past 32 bits is refused as it is, not cut to its low bits (44100).
    const std::int64_t ueber32 = std::int64_t{1} << 32 | 44100;
    if (ueber32 <= LONG_MAX) {
        EXPECT_FALSE(schreiber.oeffne(datei, static_cast<long>(ueber32)));
        EXPECT_EQ(Ton::getFehler(), datei + ": frame rate 4295011396 is out of range (1 to "
                                            "1073741823 frames per second)");
    }
    EXPECT_FALSE(schreiber.oeffne(datei, 44100, {}, -2));
    EXPECT_EQ(Ton::getFehler(), datei + ": a file cannot hold -2 frames");
    EXPECT_FALSE(schreiber.oeffne(datei, 44100, {Ton::Kodierung::Pcm16, Ton::Behaelter::Wav, 3}));
    EXPECT_EQ(Ton::getFehler(), datei + ": a file is written with 1 or 2 channels, not 3");
    EXPECT_FALSE(schreiber.oeffne(datei, 44100, {static_cast<Ton::Kodierung>(99)}));
    EXPECT_EQ(Ton::getFehler(), datei + ": unknown encoding 99");
    // AIFF's 32-bit sizes hold less than 4 GiB of samples: 2^29 frames of 8 bytes are too many.
    EXPECT_FALSE(
        schreiber.oeffne(datei, 44100, {Ton::Kodierung::Pcm32, Ton::Behaelter::Aiff}, 1L << 29));
    EXPECT_EQ(Ton::getFehler(), datei + ": 536870912 frames of 32-bit integer stereo do not fit an "
                                        "AIFF file (at most 4 GiB)");
    // The most an AIFF file holds: 4 GiB less FORM's type, COMM and SSND's header, 46 bytes,
    // and the pad byte an odd count of bytes takes after it; so 8-bit mono frames to an even
    // count. The most opens and takes its first frames.
    const std::int64_t aiffMost = 0xFFFFFFFFLL - 47;
    if (aiffMost < LONG_MAX) {
        const Ton::Dateiformat mono8{Ton::Kodierung::Pcm8, Ton::Behaelter::Aiff, 1};
        for (const std::int64_t zuViele : {aiffMost + 1, aiffMost + 2}) {
            EXPECT_FALSE(schreiber.oeffne(datei, 44100, mono8, static_cast<long>(zuViele)));
            EXPECT_EQ(Ton::getFehler(), datei + ": " + std::to_string(zuViele) +
                                            " frames of 8-bit integer mono do not fit an AIFF "
                                            "file (at most 4 GiB)");
        }
        ASSERT_TRUE(schreiber.oeffne(datei, 44100, mono8, static_cast<long>(aiffMost)))
            << Ton::getFehler();
        EXPECT_TRUE(schreiber.schreibe(ton, 0, 2)) << Ton::getFehler();
        schreiber.abbrechen();
        // A count whose bytes pass 2^64 is too many, not the few bytes they wrap to.
        const std::int64_t ueber64 = (std::int64_t{1} << 62) + 1;
        EXPECT_FALSE(schreiber.oeffne(datei, 44100, {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff},
                                      static_cast<long>(ueber64)));
        EXPECT_EQ(Ton::getFehler(), datei + ": 4611686018427387905 frames of 16-bit integer stereo "
                                            "do not fit an AIFF file (at most 4 GiB)");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    ASSERT_TRUE(schreiber.oeffne(datei, 44100));
    EXPECT_FALSE(schreiber.oeffne(datei, 44100));
    EXPECT_EQ(Ton::getFehler(), "oeffne: the writer has " + datei + " open; schliesse it first");
    EXPECT_FALSE(schreiber.schreibe(nullptr, werte, 1));
    EXPECT_EQ(Ton::getFehler(), "schreibe: cannot write 1 frames from a null array");
    EXPECT_FALSE(schreiber.schreibe(werte, werte, -1));
    EXPECT_EQ(Ton::getFehler(), "schreibe: cannot write -1 frames");
    EXPECT_FALSE(schreiber.schreibe(ton, 1, 2));
    EXPECT_EQ(Ton::getFehler(), "schreibe: 2 frames from frame 1 on are not within the "
                                "sound's 2 frames");
    EXPECT_FALSE(schreiber.schreibe(ton, -1, 1));
    EXPECT_EQ(Ton::getFehler(), "schreibe: 1 frames from frame -1 on are not within the "
                                "sound's 2 frames");
    EXPECT_FALSE(schreiber.schreibe(ton, 0, 3));
    EXPECT_EQ(Ton::getFehler(), "schreibe: 3 frames from frame 0 on are not within the "
                                "sound's 2 frames");
    EXPECT_FALSE(schreiber.schreibe(ton, 0, -1));
    EXPECT_EQ(Ton::getFehler(), "schreibe: -1 frames from frame 0 on are not within the "
                                "sound's 2 frames");
    EXPECT_FALSE(schreiber.setChunks({Ton::Chunk{"data", {}}}));
    EXPECT_TRUE(schreiber.schreibe(nullptr, nullptr, 0));
    EXPECT_EQ(schreiber.geschrieben(), 0);
    EXPECT_TRUE(schreiber.offen());
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    EXPECT_FALSE(schreiber.offen());
    EXPECT_FALSE(schreiber.schreibe(werte, werte, 1));
    EXPECT_EQ(Ton::getFehler(), "schreibe: the writer is not open");
    Ton geladen;
    ASSERT_TRUE(geladen.lade(datei)) << Ton::getFehler();
    EXPECT_EQ(geladen.getSizeAkt(), 0);
    // Told it holds no frames, the writer writes what speicher writes for an empty sound;
    // it counts the frames of the file it has opened, none yet.
    ASSERT_TRUE(schreiber.oeffne((dir / "b.wav").string(), 44100));
    ASSERT_TRUE(schreiber.schreibe(ton, 0, 2));
    ASSERT_TRUE(schreiber.schliesse());
    EXPECT_EQ(schreiber.geschrieben(), 2);
    ASSERT_TRUE(schreiber.oeffne(datei, 44100, {}, 0));
    EXPECT_EQ(schreiber.geschrieben(), 0);
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    Ton leer;
    ASSERT_TRUE(leer.setAbtastrate(44100));
    Bytes erwartet;
    ASSERT_TRUE(leer.speicherBytes(erwartet));
    EXPECT_EQ(readFile(datei), erwartet);
}

// A writer that is destroyed, told abbrechen, or moved over before schliesse leaves the old
// file as it was and nothing beside it.
TEST(Writer, AFileNotClosedIsDroppedAndTheOldOneStays) {
    ScratchDir dir;
    const std::string datei = (dir / "alt.wav").string();
    const Bytes alt = stereo16({1, 2, 3, 4});
    writeFile(datei, alt);
    const Ton ton = klang(100);
    const auto halb = [&](Ton::Schreiber& schreiber) {
        ASSERT_TRUE(schreiber.oeffne(datei, 44100));
        ASSERT_TRUE(schreiber.schreibe(ton, 0, 50));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
        EXPECT_EQ(readFile(datei), alt);
    };
    {
        Ton::Schreiber schreiber;
        halb(schreiber);
    }
    EXPECT_EQ(readFile(datei), alt);
    {
        Ton::Schreiber schreiber;
        halb(schreiber);
        schreiber.abbrechen();
        EXPECT_FALSE(schreiber.offen());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
    {
        Ton::Schreiber schreiber;
        halb(schreiber);
        Ton::Schreiber anderer(std::move(schreiber));
        EXPECT_FALSE(schreiber.offen());
        EXPECT_TRUE(anderer.offen());
        EXPECT_EQ(anderer.geschrieben(), 50);
        EXPECT_EQ(schreiber.geschrieben(), 0);
        Ton::Schreiber dritter;
        dritter = std::move(anderer);
        EXPECT_TRUE(dritter.offen());
        EXPECT_FALSE(anderer.offen());
        EXPECT_EQ(dritter.geschrieben(), 50);
        EXPECT_EQ(anderer.geschrieben(), 0);
        dritter = Ton::Schreiber();
        EXPECT_EQ(dritter.geschrieben(), 0);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
    EXPECT_EQ(readFile(datei), alt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// While a writer is open, its temporary file is a valid file with an unfinished header,
// which lade loads with the frames it holds: what a crash leaves, every append but the last
// (whose bytes past the file's last 64 KiB boundary wait for the next write) in it.
TEST(Writer, TheFileBeingWrittenLoadsWithItsFrames) {
    ScratchDir dir;
    const std::string datei = (dir / "neu.wav").string();
    const Ton ton = klang(20000);
    for (const Ton::Kodierung kodierung :
         {Ton::Kodierung::Pcm16, Ton::Kodierung::ImaAdpcm, Ton::Kodierung::Float32}) {
        Ton::Schreiber schreiber;
        ASSERT_TRUE(schreiber.oeffne(datei, ton.getAbtastrate(), {kodierung}));
        ASSERT_TRUE(schreiber.schreibe(ton, 0, 10000));
        ASSERT_TRUE(schreiber.schreibe(ton, 10000, 5000));
        std::filesystem::path offen;
        for (const auto& eintrag : std::filesystem::directory_iterator(dir.path()))
            if (eintrag.path().filename().string()[0] == '.')
                offen = eintrag.path();
        Ton geladen;
        ASSERT_TRUE(geladen.lade(offen.string())) << Ton::getFehler();
        // An ADPCM writer holds back the frames of a block not yet complete.
        EXPECT_LE(geladen.getSizeAkt(), 15000);
        EXPECT_GT(geladen.getSizeAkt(), 10000 - 2041);
        Ton voll;
        ASSERT_TRUE(schreiber.schreibe(ton, 15000, 5000));
        ASSERT_TRUE(schreiber.schliesse());
        ASSERT_TRUE(voll.lade(datei));
        for (long i = 0; i < geladen.getSizeAkt(); ++i)
            ASSERT_EQ(geladen.getLinks(i), voll.getLinks(i)) << i;
    }
}

#ifndef _WIN32
// A writer killed half way leaves the old file as it was, and beside it the temporary file,
// which loads with the frames written: those of every append but the last, and of the last
// those before the file's last 64 KiB boundary.
TEST(Writer, AKilledWriterLeavesTheOldFileAndALoadableTemporaryOne) {
    ScratchDir dir;
    const std::string datei = (dir / "alt.wav").string();
    const Bytes alt = stereo16({1, 2, 3, 4});
    writeFile(datei, alt);
    const Ton ton = klang(30000);
    const pid_t kind = fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        Ton::Schreiber schreiber;
        if (schreiber.oeffne(datei, ton.getAbtastrate()) && schreiber.schreibe(ton, 0, 10000) &&
            schreiber.schreibe(ton, 10000, 10000))
            std::raise(SIGKILL);
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(datei), alt);
    std::vector<std::filesystem::path> uebrig;
    for (const auto& eintrag : std::filesystem::directory_iterator(dir.path()))
        if (eintrag.path().string() != datei)
            uebrig.push_back(eintrag.path());
    ASSERT_EQ(uebrig.size(), 1u);
    Ton geladen;
    ASSERT_TRUE(geladen.lade(uebrig[0].string())) << Ton::getFehler();
    const long frames = geladen.getSizeAkt();
    ASSERT_GE(frames, 10000);
    ASSERT_LE(frames, 20000);
    const auto fileBytes = static_cast<long>(std::filesystem::file_size(uebrig[0]));
    EXPECT_EQ(fileBytes % 65536, 0) << fileBytes;
    EXPECT_LT(fileBytes, 4 * 20000 + 65536);
    Bytes erwartet;
    ASSERT_TRUE(ton.speicherBytes(erwartet));
    Bytes wieder;
    ASSERT_TRUE(geladen.speicherBytes(wieder));
    EXPECT_TRUE(Bytes(wieder.begin() + 44, wieder.end()) ==
                Bytes(erwartet.begin() + 44, erwartet.begin() + 44 + 4 * frames));
}

// A FIFO is written as it goes: the sizes streaming writers use, no room for ds64, and the
// chunks set before the first frames in front of the data, where a reader of a stream finds
// them; later chunks are refused.
TEST(Writer, AStreamIsWrittenAsItGoes) {
    ScratchDir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes gelesen;
    std::thread leser([&] { gelesen = readFile(fifo); });
    const Ton ton = klang(1000);
    Ton::Schreiber schreiber;
    ASSERT_TRUE(schreiber.oeffne(fifo, ton.getAbtastrate()));
    ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
    ASSERT_TRUE(schreiber.schreibe(ton, 0, 600));
    EXPECT_FALSE(schreiber.setChunks({}));
    EXPECT_EQ(Ton::getFehler(), "setChunks: a stream's chunks are set before its first frames");
    ASSERT_TRUE(schreiber.schreibe(ton, 600, 400));
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    leser.join();
    EXPECT_EQ(le32at(gelesen, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(gelesen.begin() + 36, gelesen.begin() + 40), "LIST");
    Ton geladen;
    ASSERT_TRUE(geladen.ladeBytes(gelesen.data(), gelesen.size())) << Ton::getFehler();
    EXPECT_EQ(geladen.getSizeAkt(), 1000);
    EXPECT_EQ(geladen.getInfo("INAM"), "Stuecke");
    Bytes erwartet;
    ASSERT_TRUE(ton.speicherBytes(erwartet));
    EXPECT_TRUE(Bytes(gelesen.end() - 4000, gelesen.end()) ==
                Bytes(erwartet.begin() + 44, erwartet.begin() + 4044));

    // A block codec's fact chunk states the streaming writers' unknown count too.
    std::thread zweiterLeser([&] { gelesen = readFile(fifo); });
    ASSERT_TRUE(schreiber.oeffne(fifo, ton.getAbtastrate(), {Ton::Kodierung::ImaAdpcm}));
    ASSERT_TRUE(schreiber.schreibe(ton, 0, 1000));
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    zweiterLeser.join();
    ASSERT_GT(gelesen.size(), 52u);
    EXPECT_EQ(std::string(gelesen.begin() + 40, gelesen.begin() + 44), "fact");
    EXPECT_EQ(le32at(gelesen, 48), 0xFFFFFFFFu);

    // AIFF: FORM, COMM's frames and SSND state the most, the chunks stand before SSND.
    std::thread dritterLeser([&] { gelesen = readFile(fifo); });
    ASSERT_TRUE(
        schreiber.oeffne(fifo, ton.getAbtastrate(), {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff}));
    ASSERT_TRUE(schreiber.setChunks(ton.getChunks()));
    ASSERT_TRUE(schreiber.schreibe(ton, 0, 1000));
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    dritterLeser.join();
    const Bytes alles{0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_GT(gelesen.size(), 4000u);
    EXPECT_TRUE(Bytes(gelesen.begin() + 4, gelesen.begin() + 8) == alles);
    EXPECT_EQ(std::string(gelesen.begin() + 12, gelesen.begin() + 16), "COMM");
    EXPECT_TRUE(Bytes(gelesen.begin() + 22, gelesen.begin() + 26) == alles);
    EXPECT_EQ(std::string(gelesen.begin() + 38, gelesen.begin() + 42), "NAME");
    const std::size_t ssnd = gelesen.size() - 4000 - 16;
    EXPECT_EQ(std::string(gelesen.begin() + static_cast<long>(ssnd),
                          gelesen.begin() + static_cast<long>(ssnd) + 4),
              "SSND");
    EXPECT_TRUE(Bytes(gelesen.begin() + static_cast<long>(ssnd) + 4,
                      gelesen.begin() + static_cast<long>(ssnd) + 8) == alles);
    Ton ausAiff;
    ASSERT_TRUE(ausAiff.ladeBytes(gelesen.data(), gelesen.size())) << Ton::getFehler();
    EXPECT_EQ(ausAiff.getSizeAkt(), 1000);
    EXPECT_EQ(ausAiff.getInfo("INAM"), "Stuecke");
    for (long i = 0; i < 1000; ++i) {
        ASSERT_EQ(ausAiff.getLinks(i), geladen.getLinks(i)) << i;
        ASSERT_EQ(ausAiff.getRechts(i), geladen.getRechts(i)) << i;
    }
}

// What a writer, given the name of a FIFO in a directory of its own, writes to it: all a
// reader of the FIFO reads until the writer has closed it or dropped it.
template <typename Schreiben> Bytes durchFifo(Schreiben schreiben) {
    ScratchDir dir;
    const std::string fifo = (dir / "fifo").string();
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << fifo;
        return {};
    }
    Bytes gelesen;
    std::thread leser([&] { gelesen = readFile(fifo); });
    {
        Ton::Schreiber schreiber;
        schreiben(schreiber, fifo);
    }
    leser.join();
    return gelesen;
}

// Chunks set after frames that did not yet fill an ADPCM block, while the header is not out:
// a stream of unknown length has them in front of its data, one told its length behind it,
// counted by the RIFF size.
TEST(Writer, ChunksSetBeforeAStreamsHeaderIsOutAreWritten) {
    const Ton ton = klang(10);
    for (const long laenge : {-1L, 10L}) {
        const Bytes gelesen = durchFifo([&](Ton::Schreiber& schreiber, const std::string& fifo) {
            ASSERT_TRUE(
                schreiber.oeffne(fifo, ton.getAbtastrate(), {Ton::Kodierung::ImaAdpcm}, laenge));
            ASSERT_TRUE(schreiber.schreibe(ton, 0, 10));
            ASSERT_TRUE(schreiber.setChunks({Ton::Chunk{"abcd", {1, 2, 3, 4}}}))
                << Ton::getFehler();
            ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
        });
        const std::string text(gelesen.begin(), gelesen.end());
        EXPECT_NE(text.find("abcd"), std::string::npos) << "length " << laenge;
        if (laenge >= 0) {
            EXPECT_EQ(le32at(gelesen, 4) + 8u, gelesen.size());
        }
    }
}

// A stream told its length cannot state another one at the end: schliesse fails, naming
// both counts, where it got fewer frames or more, and the writer is closed.
TEST(Writer, AStreamThatGetsAnotherLengthThanItWasToldFails) {
    const Ton ton = klang(1001);
    for (const long frames : {999L, 1001L}) {
        const Bytes gelesen = durchFifo([&](Ton::Schreiber& schreiber, const std::string& fifo) {
            ASSERT_TRUE(schreiber.oeffne(fifo, ton.getAbtastrate(), {}, 1000));
            ASSERT_TRUE(schreiber.schreibe(ton, 0, frames));
            EXPECT_FALSE(schreiber.schliesse());
            const std::string gezaehlt = std::to_string(frames) + " were written";
            EXPECT_EQ(Ton::getFehler(),
                      fifo + ": the stream's header announced 1000 frames, and " + gezaehlt);
            EXPECT_FALSE(schreiber.offen());
        });
        ASSERT_GT(gelesen.size(), 44u);
        EXPECT_EQ(le32at(gelesen, 40), 4000u);
    }
}

// A stream has each append's frames when schreibe returns: a reader of the FIFO reads them
// before the next append, none held back for a later write.
TEST(Writer, AStreamHasEachAppendsFramesWhenSchreibeReturns) {
    ScratchDir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int ende = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(ende, 0);
    Bytes gelesen;
    // Reads until the bytes read number n or the writer closes the FIFO, for at most five
    // seconds.
    const auto liesBis = [&](std::size_t n) {
        unsigned char puffer[4096];
        for (int warten = 0; gelesen.size() < n && warten < 500;) {
            const ssize_t r = read(ende, puffer, sizeof puffer);
            if (r > 0) {
                gelesen.insert(gelesen.end(), puffer, puffer + r);
            } else if (r == 0) { // the writer has closed it
                break;
            } else {
                pollfd bereit{ende, POLLIN, 0};
                poll(&bereit, 1, 10);
                ++warten;
            }
        }
        return gelesen.size();
    };
    const Ton ton = klang(9000);
    Ton::Schreiber schreiber;
    ASSERT_TRUE(schreiber.oeffne(fifo, ton.getAbtastrate()));
    long ab = 0;
    for (const long n : {1000L, 3000L, 5000L}) {
        ASSERT_TRUE(schreiber.schreibe(ton, ab, n));
        ab += n;
        EXPECT_EQ(liesBis(44 + 4 * static_cast<std::size_t>(ab)),
                  44 + 4 * static_cast<std::size_t>(ab))
            << "after " << ab << " frames";
    }
    ASSERT_TRUE(schreiber.schliesse()) << Ton::getFehler();
    liesBis(SIZE_MAX);
    close(ende);
    Bytes erwartet;
    ASSERT_TRUE(ton.speicherBytes(erwartet));
    EXPECT_TRUE(Bytes(gelesen.begin() + 44, gelesen.end()) ==
                Bytes(erwartet.begin() + 44, erwartet.begin() + 44 + 4 * 9000));
}
#endif
