// The thread limit and the runner that splits work over threads: a pool of threads that
// wait for the next call, since starting seven threads for every call cost about as much
// as reading a one-minute file.
#include "runtime/Parallel.h"

#include "platform/NativeFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace wav::parallel {
namespace {

constexpr unsigned kDefaultMost = 8;
// The pool never holds more threads than this, however many calls run at once; parts no
// thread is free for run on their caller's thread.
constexpr unsigned kMostWorkers = 64;

// Asked once: the system reads it from a file each time.
unsigned hardwareDefault() {
    static const unsigned threads = std::clamp(native::processorsAvailable(), 1u, kDefaultMost);
    return threads;
}

std::atomic<unsigned> configured{0};

// One call of run: its parts are claimed one at a time, by its caller and by idle workers.
struct Job {
    Job(const std::function<void(unsigned)>& w, unsigned n) : work(&w), parts(n) {}

    const std::function<void(unsigned)>* work;
    unsigned parts;
    unsigned claimed = 1; // part 0 is the caller's
    unsigned ended = 0;
    std::exception_ptr first;
    std::condition_variable allEnded;
};

class Pool {
public:
    void run(unsigned parts, const std::function<void(unsigned)>& work) {
        Job job(work, parts);
        std::unique_lock<std::mutex> held(lock_);
        waiting_.push_back(&job);
        startWorkers(parts - 1);
        wake_.notify_all();
        runPart(job, 0, held);
        // Parts no worker has taken run here, after part 0, as where no thread can start.
        while (job.claimed < job.parts)
            runPart(job, claim(job), held);
        job.allEnded.wait(held, [&] { return job.ended == job.parts; });
        if (job.first)
            std::rethrow_exception(job.first);
    }

private:
    // The next part of the job; the job leaves the queue with its last. With the lock held.
    unsigned claim(Job& job) {
        const unsigned part = job.claimed++;
        if (job.claimed == job.parts)
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &job));
        return part;
    }

    // Runs a part without the lock (held on entry) and counts it ended with the lock held
    // again; the job may be gone once the last part is counted.
    void runPart(Job& job, unsigned part, std::unique_lock<std::mutex>& held) {
        held.unlock();
        std::exception_ptr failure;
        try {
            (*job.work)(part);
        } catch (...) {
            failure = std::current_exception();
        }
        held.lock();
        if (failure && !job.first)
            job.first = failure;
        if (++job.ended == job.parts)
            job.allEnded.notify_all();
    }

    // Enough workers for `wanted` idle ones, as far as threads can be started; with the
    // lock held.
    void startWorkers(unsigned wanted) {
        while (idle_ < wanted && workers_ < kMostWorkers) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++workers_;
            ++idle_;
        }
    }

    void serve() {
        std::unique_lock<std::mutex> held(lock_);
        for (;;) {
            wake_.wait(held, [&] { return !waiting_.empty(); });
            --idle_;
            Job& job = *waiting_.front();
            runPart(job, claim(job), held);
            ++idle_;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job*> waiting_; // the jobs with parts not yet claimed, oldest first
    unsigned workers_ = 0;
    unsigned idle_ = 0; // started workers not running a part
};

// Made on first use and never destroyed: its workers wait on it until the process ends. A
// child process of fork has none of them and makes a pool of its own.
std::atomic<Pool*> shared{nullptr};

void forgetPoolInChild() {
    shared.store(nullptr, std::memory_order_relaxed);
}

Pool& pool() {
    static std::mutex making;
    static const bool registered = (native::afterForkInChild(forgetPoolInChild), true);
    (void)registered;
    const std::lock_guard<std::mutex> held(making);
    Pool* p = shared.load(std::memory_order_relaxed);
    if (p == nullptr) {
        p = new Pool;
        shared.store(p, std::memory_order_relaxed);
    }
    return *p;
}

} // namespace

void setLimit(unsigned threads) {
    configured.store(threads, std::memory_order_relaxed);
}

unsigned limit() {
    const unsigned n = configured.load(std::memory_order_relaxed);
    return n == 0 ? hardwareDefault() : n;
}

unsigned partsFor(std::uint64_t units, std::uint64_t minimumPerPart) {
    const std::uint64_t parts = std::max<std::uint64_t>(1, units / minimumPerPart);
    return static_cast<unsigned>(std::min<std::uint64_t>(parts, limit()));
}

void run(unsigned parts, const std::function<void(unsigned)>& work) {
    if (parts <= 1) {
        if (parts == 1)
            work(0);
        return;
    }
    pool().run(parts, work);
}

} // namespace wav::parallel

namespace wav::parallel {
namespace {

// How long the helper stays awake after a job, looking for the next.
constexpr std::chrono::microseconds kAwake{500};

} // namespace

Helper::Helper() = default;

Helper::~Helper() {
    if (!thread_.joinable())
        return;
    stop_.store(true);
    wake();
    thread_.join();
}

void Helper::start() {
    if (thread_.joinable())
        return;
    try {
        thread_ = std::thread(&Helper::run, this);
    } catch (const std::system_error&) { // no thread to be had: the caller takes every piece
    }
}

// Piece `next` may be taken where it is in the job and among the `ahead` pieces after those
// taken back (the end is read first: a piece below it is the current job's, whose
// fields are then set).
bool Helper::claimable(std::uint64_t next) const {
    return next < end_.load() && next < back_.load() + ahead_.load();
}

bool Helper::canClaim() const {
    return claimable(next_.load());
}

// Takes the next piece where there is one.
std::optional<std::uint64_t> Helper::claim() {
    std::uint64_t next = next_.load();
    for (;;) {
        if (!claimable(next))
            return std::nullopt;
        if (next_.compare_exchange_weak(next, next + 1))
            return next;
    }
}

// The lock, taken once, orders the change before the helper's look at it while it falls
// asleep.
void Helper::wake() {
    { const std::lock_guard<std::mutex> held(lock_); }
    woken_.notify_one();
}

void Helper::run() {
    while (!stop_.load()) {
        if (const std::optional<std::uint64_t> piece = claim()) {
            const std::size_t slot = *piece % kMostAhead;
            try {
                work_(static_cast<std::size_t>(*piece - first_), true);
            } catch (...) {
                failures_[slot] = std::current_exception();
            }
            done_[slot].store(*piece + 1, std::memory_order_release);
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + kAwake;
        while (!stop_.load() && !canClaim() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::unique_lock<std::mutex> held(lock_);
        woken_.wait(held, [&] { return stop_.load() || canClaim(); });
    }
}

Helper::Job::Job(Helper& helper, std::size_t pieces, std::size_t ahead,
                 std::function<void(std::size_t, bool)> work)
    : helper_(helper) {
    // Every piece before has been taken back (back_ is where the last job ended): the
    // helper is on none of them.
    helper.first_ = helper.next_.load();
    helper.work_ = std::move(work);
    helper.ahead_.store(std::clamp<std::uint64_t>(ahead, 1, kMostAhead));
    helper.end_.store(helper.first_ + pieces);
    helper.start();
    helper.wake();
}

// The pieces below back_ are done, whatever they threw: those from back_ on that were
// claimed are the helper's.
void Helper::Job::take(std::size_t k) {
    Helper& h = helper_;
    const std::uint64_t piece = h.first_ + k;
    std::exception_ptr failure;
    std::uint64_t expected = piece;
    if (h.next_.compare_exchange_strong(expected, piece + 1)) {
        try {
            h.work_(k, false);
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        const std::size_t slot = piece % kMostAhead;
        while (h.done_[slot].load(std::memory_order_acquire) != piece + 1)
            std::this_thread::yield();
        failure = std::exchange(h.failures_[slot], nullptr);
    }
    h.back_.store(piece + 1);
    h.wake();
    if (failure)
        std::rethrow_exception(failure);
}

// No piece starts after this; the helper's are waited for, and what they threw dropped.
Helper::Job::~Job() {
    Helper& h = helper_;
    // No piece past the end is ever claimed: those the helper took lie below next.
    const std::uint64_t end = h.end_.load();
    const std::uint64_t next = h.next_.exchange(end);
    for (std::uint64_t piece = h.back_.load(); piece < next; ++piece) {
        const std::size_t slot = piece % kMostAhead;
        while (h.done_[slot].load(std::memory_order_acquire) != piece + 1)
            std::this_thread::yield();
        h.failures_[slot] = nullptr;
    }
    h.back_.store(end);
}

} // namespace wav::parallel
