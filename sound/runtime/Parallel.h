// Work split over threads, for the large sounds where that pays: the parts run on threads
// that stay for the next call (the caller's takes part 0), and the results never depend on
// how many there are. A part no thread is free for (none can be started, or all are busy)
// runs on the caller's thread after part 0, so a part may wait for part 0 but for no other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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

// A thread of its own that shares the pieces of the caller's jobs, one job at a time: the
// caller takes the pieces back in order, doing each itself that the helper has not taken,
// while the helper does the next one no one has. So the caller never waits for the helper
// to start (a job it comes to late, the caller does alone), only for a piece it is on.
// After a job it stays awake a moment before it sleeps, so that jobs that follow each
// other closely find it at work. Its thread starts with its first job, so that a helper
// never given one costs none; where no thread can be started, the caller does each job
// alone (and the next job tries again).
class Helper {
public:
    Helper();
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // One job: work(k) for every piece k in 0 ... pieces - 1, the helper at most `ahead`
    // pieces past the last one taken back. take() each piece in turn; the destructor leaves
    // the job (no piece is started then, and it waits for the helper's), so that what the
    // work refers to may go once it has ended.
    class Job {
    public:
        // work(k, onHelper): onHelper tells the helper's thread from the caller's.
        Job(Helper& helper, std::size_t pieces, std::size_t ahead,
            std::function<void(std::size_t, bool)> work);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        // Piece k done, k = 0, 1, ... in turn; rethrows what its work threw.
        void take(std::size_t k);

    private:
        Helper& helper_;
    };

private:
    static constexpr std::size_t kMostAhead = 64;

    void start();
    void run();
    std::optional<std::uint64_t> claim();
    bool claimable(std::uint64_t next) const;
    bool canClaim() const;
    void wake();

    // Pieces are numbered on from job to job; a job holds [first_, end_).
    std::atomic<std::uint64_t> next_{0}; // the next piece no one has taken
    std::atomic<std::uint64_t> end_{0};
    std::atomic<std::uint64_t> back_{0}; // the pieces taken back
    std::atomic<std::uint64_t> ahead_{0};
    std::uint64_t first_ = 0;
    std::function<void(std::size_t, bool)> work_;
    std::atomic<std::uint64_t> done_[kMostAhead]{}; // piece + 1, once the helper has done it
    std::exception_ptr failures_[kMostAhead];
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable woken_;
    std::thread thread_;
};

} // namespace wav::parallel
