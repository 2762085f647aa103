// The command-line tool: what sound files are (`ton info`) and one encoding into another
// (`ton convert`), with the Ton class and the standard library alone.
#include <sound/Ton.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr struct {
    const char* name;
    Ton::Kodierung kodierung;
} kKodierungen[] = {
    {"Pcm8", Ton::Kodierung::Pcm8},         {"Pcm16", Ton::Kodierung::Pcm16},
    {"Pcm24", Ton::Kodierung::Pcm24},       {"Pcm32", Ton::Kodierung::Pcm32},
    {"Float32", Ton::Kodierung::Float32},   {"Float64", Ton::Kodierung::Float64},
    {"ALaw", Ton::Kodierung::ALaw},         {"MuLaw", Ton::Kodierung::MuLaw},
    {"ImaAdpcm", Ton::Kodierung::ImaAdpcm}, {"MsAdpcm", Ton::Kodierung::MsAdpcm},
};

const char* nameOf(Ton::Kodierung kodierung) {
    for (const auto& k : kKodierungen)
        if (k.kodierung == kodierung)
            return k.name;
    return "?";
}

int usage(std::ostream& out, int status) {
    out << "usage: ton info FILE...\n"
           "       ton convert IN OUT [KODIERUNG]\n"
           "       ton --help | --version\n"
           "\n"
           "info     prints, for each FILE (- is standard input), its container, encoding,\n"
           "         channels, frame rate, frames and duration; exits 1 if any could not be\n"
           "         read\n"
           "convert  loads IN and saves it as OUT (a WAV file) in KODIERUNG, one of\n"
           "        ";
    for (const auto& k : kKodierungen)
        out << ' ' << k.name;
    out << "\n         (the encoding IN has, by default); - is standard input or output;\n"
           "         on failure OUT is left as it was and ton exits 1\n";
    return status;
}

// Standard input and output carry bytes, not text (on Windows they would translate).
void binaryStandardStreams() {
#ifdef _WIN32
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Standard input is read as a stream through the name of its descriptor; failures name it
// as "standard input".
constexpr const char* kStandardInput = "/dev/stdin";

std::string nameToRead(const std::string& argument) {
    return argument == "-" ? kStandardInput : argument;
}

void reportFailure(const std::string& argument) {
    const std::string prefix = std::string(kStandardInput) + ": ";
    const std::string& fehler = Ton::getFehler();
    if (argument == "-" && fehler.compare(0, prefix.size(), prefix) == 0)
        std::cerr << "standard input: " << fehler.substr(prefix.size()) << '\n';
    else
        std::cerr << fehler << '\n';
}

int info(int argc, char** argv) {
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        Ton::Info info;
        if (!Ton::leseInfo(nameToRead(argv[i]), info)) {
            reportFailure(argv[i]);
            status = 1;
            continue;
        }
        char dauer[64];
        std::snprintf(dauer, sizeof dauer, "%.3f s",
                      static_cast<double>(info.frames) / static_cast<double>(info.abtastrate));
        std::cout << (argv[i] == std::string("-") ? "standard input" : argv[i]) << ": "
                  << info.container << ", " << nameOf(info.kodierung) << ", " << info.kanaele
                  << (info.kanaele == 1 ? " channel, " : " channels, ") << info.abtastrate
                  << " Hz, " << info.frames << " frames, " << dauer << '\n';
    }
    return status;
}

bool saveStandardOutput(const Ton& ton, Ton::Kodierung kodierung) {
    std::vector<unsigned char> bytes;
    if (!ton.speicherBytes(bytes, kodierung)) {
        std::cerr << Ton::getFehler() << '\n';
        return false;
    }
    std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "-: write failed\n";
        return false;
    }
    return true;
}

int convert(int argc, char** argv) {
    if (argc < 4 || argc > 5)
        return usage(std::cerr, 2);
    const std::string in = argv[2];
    const std::string out = argv[3];
    Ton ton;
    if (!ton.lade(nameToRead(in))) {
        reportFailure(in);
        return 1;
    }
    Ton::Kodierung kodierung = ton.getKodierung();
    if (argc == 5) {
        bool known = false;
        for (const auto& k : kKodierungen)
            if (std::strcmp(argv[4], k.name) == 0) {
                kodierung = k.kodierung;
                known = true;
            }
        if (!known) {
            std::cerr << "ton: unknown encoding " << argv[4] << '\n';
            return usage(std::cerr, 2);
        }
    }
    if (out == "-")
        return saveStandardOutput(ton, kodierung) ? 0 : 1;
    if (!ton.speicher(out, kodierung)) {
        std::cerr << Ton::getFehler() << '\n';
        return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    binaryStandardStreams();
    const std::string befehl = argc > 1 ? argv[1] : "";
    if (befehl == "--help" || befehl == "-h")
        return usage(std::cout, 0);
    if (befehl == "--version") {
        std::cout << "ton " TON_VERSION "\n";
        return 0;
    }
    if (befehl == "info" && argc > 2)
        return info(argc, argv);
    if (befehl == "convert")
        return convert(argc, argv);
    return usage(std::cerr, 2);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "ton: not enough memory\n";
    } catch (const std::exception& e) {
        std::cerr << "ton: " << e.what() << '\n';
    }
    return 1;
}
