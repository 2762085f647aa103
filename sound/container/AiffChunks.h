// The kept chunks in the forms each container carries them in. A buffer keeps its chunks in
// WAV's forms (an AIFF file's metadata arrives as those), and an AIFF file's other chunks
// (COMT, APPL, ID3 , ...) as they were, marked as AIFF's own (Ton::Chunk::form); each save
// writes what its container can carry.
#pragma once

#include "container/Layout.h"

#include <string>
#include <vector>

namespace wav {

// The chunks an AIFF file describes its samples with (COMM, SSND, FVER): not kept.
bool describesAiffSamples(const std::string& id);

// As an AIFF file carries them: of WAV's forms, INFO's title, author, copyright and comment
// (INAM, IART, ICOP, ICMT) as NAME, AUTH, "(c) " and ANNO; cue points with their labels as
// MARK markers; the first smpl loop as INST's sustain loop between two markers (added where
// no cue point marks its ends); "id3 " as "ID3 "; WAV's own chunks (bext, iXML, other LIST
// chunks and INFO entries, ...) left out; unknown ones as they are. AIFF's own as they are,
// whatever their ids.
std::vector<Ton::Chunk> aiffChunksOf(const std::vector<Ton::Chunk>& kept);

// As a WAV file carries them: WAV's forms as they are, whatever their ids; of AIFF's own,
// "ID3 " as "id3 ", those without a WAV form (COMT, APPL, MIDI, AESD, CHAN, ...) left out,
// the rest as they are.
std::vector<Ton::Chunk> wavChunksOf(const std::vector<Ton::Chunk>& kept);

} // namespace wav
