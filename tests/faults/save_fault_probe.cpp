// Saves and writers while save_fault_shim.cpp makes a late step fail: each must return
// false with its reason, leave the old file as it was and leave no temporary file. Exits 1 and says
// what went wrong.
#include <sound/Ton.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<char> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

int main() {
    ::umask(077); // so that a replacement's bits must be set after it is created
    const fs::path dir =
        fs::temp_directory_path() / ("ton_save_faults_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const struct {
        const char* name;
        const char* grund;
    } faelle[] = {{"a-collide.wav", "cannot create a file in its directory: File exists"},
                  {"a-norename.wav", "cannot replace the file: Invalid cross-device link"},
                  {"a-nochmod.wav", "cannot keep the file's permissions: Operation not permitted"},
                  // A write that moves nothing fails (never waits forever), with the only
                  // reason there is.
                  {"a-nowrite.wav", "write failed: Input/output error"}};
    int failures = 0;
    const Ton ton(100);
    // A save and a writer to the name fail with "NAME: grund".
    const auto expectFailure = [&](const std::string& name, const char* grund) {
        const std::string erwartet = name + ": " + grund;
        if (ton.speicher(name) || Ton::getFehler() != erwartet) {
            std::printf("%s: expected \"%s\", got \"%s\"\n", name.c_str(), erwartet.c_str(),
                        Ton::getFehler().c_str());
            ++failures;
        }
        // A writer fails at the same step: at oeffne, or at schliesse.
        Ton::Schreiber schreiber;
        if ((schreiber.oeffne(name, 44100) && schreiber.schreibe(ton, 0, 100) &&
             schreiber.schliesse()) ||
            Ton::getFehler() != erwartet) {
            std::printf("%s: the writer expected \"%s\", got \"%s\"\n", name.c_str(),
                        erwartet.c_str(), Ton::getFehler().c_str());
            ++failures;
        }
    };
    for (const auto& fall : faelle) {
        const fs::path ziel = dir / fall.name;
        std::ofstream(ziel) << "old contents";
        fs::permissions(ziel,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        expectFailure(ziel.string(), fall.grund);
        const std::vector<char> alt = contents(ziel);
        if (std::string(alt.begin(), alt.end()) != "old contents") {
            std::printf("%s: the old file changed\n", fall.name);
            ++failures;
        }
    }
    // A FIFO swapped for another between the save's look at the name and its open is not
    // written: neither of them gets a byte.
    const fs::path fifo = dir / "c-swapped.fifo";
    const std::string andere = fifo.string() + ".other";
    ::mkfifo(fifo.c_str(), 0600);
    ::mkfifo(andere.c_str(), 0600);
    const int leser = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int andererLeser = ::open(andere.c_str(), O_RDONLY | O_NONBLOCK);
    const std::string getauscht =
        fifo.string() + ": cannot open for writing: the file changed while the save opened it";
    if (ton.speicher(fifo.string()) || Ton::getFehler() != getauscht) {
        std::printf("expected \"%s\", got \"%s\"\n", getauscht.c_str(), Ton::getFehler().c_str());
        ++failures;
    }
    char byte = 0;
    if (::read(leser, &byte, 1) > 0 || ::read(andererLeser, &byte, 1) > 0) {
        std::puts("the save wrote into a FIFO");
        ++failures;
    }
    ::close(leser);
    ::close(andererLeser);
    // Named through one of the process's descriptors, a file takes the bytes as a stream, one
    // write after the other, which fail the same way.
    const int offen = ::open((dir / "b-nowrite.wav.out").c_str(), O_WRONLY | O_CREAT, 0600);
    expectFailure("/dev/fd/" + std::to_string(offen), "write failed: Input/output error");
    ::close(offen);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") {
            std::printf("left behind: %s\n", e.path().c_str());
            ++failures;
        }
    fs::remove_all(dir);
    if (failures == 0)
        std::puts("every late failure of a save and a writer was reported and changed nothing");
    return failures == 0 ? 0 : 1;
}
