// The AIFF and AIFF-C containers (Apple's, big-endian): where the frames of a file are and
// what they are. Ton reads them; it writes WAV.
#pragma once

#include "container/Layout.h"

#include <cstddef>

namespace wav {

bool isAiff(const unsigned char* first, std::size_t got);
// Walks the chunks of an AIFF or AIFF-C file and checks its COMM chunk. Throws Error naming
// the reason when the file cannot be loaded.
Layout readAiffLayout(ByteSource& source, Walk walk);

} // namespace wav
