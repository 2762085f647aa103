// The class: its storage, and lade and speicher as the walk of a container, the codec
// and a source or sink, with every failure turned into false and getFehler().
#include <sound/Ton.h>

#include "Facade.h"

#include "base/ByteOrder.h"
#include "base/Error.h"
#include "base/Text.h"
#include "codec/Codecs.h"
#include "codec/SixteenBit.h"
#include "container/Chunks.h"
#include "container/Layout.h"
#include "container/Riff.h"
#include "container/RiffChunks.h"
#include "container/Writer.h"
#include "io/ByteIo.h"
#include "io/FileSink.h"
#include "runtime/BlockEngine.h"
#include "runtime/FrameWriter.h"
#include "runtime/Parallel.h"
#include "runtime/SampleStorage.h"
#include "runtime/StreamLoad.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

static_assert(Ton::gross == wav::kGross, "the public scale is the codec's");
// publishHeader copies kHeaderBytes bytes into kopf, so a smaller array would be overrun.
static_assert(sizeof Ton::kopf == wav::kHeaderBytes, "kopf holds one canonical header");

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

namespace wav::facade {

// Each thread has its own text, so a failure in one never replaces the message another is about to
// read. The reference stays valid as long as the calling thread runs.
std::string& failureText() {
    thread_local std::string text;
    return text;
}

} // namespace wav::facade

using wav::facade::reported;

namespace {

// Guards kopf against the loads, saves and constructions of other threads.
std::mutex kopfLock;

// Takes a finished header, so the lock covers just the copy and a concurrent rateFromKopf sees
// either the old header or the new one, never a mixture.
void publishHeader(const char* header) {
    const std::lock_guard<std::mutex> lock(kopfLock);
    std::memcpy(Ton::kopf, header, wav::kHeaderBytes);
}

// The rate kopf describes; 44,100 where a program has written an invalid one into it.
long rateFromKopf() {
    std::uint32_t rate;
    {
        // The inner block releases the lock as soon as the rate is read; the check below works on
        // the local copy.
        const std::lock_guard<std::mutex> lock(kopfLock);
        rate = wav::frameRateOf(Ton::kopf);
    }
    return wav::validFrameRate(rate) ? static_cast<long>(rate) : 44100;
}

// Stands where the file functions pass a file name to reported, for ladeBytes and speicherBytes.
const char* const kMemoryName = "WAV data in memory";

// A negative count is a request no storage can meet.
std::size_t countOf(long n) {
    // Cast to size_t, -1 would become the largest count there is; it is refused here instead.
    if (n < 0)
        throw std::bad_alloc();
    return static_cast<std::size_t>(n);
}

} // namespace

// The canonical 16-bit header, saturated past 4 GiB, for kopf.
void wav::facade::publishCanonical(long rate, std::uint64_t frames) {
    char header[wav::kHeaderBytes];
    wav::writeCanonicalHeader(header, static_cast<std::uint32_t>(rate), frames);
    publishHeader(header);
}

namespace {

// Every encoding: its name, the format a buffer saves in (the first row of its Kodierung),
// and the Kodierung a loaded format reports. Block codecs have no container width (0).
struct EncodingRow {
    Ton::Kodierung kodierung;
    const char* name;
    wav::Encoding encoding;
    unsigned containerBytes;
};

// Row order matters for ImaAdpcm, which has two rows: rowOf stops at the first, so a save uses
// Encoding::ImaAdpcm, while kodierungOf finds either row and reports the same Kodierung. A new
// encoding needs a row here to be saved, loaded or named.
constexpr EncodingRow kEncodings[] = {
    {Ton::Kodierung::Pcm8, "Pcm8", wav::Encoding::Integer, 1},
    {Ton::Kodierung::Pcm16, "Pcm16", wav::Encoding::Integer, 2},
    {Ton::Kodierung::Pcm24, "Pcm24", wav::Encoding::Integer, 3},
    {Ton::Kodierung::Pcm32, "Pcm32", wav::Encoding::Integer, 4},
    {Ton::Kodierung::Float32, "Float32", wav::Encoding::Float, 4},
    {Ton::Kodierung::Float64, "Float64", wav::Encoding::Float, 8},
    {Ton::Kodierung::ALaw, "ALaw", wav::Encoding::ALaw, 1},
    {Ton::Kodierung::MuLaw, "MuLaw", wav::Encoding::MuLaw, 1},
    {Ton::Kodierung::ImaAdpcm, "ImaAdpcm", wav::Encoding::ImaAdpcm, 0},
    {Ton::Kodierung::ImaAdpcm, "ImaAdpcm", wav::Encoding::QuickTimeIma, 0},
    {Ton::Kodierung::MsAdpcm, "MsAdpcm", wav::Encoding::MsAdpcm, 0},
};

// Gives nullptr for a value without a row, such as a number cast to Kodierung. formatOf turns that
// into an error, kodierungName into an empty name.
const EncodingRow* rowOf(Ton::Kodierung kodierung) {
    for (const EncodingRow& row : kEncodings)
        if (row.kodierung == kodierung)
            return &row;
    return nullptr;
}

wav::Format formatOf(Ton::Kodierung kodierung, long rate, unsigned channels) {
    if (const EncodingRow* row = rowOf(kodierung)) {
        wav::Format format;
        format.encoding = row->encoding;
        format.channels = channels;
        format.containerBytes = row->containerBytes;
        format.frameRate = static_cast<std::uint32_t>(rate);
        // Runs last because it works on the fields set above.
        wav::prepareForSaving(format);
        return format;
    }
    throw wav::Error("unknown encoding " + std::to_string(static_cast<int>(kodierung)));
}

wav::ContainerKind containerOf(Ton::Behaelter behaelter) {
    switch (behaelter) {
    case Ton::Behaelter::Wav:
        return wav::ContainerKind::Wav;
    case Ton::Behaelter::Aiff:
        return wav::ContainerKind::Aiff;
    case Ton::Behaelter::AiffC:
        return wav::ContainerKind::AiffC;
    }
    // Reached by a number cast to Behaelter that matches none of the cases.
    throw wav::Error("unknown container " + std::to_string(static_cast<int>(behaelter)));
}

} // namespace

namespace wav::facade {

// Checks the request and builds the format and its container writer. Callers run it before they
// create a sink, so an impossible format fails without touching a file. The container writer is
// made from the finished format, hence the order of the two assignments.
SavePlan planOf(const Ton::Dateiformat& datei, long rate) {
    if (datei.kanaele != 1 && datei.kanaele != 2)
        throw Error("a file is written with 1 or 2 channels, not " + std::to_string(datei.kanaele));
    SavePlan plan;
    plan.format = formatOf(datei.kodierung, rate, static_cast<unsigned>(datei.kanaele));
    plan.container = makeContainerWriter(containerOf(datei.behaelter), plan.format);
    return plan;
}

// True for the one combination that kopf can describe: 16-bit PCM, stereo, in a WAV file. Saves in
// other formats leave kopf as it was.
bool canonical(const Ton::Dateiformat& datei) {
    return datei.kodierung == Ton::Kodierung::Pcm16 && datei.behaelter == Ton::Behaelter::Wav &&
           datei.kanaele == 2;
}

// Callers check the whole list before they store it, so one bad chunk leaves the old chunks
// untouched. An empty list passes and so removes them all.
void requireKeepable(const std::vector<Ton::Chunk>& chunks) {
    for (const Ton::Chunk& c : chunks) {
        if (!isPrintableId(c.id))
            throw Error("\"" + c.id + "\" is not a chunk id (four printable characters)");
        if (describesSamples(c.id))
            throw Error("\"" + c.id + "\" describes the samples; a save writes it itself");
        if (c.form != Ton::Behaelter::Wav && c.form != Ton::Behaelter::Aiff &&
            c.form != Ton::Behaelter::AiffC)
            throw Error("\"" + c.id + "\" is in the form of an unknown container " +
                        std::to_string(static_cast<int>(c.form)));
    }
}

// readLayout gives only formats of the table.
Ton::Kodierung kodierungOf(const Format& format) {
    // Both fields must match: Integer alone fits four rows, and a container of 1 byte fits Pcm8,
    // ALaw and MuLaw. Integer with 3 bytes gives Pcm24.
    for (const EncodingRow& row : kEncodings)
        if (row.encoding == format.encoding && row.containerBytes == format.containerBytes)
            return row.kodierung;
    throw Error("unsupported format: " + encodingText(format));
}

} // namespace wav::facade

using wav::facade::canonical;
using wav::facade::kodierungOf;
using wav::facade::planOf;
using wav::facade::publishCanonical;
using wav::facade::routingOf;
using wav::facade::SavePlan;

// A new sound takes its rate from kopf, which successful loads and canonical saves rewrite: after
// loading a file at 48,000 frames per second, the next Ton starts at 48,000.
Ton::Ton() : abtastrate(rateFromKopf()) {}

// The deleter carries the length because release needs it to decide between cache and free, and
// records it as the size of a cached array. It must therefore never exceed the real size of the
// array.
void Ton::Freigabe::operator()(double* p) const noexcept {
    wav::storage::release(p, frames);
}

Ton::Samples Ton::silence(long n) {
    const std::size_t count = countOf(n);
    return Samples(wav::storage::zeroed(count), Freigabe(count));
}

// The contents are undefined, and may be samples of an earlier sound, so callers must overwrite
// every frame that can later be read.
Ton::Samples Ton::uninitialised(long n) {
    const std::size_t count = countOf(n);
    return Samples(wav::storage::uninitialised(count), Freigabe(count));
}

// Not wrapped in reported: a negative n or a lack of memory reaches the caller as std::bad_alloc.
// Each channel gets its own array, and n = 0 gives two null pointers.
Ton::Ton(long n)
    : links(silence(n)), rechts(silence(n)), sizeMax(n), sizeAkt(n), abtastrate(rateFromKopf()) {}

Ton::~Ton() = default;

// Copies the full capacity, not just the current length, because setSizeAkt can later bring the
// frames beyond sizeAkt back into view. Since every element is overwritten, the arrays need not be
// zeroed first.
Ton::Ton(const Ton& anderer)
    : links(uninitialised(anderer.sizeMax)), rechts(uninitialised(anderer.sizeMax)),
      sizeMax(anderer.sizeMax), sizeAkt(anderer.sizeAkt), abtastrate(anderer.abtastrate),
      kodierung(anderer.kodierung), kanaele(anderer.kanaele), reparatur(anderer.reparatur),
      chunks(anderer.chunks) {
    std::copy_n(anderer.links.get(), sizeMax, links.get());
    std::copy_n(anderer.rechts.get(), sizeMax, rechts.get());
}

Ton& Ton::operator=(const Ton& anderer) {
    // The copy is complete before anything here changes, so running out of memory leaves this
    // sound as it was. The test spares a self-assignment the copying.
    if (this != &anderer)
        *this = Ton(anderer);
    return *this;
}

// The source gives up its arrays, so its length and capacity must drop to 0 along with them;
// otherwise clear or a save would go through null pointers. Its rate, encoding and channel count
// stay.
Ton::Ton(Ton&& anderer) noexcept
    : links(std::move(anderer.links)), rechts(std::move(anderer.rechts)),
      sizeMax(std::exchange(anderer.sizeMax, 0)), sizeAkt(std::exchange(anderer.sizeAkt, 0)),
      abtastrate(anderer.abtastrate), kodierung(anderer.kodierung), kanaele(anderer.kanaele),
      reparatur(std::move(anderer.reparatur)), chunks(std::move(anderer.chunks)) {}

Ton& Ton::operator=(Ton&& anderer) noexcept {
    // The arrays held until now go back through their own deleter, which moves along with the
    // pointer and so keeps the right length.
    links = std::move(anderer.links);
    rechts = std::move(anderer.rechts);
    sizeMax = std::exchange(anderer.sizeMax, 0);
    sizeAkt = std::exchange(anderer.sizeAkt, 0);
    abtastrate = anderer.abtastrate;
    kodierung = anderer.kodierung;
    kanaele = anderer.kanaele;
    reparatur = std::move(anderer.reparatur);
    chunks = std::move(anderer.chunks);
    return *this;
}

// Silences the whole capacity, including frames past sizeAkt; length, rate and chunks stay.
void Ton::clear() {
    std::fill_n(links.get(), sizeMax, 0.0);
    std::fill_n(rechts.get(), sizeMax, 0.0);
}

// The arrays go through Freigabe, so small ones may wait in the cache for another sound rather
// than return to the system. Rate, encoding and chunks are kept.
void Ton::speicherfreigeben() {
    links.reset();
    rechts.reset();
    sizeMax = 0;
    sizeAkt = 0;
}

const char* Ton::kodierungName(Kodierung kodierung) {
    const EncodingRow* row = rowOf(kodierung);
    return row != nullptr ? row->name : "";
}

bool Ton::kodierungAus(const std::string& name, Kodierung& kodierung) {
    // Folds just A to Z, so the result does not depend on the locale.
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // Comparing with both ends given makes the lengths count too: "pcm16" finds Pcm16, "pcm" finds
    // nothing. Without a match kodierung keeps its value, and no failure text is set.
    for (const EncodingRow& row : kEncodings)
        if (std::equal(name.begin(), name.end(), row.name, row.name + std::strlen(row.name),
                       [&](char a, char b) { return lower(a) == lower(b); })) {
            kodierung = row.kodierung;
            return true;
        }
    return false;
}

bool Ton::setSizeAkt(long n) {
    return reported("setSizeAkt", [&] {
        // Changes the length within the existing capacity and moves no samples. After shortening
        // 1,000 frames to 400, setting 1,000 again shows the same frames.
        if (n < 0 || n > sizeMax)
            throw wav::Error("length " + std::to_string(n) + " is outside the capacity (0 to " +
                             std::to_string(sizeMax) + " frames)");
        sizeAkt = n;
    });
}

bool Ton::setAbtastrate(long rate) {
    return reported("setAbtastrate", [&] {
        // The rate is a label on the samples: changing it does not resample them, it changes how
        // fast they play.
        wav::requireValidFrameRate(rate);
        abtastrate = rate;
    });
}

void Ton::setThreadsMax(unsigned n) {
    wav::parallel::setLimit(n);
}

unsigned Ton::getThreadsMax() {
    return wav::parallel::limit();
}

const std::string& Ton::getFehler() {
    return wav::facade::failureText();
}

bool Ton::lade(const std::string& dateiname) {
    // The source is a temporary that lives until the end of the full expression, and so through
    // the whole load.
    return reported(dateiname, [&] { ladeAus(*wav::openSource(dateiname), Auswahl{}); });
}

namespace {

// Checks signs only. A range past the end is no error: ladeAus cuts it to the frames there are,
// possibly to none. Negative values must stop here, since ladeAus casts ab to unsigned and reads a
// negative anzahl as "to the end".
void requireRange(long ab, long anzahl) {
    if (ab < 0)
        throw wav::Error("a range cannot start at frame " + std::to_string(ab) +
                         " (frames count from 0)");
    if (anzahl < 0)
        throw wav::Error("a range cannot hold " + std::to_string(anzahl) + " frames");
}

} // namespace

bool Ton::lade(const std::string& dateiname, long ab, long anzahl) {
    return reported(dateiname, [&] {
        requireRange(ab, anzahl);
        ladeAus(*wav::openSource(dateiname), Auswahl{-1, -1, ab, anzahl});
    });
}

bool Ton::ladeKanaele(const std::string& dateiname, int links, int rechts, long ab, long anzahl) {
    return reported(dateiname, [&] {
        requireRange(ab, anzahl);
        // The closing true makes routingOf check and use the two channel numbers.
        ladeAus(*wav::openSource(dateiname), Auswahl{links, rechts, ab, anzahl, true});
    });
}

bool Ton::leseInfo(const std::string& dateiname, Info& info) {
    return reported(dateiname, [&] {
        const std::unique_ptr<wav::ByteSource> quelle = wav::openSource(dateiname);
        wav::Layout layout = wav::readLayout(*quelle, wav::Walk::HeaderOnly);
        // Filled in completely before it replaces info, so a failure leaves the caller's values
        // alone.
        Info neu;
        neu.kodierung = kodierungOf(layout.format);
        // A stream is read up to its data; where its header states no size, its frames are
        // those to its end, read and dropped.
        if (layout.completeStream && !layout.sizeStated) {
            wav::StreamSource& strom = *quelle->asStream();
            const std::uint64_t end = strom.sizeKeepingNothing(layout.dataOffset);
            // The inner min keeps the unsigned subtraction from wrapping. A stream ending at byte
            // 1,044 with data from 44 has 1,000 data bytes; one that ends at 40 has 0, not a huge
            // number.
            layout.completeStream(strom, layout, end - std::min(end, layout.dataOffset));
        }
        neu.frames = static_cast<std::int64_t>(layout.frames);
        neu.abtastrate = static_cast<long>(layout.format.frameRate);
        neu.kanaele = static_cast<int>(layout.format.channels);
        neu.container = layout.container;
        neu.reparatur = layout.repairs.line();
        info = std::move(neu);
    });
}

bool Ton::ladeKanaele(const std::string& dateiname, int links, int rechts) {
    // LONG_MAX means all frames from the start on, as ladeAus limits the count to what the file
    // holds.
    return ladeKanaele(dateiname, links, rechts, 0, LONG_MAX);
}

bool Ton::ladeBytes(const void* daten, std::size_t laenge) {
    return reported(kMemoryName, [&] {
        wav::MemorySource quelle(daten, laenge);
        ladeAus(quelle, Auswahl{});
    });
}

// Without a choice of channels the format's own downmix applies, and links and rechts are ignored.
// With one, both must exist: six channels allow 0 to 5. The same number may be given twice, which
// puts one channel on both sides. The check comes before the casts, which would turn a negative
// number into a large one.
wav::Routing wav::facade::routingOf(const Format& format, bool gewaehlt, int links, int rechts) {
    if (!gewaehlt)
        return wav::downmix(format);
    const auto last = static_cast<int>(format.channels) - 1;
    for (const int kanal : {links, rechts})
        if (kanal < 0 || kanal > last)
            throw wav::Error("channel " + std::to_string(kanal) + " does not exist: the file has " +
                             wav::channelText(format.channels) + " (channels 0 to " +
                             std::to_string(last) + ")");
    return wav::picked(format, static_cast<unsigned>(links), static_cast<unsigned>(rechts));
}

namespace {

// Lengths are kept as long, which has 32 bits on some platforms and then ends at 2,147,483,647
// frames. Must run before a count is cast to long.
void requireFramesForPlatform(std::uint64_t frames) {
    if (frames > static_cast<std::uint64_t>(LONG_MAX))
        throw wav::Error("too many frames for this platform: " + std::to_string(frames));
}

} // namespace

// Everything that can fail happens before the object or kopf changes, but for a read that
// fails part way through the frames of a load into the existing storage: it may have
// replaced samples there, never the length, capacity, rate, encoding, chunks or kopf.
void Ton::ladeAus(wav::ByteSource& quelle, const Auswahl& auswahl) {
    wav::Layout layout = wav::readLayout(quelle);
    const wav::Routing routing =
        routingOf(layout.format, auswahl.gewaehlt, auswahl.links, auswahl.rechts);
    // A start past the end becomes the end, so the load succeeds with zero frames.
    const std::uint64_t first =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(auswahl.ab), layout.frames);
    // The count is limited to the frames left before it is added, so even LONG_MAX cannot
    // overflow. Of 1,000 frames, ab 900 with anzahl 500 gives 900 to 1,000.
    const std::uint64_t last =
        auswahl.anzahl < 0
            ? layout.frames
            : first + std::min<std::uint64_t>(static_cast<std::uint64_t>(auswahl.anzahl),
                                              layout.frames - first);
    const Kodierung neueKodierung = kodierungOf(layout.format);

    // Stay null when the frames go into the existing arrays; the code below tells the two cases
    // apart by that.
    Samples neuLinks;
    Samples neuRechts;
    std::uint64_t count = last - first;
    if (layout.completeStream) {
        // A stream's length may be known only once it has been read, so the target starts with the
        // present arrays and their capacity, and decodeStream returns the count that really came.
        wav::StreamFrames ziel(links.get(), rechts.get(), static_cast<std::size_t>(sizeMax), count);
        count = wav::decodeStream(*quelle.asStream(), layout, routing,
                                  wav::decodingStart(layout.format, first), first, last, ziel);
        requireFramesForPlatform(count);
        ziel.finish(static_cast<std::size_t>(count));
        if (ziel.ownsArrays()) {
            double* l = nullptr;
            double* r = nullptr;
            // Ownership passes from ziel to the two Samples here, with the final count as the
            // length their deleters give to release.
            ziel.take(l, r);
            neuLinks = Samples(l, Freigabe(static_cast<std::size_t>(count)));
            neuRechts = Samples(r, Freigabe(static_cast<std::size_t>(count)));
        }
    } else {
        requireFramesForPlatform(count);
        const auto frames = static_cast<long>(count);
        // Storage that is large enough is reused, so a load never shrinks the capacity: 500 frames
        // loaded into 1,000 leave sizeMax at 1,000 and set sizeAkt to 500.
        if (frames > sizeMax) {
            neuLinks = uninitialised(frames);
            neuRechts = uninitialised(frames);
        }
        wav::readFrames(quelle, layout, routing, first, last,
                        neuLinks ? neuLinks.get() : links.get(),
                        neuRechts ? neuRechts.get() : rechts.get());
    }

    // The chunks belong to the whole file, so they are fitted to the range when frames were left
    // out at either end.
    if (first > 0 || last < layout.frames)
        wav::keepRange(layout.chunks, first, count);
    // Built before the members change, because making the string may need memory and so may fail.
    std::string neueReparatur = layout.repairs.line();

    const auto frames = static_cast<long>(count);
    // From here on the object changes. Old arrays are released only now, after the new ones have
    // been filled; without new arrays sizeMax must stay, as it still describes the existing ones.
    if (neuLinks) {
        links = std::move(neuLinks);
        rechts = std::move(neuRechts);
        sizeMax = frames;
    }
    sizeAkt = frames;
    abtastrate = static_cast<long>(layout.format.frameRate);
    kodierung = neueKodierung;
    kanaele = static_cast<int>(layout.format.channels);
    reparatur = std::move(neueReparatur);
    chunks = std::move(layout.chunks);
    char header[wav::kHeaderBytes];
    // Published for every load, whatever the file's encoding: kopf then describes the loaded sound
    // as 16-bit stereo with its rate and frame count.
    wav::writeCanonicalHeader(header, layout.format.frameRate, count);
    publishHeader(header);
}

bool Ton::speicher(const std::string& dateiname) const {
    return speicher(dateiname, Dateiformat{});
}

bool Ton::speicher(const std::string& dateiname, Kodierung art) const {
    return speicher(dateiname, Dateiformat{art});
}

namespace {

// A save is a writer told the length, given every frame at once.
void writeAll(wav::ByteSink& ziel, SavePlan& plan, const std::vector<Ton::Chunk>& kept,
              const double* links, const double* rechts, long frames) {
    // Moves the container writer out of the plan, so a plan serves one save, and fileBytes, which
    // needs *plan.container, has to be called earlier.
    wav::FrameWriter writer(ziel, plan.format, std::move(plan.container),
                            static_cast<std::uint64_t>(frames));
    writer.setChunks(kept);
    writer.append(links, rechts, static_cast<std::size_t>(frames));
    writer.finish();
}

} // namespace

bool Ton::speicher(const std::string& dateiname, const Dateiformat& datei) const {
    return reported(dateiname, [&] {
        SavePlan plan = planOf(datei, abtastrate);
        // The size is worked out before the sink exists, so a sound the container cannot hold is
        // refused before the file is opened.
        const std::uint64_t bytes = wav::FrameWriter::fileBytes(
            plan.format, *plan.container, static_cast<std::uint64_t>(sizeAkt), chunks);
        wav::FileSink ziel(dateiname, bytes);
        writeAll(ziel, plan, chunks, links.get(), rechts.get(), sizeAkt);
        // kopf follows only after the commit, so a failed save leaves it unchanged.
        ziel.commit();
        if (canonical(datei))
            publishCanonical(abtastrate, static_cast<std::uint64_t>(sizeAkt));
    });
}

bool Ton::speicherBytes(std::vector<unsigned char>& ziel) const {
    return speicherBytes(ziel, Dateiformat{});
}

bool Ton::speicherBytes(std::vector<unsigned char>& ziel, Kodierung art) const {
    return speicherBytes(ziel, Dateiformat{art});
}

bool Ton::speicherBytes(std::vector<unsigned char>& ziel, const Dateiformat& datei) const {
    return reported(kMemoryName, [&] {
        SavePlan plan = planOf(datei, abtastrate);
        const std::uint64_t fileBytes = wav::FrameWriter::fileBytes(
            plan.format, *plan.container, static_cast<std::uint64_t>(sizeAkt), chunks);
        std::vector<unsigned char> bytes;
        // Checked as 64 bits, because the cast below could cut a large size down to a small one
        // where size_t has 32 bits.
        if (fileBytes > bytes.max_size())
            throw std::bad_alloc();
        bytes.reserve(static_cast<std::size_t>(fileBytes));
        wav::VectorSink sink(bytes);
        writeAll(sink, plan, chunks, links.get(), rechts.get(), sizeAkt);
        // ziel keeps its old contents until the file is complete; the swap itself cannot fail.
        ziel.swap(bytes);
        if (canonical(datei))
            publishCanonical(abtastrate, static_cast<std::uint64_t>(sizeAkt));
    });
}

bool Ton::setChunks(std::vector<Chunk> neu) {
    return reported("setChunks", [&] {
        wav::facade::requireKeepable(neu);
        chunks = std::move(neu);
    });
}

std::string Ton::getInfo(const std::string& key) const {
    // Text is converted on reading, and the chunk keeps the bytes it was loaded with.
    return wav::textFromFile(wav::infoText(chunks, key));
}

bool Ton::setInfo(const std::string& key, const std::string& text) {
    return reported("setInfo", [&] {
        // Key and text are both checked before chunks is touched, the key first.
        if (!wav::isPrintableId(key))
            throw wav::Error("\"" + key + "\" is not an INFO key (four printable characters)");
        wav::requireUtf8(text, "the text for \"" + key + "\"");
        wav::setInfoText(chunks, key, text);
    });
}

bool Ton::getBext(Bext& bext) const {
    // Works on a local copy whose six text fields are converted before it replaces bext. Without a
    // description the result is false, bext stays as it was, and no failure text is set, as this
    // does not go through reported.
    Bext found;
    if (!wav::broadcastDescription(chunks, found))
        return false;
    for (std::string* text : {&found.beschreibung, &found.urheber, &found.urheberReferenz,
                              &found.datum, &found.zeit, &found.kodierungsgeschichte})
        *text = wav::textFromFile(*text);
    bext = std::move(found);
    return true;
}

bool Ton::setBext(const Bext& bext) {
    return reported("setBext", [&] { wav::setBroadcastDescription(chunks, bext); });
}

std::vector<Ton::Marke> Ton::getMarken() const {
    // The list is a copy, so converting the texts leaves the chunks alone.
    std::vector<Marke> marken = wav::cuePoints(chunks);
    for (Marke& m : marken)
        m.text = wav::textFromFile(m.text);
    return marken;
}

bool Ton::setMarken(const std::vector<Marke>& marken) {
    return reported("setMarken", [&] { wav::setCuePoints(chunks, marken); });
}

std::vector<Ton::Schleife> Ton::getSchleifen() const {
    return wav::sampleLoops(chunks);
}

bool Ton::setSchleifen(const std::vector<Schleife>& schleifen) {
    return reported("setSchleifen", [&] {
        // Passes the rate in force now. setAbtastrate does not touch the chunks, so set the rate
        // before the loops.
        wav::setSampleLoops(chunks, schleifen, static_cast<std::uint32_t>(abtastrate));
    });
}
