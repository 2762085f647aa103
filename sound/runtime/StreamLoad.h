// A stream's frames, decoded while its next bytes arrive: the source reads ahead on a thread
// of its own, the caller's thread waits for each megabyte and hands it to a helper (several
// where they pay), and the blocks decoded take the next bytes. A stream then loads about as
// fast as it delivers, and holds the sample arrays and a few blocks.
#pragma once

#include "codec/Downmix.h"
#include "container/Layout.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace wav {

class StreamSource;

// Where a stream's frames go: a buffer's own storage where the most the range can hold
// fits its capacity; else two arrays of their own that grow as the frames arrive, so that
// a stream that claims more than it sends costs what it sent.
class StreamFrames {
public:
    StreamFrames(double* links, double* rechts, std::size_t capacity, std::uint64_t most);
    ~StreamFrames();
    StreamFrames(const StreamFrames&) = delete;
    StreamFrames& operator=(const StreamFrames&) = delete;

    // Room for n frames (n <= most), for any number of threads at once: the arrays do not
    // move while the lease lasts. Throws std::bad_alloc.
    std::shared_lock<std::shared_mutex> lease(std::uint64_t n);
    // Valid while a lease lasts.
    double* links() const { return own_ ? ownLinks_ : links_; }
    double* rechts() const { return own_ ? ownRechts_ : rechts_; }

    // Puts the first n frames where they stay: into the buffer's storage where they fit its
    // capacity, else into arrays of their own of exactly n frames, which ownsArrays() then
    // tells and take() hands over (for storage::release with n).
    void finish(std::size_t n);
    bool ownsArrays() const { return own_; }
    void take(double*& links, double*& rechts);

private:
    double* links_;
    double* rechts_;
    std::size_t capacity_;
    std::uint64_t most_;
    bool own_;
    double* ownLinks_ = nullptr;
    double* ownRechts_ = nullptr;
    std::size_t linksSize_ = 0;
    std::size_t rechtsSize_ = 0;

    void reserve(std::uint64_t n);
    // Both arrays of n frames, keeping their values (each stays as it was where it fails).
    void resize(std::size_t n);
    std::shared_mutex growing_;
};

// Decodes frames [first, last) of a stream's layout (one with completeStream; last may lie
// past its end) while the bytes arrive, starting at frame `start` (the first of the unit
// that holds `first`, or 0 for a codec whose units depend on those before) and dropping the
// frames before `first`. A range that reaches the end of the data reads it all and completes
// the layout (the chunks after the data included); one that ends before stops reading once
// it is complete. Returns the frames decoded, from `first` on.
std::uint64_t decodeStream(StreamSource& source, Layout& layout, const Routing& routing,
                           std::uint64_t start, std::uint64_t first, std::uint64_t last,
                           StreamFrames& into);

} // namespace wav
