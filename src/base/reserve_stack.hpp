#pragma once
// The reserve stack: a block of the run-time's own on which the reports and
// the end of the process they lead to run, so that the depth left on the
// thread's stack does not decide whether a report is whole.
//
// Below the block lies a guard that no frame may touch: a fault there is an
// overflow of the reserve stack, which the fault handler treats as it treats
// one of the thread's stack. Frames on the reserve stack link to the
// switch's frame on the thread's stack, so a walk goes on from one into the
// other.

#include <cstdint>

namespace rtl {

// Whether address lies on the reserve stack proper, or in its guard.
bool OnReserveStack(std::uintptr_t address);
bool InReserveStackGuard(std::uintptr_t address);
// While frames on the reserve stack are live: the frame that the switch left
// on the thread's stack. It and the frames above it are the thread's live
// frames.
extern std::uintptr_t ReserveStackEntry;

// Runs body(context) on the reserve stack when called on the thread's own
// stack, in place otherwise: on the reserve stack already (a report's own
// error), on the fault path's after an overflow, or before the stack's
// bounds are known. Returns when body does. A raise inside body may unwind
// back across the switch to a block on the thread's stack.
void RunOnReserveStack(void (*body)(void* context), void* context);

template <class Body> void RunOnReserveStack(Body&& body) {
    RunOnReserveStack([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// The platform's part (reserve_stack_posix.cpp, reserve_stack_win32.cpp).
// Where the block lies: the guard from guardLow up to low, the stack proper
// from low up to top (16-byte aligned).
struct ReserveStackBounds {
    std::uintptr_t guardLow;
    std::uintptr_t low;
    std::uintptr_t top;
};
const ReserveStackBounds& ReserveStackLayout();
// Calls body(context) with the stack pointer at the top of the reserve
// stack, leaving the switch's frame in ReserveStackEntry.
void CallOnReserveStack(void (*body)(void* context), void* context);
// Makes the guard beneath the reserve stack whole again where a fault uses
// it up, and sets it up the first time; a no-op while the frames in use
// stand close above it.
void GuardReserveStack();

} // namespace rtl
