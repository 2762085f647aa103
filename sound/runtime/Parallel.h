// Work split over threads, for the large sounds where that pays: the parts run on threads
// that stay for the next call (the caller's takes part 0), and the results never depend on
// how many there are. A part no thread is free for (none can be started, or all are busy)
// runs on the caller's thread after part 0, so a part may wait for part 0 but for no other.
#pragma once

#include <cstdint>
#include <functional>

namespace wav::parallel {

// The most threads one call uses; 0 asks for the default (the hardware's threads, at most
// 8), and 1 turns threads off.
void setLimit(unsigned threads);
unsigned limit();

// How many parts work of `units` splits into, at least minimumPerPart units each, and no
// more than the limit.
unsigned partsFor(std::uint64_t units, std::uint64_t minimumPerPart);

// Runs work(part) for every part in 0 ... parts - 1 and waits for all of them. The first
// exception any part throws is rethrown once all have ended.
void run(unsigned parts, const std::function<void(unsigned)>& work);

} // namespace wav::parallel
