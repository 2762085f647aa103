// The other user's save in the tests that run one as nobody (through setpriv): saves a
// second of sound to TARGET; with a REASON, the save must fail with it, without, succeed.
// Exits 1 and says what went wrong.
#include <sound/Ton.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: ton_user_save TARGET [REASON]\n", stderr);
        return 2;
    }
    const std::string ziel = argv[1];
    Ton ton(44100);
    ton.set(0, 0.5, -0.5);
    const bool ok = ton.speicher(ziel);
    const std::string fehler = Ton::getFehler();
    if (argc == 2) {
        if (!ok)
            std::printf("%s\n", fehler.c_str());
        return ok ? 0 : 1;
    }
    if (!ok && fehler.rfind(ziel + ": ", 0) == 0 && fehler.find(argv[2]) != std::string::npos)
        return 0;
    std::printf("%s: expected a failure with \"%s\", got %s\n", ziel.c_str(), argv[2],
                ok ? "success" : ("\"" + fehler + "\"").c_str());
    return 1;
}
