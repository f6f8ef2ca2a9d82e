#pragma once
// Code addresses and frames. A frame is a frame-pointer value: at the frame
// lies the caller's frame, one pointer further the return address into the
// caller. Every routine of the system keeps its frame pointer.

#include <cstdint>

namespace rtl {

using CodePointer = const void*;
using FramePointer = void*;

inline CodePointer Get_Caller_Addr(FramePointer frame) {
    return frame ? static_cast<CodePointer*>(frame)[1] : nullptr;
}

inline FramePointer Get_Caller_Frame(FramePointer frame) {
    return frame ? static_cast<FramePointer*>(frame)[0] : nullptr;
}

inline std::uintptr_t AsUnsigned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// The one walk over the frame chain that the raise's capture and the stack
// dump share. From frame on, it calls visit(return address, caller's frame)
// for each frame that lies above floor and above every frame visited before
// it, and wholly inside the thread's stack, or inside the reserve stack of
// base/reserve_stack.hpp when floor lies there (a walk from there goes on
// into the thread's stack above the switch); it stops at the first frame
// that does not, or when visit returns false. Nothing outside the two
// stacks is ever read.
using FrameVisitor = bool (*)(void* context, CodePointer address, FramePointer next);
void WalkFrames(FramePointer frame, std::uintptr_t floor, FrameVisitor visit, void* context);

template <class Visit> void WalkFrames(FramePointer frame, std::uintptr_t floor, Visit&& visit) {
    WalkFrames(
        frame, floor,
        [](void* context, CodePointer address, FramePointer next) {
            return (*static_cast<Visit*>(context))(address, next);
        },
        &visit);
}

// The most lines a stack dump writes, and the return addresses of the dump
// of the last run-time error's frame, taken when it was recorded: unwinding
// may reuse that frame before the report is written.
inline constexpr int MaxDumpFrames = 257;
struct DumpFrames {
    FramePointer frame;
    std::int32_t count;
    CodePointer addresses[MaxDumpFrames];
};
// The dump's return addresses from frame, at most MaxDumpFrames.
void CaptureDump(FramePointer frame, DumpFrames& into);
extern DumpFrames ErrorFrames;

} // namespace rtl
