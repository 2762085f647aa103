// Which channels of a file's frames make a buffer's left and right values: the two of a
// stereo file, the one of a mono file twice, two chosen ones, or the stereo downmix of
// more. Every codec routes its decoded channels through one of these.
#pragma once

#include "base/Format.h"
#include "codec/ExactArithmetic.h"

#include <algorithm>
#include <limits>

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
    // A stereo file's two channels as they are, or a mono file's one to both sides: the
    // frames are the buffer's pairs and need no routing.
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

namespace detail {

// v * weight, rounded before it is added (never fused into the sum).
TON_ALWAYS_INLINE double weighted(double v, double weight) {
    return weight == 1.0 ? v : rounded(v * weight);
}

// One side, term by term over all the frames, so that the frames' sums proceed side by
// side.
TON_ALWAYS_INLINE void routeSide(const double* samples, std::size_t n, unsigned channels,
                                 const Side& side, double* out) {
    const std::size_t terms = side.terms.size();
    if (terms == 0) {
        std::fill_n(out, n, 0.0);
        return;
    }
    const Side::Term first = side.terms[0];
    if (terms == 1 && first.weight == 1.0 && side.divisor == 1.0) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = samples[i * channels + first.channel];
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = weighted(samples[i * channels + first.channel], first.weight);
    for (std::size_t k = 1; k < terms; ++k) {
        const Side::Term term = side.terms[k];
        for (std::size_t i = 0; i < n; ++i)
            out[i] += weighted(samples[i * channels + term.channel], term.weight);
    }
    if (side.divisor != 1.0)
        for (std::size_t i = 0; i < n; ++i)
            out[i] /= side.divisor;
    for (std::size_t i = 0; i < n; ++i)
        if (out[i] != out[i])
            out[i] = std::numeric_limits<double>::quiet_NaN();
}

} // namespace detail

// Routes n frames of decoded samples (`channels` a frame, interleaved) into the buffer's
// two channels: each side's weighted channels summed in channel order, then divided. A
// side of one channel as it is keeps its values bit for bit; a mix that comes out NaN is
// the one quiet NaN, since which payload arithmetic on NaNs keeps differs between
// processors (and between the operand orders a compiler picks). Inline, so that a codec's
// vector path compiles it for its instruction set; the arithmetic is the same on all.
TON_ALWAYS_INLINE void route(const double* samples, std::size_t n, unsigned channels,
                             const Routing& routing, double* links, double* rechts) {
    detail::routeSide(samples, n, channels, routing.left, links);
    detail::routeSide(samples, n, channels, routing.right, rechts);
}

// Routes n frames whose samples (interleaved, `channels` a frame) sampleAt(k) decodes:
// straight into the two channels where the routing is direct, else a slice at a time,
// decoded in one loop the compiler can vectorise and then routed. Every codec decodes
// through this.
template <class SampleAt>
TON_ALWAYS_INLINE void routeSamples(std::size_t n, unsigned channels, const Routing& routing,
                                    SampleAt sampleAt, double* links, double* rechts) {
    if (routing.direct) {
        if (channels == 1) {
            for (std::size_t i = 0; i < n; ++i)
                links[i] = rechts[i] = sampleAt(i);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            links[i] = sampleAt(2 * i);
            rechts[i] = sampleAt(2 * i + 1);
        }
        return;
    }
    constexpr std::size_t kSliceSamples = 1024;
    double slice[kSliceSamples];
    std::vector<double> wide; // a frame wider than the slice
    double* samples = slice;
    std::size_t sliceFrames = kSliceSamples / channels;
    if (sliceFrames == 0) {
        wide.resize(channels);
        samples = wide.data();
        sliceFrames = 1;
    }
    for (std::size_t first = 0; first < n; first += sliceFrames) {
        const std::size_t m = std::min(sliceFrames, n - first);
        for (std::size_t k = 0; k < m * channels; ++k)
            samples[k] = sampleAt(first * channels + k);
        route(samples, m, channels, routing, links + first, rechts + first);
    }
}

// Routes n frames of decoded 16-bit words (the ADPCM codecs' output), read on the 16-bit
// scale.
void routeWords(const int* words, std::size_t n, unsigned channels, const Routing& routing,
                double* links, double* rechts);

} // namespace wav
