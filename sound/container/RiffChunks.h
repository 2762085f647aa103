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
// Sets an INFO entry where the key first stands and removes it from everywhere else (an
// empty text: from everywhere), making the LIST/INFO chunk where there is none and removing
// those left empty.
void setInfoText(std::vector<Ton::Chunk>& chunks, const std::string& key, const std::string& text);

// The first bext chunk's description; false where there is none.
bool broadcastDescription(const std::vector<Ton::Chunk>& chunks, Ton::Bext& out);
// The cue points, with their labels; the loops.
std::vector<Ton::Marke> cuePoints(const std::vector<Ton::Chunk>& chunks);
std::vector<Ton::Schleife> sampleLoops(const std::vector<Ton::Chunk>& chunks);

// The setters behind Ton::setBext, setMarken and setSchleifen: each throws Error, changing
// nothing, for what its chunk cannot hold (texts are checked as UTF-8).
void setBroadcastDescription(std::vector<Ton::Chunk>& chunks, const Ton::Bext& bext);
void setCuePoints(std::vector<Ton::Chunk>& chunks, const std::vector<Ton::Marke>& points);
void setSampleLoops(std::vector<Ton::Chunk>& chunks, const std::vector<Ton::Schleife>& loops,
                    std::uint32_t frameRate);

// Makes the positions count from frame `first` of a range of `count` frames: cue points from
// first to first + count and loops within the range move back by first, the others go (with
// their labels, notes and texts); bext's time reference moves on by first.
void keepRange(std::vector<Ton::Chunk>& chunks, std::uint64_t first, std::uint64_t count);

// The WAV chunks for cue points with labels, and for loops, whose frames fit 32 bits (as
// the setters and AIFF's 32-bit positions ensure), at a valid frame rate.
std::vector<Ton::Chunk> cueChunks(const std::vector<Ton::Marke>& points);
Ton::Chunk sampleChunk(const std::vector<Ton::Schleife>& loops, std::uint32_t frameRate);

} // namespace wav
