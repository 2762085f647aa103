// What a codec hands from one decoded run of frames to the next within a load: QuickTime's
// IMA packets continue each channel's decoder where the packet before ended. Empty at the
// start of a load.
#pragma once

#include <vector>

namespace wav {

struct Carry {
    std::vector<int> state;
};

} // namespace wav
