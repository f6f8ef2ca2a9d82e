#include "errors/except.hpp"

#include "base/halt.hpp"
#include "base/heap.hpp"
#include "base/ioresult.hpp"
#include "base/reserve_stack.hpp"
#include "base/stack.hpp"
#include "errors/faults.hpp"

#include <exception>

namespace rtl {

thread_local ExceptAddrRecord* ExceptAddrStack = nullptr;
thread_local ExceptObjectRecord* ExceptObjectStack = nullptr;
TExceptProc ExceptProc = nullptr;
TExceptProc RaiseProc = nullptr;
std::int32_t RaiseMaxFrameCount = 16;
std::uint16_t Max_Frame_Dump = 8;
const TClass* const CatchAllExceptions = reinterpret_cast<const TClass*>(std::intptr_t{-1});

namespace {

// A raise must not depend on the heap: an exhausted heap raises too. These
// records serve when the heap has nothing left; balanced blocks never hold
// more than a few records at once.
constexpr int ReserveCount = 8;
ExceptObjectRecord ReserveRecords[ReserveCount];
bool ReserveUsed[ReserveCount];

ExceptObjectRecord* NewRecord() {
    if (void* p = TryGetMem(sizeof(ExceptObjectRecord)))
        return static_cast<ExceptObjectRecord*>(p);
    for (int i = 0; i < ReserveCount; ++i)
        if (!ReserveUsed[i]) {
            ReserveUsed[i] = true;
            return &ReserveRecords[i];
        }
    // Nothing left anywhere: end the process without another raise.
    RunError(203);
}

void FreeRecord(ExceptObjectRecord* r) {
    FreeMem(r->Frames);
    if (r >= ReserveRecords && r < ReserveRecords + ReserveCount)
        ReserveUsed[r - ReserveRecords] = false;
    else
        FreeMem(r);
}

} // namespace

void RaiseExceptionObject(TObject* object, CodePointer address, FramePointer frame) {
    PushExceptObject(object, address, frame);
    if (!ExceptAddrStack)
        DoUnhandledException();
    if (RaiseProc) {
        ExceptObjectRecord* top = ExceptObjectStack;
        RaiseProc(top->Object, top->Address, top->FrameCount, top->Frames);
    }
    throw ResumeSignal{};
}

__attribute__((noinline)) void PushExceptObject(TObject* object, CodePointer address,
                                                FramePointer frame) {
    ExceptObjectRecord* r = NewRecord();
    r->Next = ExceptObjectStack;
    ExceptObjectStack = r;
    r->Object = object;
    r->Address = address;
    r->RefCount = 0;

    std::int32_t count = 0;
    std::int32_t capacity = 0;
    CodePointer* frames = nullptr;
    // Frames of outer callers lie above this routine's own.
    WalkFrames(frame, AsUnsigned(__builtin_frame_address(0)),
               [&](CodePointer a, FramePointer next) {
                   if (count >= RaiseMaxFrameCount || !a || !next)
                       return false;
                   if (count == capacity) {
                       // Without memory the callers are simply not listed.
                       void* grown = TryReAllocMem(frames, sizeof(CodePointer) * (capacity + 16));
                       if (!grown)
                           return false;
                       frames = static_cast<CodePointer*>(grown);
                       capacity += 16;
                   }
                   frames[count++] = a;
                   return true;
               });
    r->FrameCount = count;
    r->Frames = frames;
}

void* PushExceptAddr(std::int32_t kind, void* resumePoint, ExceptAddrRecord* record) {
    record->ResumePoint = resumePoint;
    record->BlockKind = kind;
    record->Next = ExceptAddrStack;
    ExceptAddrStack = record;
    return resumePoint;
}

void PopAddrStack() {
    if (!ExceptAddrStack)
        Halt(255);
    ExceptAddrStack = ExceptAddrStack->Next;
    // Every block's catch begins here, back on the thread's own stack after
    // the error path of an overflow ran on the reserve stack.
    RearmStackGuard();
}

TObject* PopObjectStack() {
    ExceptObjectRecord* top = ExceptObjectStack;
    if (!top)
        Halt(1);
    TObject* result = top->RefCount == 0 ? top->Object : nullptr;
    ExceptObjectStack = top->Next;
    FreeRecord(top);
    // A run-time error that was raised and handled leaves no report at exit.
    ErrorAddr = nullptr;
    return result;
}

TObject* PopSecondObjectStack() {
    ExceptObjectRecord* top = ExceptObjectStack;
    if (!top || !top->Next)
        Halt(1);
    ExceptObjectRecord* second = top->Next;
    TObject* result = second->RefCount == 0 ? second->Object : nullptr;
    top->Next = second->Next;
    FreeRecord(second);
    return result;
}

void ReRaise() {
    if (!ExceptAddrStack)
        DoUnhandledException();
    ExceptObjectStack->RefCount = 0;
    throw ResumeSignal{};
}

TObject* Catches(const TClass* cls) {
    ExceptObjectRecord* top = ExceptObjectStack;
    if (!top)
        Halt(255);
    if (cls == CatchAllExceptions || (top->Object && top->Object->InheritsFrom(cls)))
        return top->Object;
    return nullptr;
}

void DestroyException(TObject* object) {
    if (object)
        object->Free();
}

ExceptObjectRecord* RaiseList() {
    return ExceptObjectStack;
}

namespace {

// The unwinder ends in std::terminate when a raise meets a frame whose
// tables have no entry for the point where it stands: a fault at an
// instruction that the compiler did not make a throw point, above all a
// stack access that finds no room left, in a routine with cleanups. Such a
// raise cannot reach its block, so it ends as one that no block handles.
// Nothing can be resumed any more: a raise inside the report goes straight
// to the end as well.
[[noreturn]] void UnwindFailed() {
    ExceptAddrStack = nullptr;
    DoUnhandledException();
}

} // namespace

void SysInitExceptions() {
    ExceptAddrStack = nullptr;
    ExceptObjectStack = nullptr;
    std::set_terminate(UnwindFailed);
}

namespace {
// The report writer may itself fail and raise again. An error inside the
// backtrace lookup gets its own report, in the plain form the lookup left in
// the hook; a raise inside that one (a failing write) must not enter the
// writer once more.
constexpr int MaxUnhandledReports = 2;
int UnhandledReports = 0;

void Report(const ExceptObjectRecord* r) {
    ++UnhandledReports;
    ExceptProc(r->Object, r->Address, r->FrameCount, r->Frames);
}

// The first report's own error is taken back here, so that the second
// report is written as deep in the stack as the first one was, not beneath
// the frames that failed: after a stack overflow inside the first one, what
// it had is what the second one needs.
void ReportWithSecond(const ExceptObjectRecord* r) {
    ExceptAddrRecord record;
    PushExceptAddr(1, nullptr, &record);
    try {
        Report(r);
    } catch (const ResumeSignal&) {
        PopAddrStack();
        // With no block left, a raise inside this one ends in Halt(217).
        Report(ExceptObjectStack);
        return;
    }
    PopAddrStack();
}

} // namespace

__attribute__((noinline)) void DoUnhandledException() {
    ExceptObjectRecord* top = ExceptObjectStack;
    if (ExceptProc && top) {
        // The report and the end of the process run on the reserve stack,
        // whatever depth is left here; the raise has recorded the callers
        // already. A report's own error finds itself there and stays.
        RunOnReserveStack([top] {
            if (UnhandledReports == 0)
                ReportWithSecond(top);
            else if (UnhandledReports < MaxUnhandledReports)
                Report(top);
            Halt(217);
        });
        __builtin_unreachable();
    }
    if (!ErrorAddr)
        RunError(217);
    Halt(ErrorCode);
}

} // namespace rtl
