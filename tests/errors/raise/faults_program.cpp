// Processor faults inside the process frame: one scenario per executable,
// SCENARIO naming the body below and SCENARIO_ARG its argument. Each fault
// happens in a routine of its own, which the report names through its frame.

#include "support/program_support.hpp"

#include "driver/exit.hpp"

#include <cstring>
#include <sys/mman.h>

using namespace rtl;

namespace scenario {

volatile int IntTen = 10;
volatile int IntZero = 0;
volatile int IntSink;
volatile double FloatZero = 0.0;
volatile double FloatHuge = 1e308;
volatile double FloatSink;

__attribute__((noinline, noipa)) void DivideByZero() {
    IntSink = IntTen / IntZero;
}

__attribute__((noinline, noipa)) void WriteThroughNull() {
    int* volatile p = nullptr;
    *p = 1;
}

__attribute__((noinline, noipa)) void IllegalInstruction() {
    asm volatile("ud2");
}

// Each call takes 4 KiB of stack, so the guard area is met within a few
// thousand calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline, noipa)) int Overflow(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return Overflow(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

__attribute__((noinline, noipa)) void FloatDivideByZero() {
    FloatSink = 1.0 / FloatZero;
}

__attribute__((noinline, noipa)) void FloatOverflow() {
    FloatSink = FloatHuge * 10.0;
}

__attribute__((noinline, noipa)) void FloatInvalid() {
    FloatSink = FloatZero / FloatZero;
}

// A page of a file mapped beyond the file's end.
volatile char* PastEnd;

__attribute__((noinline, noipa)) void TouchPastEnd() {
    PastEnd[0] = 1;
}

void MapPastEnd() {
    int fd = ::open("short.dat", O_RDWR | O_CREAT | O_TRUNC, 0644);
    long page = ::sysconf(_SC_PAGESIZE);
    (void)!::ftruncate(fd, 1);
    void* p = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    PastEnd = static_cast<char*>(p) + page;
}

SCENARIO_BODY void DivZero(int) {
    InitializeUnits();
    DivideByZero();
}

SCENARIO_BODY void NullWrite(int) {
    InitializeUnits();
    WriteThroughNull();
}

SCENARIO_BODY void Ud2(int) {
    InitializeUnits();
    IllegalInstruction();
}

SCENARIO_BODY void StackOverflow(int) {
    InitializeUnits();
    Overflow(0);
}

SCENARIO_BODY void FloatDivZero(int) {
    InitializeUnits();
    FloatDivideByZero();
}

SCENARIO_BODY void FloatOverflowed(int) {
    InitializeUnits();
    FloatOverflow();
}

SCENARIO_BODY void FloatInvalidOp(int) {
    InitializeUnits();
    FloatInvalid();
}

SCENARIO_BODY void BusError(int) {
    InitializeUnits();
    MapPastEnd();
    TouchPastEnd();
}

void Guarded(void (*fault)()) {
    TryExcept(CatchAllExceptions, fault, [](TObject* e) {
        Note(std::string(e->ClassName().view()) + " " +
             std::string(static_cast<Exception*>(e)->Message.view()));
    });
}

// Every fault handled goes back to normal: the next one is handled alike.
// A fault inside the C library, which the static program holds at its own
// fixed base.
const char* volatile NoString = nullptr;
volatile std::size_t LengthSink;

SCENARIO_BODY void LibraryFault(int) {
    InitializeUnits();
    LengthSink = std::strlen(NoString);
}

SCENARIO_BODY void HandledFaults(int) {
    InitializeUnits();
    Guarded(DivideByZero);
    Guarded(WriteThroughNull);
    Guarded(DivideByZero);
    Guarded(FloatDivideByZero);
    Note("after");
}

SCENARIO_BODY void FaultBeforeHook(int) {
    AfterModule(4, DivideByZero);
    InitializeUnits();
}

} // namespace scenario

#include "support/app_main.hpp"
