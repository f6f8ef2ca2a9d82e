#pragma once
// Exceptions: the per-thread stacks of protected blocks and of raised
// objects, the raise, and the protocol that protected blocks follow.
//
// A raise records the object on ExceptObjectStack. With no protected block
// active it goes straight to DoUnhandledException, so nothing is unwound and
// the report sees the stack as it was; otherwise it throws ResumeSignal,
// which only the innermost block catches. Nothing else ever throws through
// the system's code.

#include "../base/frames.hpp"
#include "../errors/objects.hpp"

#include <cstdint>

namespace rtl {

struct ExceptAddrRecord {
    // The guarded part is a C++ try block; its catch is the resume point.
    void* ResumePoint;
    ExceptAddrRecord* Next;
    std::int32_t BlockKind;
};

struct ExceptObjectRecord {
    TObject* Object;
    CodePointer Address;
    ExceptObjectRecord* Next;
    std::int32_t RefCount;
    std::int32_t FrameCount;
    // Innermost caller first; null when nothing was captured.
    CodePointer* Frames;
};

extern thread_local ExceptAddrRecord* ExceptAddrStack;
extern thread_local ExceptObjectRecord* ExceptObjectStack;

using TExceptProc = void (*)(TObject* object, CodePointer address, std::int32_t frameCount,
                             CodePointer* frames);
// Called for an exception that no block handles.
extern TExceptProc ExceptProc;
// Called at every raise that finds a protected block.
extern TExceptProc RaiseProc;

extern std::int32_t RaiseMaxFrameCount;
extern std::uint16_t Max_Frame_Dump;
// The class value with which Catches accepts any object.
extern const TClass* const CatchAllExceptions;

// What resumes the innermost protected block.
struct ResumeSignal {};

[[noreturn]] void RaiseExceptionObject(TObject* object, CodePointer address, FramePointer frame);
void PushExceptObject(TObject* object, CodePointer address, FramePointer frame);
void* PushExceptAddr(std::int32_t kind, void* resumePoint, ExceptAddrRecord* record);
void PopAddrStack();
TObject* PopObjectStack();
TObject* PopSecondObjectStack();
[[noreturn]] void ReRaise();
TObject* Catches(const TClass* cls);
void DestroyException(TObject* object);
ExceptObjectRecord* RaiseList();
void SysInitExceptions();
[[noreturn]] void DoUnhandledException();

// A block whose cleanup runs whichever way the guarded part ends; after a
// raise inside, the cleanup runs and the exception is raised again.
template <class Body, class Cleanup> void TryFinally(Body&& body, Cleanup&& cleanup) {
    ExceptAddrRecord record;
    PushExceptAddr(1, nullptr, &record);
    try {
        body();
    } catch (const ResumeSignal&) {
        PopAddrStack();
        cleanup();
        ReRaise();
    }
    PopAddrStack();
    cleanup();
}

// A block whose handler runs for an object of cls (or of any class with
// CatchAllExceptions); the object is destroyed when the handler ends.
template <class Body, class Handler>
void TryExcept(const TClass* cls, Body&& body, Handler&& handler) {
    ExceptAddrRecord record;
    PushExceptAddr(1, nullptr, &record);
    TObject* caught = nullptr;
    try {
        body();
    } catch (const ResumeSignal&) {
        PopAddrStack();
        caught = Catches(cls);
        if (!caught)
            ReRaise();
    }
    if (!caught) {
        PopAddrStack();
        return;
    }
    ExceptAddrRecord handlerRecord;
    PushExceptAddr(1, nullptr, &handlerRecord);
    try {
        handler(caught);
    } catch (const ResumeSignal&) {
        PopAddrStack();
        DestroyException(PopSecondObjectStack());
        ReRaise();
    }
    PopAddrStack();
    DestroyException(PopObjectStack());
}

} // namespace rtl
