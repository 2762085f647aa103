// The command-line tool: what sound files are (`ton info`) and one encoding into another
// (`ton convert`, with a gain or normalisation on the way), with the Ton class and the
// standard library alone.
#include <sound/Ton.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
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

bool equalIgnoringCase(const std::string& a, const char* b) {
    const std::string::size_type n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (std::string::size_type i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// An encoding by its name, in any case ("pcm24" is Pcm24).
bool kodierungNamed(const std::string& name, Ton::Kodierung& kodierung) {
    for (const auto& k : kKodierungen)
        if (equalIgnoringCase(name, k.name)) {
            kodierung = k.kodierung;
            return true;
        }
    return false;
}

void listEncodings(std::ostream& out, const char* between) {
    const char* vorher = "";
    for (const auto& k : kKodierungen) {
        out << vorher << k.name;
        vorher = between;
    }
}

void synopsis(std::ostream& out) {
    out << "usage: ton info FILE...\n"
           "       ton convert [--gain DB] [--normalise] IN OUT [ENCODING]\n"
           "       ton --help | --version | --list-encodings\n";
}

int help() {
    synopsis(std::cout);
    std::cout << "\n"
                 "info     prints, for each FILE (- is standard input), its container, encoding,\n"
                 "         channels, frame rate, frames and duration; exits 1 if any could not\n"
                 "         be read\n"
                 "convert  loads IN and saves it as OUT (a WAV file; - is standard input or\n"
                 "         output) in ENCODING, by default the one IN has; on failure OUT is\n"
                 "         left as it was and ton exits 1. Samples beyond what an integer,\n"
                 "         G.711 or ADPCM encoding holds are clipped, and ton says how many\n"
                 "  --gain DB    scales the samples by DB decibels (negative: quieter)\n"
                 "  --normalise  (or --normalize) scales them so that the peak reaches full\n"
                 "               scale, unclipped (with --gain, DB decibels from it)\n"
                 "\n"
                 "encodings (in any case):\n"
                 "        ";
    listEncodings(std::cout, " ");
    std::cout << '\n';
    return 0;
}

// A wrong invocation: names what is wrong, then the usage.
int misuse(const std::string& warum) {
    if (!warum.empty())
        std::cerr << "ton: " << warum << '\n';
    synopsis(std::cerr);
    std::cerr << "(ton --help tells more)\n";
    return 2;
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

const char* plural(std::int64_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

int info(int argc, char** argv) {
    if (argc < 3)
        return misuse("info needs a file");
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
                  << plural(info.kanaele, " channel, ", " channels, ") << info.abtastrate << " Hz, "
                  << info.frames << plural(info.frames, " frame, ", " frames, ") << dauer << '\n';
    }
    return status;
}

// What `ton convert` was asked to do.
struct ConvertSettings {
    std::string in;
    std::string out;
    std::optional<Ton::Kodierung> kodierung; // else the encoding IN has
    double gainDb = 0.0;
    bool normalise = false;
};

double factorOf(double db) {
    return std::pow(10.0, db / 20.0);
}

// A number of decibels whose factor is a finite number above 0.
bool decibelsFrom(const char* text, double& db) {
    char* ende = nullptr;
    errno = 0;
    db = std::strtod(text, &ende);
    return ende != text && *ende == '\0' && errno == 0 && std::isfinite(db) &&
           std::isfinite(factorOf(db)) && factorOf(db) > 0.0;
}

// Fills settings from convert's arguments (options may stand anywhere among them); on a
// wrong invocation, the reason.
std::string parseConvert(int argc, char** argv, ConvertSettings& settings) {
    std::vector<std::string> operanden;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--gain") {
            if (i + 1 == argc)
                return "--gain needs a number of decibels";
            if (!decibelsFrom(argv[++i], settings.gainDb))
                return "--gain needs a number of decibels, not '" + std::string(argv[i]) + "'";
        } else if (argument == "--normalise" || argument == "--normalize") {
            settings.normalise = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
            return "unknown option '" + argument + "'";
        } else {
            operanden.push_back(argument);
        }
    }
    if (operanden.size() < 2)
        return "convert needs IN and OUT";
    if (operanden.size() > 3)
        return "unexpected argument '" + operanden[3] + "'";
    settings.in = operanden[0];
    settings.out = operanden[1];
    if (operanden.size() == 3) {
        Ton::Kodierung kodierung;
        if (!kodierungNamed(operanden[2], kodierung))
            return "unknown encoding '" + operanden[2] + "' (ton --list-encodings lists them)";
        settings.kodierung = kodierung;
    }
    return "";
}

// The largest magnitude among the samples, NaN aside.
double peakOf(const double* samples, long n) {
    double peak = 0.0;
    for (long i = 0; i < n; ++i)
        if (std::fabs(samples[i]) > peak)
            peak = std::fabs(samples[i]);
    return peak;
}

double peakOf(const Ton& ton) {
    return std::max(peakOf(ton.datenLinks(), ton.getSizeAkt()),
                    peakOf(ton.datenRechts(), ton.getSizeAkt()));
}

// Each sample divided by divisor and multiplied by factor: a division, so that the peak
// normalised by itself is exactly full scale, never a rounding above it.
void scale(double* samples, long n, double divisor, double factor) {
    for (long i = 0; i < n; ++i)
        samples[i] = samples[i] / divisor * factor;
}

void applyLevel(Ton& ton, const ConvertSettings& settings) {
    const double peak = settings.normalise ? peakOf(ton) : 1.0;
    const double divisor = peak > 0.0 && std::isfinite(peak) ? peak : 1.0;
    const double factor = factorOf(settings.gainDb);
    if (divisor == 1.0 && factor == 1.0)
        return;
    scale(ton.datenLinks(), ton.getSizeAkt(), divisor, factor);
    scale(ton.datenRechts(), ton.getSizeAkt(), divisor, factor);
}

// Whether an encoding saturates values beyond its words (floats hold any value).
bool clips(Ton::Kodierung kodierung) {
    return kodierung != Ton::Kodierung::Float32 && kodierung != Ton::Kodierung::Float64;
}

// The samples that saturate in an integer, G.711 or ADPCM encoding: below -1.0, the
// reading of the smallest word, or a step or more above the largest word's reading,
// where the offset word v * gross + gross reaches 65536. The bounds are the same for
// every width. Compared on the product alone, which no multiply-add can fuse.
long long clippedIn(const double* samples, long n) {
    long long clipped = 0;
    for (long i = 0; i < n; ++i) {
        const double skaliert = samples[i] * Ton::gross;
        clipped += skaliert < -Ton::gross || skaliert >= 65536.0 - Ton::gross;
    }
    return clipped;
}

void reportClipping(const Ton& ton, Ton::Kodierung kodierung) {
    if (!clips(kodierung))
        return;
    const long long clipped = clippedIn(ton.datenLinks(), ton.getSizeAkt()) +
                              clippedIn(ton.datenRechts(), ton.getSizeAkt());
    if (clipped == 0)
        return;
    char peak[32];
    std::snprintf(peak, sizeof peak, "%+.1f", 20.0 * std::log10(peakOf(ton)));
    std::cerr << "ton: clipped " << clipped << plural(clipped, " sample", " samples")
              << ", peaking at " << peak
              << " dBFS; --gain or --normalise lowers the level to avoid it\n";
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

bool save(const Ton& ton, const std::string& out, Ton::Kodierung kodierung) {
    if (out == "-")
        return saveStandardOutput(ton, kodierung);
    if (!ton.speicher(out, kodierung)) {
        std::cerr << Ton::getFehler() << '\n';
        return false;
    }
    return true;
}

int convert(int argc, char** argv) {
    ConvertSettings settings;
    const std::string falsch = parseConvert(argc, argv, settings);
    if (!falsch.empty())
        return misuse(falsch);
    Ton ton;
    if (!ton.lade(nameToRead(settings.in))) {
        reportFailure(settings.in);
        return 1;
    }
    const Ton::Kodierung kodierung = settings.kodierung.value_or(ton.getKodierung());
    applyLevel(ton, settings);
    if (!save(ton, settings.out, kodierung))
        return 1;
    reportClipping(ton, kodierung);
    return 0;
}

int run(int argc, char** argv) {
    binaryStandardStreams();
    if (argc < 2)
        return misuse("");
    const std::string befehl = argv[1];
    if (befehl == "--help" || befehl == "-h")
        return help();
    if (befehl == "--version") {
        std::cout << "ton " TON_VERSION "\n";
        return 0;
    }
    if (befehl == "--list-encodings") {
        listEncodings(std::cout, "\n");
        std::cout << '\n';
        return 0;
    }
    if (befehl == "info")
        return info(argc, argv);
    if (befehl == "convert")
        return convert(argc, argv);
    return misuse("unknown command '" + befehl + "'");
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
