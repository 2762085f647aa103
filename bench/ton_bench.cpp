// Load and save speed of Ton beside the limits (one read of the file into page-aligned
// memory; the pre-encoded bytes written to a temporary file and renamed over the old one)
// and a peer (libsndfile, where it was found), measured in one run on the same files: a
// 10-minute and a 1-minute file, and a batch of 500 one-second files.
#include <sound/Ton.h>

#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef TON_BENCH_SNDFILE
#include <sndfile.h>
#endif

namespace fs = std::filesystem;

namespace {

// Stands both for the sample rate and for one second counted in frames. It is a long like the
// frame counts it meets; std::min in schreibeStuecke needs two arguments of the same type.
constexpr long kRate = 44100;
constexpr int kBatchFiles = 500;

// One file on disk as the benchmarks see it. The label ends the names of the benchmarks and is
// built into the names of output files, so two files measured by the same benchmark need different
// labels.
struct TestFile {
    std::string label;
    fs::path path;
    long frames;
    // Size on disk, header included. Throughput is counted in these encoded bytes, not in the
    // doubles they decode to.
    std::size_t bytes;
};

// A directory of this run's own: runs side by side must neither rewrite nor remove each
// other's files.
fs::path scratchDirectory() {
    // create_directory returns false when the name is already taken, and the loop then draws
    // another number. Any other failure throws, so the loop does not spin on a directory that
    // cannot be made.
    std::random_device random;
    for (;;) {
        const fs::path dir = fs::temp_directory_path() / ("ton_bench-" + std::to_string(random()));
        if (fs::create_directory(dir))
            return dir;
    }
}

// A sine on the left and a cosine on the right, at peaks of 0.8 and 0.7, so within the range -1 to
// 1. At 44,100 frames a second the steps of 0.0627 and 0.0123 radians a frame are about 440 Hz and
// 86 Hz.
Ton tone(long frames) {
    Ton ton(frames);
    for (long i = 0; i < frames; ++i)
        ton.set(i, 0.8 * std::sin(static_cast<double>(i) * 0.0627),
                0.7 * std::cos(static_cast<double>(i) * 0.0123));
    return ton;
}

// A stereo file of the given length with a different tone in each channel.
TestFile makeFile(const fs::path& dir, const std::string& label, long seconds) {
    // For the 10-minute file this is 600 * 44,100 = 26,460,000 frames.
    const long frames = seconds * kRate;
    const fs::path path = dir / (label + ".wav");
    if (!tone(frames).speicher(path.string()))
        throw std::runtime_error(Ton::getFehler());
    // The size is asked of the file system after the save, as it depends on the encoding and the
    // header that were written.
    return {label, path, frames, static_cast<std::size_t>(fs::file_size(path))};
}

// Appends the lowest bytes of v, least significant first, whatever the byte order of the machine.
// 44,100 is 0xAC44, so four bytes give 44 AC 00 00. With two bytes the upper half is dropped,
// which leaves a negative 16-bit sample intact: -20,000 arrives as 0xFFFFB1E0 and is stored as E0
// B1.
void putLe(std::vector<char>& out, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
}

// A 16-bit file of the given length with six channels (5.1, plain header), a different
// tone in each, to weigh the downmix against a stereo load.
TestFile makeSixChannelFile(const fs::path& dir, const std::string& label, long seconds) {
    constexpr std::uint32_t kChannels = 6;
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    // Six channels of two bytes make 12 bytes a frame: 10 minutes give 26,460,000 * 12 =
    // 317,520,000 bytes, which fits the 32-bit size fields of the header.
    const std::uint32_t data = frames * kChannels * 2;
    std::vector<char> bytes{'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows its own field: the 44-byte header without its first 8
    // bytes, and the samples.
    putLe(bytes, 36 + data, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk holds 16 bytes: the six fields that follow, from the format tag to the bits
    // of a sample.
    putLe(bytes, 16, 4);
    // Format tag 1 is plain integer PCM.
    putLe(bytes, 1, 2);
    putLe(bytes, kChannels, 2);
    putLe(bytes, kRate, 4);
    // Bytes per second, 44,100 * 12 = 529,200, and then the 12 bytes of one frame. Both depend on
    // the channel count and must change with it.
    putLe(bytes, kRate * kChannels * 2, 4);
    putLe(bytes, kChannels * 2, 2);
    putLe(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    putLe(bytes, data, 4);
    // Samples are interleaved, all six channels of a frame before the next frame. Channel c turns
    // at c + 1 times the rate of the first. The value goes through int because converting a
    // negative double straight to an unsigned type is undefined.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < kChannels; ++c)
            putLe(bytes,
                  static_cast<std::uint32_t>(
                      static_cast<int>(20000 * std::sin(static_cast<double>(i) * 0.01 * (c + 1)))),
                  2);
    const fs::path path = dir / (label + ".wav");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a benchmark opens the file.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return {label, path, static_cast<long>(frames), bytes.size()};
}

// The sound of a file saved in another encoding, container or channel count.
TestFile makeEncodedFile(const fs::path& dir, const TestFile& from, const std::string& label,
                         const Ton::Dateiformat& format) {
    // The sound passes through memory: the source is decoded into this Ton and written again in
    // the other format. The save is not tried when the load failed. The frame count of the result
    // is taken over from the source.
    Ton ton;
    const fs::path path =
        dir / (label + (format.behaelter == Ton::Behaelter::Wav ? ".wav" : ".aiff"));
    if (!ton.lade(from.path.string()) || !ton.speicher(path.string(), format))
        throw std::runtime_error(Ton::getFehler());
    return {label, path, from.frames, static_cast<std::size_t>(fs::file_size(path))};
}

// A long stereo file, written a second at a time (the same second over and over) by the
// writer, as a recorder writes.
TestFile makeLongFile(const fs::path& dir, const std::string& label, long seconds) {
    // Only this one second is held as samples, however long the file gets: two hours would
    // otherwise be 317,520,000 frames of two doubles.
    const Ton sekunde = tone(kRate);
    const fs::path path = dir / (label + ".wav");
    Ton::Schreiber schreiber;
    // The total length in frames is announced here, before the first append; schreibeStuecke
    // leaves it out. The empty braces take the default format.
    bool ok = schreiber.oeffne(path.string(), kRate, {}, seconds * kRate);
    // The first failed open or append ends the loop, and the writer's error text is then thrown
    // below.
    for (long s = 0; ok && s < seconds; ++s)
        ok = schreiber.schreibe(sekunde, 0, kRate);
    // Closing can fail too and is checked like an append. It has to come before file_size, which
    // is to see the finished file.
    if (!ok || !schreiber.schliesse())
        throw std::runtime_error(Ton::getFehler());
    return {label, path, seconds * kRate, static_cast<std::size_t>(fs::file_size(path))};
}

// All files of the batch hold the same second of sound in the same format and differ only in name.
// The batch benchmarks rely on that: they multiply the size of the first file by the count, and
// batchErsetzeGrenze writes the bytes of the first over all of them.
std::vector<TestFile> makeBatch(const fs::path& dir) {
    const Ton ton = tone(kRate);
    std::vector<TestFile> files;
    fs::create_directories(dir / "batch");
    for (int i = 0; i < kBatchFiles; ++i) {
        const fs::path path = dir / "batch" / ("f" + std::to_string(i) + ".wav");
        if (!ton.speicher(path.string()))
            throw std::runtime_error(Ton::getFehler());
        files.push_back({"batch", path, kRate, static_cast<std::size_t>(fs::file_size(path))});
    }
    return files;
}

// Reads the raw bytes with stream buffer iterators, which skip no white space as formatted input
// would. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Called after the timed loop, when iterations() is the number of passes made. The argument is the
// bytes of one pass.
void finish(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// Marks the run as failed with Ton's last error text. It neither throws nor leaves the caller, so
// the statements after the call still run.
void fail(benchmark::State& state) {
    state.SkipWithError(Ton::getFehler().c_str());
}

// The Ton is built once, before the timed loop, with room for the whole file, and each pass loads
// over the one before. ladeNeu is the counterpart that builds a new Ton in each pass.
void ladeMitPlatz(benchmark::State& state, const TestFile& file) {
    Ton ton(file.frames);
    for (auto _ : state) {
        if (!ton.lade(file.path.string()))
            fail(state);
        // Reads the last frame, so that the result of the load is used.
        benchmark::DoNotOptimize(ton.getLinks(file.frames - 1));
    }
    finish(state, file.bytes);
}

// One second from the middle of the file, into a buffer with the capacity.
void ladeBereich(benchmark::State& state, const TestFile& file) {
    // The start is given in frames: for the 10-minute file frame 13,230,000, and 44,100 frames
    // from there.
    Ton ton(kRate);
    for (auto _ : state)
        if (!ton.lade(file.path.string(), file.frames / 2, kRate))
            fail(state);
    // Counts just the second that was asked for, not the file: 16-bit stereo has 4 bytes a frame,
    // so 176,400 bytes.
    finish(state, 4 * kRate);
}

// Takes the file's properties without a Ton to hold the sound. No throughput is set, as no sound
// is delivered; printRatios puts the time beside that of a full load.
void leseInfo(benchmark::State& state, const TestFile& file) {
    Ton::Info info;
    for (auto _ : state)
        if (!Ton::leseInfo(file.path.string(), info))
            fail(state);
    benchmark::DoNotOptimize(info.frames);
}

#ifndef _WIN32
// Writes the bytes into the pipe's end on a thread of its own, and closes it.
std::thread pipeWriter(int fd, const std::vector<unsigned char>& bytes) {
    // The descriptor is copied but the bytes are held by reference, so the caller must keep the
    // vector alive until it has joined the thread. The thread owns the descriptor and closes it,
    // and the caller must not.
    return std::thread([fd, &bytes] {
        // A write to a pipe may take fewer bytes than offered, so the position moves on by what
        // was taken. After an error the loop ends and the descriptor is still closed; without that
        // close the reader would never see the end of the data.
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

// The floor of a load from a pipe: the file's bytes, written by another thread, through a
// pipe with a 1 MiB buffer (where the system gives one) into 1 MiB reads that keep nothing.
void pipeGrenze(benchmark::State& state, const TestFile& file) {
    // The file is read before the timed loop, so the disk has no part in the time.
    const std::vector<unsigned char> bytes = contents(file.path);
    std::vector<unsigned char> block(1u << 20);
    for (auto _ : state) {
        // ends[0] is the end to read from and ends[1] the end to write to.
        int ends[2];
        if (::pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
#ifdef F_SETPIPE_SZ
        (void)::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
#endif
        // The thread must run beside the reads: a pipe holds far less than the file, so a writer
        // in this thread would block with nobody to drain it.
        std::thread schreiber = pipeWriter(ends[1], bytes);
        while (::read(ends[0], block.data(), block.size()) > 0)
            benchmark::DoNotOptimize(block.data());
        // Joined after the reads have reached the end and before the read end is closed. Closing
        // it under a writer still at work would raise SIGPIPE in this process.
        schreiber.join();
        ::close(ends[0]);
    }
    finish(state, file.bytes);
}

// The file's bytes through a pipe, written by another thread, into a new Ton.
void ladePipe(benchmark::State& state, const TestFile& file) {
    const std::vector<unsigned char> bytes = contents(file.path);
    for (auto _ : state) {
        int ends[2];
        if (::pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        // Starting and joining the thread is part of the timed work, as in pipeGrenze, so the two
        // times can be divided by each other.
        std::thread schreiber = pipeWriter(ends[1], bytes);
        auto ton = std::make_unique<Ton>();
        // /dev/fd/N names a descriptor that is already open, which lets lade take the pipe through
        // its ordinary path argument.
        const bool ok = ton->lade("/dev/fd/" + std::to_string(ends[0]));
        schreiber.join();
        ::close(ends[0]);
        if (!ok)
            fail(state);
        // Freeing the sound is kept out of the time, as in ladeNeu.
        state.PauseTiming();
        ton.reset();
        state.ResumeTiming();
    }
    finish(state, file.bytes);
}
#endif

#ifdef TON_BENCH_TOOL
// The tool converting the file to a new one in the temporary directory: named, or on its
// standard input (redirected from the file, or through a pipe from cat).
void toolConvert(benchmark::State& state, const std::string& kommando, const TestFile& file) {
    // std::system waits for the command, so a pass covers the start of the shell, the start of the
    // tool and the conversion. A status other than 0 counts as a failure.
    for (auto _ : state)
        if (std::system(kommando.c_str()) != 0)
            state.SkipWithError("the tool failed");
    finish(state, file.bytes);
}

// Keeps a path with spaces one argument when the shell splits the command.
std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// The output always has the same name beside the input, so later conversions find the file of an
// earlier one there. The benchmarks run one after another and can share it.
std::string toolConverting(const TestFile& file) {
    return quoted(TON_BENCH_TOOL) + " convert " + quoted(file.path) + " " +
           quoted(file.path.parent_path() / "tool.wav");
}

// The dash takes the place of the input's name. The caller has to connect standard input, by a
// redirection or a pipe.
std::string toolConvertingInput(const TestFile& file) {
    return quoted(TON_BENCH_TOOL) + " convert - " + quoted(file.path.parent_path() / "tool.wav");
}

// The highest peak resident memory of the tool's conversions of the long file.
long& toolPeakKiB() {
    // Returned by reference, so that runNotingPeak can raise it and main can read it. It stays 0
    // when nothing was measured, and main tells that case by the 0.
    static long peak = 0;
    return peak;
}

#ifndef _WIN32
// Runs the command through the shell and notes the tool's peak resident memory, which
// /usr/bin/time reports (the shell forked from this process carries its memory in its own
// peak, so this process cannot measure its children).
int runNotingPeak(const std::string& kommando, const fs::path& dir) {
    // Has to be the path that timed() puts into the command: peak.txt in the directory of the
    // input file.
    const fs::path peak = dir / "peak.txt";
    const int status = std::system(kommando.c_str());
    std::ifstream in(peak);
    long kib = 0;
    // Without a file, or with text where the number should be, the extraction fails and the peak
    // noted so far stays. The highest value is kept because the same counter serves all passes of
    // both long conversions.
    if (in >> kib)
        toolPeakKiB() = std::max(toolPeakKiB(), kib);
    return status;
}

// The tool run under /usr/bin/time, which writes its peak resident memory in KiB.
std::string timed(const TestFile& file) {
    // Without the program the prefix is empty, and the command still runs and is timed, just
    // without its memory.
    if (!fs::exists("/usr/bin/time"))
        return "";
    // %M is the peak resident size, and -o sends it to the file instead of standard error. The
    // space at the end separates the prefix from the tool's command.
    return "/usr/bin/time -f %M -o " + quoted(file.path.parent_path() / "peak.txt") + " ";
}

// As toolConvert, but through runNotingPeak, so each pass also notes the tool's memory.
void toolLong(benchmark::State& state, const std::string& kommando, const TestFile& file) {
    for (auto _ : state)
        if (runNotingPeak(kommando, file.path.parent_path()) != 0)
            state.SkipWithError("the tool failed");
    finish(state, file.bytes);
}

void toolFileLong(benchmark::State& state, const TestFile& file) {
    toolLong(state, timed(file) + toolConverting(file), file);
}

void toolPipeLong(benchmark::State& state, const TestFile& file) {
    // The prefix stands after the pipe sign, so it measures the tool and not cat. The status of a
    // pipeline is that of its last command, which is again the tool.
    toolLong(state, "cat " + quoted(file.path) + " | " + timed(file) + toolConvertingInput(file),
             file);
}
#endif

void toolFile(benchmark::State& state, const TestFile& file) {
    toolConvert(state, toolConverting(file), file);
}

// Here standard input is the file itself, in which a program can seek; in toolPipe it is a pipe,
// which can only be read forward.
void toolStdin(benchmark::State& state, const TestFile& file) {
    toolConvert(state, toolConvertingInput(file) + " < " + quoted(file.path), file);
}

void toolPipe(benchmark::State& state, const TestFile& file) {
    toolConvert(state, "cat " + quoted(file.path) + " | " + toolConvertingInput(file), file);
}
#endif

// Into a new Ton, as most programs load; its destruction is timed apart.
void ladeNeu(benchmark::State& state, const TestFile& file) {
    for (auto _ : state) {
        // Built inside the timed part, so the cost of getting new memory for the samples belongs
        // to the result. That is what sets it apart from ladeMitPlatz.
        auto ton = std::make_unique<Ton>();
        if (!ton->lade(file.path.string()))
            fail(state);
        benchmark::DoNotOptimize(ton->getLinks(file.frames - 1));
        // The clock is stopped before the Ton is released and started again afterwards; the
        // release has its own benchmark, zerstoeren.
        state.PauseTiming();
        ton.reset();
        state.ResumeTiming();
    }
    finish(state, file.bytes);
}

// The reverse of ladeNeu: the load runs with the clock stopped and only the release is timed. The
// sound is really loaded first, so that the memory given back has been in use.
void zerstoeren(benchmark::State& state, const TestFile& file) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ton = std::make_unique<Ton>();
        if (!ton->lade(file.path.string()))
            fail(state);
        state.ResumeTiming();
        ton.reset();
    }
    finish(state, file.bytes);
}

// Times the construction of a Ton with room for the file's frames and no load. The file's bytes
// are still counted, so the rate can be set beside those of the loads.
void konstruieren(benchmark::State& state, const TestFile& file) {
    for (auto _ : state) {
        auto ton = std::make_unique<Ton>(file.frames);
        benchmark::DoNotOptimize(ton.get());
        state.PauseTiming();
        ton.reset();
        state.ResumeTiming();
    }
    finish(state, file.bytes);
}

// The floor of a load: one read of the whole file into page-aligned memory.
void leseGrenze(benchmark::State& state, const TestFile& file) {
    constexpr std::size_t kPage = 4096;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to whole
    // pages: 10,000 bytes become (10,000 + 4,095) / 4,096 = 3 pages, 12,288 bytes.
    const std::size_t size = (file.bytes + kPage - 1) / kPage * kPage;
    // Memory from aligned_alloc has to go back through free, hence the deleter. It is allocated
    // once outside the loop, like the Ton in ladeMitPlatz, against which this floor is set.
    std::unique_ptr<char, decltype(&std::free)> bytes(
        static_cast<char*>(std::aligned_alloc(kPage, size)), &std::free);
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.path.string().c_str(), "rb");
        // The file is opened anew in each pass, as a load by path has to do. A short read counts
        // as a failure, since it would make the floor look faster than it is.
        if (f == nullptr || std::fread(bytes.get(), 1, file.bytes, f) != file.bytes)
            state.SkipWithError("fread failed");
        if (f != nullptr)
            std::fclose(f);
        benchmark::DoNotOptimize(bytes.get());
    }
    finish(state, file.bytes);
}

// The signal-to-noise ratios of the lossy saves, in dB, by the name of the save.
std::map<std::string, double>& snrs() {
    // Filled by noteSnr during the runs and read by snrGain after them. A later repetition
    // overwrites the value of an earlier one.
    static std::map<std::string, double> byName;
    return byName;
}

// The signal-to-noise ratio of a saved file, loaded back, against the sound saved.
void noteSnr(const std::string& name, const Ton& ton, const std::string& path) {
    // Loads the file back with Ton whichever library wrote it, so both encoders are judged through
    // the same decoder. If the load fails or the length differs, nothing is noted and the
    // comparison is not printed.
    Ton geladen;
    if (!geladen.lade(path) || geladen.getSizeAkt() != ton.getSizeAkt())
        return;
    double signal = 0;
    double rauschen = 0;
    for (long i = 0; i < ton.getSizeAkt(); ++i)
        for (const auto& [a, b] : {std::pair{ton.getLinks(i), geladen.getLinks(i)},
                                   std::pair{ton.getRechts(i), geladen.getRechts(i)}}) {
            // Both channels go into the same two sums, so the result is one ratio for the whole
            // sound: the energy of the original over the energy of the difference.
            signal += a * a;
            rauschen += (b - a) * (b - a);
        }
    // A signal with 1,000 times the energy of the error gives 30 dB. An exact copy would divide by
    // zero, so this is meant for lossy encodings.
    snrs()[name] = 10 * std::log10(signal / rauschen);
}

// Loads the sound once and then times saves over an existing file. The format passed in decides
// encoding and container; the output is named .wav in every case.
void speichereUeber(benchmark::State& state, const TestFile& file,
                    const Ton::Dateiformat& kodierung, const char* snrName = nullptr) {
    Ton ton;
    ton.lade(file.path.string());
    const std::string out = (file.path.parent_path() / ("over_" + file.label + ".wav")).string();
    // An untimed first save, so that the first timed pass already replaces a file, like all later
    // ones.
    ton.speicher(out, kodierung);
    for (auto _ : state)
        if (!ton.speicher(out, kodierung))
            fail(state);
    // The bytes are those of the source file, not of the output, so the rates of different
    // encodings refer to the same amount of sound.
    finish(state, file.bytes);
    // Measured after the loop, outside the time, on the file that the last save left.
    if (snrName != nullptr)
        noteSnr(snrName, ton, out);
}

// This and the similar small functions fix the format, so that each has the plain signature of
// state and file with which add registers it.
void speicher16(benchmark::State& state, const TestFile& file) {
    speichereUeber(state, file, {Ton::Kodierung::Pcm16});
}

void speicher24(benchmark::State& state, const TestFile& file) {
    speichereUeber(state, file, {Ton::Kodierung::Pcm24});
}

void speicherIma(benchmark::State& state, const TestFile& file) {
    speichereUeber(state, file, {Ton::Kodierung::ImaAdpcm});
}

// Passes a name as well, under which the quality of this lossy save is kept for the comparison
// with libsndfile.
void speicherMs(benchmark::State& state, const TestFile& file) {
    speichereUeber(state, file, {Ton::Kodierung::MsAdpcm}, "speicher/ms");
}

// The sound written as a recorder writes it: in 1-second appends, without the length, over
// the file of the run before.
void schreibeStuecke(benchmark::State& state, const TestFile& file, Ton::Kodierung kodierung) {
    Ton ton;
    ton.lade(file.path.string());
    const std::string out = (file.path.parent_path() / ("writer_" + file.label + ".wav")).string();
    // One whole recording: open, append, close, with a new writer each time. A failure at any step
    // skips the rest and makes the result false.
    const auto schreibe = [&] {
        Ton::Schreiber schreiber;
        bool ok = schreiber.oeffne(out, ton.getAbtastrate(), {kodierung});
        // The last piece is cut to what is left: 100,000 frames would go out as 44,100, 44,100 and
        // 11,800.
        for (long ab = 0; ok && ab < ton.getSizeAkt(); ab += kRate)
            ok = schreiber.schreibe(ton, ab, std::min(kRate, ton.getSizeAkt() - ab));
        return ok && schreiber.schliesse();
    };
    // One recording before the clock starts, so that the timed ones all find a file to write over.
    schreibe();
    for (auto _ : state)
        if (!schreibe())
            fail(state);
    finish(state, file.bytes);
}

void schreiber16(benchmark::State& state, const TestFile& file) {
    schreibeStuecke(state, file, Ton::Kodierung::Pcm16);
}

void schreiber24(benchmark::State& state, const TestFile& file) {
    schreibeStuecke(state, file, Ton::Kodierung::Pcm24);
}

// The file read in 1-second pieces into one buffer with a piece's capacity.
void lesePieces(benchmark::State& state, const TestFile& file) {
    // Built once and refilled by each read, so the memory needed does not grow with the length of
    // the file.
    Ton stueck(kRate);
    for (auto _ : state) {
        // A new reader in each pass, as reading starts at the front again; opening the file is
        // part of the time.
        Ton::Leser leser;
        if (!leser.oeffne(file.path.string()))
            fail(state);
        long frames = 0;
        // Two things end the loop: a false result, which is a failure, and a successful read of no
        // frames, which is the end of the file. The sum compared below tells them apart, since a
        // failure on the way leaves frames missing.
        while (leser.lies(stueck, kRate) && stueck.getSizeAkt() > 0)
            frames += stueck.getSizeAkt();
        if (frames != file.frames)
            state.SkipWithError("the reader did not read every frame");
    }
    finish(state, file.bytes);
}

void speicherAiff16(benchmark::State& state, const TestFile& file) {
    speichereUeber(state, file, {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff});
}

void speicherAiff24(benchmark::State& state, const TestFile& file) {
    speichereUeber(state, file, {Ton::Kodierung::Pcm24, Ton::Behaelter::Aiff});
}

// The limit of a safe replace: the encoded bytes written to a new file beside the old one
// in one write, closed, and renamed over it.
bool replaceSafely(const std::vector<unsigned char>& bytes, const fs::path& target) {
    // Placed in the target's own directory and so on the same file system, where rename can
    // replace the old file in one step. From another file system it would fail.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp");
    // The x makes the open fail if the name exists, so a file already there is not overwritten.
    std::FILE* f = std::fopen(temporary.string().c_str(), "wbx");
    if (f == nullptr)
        return false;
    // The result is kept instead of returning at once, so that the file is closed after a failed
    // write too.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close is checked because buffered bytes may reach the system only then. The old file is
    // replaced only after both write and close succeeded.
    const bool closed = std::fclose(f) == 0;
    return written && closed &&
           std::rename(temporary.string().c_str(), target.string().c_str()) == 0;
}

void ersetzeGrenze(benchmark::State& state, const TestFile& file) {
    // The bytes are already encoded and in memory, so the loop measures just the writing and the
    // rename, the part that a save cannot avoid.
    const std::vector<unsigned char> bytes = contents(file.path);
    const fs::path out = file.path.parent_path() / ("limit_" + file.label + ".wav");
    // Lays down the file to be replaced before timing starts, as speichereUeber does.
    replaceSafely(bytes, out);
    for (auto _ : state)
        if (!replaceSafely(bytes, out))
            state.SkipWithError("the safe replace failed");
    finish(state, file.bytes);
}

#ifdef TON_BENCH_SNDFILE
// libsndfile into two new arrays, as a program using it loads.
void sndfileRead(const TestFile& file, benchmark::State& state) {
    // libsndfile expects a zeroed info when it opens a file for reading, and fills it from the
    // header.
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.path.string().c_str(), SFM_READ, &info);
    // Sized for two channels, so this is for stereo files. The three arrays are made anew in each
    // call and belong to the time, as the new Ton does in ladeNeu.
    std::vector<double> interleaved(2 * static_cast<std::size_t>(info.frames));
    std::vector<double> links(static_cast<std::size_t>(info.frames));
    std::vector<double> rechts(static_cast<std::size_t>(info.frames));
    if (sf == nullptr || sf_readf_double(sf, interleaved.data(), info.frames) != info.frames)
        state.SkipWithError("libsndfile read failed");
    sf_close(sf);
    // libsndfile delivers the channels interleaved. Frame i has its left sample at 2i and its
    // right at 2i + 1; they are split to reach the same form as a loaded Ton, one array for each
    // channel.
    for (std::size_t i = 0; i < links.size(); ++i) {
        links[i] = interleaved[2 * i];
        rechts[i] = interleaved[2 * i + 1];
    }
    benchmark::DoNotOptimize(rechts.data());
}

void sndfileNeu(benchmark::State& state, const TestFile& file) {
    for (auto _ : state)
        sndfileRead(file, state);
    finish(state, file.bytes);
}

// The peer of speichereUeber. The sound is loaded by Ton before the loop, so both libraries write
// the same samples.
void sndfileWriteAs(benchmark::State& state, const TestFile& file, int format,
                    const char* snrName = nullptr) {
    Ton ton;
    ton.lade(file.path.string());
    std::vector<double> interleaved(2 * static_cast<std::size_t>(file.frames));
    const std::string out = (file.path.parent_path() / "sndfile.wav").string();
    for (auto _ : state) {
        // Interleaving is inside the timed part, because a program that holds its channels apart
        // has to do it before each write.
        for (long i = 0; i < file.frames; ++i) {
            interleaved[2 * static_cast<std::size_t>(i)] = ton.getLinks(i);
            interleaved[2 * static_cast<std::size_t>(i) + 1] = ton.getRechts(i);
        }
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        // Container and encoding joined by OR, as the callers below pass them. The info is filled
        // again for each file, since sf_open takes it by pointer.
        info.format = format;
        SNDFILE* sf = sf_open(out.c_str(), SFM_WRITE, &info);
        if (sf == nullptr) {
            state.SkipWithError("libsndfile cannot open for writing");
            break;
        }
        // Makes libsndfile limit samples beyond full scale when it converts them to integers,
        // instead of letting them wrap around.
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (sf_writef_double(sf, interleaved.data(), file.frames) != file.frames)
            state.SkipWithError("libsndfile write failed");
        sf_close(sf);
    }
    finish(state, file.bytes);
    if (snrName != nullptr)
        noteSnr(snrName, ton, out);
}

void sndfileWrite(benchmark::State& state, const TestFile& file) {
    sndfileWriteAs(state, file, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

void sndfileWriteIma(benchmark::State& state, const TestFile& file) {
    sndfileWriteAs(state, file, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
}

void sndfileWriteMs(benchmark::State& state, const TestFile& file) {
    sndfileWriteAs(state, file, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, "sndfile/write-ms");
}
#endif

// The batch: every file loaded into a new Ton and dropped, or saved over itself.
void batchLade(benchmark::State& state, const std::vector<TestFile>& files) {
    for (auto _ : state)
        for (const TestFile& file : files) {
            // Lives for one file, so both building and releasing it are timed here, unlike in
            // ladeNeu.
            Ton ton;
            if (!ton.lade(file.path.string()))
                fail(state);
            benchmark::DoNotOptimize(ton.getLinks(0));
        }
    finish(state, files.size() * files.front().bytes);
}

void batchSpeicher(benchmark::State& state, const std::vector<TestFile>& files) {
    // All sounds are loaded before the clock starts and stay in memory, so the loop times saves
    // alone. Each goes back over its own file with the same sound, which leaves the batch usable
    // for the other benchmarks.
    std::vector<Ton> tons(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        tons[i].lade(files[i].path.string());
    for (auto _ : state)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!tons[i].speicher(files[i].path.string()))
                fail(state);
    finish(state, files.size() * files.front().bytes);
}

void batchErsetzeGrenze(benchmark::State& state, const std::vector<TestFile>& files) {
    // One file's bytes serve for all, as the files of the batch are alike.
    const std::vector<unsigned char> bytes = contents(files.front().path);
    for (auto _ : state)
        for (const TestFile& file : files)
            if (!replaceSafely(bytes, file.path))
                state.SkipWithError("the safe replace failed");
    finish(state, files.size() * files.front().bytes);
}

#ifdef TON_BENCH_SNDFILE
void batchSndfile(benchmark::State& state, const std::vector<TestFile>& files) {
    for (auto _ : state)
        for (const TestFile& file : files)
            sndfileRead(file, state);
    finish(state, files.size() * files.front().bytes);
}
#endif

// Prints the console table and then, for each pair the targets name, the ratio of the
// medians and the ratio of the worst of the 7 runs, side by side with the target.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The library calls this as results come in. The aggregates are picked out by name; "max" is
    // the statistic that add defines, and the two must agree. The key is the plain registered
    // name, without the suffixes for iterations or repetitions that the table shows.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                times_[run.run_name.function_name].median = run.GetAdjustedRealTime();
            if (run.aggregate_name == "max")
                times_[run.run_name.function_name].worst = run.GetAdjustedRealTime();
        }
        // Leaves the usual table to the base class; without this call nothing would be printed
        // during the runs.
        ConsoleReporter::ReportRuns(runs);
    }

    // To be called after the runs. Each line divides the first time by the second, so "at most"
    // belongs to lines where a small quotient is good and "at least" to those where the second
    // name should be the faster. The targets are only printed, not tested, and the names must
    // match the registered ones exactly or the line is left out.
    void printRatios(const std::vector<std::string>& labels) const {
        std::printf("\n  %-26s / %-26s %9s %9s   %s\n", "Ratios", "", "median", "worst", "target");
        for (const std::string& label : labels) {
            // With the label 10min this looks up lade/capacity/10min and read-floor/10min.
            ratio(label, "lade/capacity", "read-floor", "at most 1.3");
            ratio(label, "sndfile/new", "lade/new", "at least 4");
            ratio(label, "lade/new", "lade/capacity", "at most 2");
            ratio(label, "speicher/16", "replace-limit", "at most 1.2");
            ratio(label, "speicher/24", "speicher/16", "");
            ratio(label, "sndfile/write", "speicher/16", "");
        }
        ratioOf("lade/new/10min-6ch", "lade/new/10min", "at most 1.5");
        ratioOf("lade/capacity/10min-6ch", "lade/capacity/10min", "");
        ratioOf("sndfile/new/10min-ima", "lade/new/10min-ima", "at least 3");
        ratioOf("lade/range-1s/10min", "lade/capacity/10min", "at most 0.01");
        ratioOf("lade/new/10min", "leseInfo/10min", "at least 100");
        ratioOf("lade/pipe/10min", "lade/new/10min", "at most 2");
        ratioOf("lade/pipe/10min", "pipe-floor/10min", "at most 1.5");
        ratioOf("tool/convert-stdin/10min", "tool/convert-file/10min", "at most 1.5");
        ratioOf("tool/convert-pipe/10min", "tool/convert-file/10min", "");
        ratioOf("lade/new/10min-alaw", "lade/new/10min", "at most 1.5");
        ratioOf("sndfile/write-ima/10min", "speicher/ima/10min", "");
        ratioOf("speicher/ms/10min", "sndfile/write-ms/10min", "at most 1.0");
        ratioOf("writer/16-1s/10min", "speicher/16/10min", "at most 1.1");
        ratioOf("writer/24-1s/10min", "speicher/24/10min", "at most 1.1");
        ratioOf("reader/1s/10min", "lade/capacity/10min", "at most 1.2");
        ratioOf("speicher/aiff16/10min", "speicher/16/10min", "at most 1.1");
        ratioOf("speicher/aiff24/10min", "speicher/24/10min", "at most 1.1");
        ratioOf("lade/capacity/10min-aiff16", "lade/capacity/10min", "at most 1.1");
        ratioOf("lade/capacity/10min-aiff24", "lade/capacity/10min-24", "at most 1.1");
        // The tool reads and writes the whole file, so it is held against a load and a save of the
        // same sound added together.
        ratioToSum("tool/convert-file/2h", "lade/new/2h", "speicher/16/2h", "at most 1.3");
        ratioToSum("tool/convert-pipe/2h", "lade/new/2h", "speicher/16/2h", "at most 1.3");
        ratio("500x1s", "batch/sndfile", "batch/lade", "at least 2");
        ratio("500x1s", "batch/speicher", "batch/replace-limit", "at most 1.3");
        std::printf("\n  %-55s %9s %9s   %s\n", "Times in ms", "median", "worst", "target");
        time("destroy/10min", "at most 5 ms");
        for (const std::string& label : labels)
            time("Ton(n)/" + label, "");
        snrGain("speicher/ms", "sndfile/write-ms", "at least +3 dB");
    }

private:
    // Times per pass, in the unit set by add, milliseconds. The two values arrive in separate
    // aggregates, each filling its own field.
    struct Times {
        double median = 0;
        double worst = 0;
    };

    void ratio(const std::string& label, const std::string& a, const std::string& b,
               const char* target) const {
        ratioOf(a + "/" + label, b + "/" + label, target);
    }
    // A pair with a missing side prints nothing, which covers benchmarks that were filtered out or
    // not built. The worst column divides the slowest run of a by the slowest of b; it is not the
    // largest quotient of any two runs.
    void ratioOf(const std::string& a, const std::string& b, const char* target) const {
        const auto x = times_.find(a);
        const auto y = times_.find(b);
        if (x != times_.end() && y != times_.end())
            std::printf("  %-26s / %-26s %9.4f %9.4f   %s\n", a.c_str(), b.c_str(),
                        x->second.median / y->second.median, x->second.worst / y->second.worst,
                        target);
    }
    // a against the sum of b and c, each the median and the worst.
    void ratioToSum(const std::string& a, const std::string& b, const std::string& c,
                    const char* target) const {
        // All three times are needed. The worst of b and the worst of c are added even though they
        // come from different runs.
        const auto x = times_.find(a);
        const auto y = times_.find(b);
        const auto z = times_.find(c);
        if (x != times_.end() && y != times_.end() && z != times_.end())
            std::printf("  %-26s / %-26s %9.4f %9.4f   %s\n", a.c_str(),
                        (b + " + speicher").c_str(),
                        x->second.median / (y->second.median + z->second.median),
                        x->second.worst / (y->second.worst + z->second.worst), target);
    }
    void time(const std::string& name, const char* target) const {
        const auto t = times_.find(name);
        if (t != times_.end())
            std::printf("  %-55s %9.3f %9.3f   %s\n", name.c_str(), t->second.median,
                        t->second.worst, target);
    }

    // Decibels are logarithms, so the gain is a difference: 33 dB against 30 dB is +3 dB, about
    // half the noise energy. It is static because the values come from snrs() and not from the
    // reporter.
    static void snrGain(const std::string& a, const std::string& b, const char* target) {
        const auto x = snrs().find(a);
        const auto y = snrs().find(b);
        if (x != snrs().end() && y != snrs().end())
            std::printf("\n  SNR of %s %.1f dB, of %s %.1f dB: %+.1f dB   %s\n", a.c_str(),
                        x->second, b.c_str(), y->second, x->second - y->second, target);
    }

    std::map<std::string, Times> times_;
};

// Linux: the growth of the peak resident set while loading into an empty buffer, which
// should be the two sample arrays and little more.
long statusKiB(const char* field) {
    // Each line of the file is a name with its colon, a value and a unit, so the field must be
    // passed with the colon, as in "VmRSS:". The result is -1 if the field or the whole file is
    // not there.
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            return value;
        }
        // Skips the value and the unit, so that the next word read is again a field name.
        status.ignore(256, '\n');
    }
    return -1;
}

bool memoryCheck(const TestFile& file) {
    std::ofstream reset("/proc/self/clear_refs");
    // Writing 5 to clear_refs sets the peak resident size back to the current one; otherwise an
    // earlier, higher peak would hide this load. The flush sends the write out now, before the
    // measurement, and lets a refusal show in the state of the stream.
    reset << "5" << std::flush;
    const long before = statusKiB("VmRSS:");
    if (!reset || before < 0) {
        std::cout << "memory check skipped: no /proc/self/clear_refs here\n";
        // A system without this file is no failure, so the check counts as passed.
        return true;
    }
    Ton ton;
    ton.lade(file.path.string());
    // The peak after the load less the resident size before it, so short-lived buffers used during
    // the load are counted too.
    const long growth = statusKiB("VmHWM:") - before;
    // Two arrays of doubles: for 10 minutes 2 * 26,460,000 * 8 / 1,024 = 413,437 KiB, about 404
    // MiB. The check allows 1,024 KiB more for everything else.
    const long arrays = 2 * file.frames * static_cast<long>(sizeof(double)) / 1024;
    const bool ok = growth <= arrays + 1024;
    std::printf("memory: loading %s into an empty buffer raised the peak RSS by %.1f MiB; the "
                "arrays are %.1f MiB, the limit %.1f MiB: %s\n",
                file.label.c_str(), growth / 1024.0, arrays / 1024.0, (arrays + 1024) / 1024.0,
                ok ? "ok" : "EXCEEDED");
    return ok;
}

// A buffer with n cue points, each with its label: reading them back takes n log n, not
// n squared (100,000 of them once took 8 seconds).
Ton withMarkers(std::uint32_t n) {
    std::vector<Ton::Marke> marken;
    // The first number falls from n to 1 while the second rises from 0, so the two orders are
    // opposed and the markers are not handed over sorted by both.
    for (std::uint32_t k = 0; k < n; ++k)
        marken.push_back(Ton::Marke{n - k, k, "marker " + std::to_string(k)});
    // A single frame of sound is enough, as the benchmark reads only the markers.
    Ton ton(1);
    if (!ton.setMarken(marken))
        throw std::runtime_error(Ton::getFehler());
    return ton;
}

void getMarken(benchmark::State& state, const Ton& ton) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ton.getMarken());
}

// Registers a benchmark without running it. The library keeps its own copy of the argument, so a
// temporary such as the result of withMarkers may be passed. The returned pointer lets the caller
// add settings, as registerAll does with a fixed count.
template <class Fn, class Arg>
benchmark::internal::Benchmark* add(const std::string& name, Fn fn, const Arg& arg) {
    // Wall clock time is needed because the work is partly done by other threads and by child
    // processes, which the CPU time of the calling thread leaves out. The seven repetitions are
    // the basis of the median and of the "max" defined here.
    return benchmark::RegisterBenchmark(name.c_str(), fn, arg)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(7)
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

void registerAll(const TestFile& file) {
    using Fn = void (*)(benchmark::State&, const TestFile&);
    // The names end in a slash and get the file's label appended. printRatios builds the same
    // names from its labels, so a name changed here must be changed there.
    const std::pair<const char*, Fn> cases[] = {
        {"lade/capacity/", ladeMitPlatz},  {"lade/new/", ladeNeu},
        {"read-floor/", leseGrenze},       {"Ton(n)/", konstruieren},
        {"speicher/16/", speicher16},      {"speicher/24/", speicher24},
        {"replace-limit/", ersetzeGrenze},
#ifdef TON_BENCH_SNDFILE
        {"sndfile/new/", sndfileNeu},      {"sndfile/write/", sndfileWrite},
#endif
    };
    for (const auto& [name, fn] : cases)
        add(name + file.label, fn, file);
    // A fixed count: arrays small enough for the cache of released arrays go back in
    // microseconds, and the iterations until the timed part reaches the usual minimum would
    // each pay for a paused load.
    add("destroy/" + file.label, zerstoeren, file)->Iterations(50);
}

void registerBatch(const std::vector<TestFile>& files) {
    add("batch/lade/500x1s", batchLade, files);
    add("batch/speicher/500x1s", batchSpeicher, files);
    add("batch/replace-limit/500x1s", batchErsetzeGrenze, files);
#ifdef TON_BENCH_SNDFILE
    add("batch/sndfile/500x1s", batchSndfile, files);
#endif
}

} // namespace

int main(int argc, char** argv) {
    // Runs first, so that the library takes its own options, such as a filter, out of the
    // arguments.
    benchmark::Initialize(&argc, argv);
    const fs::path dir = scratchDirectory();
    // The 10-minute file must stay first: files.front() is used below as the source of the encoded
    // files and for the benchmarks whose names end in 10min.
    const std::vector<TestFile> files = {makeFile(dir, "10min", 600), makeFile(dir, "1min", 60)};
    const std::vector<TestFile> batch = makeBatch(dir);
    // Done before the benchmarks run; the result is kept for the exit code.
    const bool memoryOk = memoryCheck(files.front());
#ifndef TON_BENCH_SNDFILE
    std::cout << "libsndfile not found: the peer is not measured\n";
#endif
    std::cout << "threads: at most " << Ton::getThreadsMax() << "\n";
    for (const TestFile& file : files)
        registerAll(file);
    const TestFile sechs = makeSixChannelFile(dir, "10min-6ch", 600);
    add("lade/new/" + sechs.label, ladeNeu, sechs);
    add("lade/capacity/" + sechs.label, ladeMitPlatz, sechs);
    // These files are made now, before any benchmark runs, because the registered functions get
    // just their paths. They must stay on disk until the runs are over.
    const TestFile ima =
        makeEncodedFile(dir, files.front(), "10min-ima", {Ton::Kodierung::ImaAdpcm});
    const TestFile alaw = makeEncodedFile(dir, files.front(), "10min-alaw", {Ton::Kodierung::ALaw});
    const TestFile wav24 = makeEncodedFile(dir, files.front(), "10min-24", {Ton::Kodierung::Pcm24});
    const TestFile aiff16 = makeEncodedFile(dir, files.front(), "10min-aiff16",
                                            {Ton::Kodierung::Pcm16, Ton::Behaelter::Aiff});
    const TestFile aiff24 = makeEncodedFile(dir, files.front(), "10min-aiff24",
                                            {Ton::Kodierung::Pcm24, Ton::Behaelter::Aiff});
    add("writer/16-1s/10min", schreiber16, files.front());
    add("writer/24-1s/10min", schreiber24, files.front());
    add("reader/1s/10min", lesePieces, files.front());
    add("speicher/aiff16/10min", speicherAiff16, files.front());
    add("speicher/aiff24/10min", speicherAiff24, files.front());
    add("lade/capacity/" + wav24.label, ladeMitPlatz, wav24);
    add("lade/capacity/" + aiff16.label, ladeMitPlatz, aiff16);
    add("lade/capacity/" + aiff24.label, ladeMitPlatz, aiff24);
    add("lade/new/" + ima.label, ladeNeu, ima);
    add("lade/new/" + alaw.label, ladeNeu, alaw);
    add("speicher/ima/10min", speicherIma, files.front());
    add("lade/range-1s/10min", ladeBereich, files.front());
    add("leseInfo/10min", leseInfo, files.front());
#ifndef _WIN32
    add("lade/pipe/10min", ladePipe, files.front());
    add("pipe-floor/10min", pipeGrenze, files.front());
#endif
#if defined(TON_BENCH_TOOL) && !defined(_WIN32)
    // Two hours of 16-bit stereo (1.27 GB): the tool converts it in bounded memory, from the
    // file and through a pipe, beside a load and a save of the whole of it.
    const TestFile lang = makeLongFile(dir, "2h", 7200);
    add("tool/convert-file/2h", toolFileLong, lang);
    add("tool/convert-pipe/2h", toolPipeLong, lang);
    add("lade/new/2h", ladeNeu, lang);
    add("speicher/16/2h", speicher16, lang);
#endif
#ifdef TON_BENCH_TOOL
    add("tool/convert-file/10min", toolFile, files.front());
    add("tool/convert-stdin/10min", toolStdin, files.front());
#ifndef _WIN32
    add("tool/convert-pipe/10min", toolPipe, files.front());
#endif
#endif
    add("speicher/ms/10min", speicherMs, files.front());
#ifdef TON_BENCH_SNDFILE
    add("sndfile/new/" + ima.label, sndfileNeu, ima);
    add("sndfile/write-ima/10min", sndfileWriteIma, files.front());
    add("sndfile/write-ms/10min", sndfileWriteMs, files.front());
#endif
    registerBatch(batch);
    add("getMarken/100000", getMarken, withMarkers(100000));
    RatioReporter reporter;
    // Everything so far was only registered; this runs it, or the part that a filter selects, and
    // passes the results to the reporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({"10min", "1min"});
#if defined(TON_BENCH_TOOL) && !defined(_WIN32)
    // The limit is 65,536 KiB. A peak of 0 means that nothing was measured and passes as well; the
    // message below then says so.
    const bool toolOk = toolPeakKiB() <= 64 * 1024;
    if (toolPeakKiB() == 0)
        std::printf("\nmemory of ton convert not measured: no /usr/bin/time (Debian: time)\n");
    else
        std::printf("\nmemory: ton convert of the 2-hour file (from the file and through a pipe) "
                    "peaked at %.1f MiB of resident memory, the limit 64 MiB: %s\n",
                    static_cast<double>(toolPeakKiB()) / 1024.0, toolOk ? "ok" : "EXCEEDED");
#else
    // Keeps the exit code the same expression where the tool is not measured.
    const bool toolOk = true;
#endif
    benchmark::Shutdown();
    // Last use of the directory: the inputs and the outputs of the benchmarks go together.
    fs::remove_all(dir);
    // Only the two memory limits decide the exit code. A missed speed target shows in the printed
    // table and does not make the run fail.
    return memoryOk && toolOk ? 0 : 1;
}
