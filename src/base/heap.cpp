/*
 * Wraps malloc, realloc and free; GetMem and ReAllocMem build on the Try forms and turn their null
 * into an error.
 */
#include "base/heap.hpp"

#include "base/ioresult.hpp"

#include <cstdlib>

namespace rtl {

void* TryGetMem(std::size_t size) noexcept {
    // malloc(0) may return null, which GetMem would report as exhaustion.
    return std::malloc(size ? size : 1);
}

void* TryReAllocMem(void* p, std::size_t size) noexcept {
    return std::realloc(p, size ? size : 1);
}

__attribute__((noinline)) void* GetMem(std::size_t size) {
    void* p = TryGetMem(size);
    if (!p)
        HandleError(203);
    return p;
}

__attribute__((noinline)) void* ReAllocMem(void* p, std::size_t size) {
    void* q = TryReAllocMem(p, size);
    if (!q)
        HandleError(203);
    return q;
}

void FreeMem(void* p) {
    std::free(p);
}

} // namespace rtl
