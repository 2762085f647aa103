// Load and save throughput of Ton beside the limit (one fread or fwrite of the same bytes)
// and a peer (libsndfile, where it was found), measured in one run on the same files.
#include <sound/Ton.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifdef TON_BENCH_SNDFILE
#include <sndfile.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr long kRate = 44100;

struct TestFile {
    std::string label;
    fs::path path;
    long frames;
    std::size_t bytes;
};

fs::path scratchDirectory() {
    const fs::path dir = fs::temp_directory_path() / "ton_bench";
    fs::create_directories(dir);
    return dir;
}

// A stereo file of the given length with a different tone in each channel.
TestFile makeFile(const fs::path& dir, const std::string& label, long seconds) {
    const long frames = seconds * kRate;
    Ton ton(frames);
    for (long i = 0; i < frames; ++i)
        ton.set(i, 0.8 * std::sin(i * 0.0627), 0.7 * std::cos(i * 0.0123));
    const fs::path path = dir / (label + ".wav");
    if (!ton.speicher(path.string()))
        throw std::runtime_error(Ton::getFehler());
    return {label, path, frames, static_cast<std::size_t>(fs::file_size(path))};
}

void finish(benchmark::State& state, const TestFile& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.bytes));
}

void ladeMitPlatz(benchmark::State& state, const TestFile& file) {
    Ton ton(file.frames);
    for (auto _ : state) {
        if (!ton.lade(file.path.string()))
            state.SkipWithError(Ton::getFehler().c_str());
        benchmark::DoNotOptimize(ton.getLinks(file.frames - 1));
    }
    finish(state, file);
}

void ladeLeer(benchmark::State& state, const TestFile& file) {
    for (auto _ : state) {
        Ton ton;
        if (!ton.lade(file.path.string()))
            state.SkipWithError(Ton::getFehler().c_str());
        benchmark::DoNotOptimize(ton.getLinks(file.frames - 1));
    }
    finish(state, file);
}

void speicher(benchmark::State& state, const TestFile& file) {
    Ton ton;
    ton.lade(file.path.string());
    const std::string out = (file.path.parent_path() / "speicher.wav").string();
    for (auto _ : state)
        if (!ton.speicher(out))
            state.SkipWithError(Ton::getFehler().c_str());
    finish(state, file);
}

void freadLimit(benchmark::State& state, const TestFile& file) {
    std::vector<char> bytes(file.bytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.path.string().c_str(), "rb");
        if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("fread failed");
        if (f != nullptr)
            std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
    }
    finish(state, file);
}

void fwriteLimit(benchmark::State& state, const TestFile& file) {
    std::vector<char> bytes(file.bytes);
    std::ifstream(file.path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string out = (file.path.parent_path() / "fwrite.wav").string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("fwrite failed");
        if (f != nullptr && std::fclose(f) != 0)
            state.SkipWithError("fclose failed");
    }
    finish(state, file);
}

#ifdef TON_BENCH_SNDFILE
void sndfileRead(benchmark::State& state, const TestFile& file) {
    std::vector<double> interleaved(2 * static_cast<std::size_t>(file.frames));
    std::vector<double> links(static_cast<std::size_t>(file.frames));
    std::vector<double> rechts(static_cast<std::size_t>(file.frames));
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(file.path.string().c_str(), SFM_READ, &info);
        if (sf == nullptr || sf_readf_double(sf, interleaved.data(), file.frames) != file.frames)
            state.SkipWithError("libsndfile read failed");
        sf_close(sf);
        for (std::size_t i = 0; i < links.size(); ++i) {
            links[i] = interleaved[2 * i];
            rechts[i] = interleaved[2 * i + 1];
        }
        benchmark::DoNotOptimize(rechts.data());
    }
    finish(state, file);
}

void sndfileWrite(benchmark::State& state, const TestFile& file) {
    Ton ton;
    ton.lade(file.path.string());
    std::vector<double> interleaved(2 * static_cast<std::size_t>(file.frames));
    const std::string out = (file.path.parent_path() / "sndfile.wav").string();
    for (auto _ : state) {
        for (long i = 0; i < file.frames; ++i) {
            interleaved[2 * static_cast<std::size_t>(i)] = ton.getLinks(i);
            interleaved[2 * static_cast<std::size_t>(i) + 1] = ton.getRechts(i);
        }
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open(out.c_str(), SFM_WRITE, &info);
        if (sf == nullptr) {
            state.SkipWithError("libsndfile cannot open for writing");
            break;
        }
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (sf_writef_double(sf, interleaved.data(), file.frames) != file.frames)
            state.SkipWithError("libsndfile write failed");
        sf_close(sf);
    }
    finish(state, file);
}
#endif

// Prints the console table and then the ratios of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios(const std::vector<TestFile>& files) const {
        std::cout << "\nRatios of median times (below 1: faster than the reference)\n";
        for (const TestFile& file : files) {
            ratio(file, "lade/capacity", "fread");
            ratio(file, "speicher", "fwrite");
            ratio(file, "lade/capacity", "sndfile/read");
            ratio(file, "speicher", "sndfile/write");
        }
    }

private:
    void ratio(const TestFile& file, const std::string& a, const std::string& b) const {
        const auto x = medians_.find(a + "/" + file.label);
        const auto y = medians_.find(b + "/" + file.label);
        if (x != medians_.end() && y != medians_.end())
            std::printf("  %-8s %-14s / %-14s %6.2f\n", file.label.c_str(), a.c_str(), b.c_str(),
                        x->second / y->second);
    }

    std::map<std::string, double> medians_;
};

// Linux: the growth of the peak resident set while loading into an empty buffer, which
// should be the two sample arrays and little more.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return -1;
}

bool memoryCheck(const TestFile& file) {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    const long before = statusKiB("VmRSS:");
    if (!reset || before < 0) {
        std::cout << "memory check skipped: no /proc/self/clear_refs here\n";
        return true;
    }
    Ton ton;
    ton.lade(file.path.string());
    const long growth = statusKiB("VmHWM:") - before;
    const long arrays = 2 * file.frames * static_cast<long>(sizeof(double)) / 1024;
    const bool ok = growth <= arrays + 1024;
    std::printf("memory: loading %s into an empty buffer raised the peak RSS by %.1f MiB; the "
                "arrays are %.1f MiB, the limit %.1f MiB: %s\n",
                file.label.c_str(), growth / 1024.0, arrays / 1024.0, (arrays + 1024) / 1024.0,
                ok ? "ok" : "EXCEEDED");
    return ok;
}

void registerAll(const TestFile& file) {
    using Fn = void (*)(benchmark::State&, const TestFile&);
    const std::pair<const char*, Fn> cases[] = {
        {"lade/capacity/", ladeMitPlatz}, {"lade/empty/", ladeLeer},        {"fread/", freadLimit},
        {"speicher/", speicher},          {"fwrite/", fwriteLimit},
#ifdef TON_BENCH_SNDFILE
        {"sndfile/read/", sndfileRead},   {"sndfile/write/", sndfileWrite},
#endif
    };
    for (const auto& [name, fn] : cases)
        benchmark::RegisterBenchmark((name + file.label).c_str(), fn, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path dir = scratchDirectory();
    const std::vector<TestFile> files = {makeFile(dir, "10min", 600), makeFile(dir, "1min", 60)};
    const bool memoryOk = memoryCheck(files.front());
#ifndef TON_BENCH_SNDFILE
    std::cout << "libsndfile not found: the peer is not measured\n";
#endif
    for (const TestFile& file : files)
        registerAll(file);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(files);
    benchmark::Shutdown();
    fs::remove_all(dir);
    return memoryOk ? 0 : 1;
}
