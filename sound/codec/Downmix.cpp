// The speaker positions of WAVE_FORMAT_EXTENSIBLE and the weight each gives either side.
#include "codec/Downmix.h"

#include "codec/ExactArithmetic.h"

#include <algorithm>
#include <limits>

namespace wav {
namespace {

// sqrt(1/2), the weight of every position that is not front left or front right.
constexpr double kG = 0.70710678118654752440;

// The speaker positions in bit order: front left, front right, front centre, low
// frequency, back left, back right, front left and right of centre, back centre, side left
// and right, top centre, top front left, centre and right, top back left, centre and right.
enum class Place { Left, Right, Centre, Dropped };
constexpr struct {
    Place place;
    double weight;
} kPositions[] = {
    {Place::Left, 1.0},  {Place::Right, 1.0}, {Place::Centre, kG}, {Place::Dropped, 0.0},
    {Place::Left, kG},   {Place::Right, kG},  {Place::Left, kG},   {Place::Right, kG},
    {Place::Centre, kG}, {Place::Left, kG},   {Place::Right, kG},  {Place::Centre, kG},
    {Place::Left, kG},   {Place::Centre, kG}, {Place::Right, kG},  {Place::Left, kG},
    {Place::Centre, kG}, {Place::Right, kG},
};
constexpr unsigned kPositionCount = sizeof kPositions / sizeof kPositions[0];

void add(Routing& routing, unsigned channel, unsigned position) {
    if (position >= kPositionCount) {
        routing.left.terms.push_back({channel, kG});
        routing.right.terms.push_back({channel, kG});
        return;
    }
    const auto& p = kPositions[position];
    if (p.place == Place::Left || p.place == Place::Centre)
        routing.left.terms.push_back({channel, p.weight});
    if (p.place == Place::Right || p.place == Place::Centre)
        routing.right.terms.push_back({channel, p.weight});
}

Routing averaged(unsigned channels) {
    Routing routing;
    for (unsigned c = 0; c < channels; ++c)
        (c % 2 == 0 ? routing.left : routing.right).terms.push_back({c, 1.0});
    routing.left.divisor = static_cast<double>(routing.left.terms.size());
    routing.right.divisor = static_cast<double>(routing.right.terms.size());
    return routing;
}

// v * weight, rounded before it is added (never fused into the sum).
double weighted(double v, double weight) {
    return weight == 1.0 ? v : rounded(v * weight);
}

// One side, term by term over all the frames, so that the frames' sums proceed side by
// side.
void routeSide(const double* samples, std::size_t n, unsigned channels, const Side& side,
               double* out) {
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

} // namespace

void route(const double* samples, std::size_t n, unsigned channels, const Routing& routing,
           double* links, double* rechts) {
    routeSide(samples, n, channels, routing.left, links);
    routeSide(samples, n, channels, routing.right, rechts);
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
    routing.direct = links == 0 && rechts == (format.channels == 1 ? 0u : 1u);
    return routing;
}

} // namespace wav
