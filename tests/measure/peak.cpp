// Runs a shell command and writes the peak resident memory of the largest process it ran,
// in KiB, to a file. A test measures through this small program because a process forked
// from the test program starts with the test program's pages, and the kernel counts those
// in the child's peak even after it has run another program.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ton_peak OUT COMMAND\n");
        return 2;
    }
    const pid_t kind = ::fork();
    if (kind == 0) {
        ::execl("/bin/sh", "sh", "-c", argv[2], static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (kind < 0 || ::wait4(kind, &status, 0, &usage) != kind)
        return 125;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(out) != 0)
        return 125;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
