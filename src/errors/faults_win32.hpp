#pragma once
// The processor-fault filter on 32-bit Windows, registered as the process's
// unhandled-exception filter.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace rtl {

// Maps the exception code to a run-time error, records it in the hand-over
// table and lets the faulting thread continue in JumpToHandleErrorFrame, as
// if the faulting instruction had called it (EXCEPTION_CONTINUE_EXECUTION).
// A prefetch that faulted runs again, and the start-up SSE probe is skipped
// over; neither is reported. A fault on a foreign stack segment, or with
// the table full, goes on to the platform (EXCEPTION_CONTINUE_SEARCH).
LONG WINAPI Syswin32_I386_Exception_Handler(EXCEPTION_POINTERS* info);

// Whether the instruction at address, behind up to 14 prefixes, is a
// prefetch (0F 0D or 0F 18). False when its 16 bytes cannot be read.
bool Is_Prefetch(const void* address);

} // namespace rtl
