// The speaker positions of WAVE_FORMAT_EXTENSIBLE and the weight each gives either side.
#include "codec/Downmix.h"

#include "codec/SixteenBit.h"

#include <iterator>

namespace wav {
namespace {

// sqrt(1/2), the weight of every position that is not front left or front right.
constexpr double kG = 0.70710678118654752440;

// The speaker positions in bit order: front left, front right, front centre, low
// frequency, back left, back right, front left and right of centre, back centre, side left
// and right, top centre, top front left, centre and right, top back left, centre and right.
// A position past them (or none) counts as a centre one.
enum class Place { Left, Right, Centre, Dropped };
constexpr Place kPositions[] = {
    Place::Left, Place::Right,  Place::Centre, Place::Dropped, Place::Left,   Place::Right,
    Place::Left, Place::Right,  Place::Centre, Place::Left,    Place::Right,  Place::Centre,
    Place::Left, Place::Centre, Place::Right,  Place::Left,    Place::Centre, Place::Right,
};
constexpr unsigned kPositionCount = std::size(kPositions);

void add(Routing& routing, unsigned channel, unsigned position) {
    const Place place = position < kPositionCount ? kPositions[position] : Place::Centre;
    const double weight = position < 2 ? 1.0 : kG; // front left and right as they are
    if (place == Place::Left || place == Place::Centre)
        routing.left.terms.push_back({channel, weight});
    if (place == Place::Right || place == Place::Centre)
        routing.right.terms.push_back({channel, weight});
}

Routing averaged(unsigned channels) {
    Routing routing;
    for (unsigned c = 0; c < channels; ++c)
        (c % 2 == 0 ? routing.left : routing.right).terms.push_back({c, 1.0});
    routing.left.divisor = static_cast<double>(routing.left.terms.size());
    routing.right.divisor = static_cast<double>(routing.right.terms.size());
    return routing;
}

} // namespace

void routeWords(const int* words, std::size_t n, unsigned channels, const Routing& routing,
                double* links, double* rechts) {
    routeSamples(
        n, channels, routing, [words](std::size_t k) { return sixteenBitReading(words[k]); }, links,
        rechts);
}

Routing downmix(const Format& format) {
    if (format.channels <= 2)
        return picked(format, 0, format.channels - 1);
    if (format.channelMask && *format.channelMask == 0)
        return averaged(format.channels);
    Routing routing;
    // Without a mask the channels stand in the standard order, which is the bit order.
    const std::uint32_t mask = format.channelMask ? *format.channelMask : 0xFFFFFFFFu;
    unsigned channel = 0;
    for (unsigned bit = 0; bit < 32 && channel < format.channels; ++bit)
        if (mask >> bit & 1u)
            add(routing, channel++, bit);
    for (; channel < format.channels; ++channel)
        add(routing, channel, kPositionCount);
    return routing;
}

Routing picked(const Format& format, unsigned links, unsigned rechts) {
    Routing routing;
    routing.left.terms.push_back({links, 1.0});
    routing.right.terms.push_back({rechts, 1.0});
    // Only a file of one or two channels holds its frames as the buffer's pairs.
    routing.direct = format.channels <= 2 && links == 0 && rechts == format.channels - 1;
    return routing;
}

} // namespace wav
