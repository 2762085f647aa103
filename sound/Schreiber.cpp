// The writer: a file sink and the frame writer behind calls that check their arguments
// first, and a write that fails drops the file.
#include <sound/Ton.h>

#include "Facade.h"

#include "base/Error.h"
#include "io/FileSink.h"
#include "runtime/FrameWriter.h"

#include <climits>
#include <string>
#include <utility>

using wav::facade::reported;

// What an open file needs; a null zustand means the writer is closed. The writer refers to datei,
// so datei must stay declared before it: it is then built first and destroyed last. format and
// rate are kept for schliesse, which decides from them whether to publish kopf.
struct Ton::Schreiber::Zustand {
    std::string name;
    Dateiformat format;
    long rate;
    wav::FileSink datei;
    wav::FrameWriter writer;

    Zustand(const std::string& dateiname, const Dateiformat& f, long r, wav::facade::SavePlan plan,
            std::optional<std::uint64_t> announced)
        : name(dateiname), format(f), rate(r), datei(dateiname, std::nullopt),
          writer(datei, plan.format, std::move(plan.container), announced) {}
};

Ton::Schreiber::Schreiber() = default;
// Defaulted here because the unique_ptr can only delete Zustand where the type is complete.
Ton::Schreiber::~Schreiber() = default;
Ton::Schreiber::Schreiber(Schreiber&& anderer) noexcept
    : zustand(std::move(anderer.zustand)), frames(std::exchange(anderer.frames, 0)) {}

// If this writer had a file open, replacing its zustand drops that file without a commit, as
// abbrechen does.
Ton::Schreiber& Ton::Schreiber::operator=(Schreiber&& anderer) noexcept {
    zustand = std::move(anderer.zustand);
    frames = std::exchange(anderer.frames, 0);
    return *this;
}

bool Ton::Schreiber::oeffne(const std::string& dateiname, long abtastrate,
                            const Dateiformat& format, long laenge) {
    if (zustand)
        return reported("oeffne", [&] {
            throw wav::Error("the writer has " + zustand->name + " open; schliesse it first");
        });
    return reported(dateiname, [&] {
        wav::requireValidFrameRate(abtastrate);
        // -1 leaves the length open, while 0 announces an empty file.
        if (laenge < -1)
            throw wav::Error("a file cannot hold " + std::to_string(laenge) + " frames");
        wav::facade::SavePlan plan = wav::facade::planOf(format, abtastrate);
        std::optional<std::uint64_t> announced;
        if (laenge >= 0) {
            announced = static_cast<std::uint64_t>(laenge);
            // Refuses a length the container cannot describe, the data's pad byte counted.
            wav::FrameWriter::fileBytes(plan.format, *plan.container, *announced, {});
        }
        // Assigned only once the constructor has succeeded, so a failed opening leaves the writer
        // closed and the old frame count in place.
        zustand =
            std::make_unique<Zustand>(dateiname, format, abtastrate, std::move(plan), announced);
        frames = 0;
    });
}

bool Ton::Schreiber::schreibe(const Ton& ton, long ab, long anzahl) {
    // Subtracting instead of adding ab and anzahl avoids overflow. With 1,000 frames and anzahl
    // 300, ab 700 passes and 701 is refused.
    if (ab < 0 || anzahl < 0 || anzahl > ton.getSizeAkt() || ab > ton.getSizeAkt() - anzahl)
        return reported("schreibe", [&] {
            throw wav::Error(std::to_string(anzahl) + " frames from frame " + std::to_string(ab) +
                             " on are not within the sound's " + std::to_string(ton.getSizeAkt()) +
                             " frames");
        });
    return schreibe(ton.links.get() + ab, ton.rechts.get() + ab, anzahl);
}

bool Ton::Schreiber::schreibe(const double* links, const double* rechts, long anzahl) {
    // Null arrays are accepted for zero frames, which is what an empty Ton passes.
    if (!zustand || anzahl < 0 || (anzahl > 0 && (links == nullptr || rechts == nullptr)))
        return reported("schreibe", [&] {
            if (!zustand)
                throw wav::Error("the writer is not open");
            if (anzahl < 0)
                throw wav::Error("cannot write " + std::to_string(anzahl) + " frames");
            throw wav::Error("cannot write " + std::to_string(anzahl) +
                             " frames from a null array");
        });
    // Frames the file cannot hold are refused, and the file stays open.
    if (!reported(zustand->name,
                  [&] { zustand->writer.requireRoom(static_cast<std::uint64_t>(anzahl)); }))
        return false;
    // An append that fails may have written some of its frames, so the state is dropped below and
    // later calls find the writer closed.
    const bool ok = reported(zustand->name, [&] {
        zustand->writer.append(links, rechts, static_cast<std::size_t>(anzahl));
    });
    if (ok)
        frames = static_cast<std::int64_t>(zustand->writer.frames());
    else
        zustand.reset();
    return ok;
}

bool Ton::Schreiber::setChunks(std::vector<Chunk> chunks) {
    return reported("setChunks", [&] {
        if (!zustand)
            throw wav::Error("the writer is not open");
        wav::facade::requireKeepable(chunks);
        zustand->writer.setChunks(chunks);
    });
}

bool Ton::Schreiber::schliesse() {
    if (!zustand)
        return reported("schliesse", [&] { throw wav::Error("the writer is not open"); });
    // Taking the state out first closes the writer whatever happens next. If finish throws, commit
    // is skipped and the file is dropped with offen; kopf changes only after a successful commit.
    const std::unique_ptr<Zustand> offen = std::move(zustand);
    return reported(offen->name, [&] {
        offen->writer.finish();
        offen->datei.commit();
        if (wav::facade::canonical(offen->format))
            wav::facade::publishCanonical(offen->rate, static_cast<std::uint64_t>(frames));
    });
}

void Ton::Schreiber::abbrechen() {
    zustand.reset();
}

// The count outlives schliesse and abbrechen, until the next successful oeffne or a move.
std::int64_t Ton::Schreiber::geschrieben() const {
    return frames;
}

bool Ton::Schreiber::offen() const {
    return zustand != nullptr;
}
