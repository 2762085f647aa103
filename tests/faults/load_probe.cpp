// Loads files and a FIFO whose reads fail part way (see eio_shim.cpp) and checks that each
// load fails with the reason and leaves the buffer's length, capacity, rate and kopf as
// they were.
// Exits 1 and says what went wrong.
#include <sound/Ton.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A canonical 16-bit stereo file of the given frames at 22,050 frames per second.
void writeWav(const fs::path& path, unsigned frames) {
    Ton ton(frames);
    ton.setAbtastrate(22050);
    ton.clear();
    if (!ton.speicher(path.string()))
        std::puts(Ton::getFehler().c_str());
}

// A 16-bit stereo file of four frames whose fmt chunk lies past the first 64 KiB, behind
// a JUNK chunk: the chunk walk's first read there finds nothing at all.
void writeWavBehindJunk(const fs::path& path) {
    std::vector<unsigned char> bytes = {'R', 'I', 'F', 'F', 0,   0,   0,    0,    'W',  'A',
                                        'V', 'E', 'J', 'U', 'N', 'K', 0xE0, 0x93, 0x04, 0};
    bytes.resize(bytes.size() + 300000); // 0x000493E0
    const unsigned char formatAndData[] = {'f', 'm',  't',  ' ', 16,  0,    0,    0, 1, 0, 2,
                                           0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0, 4, 0,
                                           16,  0,    'd',  'a', 't', 'a',  16,   0, 0, 0};
    bytes.insert(bytes.end(), std::begin(formatAndData), std::end(formatAndData));
    bytes.resize(bytes.size() + 16, 1);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

bool fails(Ton& ton, const fs::path& path, const std::string& grund) {
    const long sizeAkt = ton.getSizeAkt();
    const long sizeMax = ton.getSizeMax();
    const long rate = ton.getAbtastrate();
    char kopf[44];
    std::memcpy(kopf, Ton::kopf, 44);
    if (ton.lade(path.string())) {
        std::printf("%s: loaded although its reads fail\n", path.string().c_str());
        return false;
    }
    if (Ton::getFehler() != path.string() + ": " + grund) {
        std::printf("unexpected message: %s\n", Ton::getFehler().c_str());
        return false;
    }
    if (ton.getSizeAkt() != sizeAkt || ton.getSizeMax() != sizeMax || ton.getAbtastrate() != rate ||
        std::memcmp(kopf, Ton::kopf, 44) != 0) {
        std::printf("%s: the failed load changed the buffer\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main() {
    std::random_device zufall;
    const fs::path dir =
        fs::temp_directory_path() / ("ton_read_errors_" + std::to_string(zufall()));
    fs::create_directories(dir);
    // Long enough to be read by several threads.
    writeWav(dir / "a-eio.wav", 3000000);
    writeWav(dir / "a-shrink.wav", 3000000);
    writeWavBehindJunk(dir / "b-shrink.wav");
    Ton::setThreadsMax(4);

    // A FIFO of the same name, fed by a thread until the load gives up.
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path fifo = dir / "s-eio.wav";
    ::mkfifo(fifo.c_str(), 0600);
    std::vector<unsigned char> bytes;
    Ton(3000000).speicherBytes(bytes);
    std::thread schreiber([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });

    Ton leer;
    Ton voll(3000001);
    const bool ok =
        fails(leer, fifo, "read failed: Input/output error") &&
        fails(leer, dir / "a-eio.wav", "read failed: Input/output error") &&
        fails(voll, dir / "a-eio.wav", "read failed: Input/output error") &&
        fails(leer, dir / "a-shrink.wav",
              "read failed: the file is shorter than when it was opened (it shrank during the "
              "load)") &&
        fails(leer, dir / "b-shrink.wav",
              "read failed: the file is shorter than when it was opened (it shrank during the "
              "load)");
    schreiber.join();
    fs::remove_all(dir);
    if (ok)
        std::puts("every read error failed its load and changed nothing");
    return ok ? 0 : 1;
}
