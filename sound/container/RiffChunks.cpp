// LIST/INFO, bext, cue  with LIST/adtl labels, and smpl, laid out as RIFF and Broadcast WAV
// define them (little-endian, texts zero-terminated and padded to even).
#include "container/RiffChunks.h"

#include "base/ByteOrder.h"
#include "base/Error.h"
#include "base/Text.h"
#include "container/Chunks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace wav {
namespace {

using Bytes = std::vector<unsigned char>;

// Text up to its first zero byte.
std::string textOf(const unsigned char* p, std::size_t n) {
    // A text that fills its field has no zero byte; find then returns p + n and the whole field is
    // the text, as with a ten-character date in bext's 10 bytes.
    const auto* end = std::find(p, p + n, 0);
    return std::string(p, end);
}

void put32(Bytes& b, std::uint32_t v) {
    // The vector grows before the address is taken, because the resize may move its storage.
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
    // The walk starts at byte 4, past the list's type, so callers pass lists that isList has
    // accepted.
    eachChunk(list.data(), list.size(), 4, kListChunks,
              [&](const Chunk& chunk, const unsigned char* body, std::size_t size) {
                  visit(std::string(chunk.id, 4), body, size);
              });
}

bool isList(const Ton::Chunk& c, const char* type) {
    // The size is tested before the type is compared, so a LIST under four bytes is never read
    // past its end. filteredList relies on the same four bytes when it copies the type.
    return c.id == "LIST" && c.bytes.size() >= 4 && std::equal(type, type + 4, c.bytes.begin());
}

bool holdsSubChunk(const Bytes& list, const std::string& wanted) {
    bool found = false;
    eachSubChunk(list, [&](const std::string& id, const unsigned char*, std::size_t) {
        found = found || id == wanted;
    });
    return found;
}

// The list's type and the sub-chunks `keep` accepts; `insert` (sub-chunks laid out) takes
// the place of the first one it refuses, unless `inserted` says it has one already.
template <class Keep>
Bytes filteredList(const Bytes& list, Keep keep, const Bytes& insert, bool& inserted) {
    // Sub-chunks are laid out afresh from their id and body, so bytes of the old list that the
    // walk does not visit are not carried over.
    Bytes out(list.begin(), list.begin() + 4);
    eachSubChunk(list, [&](const std::string& id, const unsigned char* p, std::size_t n) {
        if (keep(id, p, n)) {
            putSubChunk(out, id, Bytes(p, p + n));
        } else if (!inserted) {
            out.insert(out.end(), insert.begin(), insert.end());
            // Set at the first refusal even when insert is empty. That makes a plain removal
            // possible, and keepRange reads the flag afterwards to learn whether anything was
            // refused.
            inserted = true;
        }
    });
    return out;
}

// Appends sub-chunks to a list's bytes, on an even offset whatever the list ended with.
void appendToList(Bytes& list, const Bytes& subChunks) {
    // A list of 17 bytes gets one zero, and the new sub-chunk starts at byte 18.
    if (list.size() % 2 == 1)
        list.push_back(0);
    list.insert(list.end(), subChunks.begin(), subChunks.end());
}

// Lists rebuilt (index and bytes), put in place by a step that cannot fail, then the
// ones left empty removed.
void replaceLists(std::vector<Ton::Chunk>& chunks,
                  std::vector<std::pair<std::size_t, Bytes>> made) {
    // All bytes go in while every index still names its chunk; an erase before this would shift
    // the ones behind it.
    for (auto& [index, bytes] : made)
        chunks[index].bytes = std::move(bytes);
    // Erasing from the back keeps the smaller indexes valid, which needs made in ascending order,
    // as the callers' loops over k build it. Four bytes or fewer means that nothing but the list's
    // type is left. Lists that were not rebuilt stay, even empty ones.
    for (auto m = made.rbegin(); m != made.rend(); ++m)
        if (chunks[m->first].bytes.size() <= 4)
            chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(m->first));
}

// 64 bits wide, so sizes and frames are compared with it before anything is narrowed.
constexpr std::uint64_t kLargest32 = 0xFFFFFFFF;
// Cue points and sample loops both take six 32-bit fields, which is why eachRecord and keepRecords
// serve both chunks.
constexpr std::size_t kRecordBytes = 24;

} // namespace

// Decides which chunks a load leaves out: readRiffLayout and keepChunksAfter carry along those for
// which this is false. "fmt ", "fact" and "data" must stay in the list, since readRiffLayout looks
// at them in the branches taken when this is true; without "data" its walk would pass over the
// samples. Ids match exactly, in case and trailing space.
bool describesSamples(const std::string& id) {
    for (const char* own :
         {"fmt ", "fact", "ds64", "data", "JUNK", "junk", "PAD ", "FLLR", "PEAK", "????"})
        if (id == own)
            return true;
    return false;
}

// Entries come in file order across all INFO lists, and a key that occurs twice is given twice.
std::vector<std::pair<std::string, std::string>>
infoEntries(const std::vector<Ton::Chunk>& chunks) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Ton::Chunk& c : chunks)
        if (isList(c, "INFO"))
            eachSubChunk(c.bytes, [&](const std::string& id, const unsigned char* p,
                                      std::size_t n) { entries.emplace_back(id, textOf(p, n)); });
    return entries;
}

// The last entry with the key wins. An empty result means either that no entry has the key or that
// its text is empty.
std::string infoText(const std::vector<Ton::Chunk>& chunks, const std::string& key) {
    std::string found;
    for (const auto& [id, text] : infoEntries(chunks))
        if (id == key)
            found = text;
    return found;
}

// Leaves one entry for the key, or none when text is empty. Lists that hold the key are rebuilt,
// with the new entry where the first old one stood; failing that it goes to the end of the first
// INFO list, and failing that into a new list.
void setInfoText(std::vector<Ton::Chunk>& chunks, const std::string& key, const std::string& text) {
    Bytes entry;
    if (!text.empty()) {
        Bytes body(text.begin(), text.end());
        // The terminating zero counts in the sub-chunk's size: "ab" makes a body of 3 bytes, which
        // is then padded to 4.
        body.push_back(0);
        putSubChunk(entry, key, body);
    }
    // Shared by all the filteredList calls below, so that the entry goes into one list while the
    // key's other entries are dropped from all of them.
    bool placed = false;
    std::vector<std::pair<std::size_t, Bytes>> made;
    for (std::size_t k = 0; k < chunks.size(); ++k)
        if (isList(chunks[k], "INFO") && holdsSubChunk(chunks[k].bytes, key))
            made.emplace_back(k, filteredList(
                                     chunks[k].bytes,
                                     [&](const std::string& id, const unsigned char*, std::size_t) {
                                         return id != key;
                                     },
                                     entry, placed));
    const auto firstList = std::find_if(chunks.begin(), chunks.end(),
                                        [](const Ton::Chunk& c) { return isList(c, "INFO"); });
    if (!placed && !entry.empty() && firstList != chunks.end()) {
        // A copy, so that chunks is unchanged until replaceLists even if an allocation here
        // throws.
        Bytes list = firstList->bytes;
        appendToList(list, entry);
        made.emplace_back(static_cast<std::size_t>(firstList - chunks.begin()), std::move(list));
        placed = true;
    }
    // No INFO list to replace: a new one at the end is the one change.
    if (!placed && !entry.empty()) {
        Ton::Chunk added{"LIST", Bytes{'I', 'N', 'F', 'O'}};
        appendToList(added.bytes, entry);
        chunks.push_back(std::move(added));
    }
    // Where a new list was added, made is empty and this does nothing.
    replaceLists(chunks, std::move(made));
}

namespace {

// bext's layout: five texts, the time reference, the version, the bytes Bext keeps as they
// are, and the coding history from byte 602 to the end.
struct BextText {
    // With a pointer to member, one table serves both broadcastDescription and
    // setBroadcastDescription, so reading and writing use the same offsets and widths.
    std::string Ton::Bext::*field;
    std::size_t at;
    std::size_t bytes;
    const char* name;
};
// The fields adjoin: each offset is the one before plus its width, and the last, 330 + 8, ends at
// 338, where the time reference starts.
constexpr BextText kBextTexts[] = {
    {&Ton::Bext::beschreibung, 0, 256, "the description"},
    {&Ton::Bext::urheber, 256, 32, "the originator"},
    {&Ton::Bext::urheberReferenz, 288, 32, "the originator reference"},
    {&Ton::Bext::datum, 320, 10, "the date"},
    {&Ton::Bext::zeit, 330, 8, "the time"},
};
// Eight bytes of time reference, two of version and 254 kept as they are lead from 338 over 346
// and 348 to the history at 602.
constexpr std::size_t kTimeReferenceAt = 338;
constexpr std::size_t kVersionAt = 346;
constexpr std::size_t kKeptAt = 348;
constexpr std::size_t kHistoryAt = 602;
static_assert(kHistoryAt - kKeptAt == std::tuple_size<decltype(Ton::Bext::umidUndLautheit)>::value,
              "Bext keeps every byte between the version and the coding history");

// 346 bytes reach to the end of the time reference, the least that broadcastDescription reads
// unconditionally and that keepRange changes. The version and what follows it may be missing.
bool isBext(const Ton::Chunk& c) {
    return c.id == "bext" && c.bytes.size() >= kVersionAt;
}

} // namespace

// Reads the first bext chunk that isBext accepts. Returns false, with out untouched, when there is
// none.
bool broadcastDescription(const std::vector<Ton::Chunk>& chunks, Ton::Bext& out) {
    const auto c = std::find_if(chunks.begin(), chunks.end(), isBext);
    if (c == chunks.end())
        return false;
    const unsigned char* p = c->bytes.data();
    const std::size_t size = c->bytes.size();
    // Filled apart from out, which therefore keeps its old value if a copy of a text throws.
    Ton::Bext found;
    for (const BextText& t : kBextTexts)
        found.*t.field = textOf(p + t.at, t.bytes);
    found.zeitbezug = le64(p + kTimeReferenceAt);
    if (size >= kKeptAt) {
        found.version = le16(p + kVersionAt);
        // A chunk may end within these bytes: one of 400 bytes gives 52 of them, and the rest keep
        // the value Bext starts with.
        std::copy(p + kKeptAt, p + std::min(size, kHistoryAt), found.umidUndLautheit.begin());
    }
    if (size > kHistoryAt)
        found.kodierungsgeschichte = textOf(p + kHistoryAt, size - kHistoryAt);
    out = std::move(found);
    return true;
}

// Every text is checked before the new body is built, so an Error leaves the chunks as they were.
void setBroadcastDescription(std::vector<Ton::Chunk>& chunks, const Ton::Bext& bext) {
    for (const BextText& t : kBextTexts) {
        const std::string& text = bext.*t.field;
        requireUtf8(text, t.name);
        // A text may fill its field exactly, without a zero, because textOf also stops at the end
        // of the field.
        if (text.size() > t.bytes)
            throw Error(std::string(t.name) + " takes at most " + std::to_string(t.bytes) +
                        " bytes (" + std::to_string(text.size()) + " given)");
    }
    const std::string& history = bext.kodierungsgeschichte;
    requireUtf8(history, "the coding history");
    // The whole body, 602 bytes and the history, has to fit a 32-bit chunk size.
    if (history.size() > kLargest32 - kHistoryAt)
        throw Error("the coding history takes at most " + std::to_string(kLargest32 - kHistoryAt) +
                    " bytes");
    // The zeros end each text that is shorter than its field.
    Bytes body(kHistoryAt, 0);
    for (const BextText& t : kBextTexts)
        std::copy((bext.*t.field).begin(), (bext.*t.field).end(),
                  body.begin() + static_cast<std::ptrdiff_t>(t.at));
    putLe64(body.data() + kTimeReferenceAt, bext.zeitbezug);
    putLe16(body.data() + kVersionAt, bext.version);
    std::copy(bext.umidUndLautheit.begin(), bext.umidUndLautheit.end(), body.begin() + kKeptAt);
    // No zero is appended: on reading, the end of the chunk ends the history.
    body.insert(body.end(), history.begin(), history.end());
    const auto c = std::find_if(chunks.begin(), chunks.end(), isBext);
    if (c != chunks.end())
        c->bytes = std::move(body);
    else
        chunks.insert(chunks.begin(), Ton::Chunk{"bext", std::move(body)});
}

namespace {

// The 24-byte records of every chunk with the id, from byte `first` on, as many as the
// count at byte `countAt` states and the chunk holds.
template <class Visit>
void eachRecord(const std::vector<Ton::Chunk>& chunks, const char* id, std::size_t countAt,
                std::size_t first, Visit visit) {
    // Chunks too short to hold the fields before the records are skipped. That also covers the
    // count, which lies before byte `first` in both chunks read this way.
    for (const Ton::Chunk& c : chunks)
        if (c.id == id && c.bytes.size() >= first) {
            // The stated count is not relied on alone: a smpl chunk of 84 bytes that states 5
            // loops has room for (84 - 36) / 24 = 2, and 2 are visited.
            const std::size_t count = std::min<std::size_t>(
                le32(c.bytes.data() + countAt), (c.bytes.size() - first) / kRecordBytes);
            for (std::size_t k = 0; k < count; ++k)
                visit(c.bytes.data() + first + kRecordBytes * k);
        }
}

// Where a cue, labl, note or ltxt record holds its cue point's id, and the frame.
constexpr std::size_t kCueCountAt = 0;
// Offsets named RecordsAt and CountAt are from the start of the chunk's bytes; PositionAt,
// FrameAt, StartAt and EndAt are from the start of a record. A cue record's id is at its byte 0.
constexpr std::size_t kCueRecordsAt = 4;
constexpr std::size_t kCuePositionAt = 4;
constexpr std::size_t kCueFrameAt = 20;
constexpr std::size_t kLoopCountAt = 28;
// Nine 32-bit fields come before the loops; the count is the eighth and the size of the sampler
// data the ninth.
constexpr std::size_t kLoopRecordsAt = 36;
constexpr std::size_t kLoopStartAt = 8;
constexpr std::size_t kLoopEndAt = 12;

// These three sub-chunks open with the id of their cue point, which is what keepRange compares;
// any other sub-chunk of an adtl list is left alone there.
bool labelsCuePoint(const std::string& id) {
    return id == "labl" || id == "note" || id == "ltxt";
}

} // namespace

std::vector<Ton::Marke> cuePoints(const std::vector<Ton::Chunk>& chunks) {
    std::vector<Ton::Marke> points;
    eachRecord(chunks, "cue ", kCueCountAt, kCueRecordsAt, [&](const unsigned char* p) {
        // The frame comes from the record's last field, not from its position field. The text
        // stays empty unless a label is found below.
        points.push_back(Ton::Marke{le32(p), le32(p + kCueFrameAt), {}});
    });
    // Each label goes to every point with its id (a later label replaces an earlier one),
    // found through the ids in order.
    std::vector<std::pair<std::uint32_t, std::size_t>> byId(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        byId[k] = {points[k].id, k};
    // Sorted by id and then by index, so points that share an id stand together. For ids 7, 3, 7
    // the order is (3,1), (7,0), (7,2), and a label for 7 starts at (7,0) and reaches points 0 and
    // 2.
    std::sort(byId.begin(), byId.end());
    for (const Ton::Chunk& c : chunks)
        if (isList(c, "adtl"))
            eachSubChunk(c.bytes,
                         [&](const std::string& id, const unsigned char* p, std::size_t n) {
                             // A label under four bytes has no room for a point's id.
                             if (id != "labl" || n < 4)
                                 return;
                             const std::uint32_t wanted = le32(p);
                             auto at = std::lower_bound(byId.begin(), byId.end(),
                                                        std::make_pair(wanted, std::size_t{0}));
                             for (; at != byId.end() && at->first == wanted; ++at)
                                 points[at->second].text = textOf(p + 4, n - 4);
                         });
    return points;
}

// Loops are gathered from every smpl chunk, which is why setSampleLoops leaves just one that can
// hold any.
std::vector<Ton::Schleife> sampleLoops(const std::vector<Ton::Chunk>& chunks) {
    std::vector<Ton::Schleife> loops;
    eachRecord(chunks, "smpl", kLoopCountAt, kLoopRecordsAt, [&](const unsigned char* p) {
        loops.push_back(Ton::Schleife{le32(p + kLoopStartAt), le32(p + kLoopEndAt)});
    });
    return loops;
}

namespace {

void requireCueFits(const std::vector<Ton::Marke>& points) {
    // (4294967295 - 4) / 24 leaves room for 178956970 points.
    if (points.size() > (kLargest32 - kCueRecordsAt) / kRecordBytes)
        throw Error(std::to_string(points.size()) + " cue points; the cue chunk holds at most " +
                    std::to_string((kLargest32 - kCueRecordsAt) / kRecordBytes));
    for (const Ton::Marke& point : points) {
        // cueChunks narrows the frame to 32 bits, and this check is what makes that lossless.
        if (point.frame > kLargest32)
            throw Error("cue point " + std::to_string(point.id) + " is at frame " +
                        std::to_string(point.frame) +
                        "; the cue chunk holds frames up to 4294967295");
        requireUtf8(point.text, "the label of cue point " + std::to_string(point.id));
    }
    // The ids are sorted in a copy, so that equal ones adjoin while the points keep the order they
    // are written in. Ids have to differ because a label names its point by nothing else.
    std::vector<std::uint32_t> ids(points.size());
    std::transform(points.begin(), points.end(), ids.begin(),
                   [](const Ton::Marke& m) { return m.id; });
    std::sort(ids.begin(), ids.end());
    const auto twice = std::adjacent_find(ids.begin(), ids.end());
    if (twice != ids.end())
        throw Error("cue point id " + std::to_string(*twice) + " is given twice");
}

} // namespace

// Replaces all cue chunks and all labl sub-chunks; notes and texts in adtl lists stay. Empty
// points remove both. The new chunks and lists are made first, and the caller's chunks change from
// replaceLists on.
void setCuePoints(std::vector<Ton::Chunk>& chunks, const std::vector<Ton::Marke>& points) {
    requireCueFits(points);
    std::vector<Ton::Chunk> made = cueChunks(points);
    // The "adtl" type is cut off, since the labels may be put into a list that already has one.
    const Bytes labels =
        made.size() > 1 ? Bytes(made[1].bytes.begin() + 4, made[1].bytes.end()) : Bytes{};
    // With no labels there is nothing to place: old labl sub-chunks then go without a substitute,
    // and neither the append nor the insert of made[1] runs.
    bool placed = labels.empty();
    std::vector<std::pair<std::size_t, Bytes>> lists;
    for (std::size_t k = 0; k < chunks.size(); ++k)
        if (isList(chunks[k], "adtl") && holdsSubChunk(chunks[k].bytes, "labl"))
            lists.emplace_back(k, filteredList(
                                      chunks[k].bytes,
                                      [](const std::string& id, const unsigned char*, std::size_t) {
                                          return id != "labl";
                                      },
                                      labels, placed));
    const auto firstList = std::find_if(chunks.begin(), chunks.end(),
                                        [](const Ton::Chunk& c) { return isList(c, "adtl"); });
    if (!placed && firstList != chunks.end()) {
        Bytes list = firstList->bytes;
        appendToList(list, labels);
        lists.emplace_back(static_cast<std::size_t>(firstList - chunks.begin()), std::move(list));
        placed = true;
    }
    // Room is taken now for the one or two chunks inserted at the end, so that the inserts need no
    // allocation once the old chunks have been changed.
    chunks.reserve(chunks.size() + made.size());

    replaceLists(chunks, std::move(lists));
    const auto isCue = [](const Ton::Chunk& c) { return c.id == "cue "; };
    // Searched after replaceLists, which may have removed lists in front. Kept as an index because
    // the erase invalidates iterators; nothing before the first cue chunk is erased, so it still
    // fits, and without a cue chunk it is the end.
    auto at = std::find_if(chunks.begin(), chunks.end(), isCue) - chunks.begin();
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), isCue), chunks.end());
    if (points.empty())
        return;
    chunks.insert(chunks.begin() + at, std::move(made[0]));
    // Reached when there was no adtl list: the labels follow directly behind their cue chunk.
    if (!placed)
        chunks.insert(chunks.begin() + at + 1, std::move(made[1]));
}

void setSampleLoops(std::vector<Ton::Chunk>& chunks, const std::vector<Ton::Schleife>& loops,
                    std::uint32_t frameRate) {
    if (loops.size() > (kLargest32 - kLoopRecordsAt) / kRecordBytes)
        throw Error(std::to_string(loops.size()) + " loops; the smpl chunk holds at most " +
                    std::to_string((kLargest32 - kLoopRecordsAt) / kRecordBytes));
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const std::string loop = "loop " + std::to_string(k);
        const std::string holds = "; the smpl chunk holds frames up to 4294967295";
        if (loops[k].anfang > kLargest32)
            throw Error(loop + " starts at frame " + std::to_string(loops[k].anfang) + holds);
        if (loops[k].ende > kLargest32)
            throw Error(loop + " ends at frame " + std::to_string(loops[k].ende) + holds);
        // A loop that starts and ends at the same frame is accepted.
        if (loops[k].ende < loops[k].anfang)
            throw Error(loop + " ends at frame " + std::to_string(loops[k].ende) +
                        ", before it starts at frame " + std::to_string(loops[k].anfang));
    }
    const auto isSmpl = [](const Ton::Chunk& c) {
        return c.id == "smpl" && c.bytes.size() >= kLoopRecordsAt;
    };
    const auto old = std::find_if(chunks.begin(), chunks.end(), isSmpl);
    // Without an old chunk, empty loops add nothing. With one, they leave its other fields and its
    // sampler data in place and set the count to 0.
    if (old == chunks.end()) {
        if (!loops.empty())
            chunks.push_back(sampleChunk(loops, frameRate));
        return;
    }
    // The old chunk's fields and records where it has them, new records past them.
    const Ton::Chunk fresh = sampleChunk(loops, frameRate);
    const Bytes& was = old->bytes;
    const std::size_t oldCount = std::min<std::size_t>(
        le32(was.data() + kLoopCountAt), (was.size() - kLoopRecordsAt) / kRecordBytes);
    // The first 36 bytes stay as they were apart from the count, so frameRate matters just where a
    // whole new chunk is added.
    Bytes b(was.begin(), was.begin() + kLoopRecordsAt);
    putLe32(b.data() + kLoopCountAt, static_cast<std::uint32_t>(loops.size()));
    for (std::size_t k = 0; k < loops.size(); ++k) {
        // With two old records and three loops, records 0 and 1 keep their old type, fraction and
        // play count, and record 2 comes from fresh. Start and end are then overwritten in all
        // three.
        const unsigned char* record =
            (k < oldCount ? was.data() : fresh.bytes.data()) + kLoopRecordsAt + kRecordBytes * k;
        b.insert(b.end(), record, record + kRecordBytes);
        // Taken after the insert, which may have moved b's storage.
        unsigned char* put = b.data() + b.size() - kRecordBytes;
        putLe32(put + kLoopStartAt, static_cast<std::uint32_t>(loops[k].anfang));
        putLe32(put + kLoopEndAt, static_cast<std::uint32_t>(loops[k].ende));
    }
    // What followed the old records, such as sampler data, follows the new ones. Its start depends
    // on oldCount, not on the new number: with two old records it is byte 36 + 48 = 84.
    b.insert(b.end(),
             was.begin() + static_cast<std::ptrdiff_t>(kLoopRecordsAt + kRecordBytes * oldCount),
             was.end());
    old->bytes = std::move(b);
    // Loops in later smpl chunks would otherwise be read by sampleLoops in addition to the ones
    // set here.
    chunks.erase(std::remove_if(old + 1, chunks.end(), isSmpl), chunks.end());
}

namespace {

// Keeps the records (from byte `first`, as many as the count at `countAt` states and the
// chunk holds) that `keep` accepts, which may change them, and states their number.
template <class Keep>
void keepRecords(Bytes& b, std::size_t countAt, std::size_t first, Keep keep) {
    // b must hold at least `first` bytes, which the callers check, or the unsigned subtraction
    // would wrap.
    const std::size_t count =
        std::min<std::size_t>(le32(b.data() + countAt), (b.size() - first) / kRecordBytes);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        unsigned char* record = b.data() + first + kRecordBytes * k;
        if (!keep(record))
            continue;
        // Records move towards the front, since kept never exceeds k. The two places are the same
        // until a record is refused, and memmove allows that.
        std::memmove(b.data() + first + kRecordBytes * kept, record, kRecordBytes);
        ++kept;
    }
    if (kept < count) {
        // The gap is cut out in one piece, so bytes behind the records close up to the last one
        // kept.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(first + kRecordBytes * kept),
                b.begin() + static_cast<std::ptrdiff_t>(first + kRecordBytes * count));
        putLe32(b.data() + countAt, static_cast<std::uint32_t>(kept));
    }
}

void moveBack(unsigned char* field, std::uint64_t first) {
    const std::uint32_t v = le32(field);
    // Fields before the range become 0 instead of wrapping: with first 100, 250 becomes 150 and 40
    // becomes 0.
    putLe32(field, static_cast<std::uint32_t>(v >= first ? v - first : 0));
}

} // namespace

// Fits the chunks to the samples cut down to count frames from first: cue points and loops outside
// go, the others are renumbered from the new start, and the labels of dropped points follow them.
void keepRange(std::vector<Ton::Chunk>& chunks, std::uint64_t first, std::uint64_t count) {
    const std::uint64_t end = first + count;
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> dropped;
    for (Ton::Chunk& c : chunks) {
        if (c.id == "cue " && c.bytes.size() >= kCueRecordsAt) {
            keepRecords(c.bytes, kCueCountAt, kCueRecordsAt, [&](unsigned char* p) {
                const std::uint32_t frame = le32(p + kCueFrameAt);
                // A point directly behind the last frame still counts as inside. With first 100
                // and count 50, a point at frame 150 is kept and becomes 50.
                const bool inside = frame >= first && frame <= end;
                (inside ? kept : dropped).push_back(le32(p));
                if (inside) {
                    moveBack(p + kCuePositionAt, first);
                    moveBack(p + kCueFrameAt, first);
                }
                return inside;
            });
        } else if (c.id == "smpl" && c.bytes.size() >= kLoopRecordsAt) {
            keepRecords(c.bytes, kLoopCountAt, kLoopRecordsAt, [&](unsigned char* p) {
                // A loop's end is its last frame, so it must lie before end: for frames 100 to
                // 149, a loop ending at 149 stays and one ending at 150 goes. A loop that is
                // partly outside is dropped, not shortened.
                const bool inside = le32(p + kLoopStartAt) >= first && le32(p + kLoopEndAt) < end;
                if (inside) {
                    moveBack(p + kLoopStartAt, first);
                    moveBack(p + kLoopEndAt, first);
                }
                return inside;
            });
        } else if (isBext(c)) {
            // The time reference is that of the first sample, so it advances by the frames removed
            // in front.
            putLe64(c.bytes.data() + kTimeReferenceAt,
                    le64(c.bytes.data() + kTimeReferenceAt) + first);
        }
    }
    // This precedes the search for lists, whose indexes would be wrong after an erase. A smpl
    // chunk left without loops is not removed, as its other fields still hold.
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                                [](const Ton::Chunk& c) {
                                    return c.id == "cue " && c.bytes.size() >= kCueRecordsAt &&
                                           le32(c.bytes.data()) == 0;
                                }),
                 chunks.end());
    // The labels, notes and texts of the points dropped (and of no point kept) go with them.
    std::sort(kept.begin(), kept.end());
    // Both vectors are sorted for the binary searches in gone.
    std::sort(dropped.begin(), dropped.end());
    const auto gone = [&](const std::string& id, const unsigned char* p, std::size_t n) {
        if (!labelsCuePoint(id) || n < 4)
            return false;
        const std::uint32_t point = le32(p);
        // The second test matters where points share an id: a label stays as long as one of them
        // is kept. A label whose id belongs to no cue point at all stays too.
        return std::binary_search(dropped.begin(), dropped.end(), point) &&
               !std::binary_search(kept.begin(), kept.end(), point);
    };
    if (dropped.empty())
        return;
    std::vector<std::pair<std::size_t, Bytes>> lists;
    for (std::size_t k = 0; k < chunks.size(); ++k)
        if (isList(chunks[k], "adtl")) {
            // Passed as filteredList's inserted flag with nothing to insert, it turns true at the
            // first sub-chunk refused; lists that lose nothing are not replaced.
            bool anyGone = false;
            Bytes list = filteredList(
                chunks[k].bytes,
                [&](const std::string& id, const unsigned char* p, std::size_t n) {
                    return !gone(id, p, n);
                },
                Bytes{}, anyGone);
            if (anyGone)
                lists.emplace_back(k, std::move(list));
        }
    replaceLists(chunks, std::move(lists));
}

// Gives the cue chunk first and, if any point has a text, the adtl list second, the order
// setCuePoints indexes by. Counts and frames are narrowed unchecked here; setCuePoints runs
// requireCueFits beforehand.
std::vector<Ton::Chunk> cueChunks(const std::vector<Ton::Marke>& points) {
    if (points.empty())
        return {};
    Bytes cue;
    put32(cue, static_cast<std::uint32_t>(points.size()));
    Bytes labels{'a', 'd', 't', 'l'};
    for (const Ton::Marke& point : points) {
        const auto frame = static_cast<std::uint32_t>(point.frame);
        put32(cue, point.id);
        put32(cue, frame); // position
        putId(cue, "data");
        put32(cue, 0); // chunk start
        put32(cue, 0); // block start
        put32(cue, frame);
        // A point without a text gets no labl, and cuePoints reads it back with an empty one.
        if (point.text.empty())
            continue;
        Bytes body;
        put32(body, point.id);
        body.insert(body.end(), point.text.begin(), point.text.end());
        // The body is the id, the text and this zero: "Intro" takes 4 + 5 + 1 = 10 bytes.
        body.push_back(0);
        putSubChunk(labels, "labl", body);
    }
    std::vector<Ton::Chunk> made{Ton::Chunk{"cue ", std::move(cue)}};
    // More than the four bytes of the type means that at least one label was added.
    if (labels.size() > 4)
        made.push_back(Ton::Chunk{"LIST", std::move(labels)});
    return made;
}

// The order of the writes is the layout: the offsets that sampleLoops, setSampleLoops and
// keepRange use depend on it.
Ton::Chunk sampleChunk(const std::vector<Ton::Schleife>& loops, std::uint32_t frameRate) {
    Bytes b;
    put32(b, 0);                       // manufacturer
    put32(b, 0);                       // product
    // frameRate must not be 0. The division rounds down: 44100 gives 22675.
    put32(b, 1000000000u / frameRate); // sample period, ns
    put32(b, 60);                      // MIDI unity note
    put32(b, 0);                       // pitch fraction
    put32(b, 0);                       // SMPTE format
    put32(b, 0);                       // SMPTE offset
    put32(b, static_cast<std::uint32_t>(loops.size()));
    put32(b, 0); // sampler data
    for (std::size_t k = 0; k < loops.size(); ++k) {
        // Loops are numbered from 0 in their order; the number is not looked up among the ids of a
        // cue chunk.
        put32(b, static_cast<std::uint32_t>(k)); // cue point id
        put32(b, 0);                             // forward
        put32(b, static_cast<std::uint32_t>(loops[k].anfang));
        put32(b, static_cast<std::uint32_t>(loops[k].ende));
        put32(b, 0); // fraction
        put32(b, 0); // play count: endless
    }
    return Ton::Chunk{"smpl", std::move(b)};
}

} // namespace wav
