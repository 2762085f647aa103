#include "Ton.h"

#include "ByteIo.h"
#include "FileSink.h"
#include "SampleCodec.h"
#include "WavFormat.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

// One second of 16-bit stereo PCM at 44,100 frames per second.
char Ton::kopf[44] = {
    'R',    'I',    'F',    'F', '\x34', '\xB1', '\x02', '\x00', // RIFF size 176436
    'W',    'A',    'V',    'E', 'f',    'm',    't',    ' ',    //
    16,     0,      0,      0,                                   // format block size
    1,      0,      2,      0,                                   // PCM, 2 channels
    '\x44', '\xAC', 0,      0,                                   // 44100 frames per second
    '\x10', '\xB1', '\x02', 0,                                   // 176400 bytes per second
    4,      0,      16,     0,                                   // 4 bytes a frame, 16 bits
    'd',    'a',    't',    'a', '\x10', '\xB1', '\x02', 0,      // data size 176400
};

namespace {

std::string fehler;

// Runs one file operation: a failure becomes false and the line getFehler() returns.
template <class Operation> bool reported(const std::string& name, Operation operation) {
    try {
        operation();
        return true;
    } catch (const wav::Error& e) {
        fehler = name + ": " + e.what();
    } catch (const std::bad_alloc&) {
        fehler = name + ": not enough memory";
    }
    return false;
}

const char* const kMemoryName = "WAV data in memory";
constexpr std::size_t kFramesPerBlock = 65536;

// Storage of n frames of silence.
std::unique_ptr<double[]> silence(long n) {
    return std::unique_ptr<double[]>(new double[n]());
}

// Storage for n frames that are about to be overwritten.
std::unique_ptr<double[]> uninitialised(long n) {
    return std::unique_ptr<double[]>(new double[n]);
}

// Decodes up to layout.frames frames block by block; a short read ends the data early.
long readFrames(wav::ByteSource& quelle, const wav::Layout& layout, double* links, double* rechts) {
    const std::size_t frameBytes = layout.format.frameBytes();
    const long total = static_cast<long>(layout.frames);
    long done = 0;
    while (done < total) {
        const std::size_t wanted =
            std::min<std::size_t>(kFramesPerBlock, static_cast<std::size_t>(total - done));
        std::size_t got = 0;
        const unsigned char* bytes =
            quelle.read(layout.dataOffset + static_cast<std::uint64_t>(done) * frameBytes,
                        wanted * frameBytes, got);
        const std::size_t whole = got / frameBytes;
        wav::decodeFrames(bytes, whole, layout.format, links + done, rechts + done);
        done += static_cast<long>(whole);
        if (whole < wanted)
            break;
    }
    return done;
}

} // namespace

Ton::Ton(long n) : links(silence(n)), rechts(silence(n)), sizeMax(n), sizeAkt(n) {}

Ton::Ton(const Ton& anderer)
    : links(uninitialised(anderer.sizeMax)), rechts(uninitialised(anderer.sizeMax)),
      sizeMax(anderer.sizeMax), sizeAkt(anderer.sizeAkt) {
    std::copy_n(anderer.links.get(), sizeMax, links.get());
    std::copy_n(anderer.rechts.get(), sizeMax, rechts.get());
}

Ton& Ton::operator=(const Ton& anderer) {
    if (this != &anderer)
        *this = Ton(anderer);
    return *this;
}

Ton::Ton(Ton&& anderer) noexcept
    : links(std::move(anderer.links)), rechts(std::move(anderer.rechts)),
      sizeMax(std::exchange(anderer.sizeMax, 0)), sizeAkt(std::exchange(anderer.sizeAkt, 0)) {}

Ton& Ton::operator=(Ton&& anderer) noexcept {
    links = std::move(anderer.links);
    rechts = std::move(anderer.rechts);
    sizeMax = std::exchange(anderer.sizeMax, 0);
    sizeAkt = std::exchange(anderer.sizeAkt, 0);
    return *this;
}

void Ton::clear() {
    std::fill_n(links.get(), sizeMax, 0.0);
    std::fill_n(rechts.get(), sizeMax, 0.0);
}

void Ton::speicherfreigeben() {
    links.reset();
    rechts.reset();
    sizeMax = 0;
    sizeAkt = 0;
}

const std::string& Ton::getFehler() {
    return fehler;
}

bool Ton::lade(const std::string& dateiname) {
    return reported(dateiname, [&] {
        wav::FileSource quelle(dateiname);
        ladeAus(quelle);
    });
}

bool Ton::ladeBytes(const void* daten, std::size_t laenge) {
    return reported(kMemoryName, [&] {
        wav::MemorySource quelle(daten, laenge);
        ladeAus(quelle);
    });
}

// Everything that can fail happens before the object or kopf changes.
void Ton::ladeAus(wav::ByteSource& quelle) {
    const wav::Layout layout = wav::readLayout(quelle);
    if (layout.frames > static_cast<std::uint64_t>(LONG_MAX))
        throw wav::Error("too many frames for this platform: " + std::to_string(layout.frames));
    const long frames = static_cast<long>(layout.frames);

    std::unique_ptr<double[]> neuLinks;
    std::unique_ptr<double[]> neuRechts;
    if (frames > sizeMax) {
        neuLinks = uninitialised(frames);
        neuRechts = uninitialised(frames);
    }
    double* l = neuLinks ? neuLinks.get() : links.get();
    double* r = neuRechts ? neuRechts.get() : rechts.get();
    const long gelesen = readFrames(quelle, layout, l, r);

    if (neuLinks) {
        std::fill(l + gelesen, l + frames, 0.0);
        std::fill(r + gelesen, r + frames, 0.0);
        links = std::move(neuLinks);
        rechts = std::move(neuRechts);
        sizeMax = frames;
    }
    sizeAkt = gelesen;
    wav::writeCanonicalHeader(kopf, layout.format.frameRate, static_cast<std::uint64_t>(gelesen));
}

bool Ton::speicher(const std::string& dateiname) const {
    return reported(dateiname, [&] {
        setzeGroessen();
        wav::FileSink ziel(dateiname);
        schreibeNach(ziel);
        ziel.commit();
    });
}

bool Ton::speicherBytes(std::vector<unsigned char>& ziel) const {
    return reported(kMemoryName, [&] {
        setzeGroessen();
        std::vector<unsigned char> bytes;
        bytes.reserve(wav::kHeaderBytes + 4 * static_cast<std::size_t>(sizeAkt));
        wav::VectorSink sink(bytes);
        schreibeNach(sink);
        ziel.swap(bytes);
    });
}

// Refuses a length WAV cannot describe before anything is written.
void Ton::setzeGroessen() const {
    if (static_cast<std::uint64_t>(sizeAkt) > wav::kMaxFrames)
        throw wav::Error("too many frames for a WAV file: " + std::to_string(sizeAkt) +
                         " (at most " + std::to_string(wav::kMaxFrames) + ")");
    wav::writeSizeFields(kopf, static_cast<std::uint64_t>(sizeAkt));
}

void Ton::schreibeNach(wav::ByteSink& ziel) const {
    ziel.write(reinterpret_cast<const unsigned char*>(kopf), wav::kHeaderBytes);
    std::vector<unsigned char> block(
        4 * std::min<std::size_t>(kFramesPerBlock, static_cast<std::size_t>(sizeAkt)));
    for (long done = 0; done < sizeAkt;) {
        const std::size_t n =
            std::min<std::size_t>(kFramesPerBlock, static_cast<std::size_t>(sizeAkt - done));
        wav::encodeFrames(links.get() + done, rechts.get() + done, n, block.data());
        ziel.write(block.data(), 4 * n);
        done += static_cast<long>(n);
    }
}
