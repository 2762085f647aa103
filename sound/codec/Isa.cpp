// Which instruction sets the processor has, and the one chosen.
#include "codec/Isa.h"

#include <atomic>

namespace wav {
namespace {

Isa fastestIsa() {
    return availableIsas().back();
}

std::atomic<Isa> chosenIsa{fastestIsa()};

} // namespace

std::vector<Isa> availableIsas() {
    std::vector<Isa> isas{Isa::Scalar};
#ifdef TON_AVX2_DISPATCH
    __builtin_cpu_init(); // asked during static initialisation too
#endif
#ifdef TON_SSE2
    isas.push_back(Isa::Sse2);
#endif
#ifdef TON_AVX2_DISPATCH
    if (__builtin_cpu_supports("avx2")) {
        isas.push_back(Isa::Avx2);
        if (__builtin_cpu_supports("avx512f")) // the AVX2 path's, wider
            isas.push_back(Isa::Avx512);
    }
#endif
    return isas;
}

void useIsa(Isa isa) {
    chosenIsa.store(isa, std::memory_order_relaxed);
}

Isa isaInUse() {
    return chosenIsa.load(std::memory_order_relaxed);
}

} // namespace wav
