// The chunks a WAV file carries besides its samples, read and made: LIST/INFO texts, the
// Broadcast WAV description (bext), cue points with their labels (cue , LIST/adtl labl),
// and sampler loops (smpl). AIFF's own metadata is turned into these.
#pragma once

#include "container/Layout.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wav {

// The chunks that describe the samples, which a save writes anew (fmt , fact, ds64,
// data), padding (JUNK, PAD , FLLR), and summaries of the sample values that any change
// would make wrong (PEAK): not kept, and not to be set.
bool describesSamples(const std::string& id);

// The text of an INFO entry ("INAM", "IART", ...), empty where there is none.
std::string infoText(const std::vector<KeptChunk>& chunks, const std::string& key);
// Every INFO entry, key and text, in the order the chunks hold them.
std::vector<std::pair<std::string, std::string>> infoEntries(const std::vector<KeptChunk>& chunks);
// Sets (or, for an empty text, removes) an INFO entry, making or removing the LIST/INFO
// chunk as needed.
void setInfoText(std::vector<KeptChunk>& chunks, const std::string& key, const std::string& text);

struct BroadcastDescription {
    std::string description, originator, originatorReference, date, time;
    std::uint64_t timeReference = 0; // frames since midnight
};
bool broadcastDescription(const std::vector<KeptChunk>& chunks, BroadcastDescription& out);

struct CuePoint {
    std::uint32_t id = 0;
    std::uint64_t frame = 0;
    std::string label;
};
std::vector<CuePoint> cuePoints(const std::vector<KeptChunk>& chunks);

struct Loop {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
std::vector<Loop> sampleLoops(const std::vector<KeptChunk>& chunks);

// The WAV chunks for cue points with labels, and for loops.
std::vector<KeptChunk> cueChunks(const std::vector<CuePoint>& points);
KeptChunk sampleChunk(const std::vector<Loop>& loops, std::uint32_t frameRate);

} // namespace wav
