// Processor faults raised right inside protected blocks, in the routines
// that hold the blocks and locals with destructors, not in routines of their
// own: built without and with optimisation, on Linux and for Windows. The
// environment variable GUARDED_ROW names the fault and the place,
// "fault place"; trace.txt in the current directory gets one line per event.

#include "driver/exit.hpp"
#include "driver/units.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"
#include "errors/reports.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace rtl;

namespace guarded {

void Note(const std::string& line) {
    if (std::FILE* f = std::fopen("trace.txt", "ab")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

// Its destructor must run when a fault unwinds the routine that holds it.
struct Local {
    ~Local() { Note("local"); }
};

volatile int IntTen = 10;
volatile int IntZero = 0;
volatile int IntSink;
int* volatile Nowhere = nullptr;

// Each call takes 2 KiB of stack, so the guard area is met within a few
// thousand calls. A frame of 4 KiB or more would make Windows code probe the
// stack through ___chkstk_ms, which has no unwinding tables: an overflow
// there still ends in the report, but reaches no block. The recursion goes
// through a pointer: a routine that only
// touches its own frame counts as one that cannot throw, since the compiler
// takes stack accesses to be safe, and a call of it in a cleanup region
// would then have no entry in the unwinding tables.
int Overflow(int depth);
int (*volatile Recurse)(int) = Overflow;

__attribute__((noinline)) int Overflow(int depth) {
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

char FaultName[16];

// The faulting instruction itself stands in the routine that calls this.
inline __attribute__((always_inline)) void Fault() {
    if (std::strcmp(FaultName, "divide") == 0)
        IntSink = IntTen / IntZero;
    else if (std::strcmp(FaultName, "null") == 0)
        *Nowhere = 1;
    else if (std::strcmp(FaultName, "overflow") == 0)
        IntSink = Overflow(0);
    else // "into": an overflow trap, where the processor has the instruction
        asm volatile("movl $0x7fffffff, %%eax\n\taddl $1, %%eax\n\t.byte 0xce" ::: "eax", "cc");
}

// A fault in a routine of its own, called through a frame that the unwinder
// cannot read.
extern "C" void CallThroughUnreadableFrame(void (*routine)());

__attribute__((noinline)) void FaultAlone() {
    Fault();
}

std::string Describe(TObject* object) {
    return std::string(object->ClassName().view()) + " " +
           std::string(static_cast<Exception*>(object)->Message.view());
}

void Handler(TObject* object) {
    Note("handler " + Describe(object));
}

__attribute__((noinline)) void RaiseHere(TObject* object) {
    FramePointer frame = __builtin_frame_address(0);
    RaiseExceptionObject(object, Get_Caller_Addr(frame), Get_Caller_Frame(frame));
}

// A backtrace hook that faults the first time, while the report writer's
// block is active, and gives the plain line afterwards; the report runs on
// the reserve stack, so "overflow" overflows that one.
// Each report's first call notes its frame's address ("hook N"): the
// second report must not stand deeper in the stack than the first.
bool Overflowed = false;
bool SecondNoted = false;

__attribute__((noinline)) ShortString FaultingOnce(CodePointer address) {
    std::uintptr_t frame = AsUnsigned(__builtin_frame_address(0));
    if (!Overflowed) {
        Overflowed = true;
        Note("hook " + std::to_string(frame));
        Fault();
    }
    if (!SecondNoted) {
        SecondNoted = true;
        Note("hook " + std::to_string(frame));
    }
    return SysBackTraceStr(address);
}

void Run(const char* place) {
    if (std::strcmp(place, "guarded") == 0) {
        TryExcept(
            CatchAllExceptions,
            [] {
                Local local;
                Fault();
            },
            Handler);
    } else if (std::strcmp(place, "finally") == 0) {
        TryExcept(
            CatchAllExceptions,
            [] {
                TryFinally(
                    [] {
                        Local local;
                        Fault();
                    },
                    [] { Note("cleanup"); });
            },
            Handler);
    } else if (std::strcmp(place, "cleanup") == 0) {
        TryExcept(
            CatchAllExceptions,
            [] {
                TryFinally([] { RaiseHere(new Exception(AnsiString("first"))); },
                           [] {
                               Local local;
                               Note("cleanup");
                               Fault();
                           });
            },
            Handler);
    } else if (std::strcmp(place, "unhandled") == 0) {
        TryFinally(
            [] {
                Local local;
                Fault();
            },
            [] { Note("cleanup"); });
    } else if (std::strcmp(place, "twice") == 0) {
        // The second fault of a run is met as the first was: after an
        // overflow, the stack has its guard again.
        for (int i = 0; i < 2; ++i)
            TryExcept(
                CatchAllExceptions,
                [] {
                    Local local;
                    Fault();
                },
                Handler);
    } else if (std::strcmp(place, "again") == 0) {
        TryExcept(
            CatchAllExceptions,
            [] {
                Local local;
                Fault();
            },
            Handler);
        TryFinally(
            [] {
                Local local;
                Fault();
            },
            [] { Note("cleanup"); });
    } else if (std::strcmp(place, "unwinder") == 0) {
        TryExcept(
            CatchAllExceptions, [] { CallThroughUnreadableFrame(FaultAlone); }, Handler);
    } else if (std::strcmp(place, "report") == 0) {
        BackTraceStrFunc = FaultingOnce;
        RaiseHere(new Exception(AnsiString("first")));
    }
    Note("after");
}

} // namespace guarded

namespace app {
[[noreturn]] void main() {
    InitializeUnits();
    const char* row = std::getenv("GUARDED_ROW");
    char place[16] = "";
    if (row)
        std::sscanf(row, "%15s %15s", guarded::FaultName, place);
    guarded::Run(place);
    DoExit();
}
} // namespace app
