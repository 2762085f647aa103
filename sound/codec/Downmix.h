// Which channels of a file's frames make a buffer's left and right values: the two of a
// stereo file, the one of a mono file twice, two chosen ones, or the stereo downmix of
// more. Every codec routes its decoded channels through one of these.
#pragma once

#include "base/Format.h"

#include <cstddef>
#include <vector>

namespace wav {

// One side of the buffer: the sum, in channel order, of its channels times their
// weights, divided by the divisor.
struct Side {
    struct Term {
        unsigned channel;
        double weight;
    };
    std::vector<Term> terms;
    double divisor = 1.0;
};

struct Routing {
    Side left;
    Side right;
    // Channel 0 to the left and channel 1 (or 0 again, for mono) to the right, as they are.
    bool direct = false;
};

// The ITU-R BS.775 Lo/Ro downmix for more than two channels, by their speakers (the mask,
// or the standard order where the header states none): front left and right with weight
// 1 to their side, the other left and right positions with sqrt(1/2), centre positions to
// both with sqrt(1/2), the low-frequency channel left out, channels without a known
// position to both with sqrt(1/2). Without speakers (a mask of 0), the odd channels (1st,
// 3rd, ...) are averaged into the left and the even ones into the right. One or two
// channels are routed directly.
Routing downmix(const Format& format);

// Channel `links` to the left and `rechts` to the right (0-based, below format.channels).
Routing picked(const Format& format, unsigned links, unsigned rechts);

// Routes n frames of decoded samples (`channels` a frame, interleaved) into the buffer's
// two channels: each side's weighted channels summed in channel order, then divided. A
// side of one channel as it is keeps its values bit for bit; a mix that comes out NaN is
// the one quiet NaN, since which payload arithmetic on NaNs keeps differs between
// processors (and between the operand orders a compiler picks).
void route(const double* samples, std::size_t n, unsigned channels, const Routing& routing,
           double* links, double* rechts);

} // namespace wav
