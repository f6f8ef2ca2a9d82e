#pragma once
// The heap of the run-time layer. Exhaustion is run-time error 203 and a bad
// release 204, both through HandleError, so they reach the caller's point.

#include <cstddef>

namespace rtl {

// Never returns null: an exhausted heap reports 203.
void* GetMem(std::size_t size);
// Never returns null for size > 0; the old block stays valid on failure (203).
void* ReAllocMem(void* p, std::size_t size);
void FreeMem(void* p);

// For the crash path: null instead of a run-time error.
void* TryGetMem(std::size_t size) noexcept;
void* TryReAllocMem(void* p, std::size_t size) noexcept;

} // namespace rtl
