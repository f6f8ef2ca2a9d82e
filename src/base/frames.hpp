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

inline std::uintptr_t AsUnsigned(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

} // namespace rtl
