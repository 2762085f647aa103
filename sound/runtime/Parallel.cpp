// The thread limit and the runner that splits work over threads.
#include "runtime/Parallel.h"

#include "platform/NativeFile.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace wav::parallel {
namespace {

constexpr unsigned kDefaultMost = 8;

// Asked once: the system reads it from a file each time.
unsigned hardwareDefault() {
    static const unsigned threads = std::clamp(native::processorsAvailable(), 1u, kDefaultMost);
    return threads;
}

std::atomic<unsigned> configured{0};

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
    std::mutex firstLock;
    std::exception_ptr first;
    const auto guarded = [&](unsigned part) {
        try {
            work(part);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(firstLock);
            if (!first)
                first = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<unsigned> onCaller{0};
    threads.reserve(parts);
    onCaller.reserve(parts);
    for (unsigned part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(guarded, part);
        } catch (const std::system_error&) {
            onCaller.push_back(part);
        }
    }
    for (unsigned part : onCaller)
        guarded(part);
    for (std::thread& thread : threads)
        thread.join();
    if (first)
        std::rethrow_exception(first);
}

} // namespace wav::parallel
