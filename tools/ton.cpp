// The command-line tool: what sound files are (`ton info`) and one encoding and container
// into another (`ton convert`, piece by piece, with a gain or normalisation on the way),
// with the Ton class and the standard library alone.
#include <sound/Ton.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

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

void listEncodings(std::ostream& out, const char* between) {
    const char* vorher = "";
    for (int k = 0; *Ton::kodierungName(static_cast<Ton::Kodierung>(k)) != '\0'; ++k) {
        out << vorher << Ton::kodierungName(static_cast<Ton::Kodierung>(k));
        vorher = between;
    }
}

void synopsis(std::ostream& out) {
    out << "usage: ton info FILE...\n"
           "       ton convert [--encoding ENCODING] [--container wav|aiff|aifc]\n"
           "                   [--mono | --stereo] [--gain DB] [--normalise] IN OUT [ENCODING]\n"
           "       ton --help | --version | --list-encodings\n";
}

int help() {
    synopsis(std::cout);
    std::cout << "\n"
                 "info     prints, for each FILE (- is standard input), its container, encoding,\n"
                 "         channels, frame rate, frames and duration, and on a line of its own\n"
                 "         what a load repairs; exits 1 if any could not be read\n"
                 "convert  reads IN and writes it as OUT, piece by piece (in bounded memory\n"
                 "         whatever the length; - is standard input or output), in ENCODING, by\n"
                 "         default the one IN has, with IN's channels (mono stays mono, more\n"
                 "         are mixed to stereo); OUT's name chooses the container: .aif and\n"
                 "         .aiff AIFF, .aifc AIFF-C, anything else and - WAV. On failure OUT is\n"
                 "         left as it was and ton exits 1. Samples beyond what an integer,\n"
                 "         G.711 or ADPCM encoding holds are clipped, and ton says how many\n"
                 "  --encoding E  the encoding, as the last name may give it\n"
                 "  --container C wav, aiff or aifc, whatever OUT's name says\n"
                 "  --mono        one channel, each frame's (left + right) / 2\n"
                 "  --stereo      two channels, a mono IN's in both\n"
                 "  --gain DB    scales the samples by DB decibels (negative: quieter)\n"
                 "  --normalise  (or --normalize) scales them so that the peak reaches full\n"
                 "               scale, unclipped (with --gain, DB decibels from it); from a\n"
                 "               stream, which must be read to its end first, in memory\n"
                 "  Progress goes to standard error where it is a terminal.\n"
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

void reportFailure(const std::string& argument, const std::string& fehler = Ton::getFehler()) {
    const std::string prefix = std::string(kStandardInput) + ": ";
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
                  << info.container << ", " << Ton::kodierungName(info.kodierung) << ", "
                  << info.kanaele << plural(info.kanaele, " channel, ", " channels, ")
                  << info.abtastrate << " Hz, " << info.frames
                  << plural(info.frames, " frame, ", " frames, ") << dauer << '\n';
        if (!info.reparatur.empty())
            std::cout << "  repaired: " << info.reparatur << '\n';
    }
    return status;
}

// What `ton convert` was asked to do.
struct ConvertSettings {
    std::string in;
    std::string out;
    std::optional<Ton::Kodierung> kodierung; // else the encoding IN has
    std::optional<Ton::Behaelter> behaelter; // else the one OUT's name asks for
    int kanaele = 0;                         // else IN's: 1 for mono, 2 for more
    double gainDb = 0.0;
    bool normalise = false;
};

// A container by its name.
bool behaelterNamed(const std::string& name, Ton::Behaelter& behaelter) {
    const struct {
        const char* name;
        Ton::Behaelter behaelter;
    } kBehaelter[] = {{"wav", Ton::Behaelter::Wav},
                      {"aiff", Ton::Behaelter::Aiff},
                      {"aifc", Ton::Behaelter::AiffC}};
    for (const auto& b : kBehaelter)
        if (equalIgnoringCase(name, b.name)) {
            behaelter = b.behaelter;
            return true;
        }
    return false;
}

// The container a name asks for: .aif and .aiff AIFF, .aifc AIFF-C, anything else WAV.
Ton::Behaelter behaelterOf(const std::string& name) {
    const std::string::size_type punkt = name.rfind('.');
    const std::string endung = punkt == std::string::npos ? "" : name.substr(punkt + 1);
    if (equalIgnoringCase(endung, "aif") || equalIgnoringCase(endung, "aiff"))
        return Ton::Behaelter::Aiff;
    if (equalIgnoringCase(endung, "aifc"))
        return Ton::Behaelter::AiffC;
    return Ton::Behaelter::Wav;
}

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
        } else if (argument == "--encoding") {
            Ton::Kodierung kodierung;
            if (i + 1 == argc || !Ton::kodierungAus(argv[++i], kodierung))
                return "--encoding needs an encoding (ton --list-encodings lists them)";
            settings.kodierung = kodierung;
        } else if (argument == "--container") {
            Ton::Behaelter behaelter;
            if (i + 1 == argc || !behaelterNamed(argv[++i], behaelter))
                return "--container needs wav, aiff or aifc";
            settings.behaelter = behaelter;
        } else if (argument == "--mono" || argument == "--stereo") {
            settings.kanaele = argument == "--mono" ? 1 : 2;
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
        if (!Ton::kodierungAus(operanden[2], kodierung))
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

// Whether an encoding saturates values beyond its words (floats hold any value).
bool clips(Ton::Kodierung kodierung) {
    return kodierung != Ton::Kodierung::Float32 && kodierung != Ton::Kodierung::Float64;
}

// The samples that saturate in an integer, G.711 or ADPCM encoding: below -1.0, the
// reading of the smallest word, or a step or more above the largest word's reading, where
// the offset word v * gross + gross reaches 65536. The bounds are the same for every width.
// Compared on the product alone, which no multiply-add can fuse.
long long clippedIn(const double* samples, long n) {
    long long clipped = 0;
    for (long i = 0; i < n; ++i) {
        const double skaliert = samples[i] * Ton::gross;
        // Both tests, without a branch, so that the loop runs on vectors.
        clipped += (skaliert < -Ton::gross) + (skaliert >= 65536.0 - Ton::gross);
    }
    return clipped;
}

// The level the samples are written at, and what saturates on the way: the samples as the
// file takes them (a mono file each frame's (left + right) / 2, as Ton::Dateiformat says).
class Pegel {
public:
    // in: the encoding the samples come from. Where it holds no value beyond the words (a
    // float encoding can), nothing can clip unless a gain raises it; nor does anything
    // normalised by a finite peak without one. Then the samples are not looked at.
    Pegel(const ConvertSettings& settings, const Ton::Dateiformat& format, Ton::Kodierung in,
          double peak)
        : divisor_(peak > 0.0 && std::isfinite(peak) ? peak : 1.0),
          factor_(factorOf(settings.gainDb)), mono_(format.kanaele == 1),
          clips_(clips(format.kodierung) &&
                 (factor_ > 1.0 || (clips(in) ? false : divisor_ == 1.0))) {}

    void apply(Ton& stueck) {
        const long n = stueck.getSizeAkt();
        if (divisor_ != 1.0 || factor_ != 1.0) {
            scale(stueck.datenLinks(), n, divisor_, factor_);
            scale(stueck.datenRechts(), n, divisor_, factor_);
        }
        if (!clips_)
            return;
        if (mono_) {
            mix_.resize(static_cast<std::size_t>(n));
            for (long i = 0; i < n; ++i)
                mix_[static_cast<std::size_t>(i)] =
                    Ton::monoWert(stueck.getLinks(i), stueck.getRechts(i));
        }
        const long long neu =
            mono_ ? clippedIn(mix_.data(), n)
                  : clippedIn(stueck.datenLinks(), n) + clippedIn(stueck.datenRechts(), n);
        if (neu == 0)
            return;
        clipped_ += neu;
        peak_ = std::max(peak_, mono_ ? peakOf(mix_.data(), n) : peakOf(stueck));
    }

    void report() const {
        if (clipped_ == 0)
            return;
        char peak[32];
        std::snprintf(peak, sizeof peak, "%+.1f", 20.0 * std::log10(peak_));
        std::cerr << "ton: clipped " << clipped_ << plural(clipped_, " sample", " samples")
                  << ", peaking at " << peak
                  << " dBFS; --gain or --normalise lowers the level to avoid it\n";
    }

private:
    double divisor_;
    double factor_;
    bool mono_;
    bool clips_;
    std::vector<double> mix_;
    long long clipped_ = 0;
    double peak_ = 0.0;
};

bool standardErrorIsATerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

// How far a conversion has come, on standard error where it is a terminal, once it has
// taken more than a second, a few times a second; the line goes again at the end.
class Fortschritt {
public:
    Fortschritt(const std::string& name, std::int64_t frames, long rate)
        : name_(name), frames_(frames), rate_(rate), an_(standardErrorIsATerminal()) {}
    ~Fortschritt() {
        if (laenge_ > 0)
            std::cerr << '\r' << std::string(laenge_, ' ') << '\r' << std::flush;
    }
    Fortschritt(const Fortschritt&) = delete;
    Fortschritt& operator=(const Fortschritt&) = delete;

    void melde(std::int64_t done) {
        const auto jetzt = std::chrono::steady_clock::now();
        if (!an_ || jetzt - anfang_ < std::chrono::seconds(1) ||
            jetzt - zuletzt_ < std::chrono::milliseconds(200))
            return;
        zuletzt_ = jetzt;
        const double sekunden = static_cast<double>(done) / static_cast<double>(rate_);
        char text[96];
        if (frames_ > 0)
            std::snprintf(text, sizeof text, ": %3.0f %% (%.1f of %.1f s)",
                          100.0 * static_cast<double>(done) / static_cast<double>(frames_),
                          sekunden, static_cast<double>(frames_) / static_cast<double>(rate_));
        else
            std::snprintf(text, sizeof text, ": %.1f s", sekunden);
        const std::string zeile = name_ + text;
        std::cerr << '\r' << zeile << std::flush;
        laenge_ = std::max(laenge_, zeile.size());
    }

private:
    std::string name_;
    std::int64_t frames_;
    long rate_;
    bool an_;
    std::string::size_type laenge_ = 0;
    std::chrono::steady_clock::time_point anfang_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point zuletzt_{};
};

// The frames a piece of a conversion takes: enough for the decoding threads to pay, few
// enough that two pieces, what a stream reads ahead and the blocks on their way out stay far
// below 64 MiB.
constexpr long kStueckFrames = 1L << 19;

// Where the pieces come from: the reader, or, for a stream to be normalised, the whole
// sound it was read into.
class Quelle {
public:
    explicit Quelle(Ton::Leser& leser) : leser_(leser) {}

    // The peak of the whole sound, read before the first sample is written: a file once for
    // it (then again from its start), a stream into memory.
    bool peak(double& peak) {
        peak = 0.0;
        Ton stueck;
        for (;;) {
            if (!leser_.lies(stueck, kStueckFrames))
                return false;
            const long n = stueck.getSizeAkt();
            if (n == 0)
                break;
            peak = std::max(peak, peakOf(stueck));
            if (!leser_.springbar()) {
                links_.insert(links_.end(), stueck.datenLinks(), stueck.datenLinks() + n);
                rechts_.insert(rechts_.end(), stueck.datenRechts(), stueck.datenRechts() + n);
            }
        }
        imSpeicher_ = !leser_.springbar();
        return imSpeicher_ || leser_.springe(0);
    }

    bool lies(Ton& stueck) {
        if (!imSpeicher_)
            return leser_.lies(stueck, kStueckFrames);
        const long n = static_cast<long>(std::min<std::size_t>(kStueckFrames, links_.size() - ab_));
        if (stueck.getSizeMax() < n)
            stueck = Ton(n);
        stueck.setSizeAkt(n);
        std::copy_n(links_.begin() + static_cast<long>(ab_), n, stueck.datenLinks());
        std::copy_n(rechts_.begin() + static_cast<long>(ab_), n, stueck.datenRechts());
        ab_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    Ton::Leser& leser_;
    bool imSpeicher_ = false;
    std::vector<double> links_;
    std::vector<double> rechts_;
    std::size_t ab_ = 0;
};

// Reads the pieces on a thread of its own, one ahead of the conversion, so that their
// decoding overlaps the level, the encoding and the writes of the piece before. Where no
// thread can be had, the pieces are read in turn.
class Vorlauf {
public:
    explicit Vorlauf(Quelle& quelle) : quelle_(quelle) {
        try {
            thread_ = std::thread([this] { lauf(); });
        } catch (const std::system_error&) {
        }
    }
    ~Vorlauf() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    Vorlauf(const Vorlauf&) = delete;
    Vorlauf& operator=(const Vorlauf&) = delete;

    // The next piece (of length 0 at the end), the one before given back; nullptr after a
    // failure, whose text fehler takes.
    Ton* naechstes(std::string& fehler) {
        if (!thread_.joinable()) {
            if (quelle_.lies(stuecke_[0]))
                return &stuecke_[0];
            fehler = Ton::getFehler();
            return nullptr;
        }
        std::unique_lock<std::mutex> held(lock_);
        if (ausgegeben_) {
            voll_[vorne_] = false;
            vorne_ ^= 1;
            ausgegeben_ = false;
            changed_.notify_all();
        }
        changed_.wait(held, [&] { return voll_[vorne_] || fehlgeschlagen_; });
        if (!voll_[vorne_]) {
            fehler = fehler_;
            return nullptr;
        }
        ausgegeben_ = true;
        return &stuecke_[vorne_];
    }

private:
    void lauf() {
        for (std::size_t k = 0;; k ^= 1) {
            {
                std::unique_lock<std::mutex> held(lock_);
                changed_.wait(held, [&] { return !voll_[k] || stop_; });
                if (stop_)
                    return;
            }
            const bool ok = quelle_.lies(stuecke_[k]);
            const std::lock_guard<std::mutex> held(lock_);
            if (!ok) {
                fehler_ = Ton::getFehler(); // this thread's
                fehlgeschlagen_ = true;
            } else {
                voll_[k] = true;
            }
            changed_.notify_all();
            if (!ok || stuecke_[k].getSizeAkt() == 0)
                return;
        }
    }

    Quelle& quelle_;
    Ton stuecke_[2];
    bool voll_[2] = {false, false};
    std::size_t vorne_ = 0; // the next to hand out
    bool ausgegeben_ = false;
    bool fehlgeschlagen_ = false;
    std::string fehler_;
    bool stop_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_; // last: it starts once the rest is ready
};

int convert(int argc, char** argv) {
    ConvertSettings settings;
    const std::string falsch = parseConvert(argc, argv, settings);
    if (!falsch.empty())
        return misuse(falsch);
    Ton::Leser leser;
    if (!leser.oeffne(nameToRead(settings.in))) {
        reportFailure(settings.in);
        return 1;
    }
    const Ton::Info& info = leser.info();
    Ton::Dateiformat format;
    format.kodierung = settings.kodierung.value_or(info.kodierung);
    format.behaelter = settings.behaelter.value_or(settings.out == "-" ? Ton::Behaelter::Wav
                                                                       : behaelterOf(settings.out));
    format.kanaele = settings.kanaele != 0 ? settings.kanaele : info.kanaele == 1 ? 1 : 2;
    Quelle quelle(leser);
    double peak = 1.0;
    if (settings.normalise && !quelle.peak(peak)) {
        reportFailure(settings.in);
        return 1;
    }
    // A file's length is known up front, and so is every chunk it carries: the output is
    // then what speicher writes. A stream's come to light at its end.
    const long frames =
        leser.springbar() && info.frames <= LONG_MAX ? static_cast<long>(info.frames) : -1;
    Ton::Schreiber schreiber;
    if (!schreiber.oeffne(settings.out == "-" ? "/dev/stdout" : settings.out, info.abtastrate,
                          format, frames) ||
        !schreiber.setChunks(leser.getChunks())) {
        std::cerr << Ton::getFehler() << '\n';
        return 1;
    }
    const std::size_t chunksVorher = leser.getChunks().size();
    Pegel pegel(settings, format, info.kodierung, peak);
    Fortschritt fortschritt(settings.in == "-" ? "standard input" : settings.in, info.frames,
                            info.abtastrate);
    {
        Vorlauf vorlauf(quelle);
        for (;;) {
            std::string fehler;
            Ton* stueck = vorlauf.naechstes(fehler);
            if (stueck == nullptr) {
                reportFailure(settings.in, fehler);
                return 1;
            }
            if (stueck->getSizeAkt() == 0)
                break;
            pegel.apply(*stueck);
            if (!schreiber.schreibe(*stueck, 0, stueck->getSizeAkt())) {
                std::cerr << Ton::getFehler() << '\n';
                return 1;
            }
            fortschritt.melde(schreiber.geschrieben());
        }
    }
    // The chunks after a stream's data; a stream written without its length has no place
    // for them.
    if (leser.getChunks().size() != chunksVorher && !schreiber.setChunks(leser.getChunks()))
        std::cerr << "ton: " << settings.out << ": the chunks after the data of " << settings.in
                  << " are left out (" << Ton::getFehler() << ")\n";
    if (!schreiber.schliesse()) {
        std::cerr << Ton::getFehler() << '\n';
        return 1;
    }
    pegel.report();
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
