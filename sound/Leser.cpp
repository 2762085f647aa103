// The reader: a source, its layout and the decoding of each piece, whole units at a time;
// the frames of a unit decoded past a piece wait for the next, so that nothing is decoded
// twice and a codec whose units depend on each other is decoded once, in order.
#include <sound/Ton.h>

#include "Facade.h"

#include "base/Saturating.h"

#include "codec/Codecs.h"
#include "codec/Downmix.h"
#include "io/ByteIo.h"
#include "runtime/BlockEngine.h"
#include "runtime/Parallel.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <utility>

using wav::plus;
using wav::facade::reported;

struct Ton::Leser::Zustand {
    std::string name;
    std::unique_ptr<wav::ByteSource> quelle;
    wav::StreamSource* strom = nullptr; // a stream not yet read to its end
    wav::Layout layout;                 // its chunks are in `chunks`
    wav::Routing routing;
    Info info;
    std::vector<Chunk> chunks;
    std::uint64_t position = 0;
    // A codec whose units depend on those before: its decoder, and the frames it has decoded.
    std::unique_ptr<wav::FrameDecoder> inOrder;
    std::uint64_t decoded = 0;
    // The frames of the unit last decoded, from frame restStart on.
    std::uint64_t restStart = 0;
    std::vector<double> restLinks;
    std::vector<double> restRechts;
    // The thread that decodes half of each piece long enough to share (its first starts it).
    wav::parallel::Helper helfer;

    // Decodes frames [a, b) (a the first of a unit; b too, or the end) into the arrays.
    void decode(std::uint64_t a, std::uint64_t b, double* links, double* rechts);
    // Makes sure the bytes of the frames up to `end` are there, or finds where the stream ends.
    void await(std::uint64_t end);
    // The stream has given all its data (`bytes` of it): its frames and chunks are known.
    void complete(std::uint64_t bytes);
    std::uint64_t fill(double* links, double* rechts, std::uint64_t n);
    bool springbar() const { return !layout.completeStream; }
};

void Ton::Leser::Zustand::decode(std::uint64_t a, std::uint64_t b, double* links, double* rechts) {
    if (!wav::dependentBlocks(layout.format)) {
        const bool halves = wav::parallel::limit() > 1 && b - a >= wav::kHalvedFrames;
        wav::readFrames(*quelle, layout, routing, a, b, links, rechts, halves ? &helfer : nullptr);
    } else {
        if (!inOrder || a < decoded) { // back to the start, where the state begins
            inOrder = std::make_unique<wav::FrameDecoder>(*quelle, layout, routing);
            decoded = 0;
        }
        inOrder->drop(decoded, a);
        inOrder->decode(a, b, links, rechts);
        decoded = b;
    }
    if (strom != nullptr)
        strom->release(
            plus(layout.dataOffset, b / layout.format.unitFrames() * layout.format.unitBytes()));
}

// The reading ahead ends by itself at the end of the data, past which completeStream reads.
void Ton::Leser::Zustand::complete(std::uint64_t bytes) {
    layout.completeStream(*strom, layout, bytes);
    for (Chunk& c : layout.chunks)
        chunks.push_back(std::move(c));
    layout.chunks.clear();
    info.frames = static_cast<std::int64_t>(layout.frames);
    strom = nullptr;
}

void Ton::Leser::Zustand::await(std::uint64_t end) {
    if (strom == nullptr)
        return;
    const std::uint64_t unit = layout.format.unitFrames();
    const std::uint64_t last = std::min(layout.frames, plus(end, unit - 1) / unit * unit);
    const std::uint64_t to =
        plus(layout.dataOffset, std::min(layout.dataBytes, wav::encodedBytes(layout.format, last)));
    // One byte past them tells that the data goes on.
    const std::uint64_t reach = strom->awaitUpTo(plus(to, 1));
    if (reach <= to || last == layout.frames)
        complete(std::min(reach, plus(layout.dataOffset, layout.dataBytes)) -
                 std::min(reach, layout.dataOffset));
}

// Fills the arrays with the next n frames, or as many as there are; returns their count.
std::uint64_t Ton::Leser::Zustand::fill(double* links, double* rechts, std::uint64_t n) {
    const std::uint64_t unit = layout.format.unitFrames();
    std::uint64_t done = 0;
    while (done < n) {
        const std::uint64_t rest = restLinks.size();
        if (position >= restStart && position < restStart + rest) {
            const auto from = static_cast<std::size_t>(position - restStart);
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, rest - from));
            std::copy_n(restLinks.begin() + static_cast<std::ptrdiff_t>(from), k, links + done);
            std::copy_n(restRechts.begin() + static_cast<std::ptrdiff_t>(from), k, rechts + done);
            position += k;
            done += k;
            continue;
        }
        await(position + (n - done));
        if (position >= layout.frames)
            break;
        // Whole units straight into the arrays; the frames of a unit the piece ends inside
        // (the last one of the data too, where it is short) by way of the rest.
        const std::uint64_t want = std::min(n - done, layout.frames - position);
        if (position % unit == 0 && want >= unit) {
            const std::uint64_t m = want / unit * unit;
            decode(position, position + m, links + done, rechts + done);
            position += m;
            done += m;
            continue;
        }
        const std::uint64_t first = position / unit * unit;
        const std::uint64_t last = std::min(first + unit, layout.frames);
        restLinks.resize(static_cast<std::size_t>(last - first));
        restRechts.resize(restLinks.size());
        restStart = first;
        decode(first, last, restLinks.data(), restRechts.data());
    }
    return done;
}

Ton::Leser::Leser() = default;
Ton::Leser::~Leser() = default;
Ton::Leser::Leser(Leser&& anderer) noexcept = default;
Ton::Leser& Ton::Leser::operator=(Leser&& anderer) noexcept = default;

bool Ton::Leser::oeffne(const std::string& dateiname) {
    if (zustand)
        return reported("oeffne", [&] {
            throw wav::Error("the reader has " + zustand->name + " open; schliesse it first");
        });
    return reported(dateiname, [&] {
        auto neu = std::make_unique<Zustand>();
        neu->name = dateiname;
        neu->quelle = wav::openSource(dateiname);
        neu->layout = wav::readLayout(*neu->quelle);
        const wav::Format& format = neu->layout.format;
        neu->routing = wav::downmix(format);
        neu->info.kodierung = wav::facade::kodierungOf(format);
        neu->info.abtastrate = static_cast<long>(format.frameRate);
        neu->info.kanaele = static_cast<int>(format.channels);
        neu->info.container = neu->layout.container;
        neu->info.frames = static_cast<std::int64_t>(neu->layout.frames);
        neu->info.reparatur = neu->layout.repairs.line();
        neu->chunks = std::exchange(neu->layout.chunks, {});
        if (neu->layout.completeStream) {
            neu->strom = neu->quelle->asStream();
            if (!neu->layout.sizeStated)
                neu->info.frames = -1;
            neu->strom->readAheadTo(plus(neu->layout.dataOffset, neu->layout.dataBytes));
        }
        zustand = std::move(neu);
    });
}

const Ton::Info& Ton::Leser::info() const {
    static const Info keine;
    return zustand ? zustand->info : keine;
}

bool Ton::Leser::lies(Ton& ziel, long anzahl) {
    if (!zustand || anzahl < 0)
        return reported("lies", [&] {
            if (!zustand)
                throw wav::Error("the reader is not open");
            throw wav::Error("cannot read " + std::to_string(anzahl) + " frames");
        });
    const bool ok = reported(zustand->name, [&] {
        Zustand& z = *zustand;
        // Room for as many as the file may still hold.
        const std::uint64_t most =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(anzahl),
                                    z.layout.frames - std::min(z.position, z.layout.frames));
        Samples neuLinks;
        Samples neuRechts;
        if (most > static_cast<std::uint64_t>(ziel.sizeMax)) {
            neuLinks = uninitialised(static_cast<long>(most));
            neuRechts = uninitialised(static_cast<long>(most));
        }
        double* l = neuLinks ? neuLinks.get() : ziel.links.get();
        double* r = neuRechts ? neuRechts.get() : ziel.rechts.get();
        const std::uint64_t got = z.fill(l, r, most);
        if (neuLinks) {
            ziel.links = std::move(neuLinks);
            ziel.rechts = std::move(neuRechts);
            ziel.sizeMax = static_cast<long>(most);
        }
        ziel.sizeAkt = static_cast<long>(got);
        ziel.abtastrate = z.info.abtastrate;
        ziel.kodierung = z.info.kodierung;
        ziel.kanaele = z.info.kanaele;
    });
    if (!ok)
        zustand.reset(); // where the reading stopped is not known
    return ok;
}

std::int64_t Ton::Leser::position() const {
    return zustand ? static_cast<std::int64_t>(zustand->position) : 0;
}

bool Ton::Leser::springe(std::int64_t frame) {
    return reported("springe", [&] {
        if (!zustand)
            throw wav::Error("the reader is not open");
        if (!zustand->springbar())
            throw wav::Error(zustand->name + " is a stream, read forward only");
        if (frame < 0)
            throw wav::Error("frames count from 0, not from " + std::to_string(frame));
        zustand->position = std::min(static_cast<std::uint64_t>(frame), zustand->layout.frames);
    });
}

const std::vector<Ton::Chunk>& Ton::Leser::getChunks() const {
    static const std::vector<Chunk> keine;
    return zustand ? zustand->chunks : keine;
}

bool Ton::Leser::springbar() const {
    return zustand && zustand->springbar();
}

void Ton::Leser::schliesse() {
    zustand.reset();
}

bool Ton::Leser::offen() const {
    return zustand != nullptr;
}
