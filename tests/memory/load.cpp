// The program whose peak memory the memory tests measure: one call on a file, alone in a
// process. `FILE` loads it whole, `FILE AB ANZAHL` loads a range, `FILE info` describes it
// from its header. Exits 1 and says what went wrong.
#include <sound/Ton.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    bool ok = false;
    if (argc == 2) {
        Ton ton;
        ok = ton.lade(argv[1]);
    } else if (argc == 3 && std::string(argv[2]) == "info") {
        Ton::Info info;
        ok = Ton::leseInfo(argv[1], info);
    } else if (argc == 4) {
        Ton ton;
        ok = ton.lade(argv[1], std::atol(argv[2]), std::atol(argv[3]));
    } else {
        std::fputs("usage: ton_memory_load FILE [info | AB ANZAHL]\n", stderr);
        return 2;
    }
    if (!ok)
        std::printf("%s\n", Ton::getFehler().c_str());
    return ok ? 0 : 1;
}
