// The other user of the race tests, run as nobody (through setpriv): it creates DIR/bereit
// as it begins, puts things of its own under a name in the shared directory DIR that the
// caller saves to, as fast as it can, for two seconds, then creates DIR/fertig.
//   swap DIR VICTIM:   a FIFO (held open for reading, so that a save that opens it does not
//                      block) and a link to VICTIM, renamed in turn over DIR/t.
//   dangle DIR VICTIM: DIR/T.wav made a link to VICTIM and removed again, so that a link of
//                      the caller's to DIR/T.wav leads now nowhere, now to VICTIM.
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

// The FIFOs go under the name through a second name of theirs (a hard link), so that a few
// of them, held open, serve the whole time.
void swapFifosAndLinks(const std::string& dir, const char* opfer, Clock::time_point ende,
                       std::vector<int>& leser) {
    const std::string ziel = dir + "/t";
    const std::string neu = dir + "/neu";
    std::vector<std::string> fifos;
    for (int i = 0; i < 64; ++i) {
        const std::string fifo = dir + "/f" + std::to_string(i);
        if (::mkfifo(fifo.c_str(), 0666) == 0) {
            leser.push_back(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
            fifos.push_back(fifo);
        }
    }
    if (!fifos.empty() && ::symlink(opfer, ziel.c_str()) == 0)
        std::ofstream{dir + "/bereit"};
    for (std::size_t i = 0; !fifos.empty() && Clock::now() < ende; ++i) {
        if (::link(fifos[i % fifos.size()].c_str(), neu.c_str()) == 0)
            (void)::rename(neu.c_str(), ziel.c_str());
        if (::symlink(opfer, neu.c_str()) == 0)
            (void)::rename(neu.c_str(), ziel.c_str());
        (void)::unlink(neu.c_str()); // left where a rename found the same file under both
    }
}

// The link lives a while (longer than a save takes to open what it found), and is made again
// as soon as the name is free, so that a save that looks twice may find the name missing
// the first time and the link the second.
void makeAndRemoveALink(const std::string& dir, const char* opfer, Clock::time_point ende) {
    const std::string ziel = dir + "/T.wav";
    std::ofstream{dir + "/bereit"};
    while (Clock::now() < ende)
        if (::symlink(opfer, ziel.c_str()) == 0) {
            const auto bis = Clock::now() + std::chrono::microseconds(30);
            while (Clock::now() < bis) {
            }
            (void)::unlink(ziel.c_str());
        }
}

} // namespace

int main(int argc, char** argv) {
    const bool swap = argc == 4 && std::strcmp(argv[1], "swap") == 0;
    if (argc != 4 || (!swap && std::strcmp(argv[1], "dangle") != 0)) {
        std::fputs("usage: ton_user_attacker swap|dangle DIR VICTIM\n", stderr);
        return 2;
    }
    const std::string dir = argv[2];
    const auto ende = Clock::now() + std::chrono::seconds(2);
    std::vector<int> leser;
    if (swap)
        swapFifosAndLinks(dir, argv[3], ende, leser);
    else
        makeAndRemoveALink(dir, argv[3], ende);
    std::ofstream{dir + "/fertig"};
    // The readers stay a moment, so that a save under way does not wait for one.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int fd : leser)
        ::close(fd);
    return 0;
}
