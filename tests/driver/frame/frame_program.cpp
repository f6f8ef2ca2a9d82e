// The process frame around a main procedure: one scenario per executable,
// SCENARIO naming the body below and SCENARIO_ARG its argument.

#include "support/program_support.hpp"

#include "base/cpu.hpp"
#include "driver/entry.hpp"
#include "driver/exit.hpp"
#include "textfile/platform.hpp"
#include "textfile/stdio.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <string>

using namespace rtl;

namespace rtl {
// The software floating-point state, which has no header of its own.
extern std::uint8_t softfloat_exception_flags;
extern std::uint8_t softfloat_exception_mask;
} // namespace rtl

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

// As StandardFiles, with StdOut closed by the program before the end: the
// end flushes only what is still open for output.
SCENARIO_BODY void StdOutClosed(int) {
    InitializeUnits();
    WriteString(0, Output, "2");
    WriteString(0, StdErr, "3");
    WriteString(0, ErrOutput, "4");
    Close(StdOut);
}

const char* OpName(TextFunc op) {
    if (op == nullptr)
        return "none";
    if (op == FileReadFunc)
        return "read";
    if (op == FileWriteFunc)
        return "write";
    if (op == FileCloseFunc)
        return "close";
    return "other";
}

void NoteRecord(const char* name, const TextRec& t) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s mode=%X handle=%ld inout=%s flush=%s close=%s open=%d size=%d pos=%d end=%d "
                  "inline=%d name=%zu break=%d:%02X%02X",
                  name, static_cast<unsigned>(t.Mode), static_cast<long>(t.Handle),
                  OpName(t.InOutOp), OpName(t.FlushOp), OpName(t.CloseOp), t.OpenOp == FileOpenFunc,
                  t.BufferSize, t.BufferPos, t.BufferEnd, t.BufferPtr == t.InlineBuffer,
                  std::strlen(t.Name), t.LineBreak.len,
                  static_cast<unsigned char>(t.LineBreak.chars[0]),
                  static_cast<unsigned char>(t.LineBreak.chars[1]));
    Note(line);
}

// What start-up leaves behind, as the processor and the records hold it.
SCENARIO_BODY void StartUpState(int) {
    InitializeUnits();
    std::uint16_t cw;
    std::uint32_t csr;
    asm volatile("fnstcw %0" : "=m"(cw));
    asm volatile("stmxcsr %0" : "=m"(csr));
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    char line[200];
    // The low six bits of MXCSR are sticky exception flags, not control; bit 6
    // of the x87 word is reserved, and processors store it as they like.
    std::snprintf(line, sizeof line,
                  "console=%d x87=%04X mxcsr=%04X softfloat=%02X:%02X sse=%d:%d:%d mmx=%d:%d "
                  "probing=%d InOutRes=%u",
                  IsConsole, cw & ~0x40u, csr & ~0x3Fu, softfloat_exception_mask,
                  softfloat_exception_flags, OS_Supports_SSE, Has_SSE_Support, (edx >> 25) & 1,
                  Has_MMX_Support, (edx >> 23) & 1, static_cast<bool>(SSE_Check),
                  unsigned{InOutRes});
    Note(line);
    NoteRecord("Input", Input);
    NoteRecord("Output", Output);
    NoteRecord("ErrOutput", ErrOutput);
    NoteRecord("StdOut", StdOut);
    NoteRecord("StdErr", StdErr);
}

TextRec Spare;

__attribute__((noinline, noipa)) void OpenStdIOWithBadMode() {
    OpenStdIO(Spare, Arg, StdOutputHandle);
    Note("returned");
}

// OpenStdIO given a mode that is neither input nor output, before the error
// layer is installed, so the number itself ends the process.
SCENARIO_BODY void BadStdMode(int mode) {
    Arg = mode;
    AfterModule(4, OpenStdIOWithBadMode);
    InitializeUnits();
    Note("main");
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
