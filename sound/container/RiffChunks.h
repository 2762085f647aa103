// The chunks a WAV file carries besides its samples, read and made: LIST/INFO texts, the
// Broadcast WAV description (bext), cue points with their labels (cue , LIST/adtl labl),
// and sampler loops (smpl), as the public types that describe them. AIFF's own metadata is
// turned into these.
#pragma once

#include <sound/Ton.h>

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
std::string infoText(const std::vector<Ton::Chunk>& chunks, const std::string& key);
// Every INFO entry, key and text, in the order the chunks hold them.
std::vector<std::pair<std::string, std::string>> infoEntries(const std::vector<Ton::Chunk>& chunks);
// Sets (or, for an empty text, removes) an INFO entry, making or removing the LIST/INFO
// chunk as needed.
void setInfoText(std::vector<Ton::Chunk>& chunks, const std::string& key, const std::string& text);

// The first bext chunk's description; false where there is none.
bool broadcastDescription(const std::vector<Ton::Chunk>& chunks, Ton::Bext& out);
// The cue points, with their labels; the loops.
std::vector<Ton::Marke> cuePoints(const std::vector<Ton::Chunk>& chunks);
std::vector<Ton::Schleife> sampleLoops(const std::vector<Ton::Chunk>& chunks);

// The WAV chunks for cue points with labels, and for loops.
std::vector<Ton::Chunk> cueChunks(const std::vector<Ton::Marke>& points);
Ton::Chunk sampleChunk(const std::vector<Ton::Schleife>& loops, std::uint32_t frameRate);

} // namespace wav
