// LIST/INFO, bext, cue  with LIST/adtl labels, and smpl, laid out as RIFF and Broadcast WAV
// define them (little-endian, texts zero-terminated and padded to even).
#include "container/RiffChunks.h"

#include "base/ByteOrder.h"
#include "container/Chunks.h"

#include <algorithm>

namespace wav {
namespace {

using Bytes = std::vector<unsigned char>;

// Text up to its first zero byte.
std::string textOf(const unsigned char* p, std::size_t n) {
    const auto* end = std::find(p, p + n, 0);
    return std::string(p, end);
}

void put32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    putLe32(b.data() + b.size() - 4, v);
}

void putId(Bytes& b, const std::string& id) {
    b.insert(b.end(), id.begin(), id.end());
}

// A sub-chunk inside a LIST, padded to even.
void putSubChunk(Bytes& b, const std::string& id, const Bytes& body) {
    putChunk(b, kListChunks, id, body.data(), body.size());
}

// The sub-chunks of a LIST's bytes after its type.
template <class Visit> void eachSubChunk(const Bytes& list, Visit visit) {
    eachChunk(list.data(), list.size(), 4, kListChunks,
              [&](const Chunk& chunk, const unsigned char* body, std::size_t size) {
                  visit(std::string(chunk.id, 4), body, size);
              });
}

bool isList(const Ton::Chunk& c, const char* type) {
    return c.id == "LIST" && c.bytes.size() >= 4 && std::equal(type, type + 4, c.bytes.begin());
}

} // namespace

bool describesSamples(const std::string& id) {
    for (const char* own :
         {"fmt ", "fact", "ds64", "data", "JUNK", "junk", "PAD ", "FLLR", "PEAK", "????"})
        if (id == own)
            return true;
    return false;
}

std::vector<std::pair<std::string, std::string>>
infoEntries(const std::vector<Ton::Chunk>& chunks) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Ton::Chunk& c : chunks)
        if (isList(c, "INFO"))
            eachSubChunk(c.bytes, [&](const std::string& id, const unsigned char* p,
                                      std::size_t n) { entries.emplace_back(id, textOf(p, n)); });
    return entries;
}

std::string infoText(const std::vector<Ton::Chunk>& chunks, const std::string& key) {
    std::string found;
    for (const auto& [id, text] : infoEntries(chunks))
        if (id == key)
            found = text;
    return found;
}

void setInfoText(std::vector<Ton::Chunk>& chunks, const std::string& key, const std::string& text) {
    auto list = std::find_if(chunks.begin(), chunks.end(),
                             [](const Ton::Chunk& c) { return isList(c, "INFO"); });
    Bytes entries{'I', 'N', 'F', 'O'};
    bool replaced = false;
    const auto add = [&] {
        if (text.empty())
            return;
        Bytes body(text.begin(), text.end());
        body.push_back(0);
        putSubChunk(entries, key, body);
    };
    if (list != chunks.end())
        eachSubChunk(list->bytes,
                     [&](const std::string& id, const unsigned char* p, std::size_t n) {
                         if (id != key) {
                             putSubChunk(entries, id, Bytes(p, p + n));
                         } else if (!replaced) {
                             add();
                             replaced = true;
                         }
                     });
    if (!replaced)
        add();
    if (entries.size() == 4) {
        if (list != chunks.end())
            chunks.erase(list);
        return;
    }
    if (list == chunks.end())
        chunks.push_back(Ton::Chunk{"LIST", std::move(entries)});
    else
        list->bytes = std::move(entries);
}

bool broadcastDescription(const std::vector<Ton::Chunk>& chunks, Ton::Bext& out) {
    for (const Ton::Chunk& c : chunks)
        if (c.id == "bext" && c.bytes.size() >= 346) {
            const unsigned char* p = c.bytes.data();
            Ton::Bext found;
            found.beschreibung = textOf(p, 256);
            found.urheber = textOf(p + 256, 32);
            found.urheberReferenz = textOf(p + 288, 32);
            found.datum = textOf(p + 320, 10);
            found.zeit = textOf(p + 330, 8);
            found.zeitbezug = le64(p + 338);
            out = std::move(found);
            return true;
        }
    return false;
}

namespace {

// The 24-byte records of every chunk with the id, from byte `first` on, as many as the
// count at byte `countAt` states and the chunk holds.
template <class Visit>
void eachRecord(const std::vector<Ton::Chunk>& chunks, const char* id, std::size_t countAt,
                std::size_t first, Visit visit) {
    constexpr std::size_t kRecordBytes = 24;
    for (const Ton::Chunk& c : chunks)
        if (c.id == id && c.bytes.size() >= first) {
            const std::size_t count = std::min<std::size_t>(
                le32(c.bytes.data() + countAt), (c.bytes.size() - first) / kRecordBytes);
            for (std::size_t k = 0; k < count; ++k)
                visit(c.bytes.data() + first + kRecordBytes * k);
        }
}

} // namespace

std::vector<Ton::Marke> cuePoints(const std::vector<Ton::Chunk>& chunks) {
    std::vector<Ton::Marke> points;
    eachRecord(chunks, "cue ", 0, 4, [&](const unsigned char* p) {
        points.push_back(Ton::Marke{le32(p), le32(p + 20), {}});
    });
    for (const Ton::Chunk& c : chunks)
        if (isList(c, "adtl"))
            eachSubChunk(c.bytes,
                         [&](const std::string& id, const unsigned char* p, std::size_t n) {
                             if (id != "labl" || n < 4)
                                 return;
                             for (Ton::Marke& point : points)
                                 if (point.id == le32(p))
                                     point.text = textOf(p + 4, n - 4);
                         });
    return points;
}

std::vector<Ton::Schleife> sampleLoops(const std::vector<Ton::Chunk>& chunks) {
    std::vector<Ton::Schleife> loops;
    eachRecord(chunks, "smpl", 28, 36, [&](const unsigned char* p) {
        loops.push_back(Ton::Schleife{le32(p + 8), le32(p + 12)});
    });
    return loops;
}

std::vector<Ton::Chunk> cueChunks(const std::vector<Ton::Marke>& points) {
    if (points.empty())
        return {};
    Bytes cue;
    put32(cue, static_cast<std::uint32_t>(points.size()));
    Bytes labels{'a', 'd', 't', 'l'};
    for (const Ton::Marke& point : points) {
        const auto frame =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(point.frame, 0xFFFFFFFF));
        put32(cue, point.id);
        put32(cue, frame); // position
        putId(cue, "data");
        put32(cue, 0); // chunk start
        put32(cue, 0); // block start
        put32(cue, frame);
        if (point.text.empty())
            continue;
        Bytes body;
        put32(body, point.id);
        body.insert(body.end(), point.text.begin(), point.text.end());
        body.push_back(0);
        putSubChunk(labels, "labl", body);
    }
    std::vector<Ton::Chunk> made{Ton::Chunk{"cue ", std::move(cue)}};
    if (labels.size() > 4)
        made.push_back(Ton::Chunk{"LIST", std::move(labels)});
    return made;
}

Ton::Chunk sampleChunk(const std::vector<Ton::Schleife>& loops, std::uint32_t frameRate) {
    Bytes b;
    put32(b, 0);                                                   // manufacturer
    put32(b, 0);                                                   // product
    put32(b, 1000000000u / std::max<std::uint32_t>(frameRate, 1)); // sample period, ns
    put32(b, 60);                                                  // MIDI unity note
    put32(b, 0);                                                   // pitch fraction
    put32(b, 0);                                                   // SMPTE format
    put32(b, 0);                                                   // SMPTE offset
    put32(b, static_cast<std::uint32_t>(loops.size()));
    put32(b, 0); // sampler data
    for (std::size_t k = 0; k < loops.size(); ++k) {
        put32(b, static_cast<std::uint32_t>(k)); // cue point id
        put32(b, 0);                             // forward
        put32(b, static_cast<std::uint32_t>(std::min<std::uint64_t>(loops[k].anfang, 0xFFFFFFFF)));
        put32(b, static_cast<std::uint32_t>(std::min<std::uint64_t>(loops[k].ende, 0xFFFFFFFF)));
        put32(b, 0); // fraction
        put32(b, 0); // play count: endless
    }
    return Ton::Chunk{"smpl", std::move(b)};
}

} // namespace wav
