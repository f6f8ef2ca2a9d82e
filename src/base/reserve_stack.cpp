#include "base/reserve_stack.hpp"

#include "base/frames.hpp"
#include "base/stack.hpp"

namespace rtl {

std::uintptr_t ReserveStackEntry = 0;

bool OnReserveStack(std::uintptr_t address) {
    const ReserveStackBounds& b = ReserveStackLayout();
    return address >= b.low && address < b.top;
}

bool InReserveStackGuard(std::uintptr_t address) {
    const ReserveStackBounds& b = ReserveStackLayout();
    return address >= b.guardLow && address < b.low;
}

void RunOnReserveStack(void (*body)(void* context), void* context) {
    std::uintptr_t sp = AsUnsigned(__builtin_frame_address(0));
    // Only from the thread's own stack: anywhere else the frames in use may
    // be the very ones the switch would write over.
    if (StackBottom == 0 || sp < StackBottom || sp >= StackTop) {
        body(context);
        return;
    }
    GuardReserveStack();
    CallOnReserveStack(body, context);
}

} // namespace rtl
