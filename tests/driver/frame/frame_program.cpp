// The process frame around a main procedure: one scenario per executable,
// SCENARIO naming the body below and SCENARIO_ARG its argument.

#include "support/program_support.hpp"

#include "driver/exit.hpp"
#include "textfile/stdio.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

#include <string>

using namespace rtl;

namespace scenario {

int Arg;

ShortString Repeated(std::size_t count, char c) {
    return ShortString(std::string(count, c));
}

SCENARIO_BODY void Success(int) {
    InitializeUnits();
}

// 300 bytes on StdOut: 100 'a', a line end, 100 'b', a line end, 96 'c',
// with a handshake before the first line end and one after the last byte.
SCENARIO_BODY void BlockOutput(int) {
    InitializeUnits();
    WriteString(0, StdOut, Repeated(100, 'a'));
    Sync();
    WritelnEnd(StdOut);
    WriteString(0, StdOut, Repeated(100, 'b'));
    WritelnEnd(StdOut);
    WriteString(0, StdOut, Repeated(96, 'c'));
    Sync();
}

// Two records on each standard handle; the end flushes Output, ErrOutput,
// StdOut, StdErr in this order.
SCENARIO_BODY void StandardFiles(int) {
    InitializeUnits();
    WriteString(0, StdOut, "1");
    WriteString(0, Output, "2");
    WriteString(0, StdErr, "3");
    WriteString(0, ErrOutput, "4");
}

TextRec Own;

// A file of the main procedure's own, written but never closed.
SCENARIO_BODY void OwnFile(int) {
    InitializeUnits();
    Assign(Own, "own.txt");
    Rewrite(Own);
    IOCheck();
    WriteString(0, Own, "buffered");
    WritelnEnd(Own);
    IOCheck();
}

SCENARIO_BODY void Halt(int code) {
    InitializeUnits();
    rtl::Halt(code);
}

SCENARIO_BODY void Modules(int) {
    WrapModules(true);
    InitializeUnits();
    Note("main");
}

void HaltNine() {
    rtl::Halt(9);
}

SCENARIO_BODY void HaltInInit(int module) {
    WrapModules(true);
    Hooks.afterInit[module - 1] = HaltNine;
    InitializeUnits();
    Note("main");
}

SCENARIO_BODY void HaltInFinal(int module) {
    WrapModules(true);
    Hooks.afterFinal[module - 1] = HaltNine;
    InitializeUnits();
    Note("main");
}

void SecondExitProc() {
    Note("exit 2 with InOutRes " + std::to_string(InOutRes));
}

void FirstExitProc() {
    Note("exit 1");
    InOutRes = 5;
    ExitProc = SecondExitProc;
}

SCENARIO_BODY void ExitProcs(int) {
    WrapModules(true);
    InitializeUnits();
    ExitProc = FirstExitProc;
}

void HaltingExitProc() {
    Note("exit 1");
    rtl::Halt(4);
}

SCENARIO_BODY void HaltInExitProc(int) {
    WrapModules(true);
    InitializeUnits();
    ExitProc = HaltingExitProc;
}

// Run-time errors before the error layer is installed, from a step right
// after the resource module.

__attribute__((noinline, noipa)) void FailInModule() {
    HandleError(Arg);
}

SCENARIO_BODY void ErrorInModule(int number) {
    Arg = number;
    WrapModules(true);
    AfterModule(4, FailInModule);
    InitializeUnits();
    Note("main");
}

void WriteFinalised() {
    WriteString(0, StdOut, "finalised");
    WritelnEnd(StdOut);
}

// The last finalisation writes a line to StdOut before the report does.
SCENARIO_BODY void ReportAfterFinal(int) {
    Arg = 5;
    AfterModule(4, FailInModule);
    Hooks.afterFinal[0] = WriteFinalised;
    InitializeUnits();
}

__attribute__((noinline, noipa)) void CheckInModule() {
    InOutRes = static_cast<std::uint16_t>(Arg);
    IOCheck();
}

SCENARIO_BODY void IOCheckInModule(int code) {
    Arg = code;
    WrapModules(true);
    AfterModule(4, CheckInModule);
    InitializeUnits();
    Note("main");
}

__attribute__((noinline, noipa)) int Descend(int depth) {
    if (depth == 0)
        HandleError(7);
    return depth > 0 ? Descend(depth - 1) + 1 : 0;
}

void DeepFail() {
    Descend(Arg);
}

SCENARIO_BODY void DeepDump(int depth) {
    Arg = depth;
    AfterModule(4, DeepFail);
    InitializeUnits();
}

} // namespace scenario

#include "support/app_main.hpp"
