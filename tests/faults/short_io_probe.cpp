// Saves and loads "-short.wav" files while short_io_shim.cpp splits and interrupts every
// transfer: the files must hold the bytes a save to memory makes, and load to the values a
// load from memory gives, with threads and without. Exits 1 and says what went wrong.
#include <sound/Ton.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main() {
    const fs::path dir = fs::temp_directory_path() / ("ton_short_io_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Large enough for threads on load (2^18 frames a thread) and on 24-bit saves (2^20).
    Ton ton(2'200'003);
    for (long i = 0; i < ton.getSizeAkt(); ++i)
        ton.set(i, std::sin(0.001 * static_cast<double>(i)), 0.5 * std::cos(0.0003 * i));
    int failures = 0;
    for (unsigned threads : {1u, 4u}) {
        Ton::setThreadsMax(threads);
        for (const Ton::Kodierung k : {Ton::Kodierung::Pcm16, Ton::Kodierung::Pcm24}) {
            const fs::path datei = dir / "a-short.wav";
            std::vector<unsigned char> erwartet;
            if (!ton.speicherBytes(erwartet, k) || !ton.speicher(datei.string(), k)) {
                std::printf("save failed: %s\n", Ton::getFehler().c_str());
                ++failures;
                continue;
            }
            std::ifstream in(datei, std::ios::binary);
            const std::vector<unsigned char> geschrieben((std::istreambuf_iterator<char>(in)), {});
            if (geschrieben != erwartet) {
                std::printf("%u threads, encoding %d: the file differs from the save to memory\n",
                            threads, static_cast<int>(k));
                ++failures;
            }
            Ton ausDatei;
            Ton ausSpeicher;
            if (!ausDatei.lade(datei.string()) ||
                !ausSpeicher.ladeBytes(erwartet.data(), erwartet.size())) {
                std::printf("load failed: %s\n", Ton::getFehler().c_str());
                ++failures;
                continue;
            }
            for (long i = 0; i < ausSpeicher.getSizeAkt(); ++i)
                if (ausDatei.getLinks(i) != ausSpeicher.getLinks(i) ||
                    ausDatei.getRechts(i) != ausSpeicher.getRechts(i)) {
                    std::printf("%u threads: frame %ld differs from the load from memory\n",
                                threads, i);
                    ++failures;
                    break;
                }
        }
    }
    // A FIFO, saved to on a thread of its own and loaded from: the stream's reads and writes
    // are split and interrupted too.
    const fs::path fifo = dir / "b-short.wav";
    Ton klein(300'001);
    for (long i = 0; i < klein.getSizeAkt(); ++i)
        klein.set(i, std::sin(0.003 * static_cast<double>(i)), -0.25);
    std::vector<unsigned char> erwartet;
    if (::mkfifo(fifo.c_str(), 0600) != 0 || !klein.speicherBytes(erwartet)) {
        std::printf("no FIFO: %s\n", std::strerror(errno));
        ++failures;
    } else {
        std::signal(SIGPIPE, SIG_IGN); // a load that fails early fails the save, not the probe
        bool gespeichert = false;
        std::thread schreiber([&] { gespeichert = klein.speicher(fifo.string()); });
        Ton ausFifo;
        Ton ausSpeicher;
        const bool geladen = ausFifo.lade(fifo.string());
        schreiber.join();
        if (!geladen || !gespeichert || !ausSpeicher.ladeBytes(erwartet.data(), erwartet.size()) ||
            ausFifo.getSizeAkt() != ausSpeicher.getSizeAkt()) {
            std::printf("through a FIFO: %s\n", Ton::getFehler().c_str());
            ++failures;
        } else {
            for (long i = 0; i < ausSpeicher.getSizeAkt(); ++i)
                if (ausFifo.getLinks(i) != ausSpeicher.getLinks(i) ||
                    ausFifo.getRechts(i) != ausSpeicher.getRechts(i)) {
                    std::printf("through a FIFO: frame %ld differs from the load from memory\n", i);
                    ++failures;
                    break;
                }
        }
    }
    fs::remove_all(dir);
    if (failures == 0)
        std::puts("every split and interrupted transfer continued at its offset");
    return failures == 0 ? 0 : 1;
}
