// Work split over threads, for the large sounds where that pays: each part runs on a thread
// of its own (the caller's among them), and the results never depend on how many there
// are. Where a thread cannot be started, its part runs on the caller's thread.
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
