#pragma once
// The process entry and what it hands to the run-time layer.

#include "base/stack.hpp"
#include "driver/exit.hpp"

#include <cstdint>

namespace rtl {

struct InitFinalTable;

struct TEntryInformation {
    InitFinalTable* InitFinal;
    // Per-thread variables are C++ thread_local objects, so there is no table
    // of their blocks to hand over.
    const void* ThreadvarTablesTable;
    TProcedure asm_exit;
    TProcedure PascalMain;
    bool debuginfo;
};

extern bool IsConsole;
extern TEntryInformation EntryInformation;

[[noreturn]] void Exe_Entry(const TEntryInformation& info);
void asm_exit();

// Platform side: calls main with the frame pointer cleared, so that the main
// procedure's frame has an empty caller link and every walk ends there.
[[noreturn]] void CallWithEndedFrameChain(TProcedure main);
std::uintptr_t PlatformStackLength();
std::uint32_t PlatformStackSegment();
[[noreturn]] void PlatformExitProcess(std::int32_t code);

} // namespace rtl
