// Kept chunks turned from WAV's forms into AIFF's (big-endian, marker ids of 1 to 32767,
// names as counted strings) and AIFF's own into WAV's, and the ids each container alone
// knows.
#include "container/AiffChunks.h"

#include "base/ByteOrder.h"
#include "container/RiffChunks.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace wav {
namespace {

using Bytes = std::vector<unsigned char>;

bool oneOf(const std::string& id, std::initializer_list<const char*> ids) {
    return std::any_of(ids.begin(), ids.end(), [&](const char* own) { return id == own; });
}

bool aiffsOwn(const Ton::Chunk& c) {
    return c.form != Ton::Behaelter::Wav;
}

// AIFF's own chunks that WAV has no form for. Its metadata texts, markers and instrument
// loop arrive in WAV's forms, so never stand here.
bool aiffOnly(const std::string& id) {
    return oneOf(id, {"COMT", "APPL", "MIDI", "AESD", "CHAN", "SAXL", "basc", "cate", "trns"}) ||
           describesAiffSamples(id);
}

// WAV's own chunks, which an AIFF file cannot carry (the ones with an AIFF form are made
// from them), in WAV's forms.
bool wavOnly(const std::string& id) {
    return oneOf(id, {"LIST", "cue ", "smpl", "bext", "iXML", "axml", "cart", "acid", "inst",
                      "DISP", "umid", "levl", "plst", "labl", "note", "ltxt"});
}

// A counted string of at most 255 bytes (cut at a UTF-8 character's start), padded so that
// count and text take an even number of bytes.
void putCounted(Bytes& b, const std::string& text) {
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    b.push_back(static_cast<unsigned char>(n));
    b.insert(b.end(), text.begin(), text.begin() + static_cast<long>(n));
    if (n % 2 == 0)
        b.push_back(0);
}

struct Marker {
    unsigned id;
    std::uint32_t position;
    std::string name;
};

constexpr unsigned kLargestMarkerId = 32767;

// The cue points as markers: a cue id of 1 to 32767 stays (the first time it comes), any
// other takes the lowest id still free.
class Markers {
public:
    explicit Markers(const std::vector<Ton::Marke>& points) {
        std::vector<bool> placed(points.size());
        for (std::size_t k = 0; k < points.size(); ++k)
            if (points[k].id >= 1 && points[k].id <= kLargestMarkerId && !has(points[k].id)) {
                add(points[k].id, points[k].frame, points[k].text);
                placed[k] = true;
            }
        for (std::size_t k = 0; k < points.size(); ++k)
            if (!placed[k])
                add(freeId(), points[k].frame, points[k].text);
    }

    // The id of a marker at that frame, one added where there is none (0 where no id is
    // left).
    unsigned at(std::uint64_t frame) {
        for (const Marker& m : markers_)
            if (m.position == frame)
                return m.id;
        const unsigned id = freeId();
        add(id, frame, "");
        return id;
    }

    bool empty() const { return markers_.empty(); }

    Ton::Chunk chunk() const {
        Bytes b;
        appendBe(b, static_cast<unsigned>(markers_.size()), 2);
        for (const Marker& m : markers_) {
            appendBe(b, m.id, 2);
            appendBe(b, m.position, 4);
            putCounted(b, m.name);
        }
        return Ton::Chunk{"MARK", std::move(b)};
    }

private:
    bool has(unsigned id) const { return used_[id]; }
    // The lowest id not taken; 0 where none is left.
    unsigned freeId() {
        while (next_ <= kLargestMarkerId && used_[next_])
            ++next_;
        return next_ <= kLargestMarkerId ? next_ : 0;
    }
    // Id 0 (none left) adds none.
    void add(unsigned id, std::uint64_t frame, const std::string& name) {
        if (id == 0)
            return;
        used_[id] = true;
        markers_.push_back(Marker{
            id, static_cast<std::uint32_t>(std::min<std::uint64_t>(frame, 0xFFFFFFFF)), name});
    }

    std::vector<Marker> markers_;
    std::vector<bool> used_ = std::vector<bool>(kLargestMarkerId + 1);
    unsigned next_ = 1;
};

// An instrument whose sustain loop plays forward between two markers (the end marker is
// the first frame after the loop), over the whole range of notes and velocities.
Ton::Chunk instrument(unsigned begin, unsigned end) {
    Bytes b{60, 0, 0, 127, 1, 127}; // base note, detune, low and high note and velocity
    appendBe(b, 0, 2);              // gain
    appendBe(b, 1, 2);              // sustain loop: forward
    appendBe(b, begin, 2);
    appendBe(b, end, 2);
    appendBe(b, 0, 2); // release loop: none
    appendBe(b, 0, 2);
    appendBe(b, 0, 2);
    return Ton::Chunk{"INST", std::move(b)};
}

std::optional<const char*> aiffTextId(const std::string& key) {
    if (key == "INAM")
        return "NAME";
    if (key == "IART")
        return "AUTH";
    if (key == "ICOP")
        return "(c) ";
    if (key == "ICMT")
        return "ANNO";
    return std::nullopt;
}

} // namespace

bool describesAiffSamples(const std::string& id) {
    return oneOf(id, {"COMM", "SSND", "FVER"});
}

std::vector<Ton::Chunk> aiffChunksOf(const std::vector<Ton::Chunk>& kept) {
    std::vector<Ton::Chunk> wavForms;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(wavForms),
                 [](const Ton::Chunk& c) { return !aiffsOwn(c); });
    Markers markers(cuePoints(wavForms));
    std::optional<Ton::Chunk> inst;
    const std::vector<Ton::Schleife> loops = sampleLoops(wavForms);
    if (!loops.empty()) {
        const unsigned begin = markers.at(loops.front().anfang);
        const unsigned end = markers.at(loops.front().ende + 1);
        if (begin != 0 && end != 0)
            inst = instrument(begin, end);
    }
    std::vector<Ton::Chunk> made;
    bool texts = false;
    bool marked = false;
    for (const Ton::Chunk& c : kept) {
        if (aiffsOwn(c)) {
            made.push_back(c);
            continue;
        }
        if (c.id == "LIST" && !texts) {
            texts = true;
            for (const auto& [key, text] : infoEntries(wavForms))
                if (const auto id = aiffTextId(key))
                    made.push_back(Ton::Chunk{*id, Bytes(text.begin(), text.end())});
        }
        if ((c.id == "cue " || c.id == "smpl") && !marked && !markers.empty()) {
            marked = true;
            made.push_back(markers.chunk());
        }
        if (c.id == "smpl" && inst) {
            made.push_back(std::move(*inst));
            inst.reset();
        }
        if (c.id == "id3 ")
            made.push_back(Ton::Chunk{"ID3 ", c.bytes});
        else if (!wavOnly(c.id))
            made.push_back(c);
    }
    return made;
}

std::vector<Ton::Chunk> wavChunksOf(const std::vector<Ton::Chunk>& kept) {
    std::vector<Ton::Chunk> made;
    for (const Ton::Chunk& c : kept) {
        if (aiffsOwn(c) && c.id == "ID3 ")
            made.push_back(Ton::Chunk{"id3 ", c.bytes});
        else if (!aiffsOwn(c) || !aiffOnly(c.id))
            made.push_back(c);
    }
    return made;
}

} // namespace wav
