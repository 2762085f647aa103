// The other user of the race tests, run as nobody (through setpriv): for two seconds it
// puts things of its own under a name in the shared directory DIR that the caller saves
// to, as fast as it can, then creates DIR/fertig.
//   swap DIR VICTIM: a fresh FIFO (held open for reading, so that a save that opens it does
//                    not block) and a link to VICTIM, renamed in turn over DIR/t.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void swapFifosAndLinks(const std::string& dir, const char* opfer, Clock::time_point ende,
                       std::vector<int>& leser) {
    const std::string ziel = dir + "/t";
    for (int i = 0; i < 400 && Clock::now() < ende; ++i) {
        const std::string fifo = dir + "/f" + std::to_string(i);
        const std::string link = dir + "/l" + std::to_string(i);
        if (::mkfifo(fifo.c_str(), 0666) == 0) {
            leser.push_back(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
            (void)::rename(fifo.c_str(), ziel.c_str());
        }
        if (::symlink(opfer, link.c_str()) == 0)
            (void)::rename(link.c_str(), ziel.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "swap") != 0) {
        std::fputs("usage: ton_user_attacker swap DIR VICTIM\n", stderr);
        return 2;
    }
    const std::string dir = argv[2];
    const auto ende = Clock::now() + std::chrono::seconds(2);
    std::vector<int> leser;
    swapFifosAndLinks(dir, argv[3], ende, leser);
    std::ofstream{dir + "/fertig"};
    // The readers stay a moment, so that a save under way does not wait for one.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int fd : leser)
        ::close(fd);
    return 0;
}
