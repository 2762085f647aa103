// LIST/INFO, bext, cue  with LIST/adtl labels, and smpl, laid out as RIFF and Broadcast WAV
// define them (little-endian, texts zero-terminated and padded to even).
#include "container/RiffChunks.h"

#include "base/ByteOrder.h"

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
    putId(b, id);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1)
        b.push_back(0);
}

// The sub-chunks of a LIST's bytes after its type.
template <class Visit> void eachSubChunk(const Bytes& list, Visit visit) {
    for (std::size_t at = 4; at + 8 <= list.size();) {
        const std::string id(list.begin() + static_cast<long>(at),
                             list.begin() + static_cast<long>(at) + 4);
        const std::size_t size =
            std::min<std::size_t>(le32(list.data() + at + 4), list.size() - at - 8);
        visit(id, list.data() + at + 8, size);
        at += 8 + size + (size & 1);
    }
}

bool isList(const KeptChunk& c, const char* type) {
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

std::vector<std::pair<std::string, std::string>> infoEntries(const std::vector<KeptChunk>& chunks) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const KeptChunk& c : chunks)
        if (isList(c, "INFO"))
            eachSubChunk(c.bytes, [&](const std::string& id, const unsigned char* p,
                                      std::size_t n) { entries.emplace_back(id, textOf(p, n)); });
    return entries;
}

std::string infoText(const std::vector<KeptChunk>& chunks, const std::string& key) {
    std::string found;
    for (const auto& [id, text] : infoEntries(chunks))
        if (id == key)
            found = text;
    return found;
}

void setInfoText(std::vector<KeptChunk>& chunks, const std::string& key, const std::string& text) {
    auto list = std::find_if(chunks.begin(), chunks.end(),
                             [](const KeptChunk& c) { return isList(c, "INFO"); });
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
        chunks.push_back(KeptChunk{"LIST", std::move(entries)});
    else
        list->bytes = std::move(entries);
}

bool broadcastDescription(const std::vector<KeptChunk>& chunks, BroadcastDescription& out) {
    for (const KeptChunk& c : chunks)
        if (c.id == "bext" && c.bytes.size() >= 346) {
            const unsigned char* p = c.bytes.data();
            out.description = textOf(p, 256);
            out.originator = textOf(p + 256, 32);
            out.originatorReference = textOf(p + 288, 32);
            out.date = textOf(p + 320, 10);
            out.time = textOf(p + 330, 8);
            out.timeReference = le64(p + 338);
            return true;
        }
    return false;
}

std::vector<CuePoint> cuePoints(const std::vector<KeptChunk>& chunks) {
    std::vector<CuePoint> points;
    for (const KeptChunk& c : chunks)
        if (c.id == "cue " && c.bytes.size() >= 4) {
            const std::size_t count =
                std::min<std::size_t>(le32(c.bytes.data()), (c.bytes.size() - 4) / 24);
            for (std::size_t k = 0; k < count; ++k) {
                const unsigned char* p = c.bytes.data() + 4 + 24 * k;
                points.push_back(CuePoint{le32(p), le32(p + 20), {}});
            }
        }
    for (const KeptChunk& c : chunks)
        if (isList(c, "adtl"))
            eachSubChunk(c.bytes,
                         [&](const std::string& id, const unsigned char* p, std::size_t n) {
                             if (id != "labl" || n < 4)
                                 return;
                             for (CuePoint& point : points)
                                 if (point.id == le32(p))
                                     point.label = textOf(p + 4, n - 4);
                         });
    return points;
}

std::vector<Loop> sampleLoops(const std::vector<KeptChunk>& chunks) {
    std::vector<Loop> loops;
    for (const KeptChunk& c : chunks)
        if (c.id == "smpl" && c.bytes.size() >= 36) {
            const std::size_t count =
                std::min<std::size_t>(le32(c.bytes.data() + 28), (c.bytes.size() - 36) / 24);
            for (std::size_t k = 0; k < count; ++k) {
                const unsigned char* p = c.bytes.data() + 36 + 24 * k;
                loops.push_back(Loop{le32(p + 8), le32(p + 12)});
            }
        }
    return loops;
}

std::vector<KeptChunk> cueChunks(const std::vector<CuePoint>& points) {
    if (points.empty())
        return {};
    Bytes cue;
    put32(cue, static_cast<std::uint32_t>(points.size()));
    Bytes labels{'a', 'd', 't', 'l'};
    for (const CuePoint& point : points) {
        const auto frame =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(point.frame, 0xFFFFFFFF));
        put32(cue, point.id);
        put32(cue, frame); // position
        putId(cue, "data");
        put32(cue, 0); // chunk start
        put32(cue, 0); // block start
        put32(cue, frame);
        if (point.label.empty())
            continue;
        Bytes body;
        put32(body, point.id);
        body.insert(body.end(), point.label.begin(), point.label.end());
        body.push_back(0);
        putSubChunk(labels, "labl", body);
    }
    std::vector<KeptChunk> made{KeptChunk{"cue ", std::move(cue)}};
    if (labels.size() > 4)
        made.push_back(KeptChunk{"LIST", std::move(labels)});
    return made;
}

KeptChunk sampleChunk(const std::vector<Loop>& loops, std::uint32_t frameRate) {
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
        put32(b, static_cast<std::uint32_t>(std::min<std::uint64_t>(loops[k].start, 0xFFFFFFFF)));
        put32(b, static_cast<std::uint32_t>(std::min<std::uint64_t>(loops[k].end, 0xFFFFFFFF)));
        put32(b, 0); // fraction
        put32(b, 0); // play count: endless
    }
    return KeptChunk{"smpl", std::move(b)};
}

} // namespace wav
