// Raising and handling exceptions inside the process frame: one scenario per
// executable, SCENARIO naming the body below and SCENARIO_ARG its argument.

#include "support/program_support.hpp"

#include "base/heap.hpp"
#include "base/reserve_stack.hpp"
#include "driver/entry.hpp"
#include "driver/exit.hpp"
#include "errors/reports.hpp"

#include <string>
#include <sys/resource.h>

using namespace rtl;

namespace scenario {

int Arg;

// Notes its own end, so that a test sees which objects were destroyed.
class ETraced : public Exception {
    RTL_DECLARE_CLASS(ETraced)
  public:
    using Exception::Exception;
    ~ETraced() override { Note("free " + std::string(Message.view())); }
};
RTL_DEFINE_CLASS(ETraced, Exception)

ETraced* Traced(const char* message) {
    return new ETraced(AnsiString(message));
}

std::string Describe(TObject* object) {
    std::string s(object->ClassName().view());
    if (object->InheritsFrom(&Exception::ClassInfo))
        s += " " + std::string(static_cast<Exception*>(object)->Message.view());
    return s;
}

int Depth() {
    int n = 0;
    for (ExceptObjectRecord* r = RaiseList(); r; r = r->Next)
        ++n;
    return n;
}

// Unhandled raises in the main procedure, with the error layer installed.

SCENARIO_BODY void UnhandledInMain(int) {
    InitializeUnits();
    RaiseHere(NewException("boom"));
}

SCENARIO_BODY void EmptyMessage(int) {
    InitializeUnits();
    RaiseHere(new Exception(AnsiString()));
}

SCENARIO_BODY void RaiseNothing(int) {
    InitializeUnits();
    RaiseHere(nullptr);
}

SCENARIO_BODY void NotException(int) {
    InitializeUnits();
    RaiseHere(new TObject);
}

// A message longer than the buffer of StdOut, so that the report itself
// hands a block over in the middle of its second line.
SCENARIO_BODY void LongMessage(int) {
    InitializeUnits();
    RaiseHere(new Exception(AnsiString(std::string(600, 'm'))));
}

// main calls P, P calls Q, Q calls R, and R reports a run-time error.
__attribute__((noinline, noipa)) int R() {
    HandleError(201);
    return 1;
}
__attribute__((noinline, noipa)) int Q() {
    return R() + 1;
}
__attribute__((noinline, noipa)) int P() {
    return Q() + 1;
}

SCENARIO_BODY void DeepCallers(int) {
    InitializeUnits();
    P();
}

__attribute__((noinline, noipa)) int Recurse(int depth) {
    if (depth == 0)
        HandleError(201);
    return depth > 0 ? Recurse(depth - 1) + 1 : 0;
}

SCENARIO_BODY void Recursion(int depth) {
    InitializeUnits();
    Recurse(depth);
}

// A raise whose frame is none, outside the stack, or at its top: the walk
// over the callers does not start.
int NotAFrame[2];

__attribute__((noinline, noipa)) void RaiseWithFrame(FramePointer frame) {
    RaiseExceptionObject(NewException("bad frame"), __builtin_return_address(0), frame);
}

SCENARIO_BODY void BadFrame(int kind) {
    InitializeUnits();
    FramePointer frames[] = {nullptr, NotAFrame, reinterpret_cast<FramePointer>(StackTop)};
    RaiseWithFrame(frames[kind]);
}

// Protected blocks.

SCENARIO_BODY void HandledError(int) {
    InitializeUnits();
    TryExcept(
        CatchAllExceptions, [] { HandleError(201); },
        [](TObject* e) { Note("handler " + Describe(e)); });
    Note("after, depth " + std::to_string(Depth()));
}

// The reserve stack of the reports: a second switch from there stays where
// it is, a walk from there goes on into the thread's frames up to the main
// procedure's, and a raise there reaches a block on the thread's stack.
FramePointer MainFrame;

SCENARIO_BODY void OnTheReserveStack(int) {
    InitializeUnits();
    MainFrame = __builtin_frame_address(0);
    TryExcept(
        CatchAllExceptions,
        [] {
            RunOnReserveStack([] {
                std::uintptr_t outer = AsUnsigned(__builtin_frame_address(0));
                RunOnReserveStack([outer] {
                    std::uintptr_t inner = AsUnsigned(__builtin_frame_address(0));
                    Note(OnReserveStack(inner) && inner < outer ? "nested in place"
                                                                : "switched again");
                });
                bool reached = false;
                WalkFrames(__builtin_frame_address(0), outer - 1,
                           [&reached](CodePointer, FramePointer next) {
                               reached = reached || next == MainFrame;
                               return true;
                           });
                Note(reached ? "walk reaches main" : "walk ends short of main");
                RaiseHere(Traced("x"));
            });
        },
        [](TObject* e) { Note("handler " + Describe(e)); });
    Note("after, depth " + std::to_string(Depth()));
}

SCENARIO_BODY void NestedBlocks(int) {
    InitializeUnits();
    TryExcept(
        CatchAllExceptions,
        [] {
            TryFinally(
                [] {
                    TryFinally([] { RaiseHere(Traced("x")); }, [] { Note("inner cleanup"); });
                    Note("not reached");
                },
                [] { Note("outer cleanup"); });
        },
        [](TObject* e) { Note("handler " + Describe(e) + ", depth " + std::to_string(Depth())); });
    Note("after, depth " + std::to_string(Depth()));
}

// The inner handler takes only EDivByZero, so the EInOutError goes on to
// the outer one.
SCENARIO_BODY void ClassFilter(int) {
    InitializeUnits();
    TryExcept(
        &EInOutError::ClassInfo,
        [] {
            TryExcept(
                &EDivByZero::ClassInfo, [] { RaiseHere(new EInOutError(AnsiString("io"))); },
                [](TObject*) { Note("inner handler"); });
            Note("not reached");
        },
        [](TObject* e) { Note("outer handler " + Describe(e)); });
}

SCENARIO_BODY void CleanupThenUnhandled(int) {
    InitializeUnits();
    TryFinally([] { RaiseHere(NewException("boom")); }, [] { Note("cleanup"); });
}

// A handler that raises B while A is being handled: A is destroyed, B goes
// on, to an outer handler with arg 1, unhandled with arg 0.
void RaiseInHandler() {
    TryExcept(
        CatchAllExceptions, [] { RaiseHere(Traced("A")); },
        [](TObject*) {
            Note("handler, depth " + std::to_string(Depth()));
            RaiseHere(Traced("B"));
        });
}

SCENARIO_BODY void HandlerRaises(int outer) {
    InitializeUnits();
    if (!outer)
        RaiseInHandler();
    TryExcept(CatchAllExceptions, RaiseInHandler, [](TObject* e) {
        Note("outer handler " + Describe(e) + ", depth " + std::to_string(Depth()));
    });
    Note("after, depth " + std::to_string(Depth()));
}

// Before the error layer: steps run right after the resource module.

void ErrorInCleanup() {
    TryFinally([] { HandleError(7); }, [] { Note("cleanup"); });
}

SCENARIO_BODY void ErrorBeforeHookInCleanup(int) {
    AfterModule(4, ErrorInCleanup);
    InitializeUnits();
}

void ErrorInHandlerBlock() {
    TryExcept(
        CatchAllExceptions, [] { HandleError(7); }, [](TObject*) { Note("handler"); });
}

SCENARIO_BODY void ErrorBeforeHookInHandlerBlock(int) {
    AfterModule(4, ErrorInHandlerBlock);
    InitializeUnits();
}

// The error without a hook raises no object; the cleanup then raises one,
// and handling that one clears the recorded error.
void ErrorThenHandledObject() {
    TryExcept(
        CatchAllExceptions,
        [] { TryFinally([] { HandleError(7); }, [] { RaiseHere(NewException("in cleanup")); }); },
        [](TObject* e) { Note("handler " + Describe(e)); });
}

SCENARIO_BODY void ErrorBeforeHookHandled(int) {
    AfterModule(4, ErrorThenHandledObject);
    InitializeUnits();
    Note("main");
}

// A run-time error reported with an empty frame: nothing to dump.
__attribute__((noinline, noipa)) void ErrorWithoutFrame() {
    HandleErrorAddrFrame(9, __builtin_return_address(0), nullptr);
}

SCENARIO_BODY void ErrorWithoutFrame(int) {
    AfterModule(4, ErrorWithoutFrame);
    InitializeUnits();
}

__attribute__((noinline, noipa)) void RaiseEarly() {
    RaiseHere(NewException("early"));
}

SCENARIO_BODY void RaiseBeforeHook(int) {
    AfterModule(4, RaiseEarly);
    InitializeUnits();
}

// The stacks used out of protocol.

SCENARIO_BODY void PopAddrEmpty(int) {
    InitializeUnits();
    PopAddrStack();
}

SCENARIO_BODY void PopObjectEmpty(int) {
    InitializeUnits();
    PopObjectStack();
}

SCENARIO_BODY void CatchesEmpty(int) {
    InitializeUnits();
    Catches(CatchAllExceptions);
}

SCENARIO_BODY void PopSecondOfOne(int) {
    InitializeUnits();
    PushExceptObject(NewException("one"), nullptr, nullptr);
    PopSecondObjectStack();
}

// The run-time error report over frames that lead out of the stack, and
// over a dump whose backtrace line faults: the report is written up to the
// last good line and the exit code stays the one given to Halt. Arg 0: the
// frame nowhere near the stack; 1: two frames on the stack, the second
// linking beyond its top; 2: the same before the error layer; 3: the second
// dump line faults; 4: the same before the error layer. The trace lists
// the return addresses that the dump should show.
__attribute__((noinline, noipa)) void HaltOverChain() {
    std::uintptr_t chain[4];
    chain[0] = reinterpret_cast<std::uintptr_t>(&chain[2]);
    chain[1] = reinterpret_cast<std::uintptr_t>(&RaiseHere) + 1;
    chain[2] = ~std::uintptr_t{0} - 0xFFFF;
    chain[3] = reinterpret_cast<std::uintptr_t>(&RaiseHere) + 2;
    bool nowhere = Arg == 0;
    ErrorCode = 5;
    ErrorAddr = __builtin_return_address(0);
    ErrorBase = nowhere ? reinterpret_cast<FramePointer>(0x10) : chain;
    std::string listed = "dump";
    for (int i : {1, 3})
        if (!nowhere && (Arg < 3 || i == 1))
            listed += " " + std::to_string(chain[i]);
    Note(listed);
    Halt(5);
}

int BacktraceCalls = 0;

int* volatile Nowhere = nullptr;

ShortString FaultingLine(CodePointer address) {
    // The first line is that of ErrorAddr, the next two the dump's.
    if (++BacktraceCalls == 3)
        *Nowhere = 1;
    return SysBackTraceStr(address);
}

void HaltOverChainNow() {
    if (Arg >= 3)
        BackTraceStrFunc = FaultingLine;
    HaltOverChain();
}

SCENARIO_BODY void BrokenChain(int arg) {
    Arg = arg;
    if (arg == 2 || arg == 4)
        AfterModule(4, HaltOverChainNow);
    InitializeUnits();
    HaltOverChainNow();
}

// The heap exhausted: with arg 0 one allocation too big to be served, with
// arg 1 after everything the heap can give has been taken, with arg 2 an I/O
// error after that.
// Grows the stack by its frame below the caller's: the calls made later
// from the caller use that part again.
__attribute__((noinline, noipa)) void GrowStack() {
    volatile char reserve[256 * 1024];
    reserve[0] = 0;
    (void)reserve[0];
}

SCENARIO_BODY void OutOfMemory(int exhaust) {
    InitializeUnits();
    if (exhaust) {
        // The stack must not need to grow once nothing is left: the report
        // and the end of the process run below this frame.
        GrowStack();
        for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 2)
            while (TryGetMem(size)) {
            }
        // With arg 2 an I/O error, whose EInOutError cannot be built.
        if (exhaust == 2) {
            InOutRes = 2;
            IOCheck();
        }
        GetMem(16);
    }
    GetMem(std::size_t{1} << 40);
}

} // namespace scenario

#include "support/app_main.hpp"
