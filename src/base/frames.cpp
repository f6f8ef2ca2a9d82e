#include "base/frames.hpp"

#include "base/reserve_stack.hpp"
#include "base/stack.hpp"

namespace rtl {

DumpFrames ErrorFrames;

void WalkFrames(FramePointer frame, std::uintptr_t floor, FrameVisitor visit, void* context) {
    std::uintptr_t current = AsUnsigned(frame);
    std::uintptr_t previous = floor;
    // A frame holds two pointers, both below the top of its stack.
    constexpr std::uintptr_t FrameSize = 2 * sizeof(void*);
    // From the reserve stack the chain goes on once into the thread's stack,
    // at the switch's frame: that and the frames above it there are live,
    // wherever the two stacks lie to each other.
    bool reserve = OnReserveStack(floor);
    // A walk from the fault path's own stack, after an overflow of the
    // reserve stack, finds the frames that overflowed live there.
    bool fromThreadStack = floor >= StackBottom && floor < StackTop;
    if (!reserve && !fromThreadStack && OnReserveStack(current)) {
        reserve = true;
        previous = ReserveStackLayout().low - 1;
    }
    for (;;) {
        if (reserve && !OnReserveStack(current)) {
            reserve = false;
            previous = ReserveStackEntry - 1;
        }
        std::uintptr_t top = reserve ? ReserveStackLayout().top : StackTop;
        bool inside = reserve || current >= StackBottom;
        if (!(current > previous && inside && current < top && top - current >= FrameSize))
            return;
        auto f = reinterpret_cast<FramePointer>(current);
        FramePointer next = Get_Caller_Frame(f);
        if (!visit(context, Get_Caller_Addr(f), next))
            return;
        previous = current;
        current = AsUnsigned(next);
    }
}

void CaptureDump(FramePointer frame, DumpFrames& into) {
    into.frame = frame;
    into.count = 0;
    // Unlike the raise's capture, the dump keeps the return address of a
    // frame whose caller link is empty.
    WalkFrames(frame, AsUnsigned(frame) - 1, [&into](CodePointer address, FramePointer next) {
        if (!address)
            return false;
        into.addresses[into.count++] = address;
        return next && into.count < MaxDumpFrames;
    });
}

} // namespace rtl
